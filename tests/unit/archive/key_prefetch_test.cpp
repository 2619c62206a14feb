// The AES key prefetch: keys derived ahead on worker threads are the keys
// the reader derives itself, each is derived once, another password drops
// them, and every worker is joined and every object released however the
// run ends (refused threads, a wrong password, a cancel or no memory in the
// middle). Runs over the build's own threads through the counting fake.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "archive/aes_entry.h"
#include "archive/archive_status.h"
#include "archive/engines.h"
#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/key_prefetch.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/crypto.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_threads.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The build's primitives, with every derivation counted by its password.
class CountingCrypto final : public Crypto {
 public:
  CountingCrypto() : inner(DefaultCrypto()), previous(SetCrypto(this)) {}
  ~CountingCrypto() override { SetCrypto(previous); }
  int Derivations(const std::string& password) {
    std::lock_guard<std::mutex> hold(mutex);
    int n = 0;
    for (const std::string& p : derived) n += p == password;
    return n;
  }
  const char* Missing() override { return inner.Missing(); }
  bool DeriveKey(const void* password, size_t length, const uint8_t* salt, size_t saltLength, uint32_t iterations,
                 uint8_t* key, size_t keyLength) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      derived.emplace_back(static_cast<const char*>(password), length);
    }
    return inner.DeriveKey(password, length, salt, saltLength, iterations, key, keyLength);
  }
  CryptoCipher* NewCipher(const uint8_t* key, size_t length) override { return inner.NewCipher(key, length); }
  bool EncryptBlocks(CryptoCipher* c, const uint8_t* in, uint8_t* out, size_t blocks) override {
    return inner.EncryptBlocks(c, in, out, blocks);
  }
  void Release(CryptoCipher* c) override { inner.Release(c); }
  CryptoMac* NewMac(const uint8_t* key, size_t length) override { return inner.NewMac(key, length); }
  bool Update(CryptoMac* m, const uint8_t* data, size_t length) override { return inner.Update(m, data, length); }
  bool Finish(CryptoMac* m, uint8_t code[Sha1Size]) override { return inner.Finish(m, code); }
  void Release(CryptoMac* m) override { inner.Release(m); }
  bool Random(uint8_t* bytes, size_t length) override { return inner.Random(bytes, length); }

 private:
  Crypto& inner;
  Crypto* previous;
  std::mutex mutex;
  std::vector<std::string> derived;
};

// A fake platform that counts live kit blocks and open files, and can
// cancel the run at its Nth file creation (as the dialog's Cancel does).
class WatchedPlatform final : public FakePlatform {
 public:
  int liveBlocks = 0;
  int openFiles = 0;
  int cancelAtCreate = 0;
  int creates = 0;
  void* Allocate(size_t size) override {
    void* block = FakePlatform::Allocate(size);
    liveBlocks += block != nullptr;
    return block;
  }
  void Free(void* block) override {
    liveBlocks -= block != nullptr;
    FakePlatform::Free(block);
  }
  int Open(const char* path, bool writable, PlatformFile** file) override {
    int err = FakePlatform::Open(path, writable, file);
    openFiles += err == 0;
    return err;
  }
  int Create(const char* path, bool exclusive, PlatformFile** file) override {
    if (++creates == cancelAtCreate) CancelFileWork();
    int err = FakePlatform::Create(path, exclusive, file);
    openFiles += err == 0;
    return err;
  }
  int Close(PlatformFile* file) override {
    --openFiles;
    return FakePlatform::Close(file);
  }
};

struct AesFile {
  std::string name;
  std::string plain;
  uint8_t strength;
  std::string salt;
};

// An archive of stored AE-2 entries, each with its random salt, written
// with the entry cipher.
std::string BuildAes(const std::vector<AesFile>& files, const char* password) {
  std::string out, central;
  for (const AesFile& f : files) {
    AesEntryCipher cipher;
    uint8_t verifier[AesVerifierSize];
    EXPECT_TRUE(cipher.Start(password, f.strength, reinterpret_cast<const uint8_t*>(f.salt.data()), verifier));
    std::string body = f.plain;
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(body.data()), reinterpret_cast<uint8_t*>(&body[0]), body.size());
    uint8_t code[AesCodeSize];
    EXPECT_TRUE(cipher.Code(code));
    std::string data = f.salt + std::string(reinterpret_cast<char*>(verifier), AesVerifierSize) + body +
                       std::string(reinterpret_cast<char*>(code), AesCodeSize);
    testzip::RecordHeader header;
    header.flags = 1;
    header.method = AesMethod;
    header.compressed = static_cast<uint32_t>(data.size());
    header.size = static_cast<uint32_t>(f.plain.size());
    header.name = f.name;
    std::string extra = "\x01\x99\x07";
    extra += std::string("\x00\x02\x00" "AE", 5) + static_cast<char>(f.strength) + std::string("\x00\x00", 2);
    uint32_t offset = static_cast<uint32_t>(out.size());
    testzip::PutLocalHeader(out, header, extra);
    out += data;
    testzip::PutCentralHeader(central, header, static_cast<uint32_t>(extra.size()), 0, 0x20, offset);
    central += extra;
  }
  uint32_t directory = static_cast<uint32_t>(out.size());
  out += central;
  testzip::PutEndRecord(out, static_cast<uint32_t>(files.size()), static_cast<uint32_t>(central.size()), directory,
                        "");
  return out;
}

// `count` files of every strength in turn, with random salts and contents.
std::vector<AesFile> RandomFiles(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<AesFile> files;
  for (int i = 0; i < count; ++i) {
    uint8_t strength = static_cast<uint8_t>(1 + i % 3);
    std::string salt(AesSaltSize(strength), '\0'), plain(random() % 300, '\0');
    for (char& c : salt) c = static_cast<char>(random());
    for (char& c : plain) c = static_cast<char>(random());
    files.push_back({"f" + std::to_string(i) + ".bin", plain, strength, salt});
  }
  return files;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return s;
}

class Prefetch : public ::testing::Test {
 protected:
  testzip::WorkFolder work;
  WatchedPlatform fake;
  FakeThreads threads;
  CountingCrypto crypto;
  ProgressMonitor monitor{MonitorEntryOnly, nullptr, NumbersAsPercent, nullptr, 0};
  EngineSet engines;
  std::vector<AesFile> files = RandomFiles(30, 29);
  std::string path;

  // The archive's directory read into `list`.
  void Read(EntryList& list, const std::string& archive) {
    path = work.Archive(archive);
    ZipReader reader(path.c_str());
    ASSERT_EQ(static_cast<int32_t>(files.size()), reader.ReadDirectory(list));
  }
  // The keys the reader derives itself for entry `i`.
  std::string Serial(size_t i, const char* password) {
    uint8_t key[AesMaxDerivedSize];
    EXPECT_TRUE(AesDeriveKeys(DefaultCrypto(), password, files[i].strength,
                              reinterpret_cast<const uint8_t*>(files[i].salt.data()), key));
    return Hex(key, AesDerivedSize(files[i].strength));
  }
  // Take for entry `i` of `list`: its keys in hex, or "" when not derived ahead.
  std::string Take(KeyPrefetch& ahead, EntryList& list, size_t i, const char* password) {
    uint8_t key[AesMaxDerivedSize];
    bool got = ahead.Take(list[static_cast<int32_t>(i)].DataOffset(), password, files[i].strength,
                          reinterpret_cast<const uint8_t*>(files[i].salt.data()), key);
    return got ? Hex(key, AesDerivedSize(files[i].strength)) : "";
  }
  void ExpectJoined() {
    EXPECT_EQ(0, threads.Live()) << "a worker was not joined";
    EXPECT_EQ(0, threads.locks) << "a lock was not released";
  }
  // (With no entry list alive: its blocks are counted too.)
  void ExpectAllReleased() {
    ExpectJoined();
    EXPECT_EQ(0, fake.liveBlocks) << "a kit block was not released";
    EXPECT_EQ(0, fake.openFiles) << "a file was left open";
  }
};

}  // namespace

// With the workers let finish before each entry is taken, every entry's
// keys come from them, equal the serial keys for every strength, and each
// key is derived once; on a machine of one to many processors.
TEST_F(Prefetch, KeysDerivedAheadAreTheSerialKeys) {
  for (int processors : {1, 3, 64}) {
    SCOPED_TRACE(processors);
    threads.SetProcessors(processors);
    EntryList list(monitor, engines);
    Read(list, BuildAes(files, "pw"));
    int before = crypto.Derivations("pw");
    {
      KeyPrefetch ahead;
      ahead.Start(list, path.c_str(), "pw");
      EXPECT_EQ(processors < KeyPrefetch::MaxWorkers ? processors : KeyPrefetch::MaxWorkers, ahead.Workers());
      for (size_t i = 0; i < files.size(); ++i) {
        ahead.Settle();
        EXPECT_EQ(Serial(i, "pw"), Take(ahead, list, i, "pw")) << "entry " << i;
      }
    }
    EXPECT_EQ(static_cast<int>(files.size()), crypto.Derivations("pw") - before) << "a key was derived twice";
    ExpectJoined();
    EXPECT_EQ(0, fake.openFiles);
  }
}

// Entries the reader passes over are dropped, an entry far ahead of the
// queue is handed back to the reader, and the queue follows on after it.
TEST_F(Prefetch, SkippedEntriesAreDroppedAndTheQueueFollows) {
  threads.SetProcessors(2);  // four entries queued at a time
  EntryList list(monitor, engines);
  Read(list, BuildAes(files, "pw"));
  KeyPrefetch ahead;
  ahead.Start(list, path.c_str(), "pw");
  ahead.Settle();
  EXPECT_EQ(Serial(2, "pw"), Take(ahead, list, 2, "pw"));  // 0 and 1 passed over
  EXPECT_EQ("", Take(ahead, list, 20, "pw"));              // beyond the queue
  ahead.Settle();
  for (size_t i = 21; i < 25; ++i) EXPECT_EQ(Serial(i, "pw"), Take(ahead, list, i, "pw")) << "entry " << i;
  ahead.Stop();
  ExpectJoined();
  EXPECT_EQ(0, fake.openFiles);
}

// Another password stops the prefetch: what was derived with the old one is
// never given, nothing more is derived with it, and the workers are joined.
TEST_F(Prefetch, AnotherPasswordDropsTheKeys) {
  EntryList list(monitor, engines);
  Read(list, BuildAes(files, "one"));
  KeyPrefetch ahead;
  ahead.Start(list, path.c_str(), "one");
  ahead.Settle();
  EXPECT_EQ("", Take(ahead, list, 0, "two"));
  EXPECT_EQ(0, ahead.Workers());
  EXPECT_EQ(0, threads.Live());
  int derivedWithOne = crypto.Derivations("one");
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ("", Take(ahead, list, i, "two"));
  EXPECT_EQ(derivedWithOne, crypto.Derivations("one"));
  EXPECT_EQ(0, crypto.Derivations("two"));  // the reader derives those itself
  ExpectJoined();
  EXPECT_EQ(0, fake.openFiles);
}

// Without threads or a lock, or with fewer threads than asked for, the
// reader still gets every entry's right keys (or derives them itself).
TEST_F(Prefetch, RefusedThreadsLeaveTheSerialPath) {
  struct Case {
    const char* what;
    int refuseFrom;  // the first Start refused, 0: none
    bool noLock;
    int workers;
  } cases[] = {{"no thread", 1, false, 0}, {"two of four", 3, false, 2}, {"no lock", 0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    threads.SetProcessors(4);
    threads.RefuseStart(c.refuseFrom, true);
    threads.RefuseLocks(c.noLock);
    EntryList list(monitor, engines);
    Read(list, BuildAes(files, "pw"));
    {
      KeyPrefetch ahead;
      ahead.Start(list, path.c_str(), "pw");
      EXPECT_EQ(c.workers, ahead.Workers());
      for (size_t i = 0; i < files.size(); ++i) {
        ahead.Settle();
        std::string got = Take(ahead, list, i, "pw");
        EXPECT_EQ(c.workers ? Serial(i, "pw") : "", got) << "entry " << i;
      }
    }
    threads.RefuseStart(0);
    threads.RefuseLocks(false);
    ExpectJoined();
    EXPECT_EQ(0, fake.openFiles);
  }
}

// Whole runs through the reader: every file right; a wrong password writes
// nothing; a cancel or no memory in the middle of the run ends it with
// every worker joined and everything released.
TEST_F(Prefetch, RunsEndWithEveryWorkerJoined) {
  path = work.Archive(BuildAes(files, "pw"));
  ArchiveStatus status;
  RunOptions options;
  options.result = &status;
  EXPECT_EQ(0, RunArchive(path.c_str(), "pw", monitor, options)) << status.DetailText();
  for (const AesFile& f : files) EXPECT_TRUE(testzip::ReadFile(work.out() / f.name) == f.plain) << f.name;
  EXPECT_GT(threads.started, 0);
  ExpectAllReleased();
  int allocations = fake.allocations;

  {
    testzip::WorkFolder fresh;
    EXPECT_EQ(StatusInvalidKey, RunArchive(path.c_str(), "wrong", monitor, options));
    EXPECT_TRUE(fs::is_empty(fresh.out()));
    ExpectAllReleased();
  }
  {
    testzip::WorkFolder fresh;
    fake.cancelAtCreate = fake.creates + 10;
    EXPECT_NE(0, RunArchive(path.c_str(), "pw", monitor, options));
    fake.CancelFileWork(false);
    ExpectAllReleased();
  }
  {
    testzip::WorkFolder fresh;
    fake.FailAllocation(allocations / 2, true);
    EXPECT_NE(0, RunArchive(path.c_str(), "pw", monitor, options));
    fake.FailAllocation(0);
    ExpectAllReleased();
  }
}
