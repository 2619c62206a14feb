// A package installs whole or the user is told: directories that do not
// match their end record, entries that share archive bytes, entry data that
// is not what its record declares, names Windows would change or fold onto
// another entry, and the run after an invalid key over hidden files. The
// archives are made here by a writer that can state lengths, counts and
// offsets that the bytes do not bear out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/engines.h"
#include "archive/extract_archive.h"
#include "archive/file_storage.h"
#include "archive/name_fold.h"
#include "archive/name_gate.h"
#include "archive/progress_monitor.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "tests/support/zip_builder.h"
#include "tests/unit/archive/archive_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// ---- crafted entries (the records: tests/support/zip_builder.h) ----

using testzip::Crc;

using testzip::Central;
using testzip::Craft;
using testzip::Deflate;
using testzip::Local;

// Names beyond ASCII are marked as UTF-8 (general purpose bit 11), as
// Python's zipfile and 7z mark them.
uint16_t NameFlags(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c < 0x80;
  return !ascii && IsValidUtf8(name.data(), name.size()) ? 0x800 : 0;
}
Local Stored(const std::string& name, const std::string& data) {
  return {name, data, 0, Crc(data), static_cast<uint32_t>(data.size()), NameFlags(name)};
}
Local Deflated(const std::string& name, const std::string& data) {
  return {name, Deflate(data), 8, Crc(data), static_cast<uint32_t>(data.size()), NameFlags(name)};
}
Local Encrypted(Local local, const std::string& password) {
  local.stored = testzip::Encrypt(local.stored, password, static_cast<uint8_t>(local.crc >> 24));
  local.flags |= 1;
  return local;
}

// A file's bytes read through the platform, which spells names as the
// extraction does (the standard library may spell non-ASCII names otherwise).
std::string PlatformRead(const std::string& name) {
  FileStorage file(name.c_str());
  if (file.Open() != 0) return "<missing>";
  std::string bytes(static_cast<size_t>(file.fileSize), '\0');
  bytes.resize(static_cast<size_t>(file.Read(&bytes[0], file.fileSize)));
  return bytes;
}

// ---- the run ----

class Integrity : public ArchiveRun {
 protected:
  // The text the extraction run shows for the last run: empty after success
  // and after an invalid key (the password is asked again instead).
  std::string Box() const {
    return status.code == StatusOk || status.code == StatusInvalidKey ? std::string() : status.DetailText();
  }
  bool Written() const { return !fs::is_empty(work.out()); }
  std::string BadDirectory() const { return "Bad record in central directory of ZIP file " + path; }
};

Craft ThreeEntries() {
  return Craft::Of({Stored("one.txt", "1"), Deflated("two.txt", std::string(3000, '2')), Stored("three.txt", "3")});
}

TEST_F(Integrity, DirectoryMustBeWhatTheEndRecordStates) {
  Craft sound = ThreeEntries();
  ASSERT_EQ(0, Run(sound.Bytes()));
  EXPECT_EQ("3", Out("three.txt"));

  const size_t firstRecord = 46 + std::strlen("one.txt");
  struct Case {
    const char* what;
    std::function<void(Craft&)> damage;
  } cases[] = {
      {"comment length 65535 on the first of three records", [](Craft& c) { c.centrals[0].statedComment = 65535; }},
      {"extra length of the last record past the directory", [](Craft& c) { c.centrals[2].statedExtra = 20; }},
      {"offset that skips the first record", [&](Craft& c) { c.offsetShift = static_cast<int64_t>(firstRecord); }},
      {"offset at the end record, two entries stated",
       [](Craft& c) {
         c.offsetAtEndRecord = true;
         c.countShift = -1;
       }},
      {"one entry more stated than recorded", [](Craft& c) { c.countShift = 1; }},
      {"one entry less stated than recorded", [](Craft& c) { c.countShift = -1; }},
      {"directory size one byte short", [](Craft& c) { c.sizeShift = -1; }},
      {"directory size one byte long", [](Craft& c) { c.sizeShift = 1; }},
  };
  // An end record's signature in the archive comment: the record in front
  // of the comment is the archive's.
  for (std::string comment : {std::string("PK\x05\x06", 4) + std::string(18, '\0') + "and more",
                              std::string("see PK\x05\x06"), std::string("PK\x05\x06PK\x05\x06\x01\x02")}) {
    Craft commented = ThreeEntries();
    commented.comment = comment;
    EXPECT_EQ(0, Run(commented.Bytes())) << Box();
    EXPECT_EQ("3", Out("three.txt"));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testzip::WorkFolder fresh;  // the working folder while it lives
    Craft damaged = ThreeEntries();
    c.damage(damaged);
    path = fresh.Archive(damaged.Bytes());
    EXPECT_EQ(StatusBadDirectory, Extract(path.c_str()));
    EXPECT_EQ(BadDirectory(), Box());
    EXPECT_TRUE(fs::is_empty(fresh.out()));
  }
}

TEST_F(Integrity, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
  // 64 central records over one deflated kernel of 1 MiB.
  Craft bomb;
  bomb.locals.push_back(Deflated("kernel", std::string(1 << 20, '\0')));
  for (int i = 0; i < 64; ++i) bomb.centrals.push_back({0});
  EXPECT_EQ(StatusBadDirectory, Run(bomb.Bytes()));
  EXPECT_EQ(BadDirectory(), Box());
  EXPECT_FALSE(Written());

  // The first entry's stated data takes in the second's local record.
  Craft quoted = Craft::Of({Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")});
  quoted.centrals[0].compressedShift = 30 + 5 + 4;
  EXPECT_EQ(StatusBadDirectory, Run(quoted.Bytes()));
  EXPECT_FALSE(Written());

  // The last entry's stated data runs into the central directory.
  Craft intoDirectory = Craft::Of({Stored("a.txt", "aaaa")});
  intoDirectory.centrals[0].compressedShift = 10;
  EXPECT_EQ(StatusBadDirectory, Run(intoDirectory.Bytes()));

  // Two records of one encrypted local record: refused, not a password asked forever.
  Craft twice;
  twice.locals.push_back(Encrypted(Stored("s.txt", "secret"), "right"));
  twice.centrals = {{0}, {0}};
  EXPECT_EQ(StatusBadDirectory, Run(twice.Bytes(), "right"));

  // Entries listed in another order than their data, not overlapping: sound.
  Craft reversed = Craft::Of({Stored("a.txt", "a"), Stored("b.txt", "b"), Stored("c.txt", "c")});
  reversed.centrals = {{2}, {0}, {1}};
  EXPECT_EQ(0, Run(reversed.Bytes()));
  EXPECT_EQ("a", Out("a.txt"));
  EXPECT_EQ("c", Out("c.txt"));
}

// Format notes: a local header's name length stands at offset 26, its extra
// length at 28.
void SetLocalExtraLength(std::string& bytes, size_t local, uint16_t length) {
  bytes[local + 28] = static_cast<char>(length & 0xFF);
  bytes[local + 29] = static_cast<char>(length >> 8);
}

TEST_F(Integrity, EntriesLieInTheArchiveInFrontOfTheDirectory) {
  // A "stub image" in front of the archive that holds a whole local record,
  // and a central record that points at it (offset 0): its CRC matches.
  Local payload = Stored("payload.txt", "not in the archive");
  std::string image = Craft::Of({payload}).Bytes();
  image.resize(30 + payload.name.size() + payload.stored.size());
  image += std::string(100, 'M');
  Craft intoImage = Craft::Of({Stored("a.txt", "a"), payload});
  intoImage.prefix = image;
  intoImage.centrals[1].statedOffset = 0;
  archiveStart = static_cast<int64_t>(image.size());
  EXPECT_EQ(StatusBadDirectory, Run(intoImage.Bytes()));
  EXPECT_EQ(BadDirectory(), Box());
  EXPECT_FALSE(Written());
  archiveStart = 0;  // the same bytes as a plain file: the record is inside it
  EXPECT_EQ(0, Run(intoImage.Bytes()));
  EXPECT_EQ("not in the archive", Out("payload.txt"));

  // A local record behind the end record: in the file (bytes a signature
  // does not cover when they follow a signed package's archive) or past it.
  Craft pastEnd = Craft::Of({Stored("a.txt", "a"), payload});
  std::string sound = pastEnd.Bytes();
  pastEnd.centrals[1].statedOffset = static_cast<int64_t>(sound.size());
  std::string appended = pastEnd.Bytes() + image.substr(0, 30 + payload.name.size() + payload.stored.size());
  for (int64_t end : {static_cast<int64_t>(sound.size()), int64_t{0}}) {
    testzip::WorkFolder fresh;
    archiveEnd = end;
    path = fresh.Archive(appended);
    EXPECT_EQ(StatusBadDirectory, Extract(path.c_str()));
    EXPECT_TRUE(fs::is_empty(fresh.out()));
  }
  archiveEnd = 0;

  // The local header itself, as it places the data.
  Craft two = Craft::Of({Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")});
  const size_t secondLocal = 30 + 5 + 4;  // a.txt's header, name and data
  const size_t directory = 2 * secondLocal;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"first local extra length takes in the second local record",
       [](std::string& b) { SetLocalExtraLength(b, 0, 20); }},
      {"last local extra length runs into the directory",
       [&](std::string& b) { SetLocalExtraLength(b, secondLocal, 8); }},
      {"local extra length 65535 runs past the file",
       [&](std::string& b) { SetLocalExtraLength(b, secondLocal, 65535); }},
      {"no local header signature", [&](std::string& b) { b[secondLocal + 2] = 0x01; }},
      {"local header offset at the directory",
       [&](std::string& b) { b[directory + 46 + 5 + 42] = static_cast<char>(directory); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testzip::WorkFolder fresh;
    std::string bytes = two.Bytes();
    c.damage(bytes);
    path = fresh.Archive(bytes);
    EXPECT_EQ(StatusBadDirectory, Extract(path.c_str()));
    EXPECT_EQ(BadDirectory(), Box());
    EXPECT_TRUE(fs::is_empty(fresh.out()));
  }

  // Sound: a local extra field the central record does not have.
  Local withExtra = Stored("x.txt", "xx");
  withExtra.localExtra = std::string("\xFE\xCA\x04\x00zzzz", 8);
  ASSERT_EQ(0, Run(Craft::Of({withExtra, Stored("y.txt", "y")}).Bytes())) << Box();
  EXPECT_EQ("xx", Out("x.txt"));
  EXPECT_EQ("y", Out("y.txt"));
}

// The local header's name and extra field place the data: with the longest
// extra field it stands 65,570 bytes behind the header, beyond 16 bits.
TEST_F(Integrity, DataBehindTheLongestLocalExtraField) {
  Local distant = Stored("far.txt", "behind");
  distant.localExtra = std::string("\xAA\xAA\xFB\xFF", 4) + std::string(65531, '\0');
  ASSERT_EQ(65535u, distant.localExtra.size());
  EXPECT_EQ(0, Run(Craft::Of({distant, Stored("near.txt", "next")}).Bytes())) << Box();
  EXPECT_EQ("behind", Out("far.txt"));
  EXPECT_EQ("next", Out("near.txt"));
}

TEST_F(Integrity, EntryDataMustBeWhatItsRecordDeclares) {
  std::string text(20000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  std::string half = text.substr(0, 10000);

  Local noFinalBlock = Deflated("nofinal.txt", text);
  noFinalBlock.stored = Deflate(text, Z_SYNC_FLUSH);
  Local cutAtFlush = Deflated("cut.txt", text);
  cutAtFlush.stored = Deflate(half, Z_SYNC_FLUSH);
  cutAtFlush.crc = Crc(half);  // the CRC of what is there
  Local storedShort = Stored("short.bin", std::string(10, 's'));
  storedShort.size = 1000;
  Local storedLong = Stored("long.bin", std::string(1000, 'l'));
  storedLong.size = 10;
  storedLong.crc = Crc(std::string(10, 'l'));
  Local inflatesLong = Deflated("zeros.bin", std::string(1 << 20, '\0'));
  inflatesLong.size = 100;

  struct Case {
    Local entry;
    std::string text;
    size_t mostWritten;
  } cases[] = {
      {noFinalBlock, "nofinal.txt: Compressed data ends before its end mark", text.size()},
      {cutAtFlush, "cut.txt: Size was supposed to be 20000, was 10000", half.size()},
      {storedShort, "short.bin: Size was supposed to be 1000, was 10", 10},
      {storedLong, "long.bin: Size was supposed to be 10, was larger", 11},
      {inflatesLong, "zeros.bin: Size was supposed to be 100, was larger", 100 + StorageBufferSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.name);
    EXPECT_EQ(StatusCrcMismatch, Run(Craft::Of({c.entry, Stored("after.txt", "after")}).Bytes()));
    EXPECT_EQ(c.text, Box());
    EXPECT_LE(fs::file_size(work.out() / c.entry.name), c.mostWritten);
    EXPECT_EQ("after", Out("after.txt"));
  }

  // Encrypted, the same fault is a failed key: deleted, and the password asked again.
  EXPECT_EQ(StatusInvalidKey, Run(Craft::Of({Encrypted(noFinalBlock, "right")}).Bytes(), "right"));
  EXPECT_FALSE(fs::exists(work.out() / "nofinal.txt"));

  // Sound: an empty file deflated, and one of method 8 with no data bytes.
  Local noBytes = Deflated("nobytes.txt", "");
  noBytes.stored.clear();
  EXPECT_EQ(0, Run(Craft::Of({Deflated("empty.txt", ""), noBytes, Deflated("text.txt", text)}).Bytes()));
  EXPECT_EQ(text, Out("text.txt"));
}

TEST(Engines, DecryptionLeavesTheArchiveBytesAsRead) {
  // Decoding an encrypted entry and reading its bytes again through the same
  // storage gives the cipher text, whatever the engine.
  testzip::WorkFolder work;
  FakePlatform fake;
  EngineSet engines;
  DecryptionEngine key("right");
  ASSERT_TRUE(engines.Add(key));
  std::string data(9000, 'd');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 7);
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    std::string plain = method ? Deflate(data) : data;
    std::string cipher = testzip::Encrypt(plain, "right", 0);
    std::string file = work.Archive(cipher, "cipher" + std::to_string(method));
    FileStorage archive(file.c_str());
    ASSERT_EQ(0, archive.Open());
    FileStorage output(("out" + std::to_string(method)).c_str());
    ASSERT_EQ(0, output.Create());
    DecryptionEngine& decryptor = *engines.Decryption();
    decryptor.Start();
    uint8_t header[12];
    ASSERT_EQ(12, archive.Read(header, 12));
    decryptor.Decrypt(header, 12);
    Decoded decoded = engines.ForMethod(method)->Decode(archive, output, static_cast<uint32_t>(plain.size()),
                                                        static_cast<uint32_t>(data.size()), &decryptor);
    EXPECT_TRUE(decoded.ended);
    EXPECT_EQ(Crc(data), decoded.crc);
    std::string again(cipher.size(), '\0');
    ASSERT_EQ(0, archive.Seek(0));
    ASSERT_EQ(static_cast<int32_t>(cipher.size()), archive.Read(&again[0], static_cast<int32_t>(again.size())));
    EXPECT_TRUE(again == cipher);
  }
}

TEST_F(Integrity, NamesWindowsWouldChangeOrFoldTogetherAreRefused) {
  const std::string unsafe = "Refused unsafe file name";
  const std::string clash = "Refused file name: it lands on the same file or folder as an earlier entry";
  struct Case {
    std::vector<std::string> names;  // each entry's data is its own name
    std::string box;                 // empty: the run succeeds
  } cases[] = {
      {{"a/b.txt", "a./b.txt"}, "a./b.txt: " + unsafe},
      {{"x.txt", "x.txt "}, "x.txt : " + unsafe},
      {{"COM\xC2\xB9"}, "COM\xC2\xB9: " + unsafe},
      {{"lpt\xFD.txt"}, "lpt\xC2\xB2.txt: " + unsafe},  // code page 437 (a DOS host), decoded
      {{"what?.txt"}, "what?.txt: " + unsafe},
      {{"~VLTMP~.ZZZ"}, "~VLTMP~.ZZZ: " + unsafe},
      {{"./~vltmp~.zzz"}, "./~vltmp~.zzz: " + unsafe},
      {{"A.txt", "a.TXT"}, "a.TXT: " + clash},
      {{"\xC3\x8A.txt", "\xC3\xAA.txt"}, "\xC3\xAA.txt: " + clash},
      {{"\xE2\x93\x90/\xC9\x90.txt", "\xE2\x92\xB6/\xE2\xB1\xAF.TXT"}, "\xE2\x92\xB6/\xE2\xB1\xAF.TXT: " + clash},
      {{"a", "a/b.txt"}, "a/b.txt: " + clash},
      {{"a/b.txt", "A"}, "A: " + clash},
      {{"sub/~VLTMP~.ZZZ", "docs/x.txt", "DOCS/y.txt", "a.", "COM\xC2\xB9x"}, "a.: " + unsafe},
      {{"CONIN$"}, "CONIN$: " + unsafe},
      {{"sub/conout$.txt"}, "sub/conout$.txt: " + unsafe},
      {{"COM0", "lpt0.txt", "CONOUT", "conin$x"}, ""},
      {{"", "~AL~000.TMP"}, "~AL~000.TMP: " + clash},  // the empty name's temporary name
      {{"~al~000.tmp", "", "~al~001.tmp"}, "~al~001.tmp: " + clash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    std::vector<Local> locals;
    for (const std::string& name : c.names) locals.push_back(Stored(name, name));
    // The installer, then qxpack test: both give the same verdict.
    for (bool check : {false, true}) {
      SCOPED_TRACE(check ? "test mode" : "installing");
      testzip::WorkFolder fresh;
      checkOnly = check;
      path = fresh.Archive(Craft::Of(locals).Bytes());
      int32_t code = Extract(path.c_str());
      EXPECT_EQ(c.box.empty() ? 0 : StatusFileFailure, code);
      EXPECT_EQ(c.box, Box());
      // Every name is judged before anything is written: a refused run
      // leaves its folder empty, whichever entry was refused.
      if (!c.box.empty()) EXPECT_TRUE(fs::is_empty(fresh.out()));
    }
  }
  checkOnly = false;
}

TEST_F(Integrity, HiddenAndSystemEntriesAreWrittenAgainAfterAnInvalidKey) {
  Local ini = Stored("desktop.ini", "[.ShellClassInfo]");
  std::string bytes = Craft::Of({ini, Encrypted(Deflated("secret.txt", "inside"), "right")}).Bytes();
  // Hidden, system and archive.
  bytes[bytes.find("PK\x01\x02") + 38] = 0x26;
  // The installer's runs: a fresh folder, then the same one again.
  folder = WorkingFolder::Fresh;
  EXPECT_EQ(StatusInvalidKey, Run(bytes, "wrong"));
  folder = WorkingFolder::FreshAgain;
  // Windows' rule, as the fake keeps it: no create over a hidden or system file.
  PlatformFile* file = nullptr;
  EXPECT_EQ(ErrAccess, Sys().Create("desktop.ini", false, &file));
  EXPECT_EQ(0, Run(bytes, "right"));
  EXPECT_EQ("inside", Out("secret.txt"));
  uint32_t attributes = 0;
  ASSERT_EQ(0, Sys().GetAttributes("desktop.ini", &attributes));
  EXPECT_EQ(AttrHidden | AttrSystem, attributes & (AttrHidden | AttrSystem));
}

// In a folder made fresh for the run every name is new: what exists already
// stands for an earlier entry's file or folder under a spelling no name rule
// foresaw (Windows' short aliases, tested with real ones below), and is a
// clash. The run again after an invalid key writes over its own files; an
// existing folder writes over nothing. A folder that cannot be made fails
// its entry, and the run goes on.
TEST_F(Integrity, AFreshFolderTakesWhatExistsForAClash) {
  const std::string clash = ": Refused file name: it lands on the same file or folder as an earlier entry";
  const std::string longFolder(300, 'd');
  struct Case {
    const char* what;
    WorkingFolder folder;
    std::vector<std::string> present;  // made before the run; a trailing "/" makes a folder
    std::vector<std::string> names;    // entries; a trailing "/" makes a folder entry
    std::string box;                   // empty: the run succeeds
  } cases[] = {
      {"a file in a fresh folder", WorkingFolder::Fresh, {"taken.txt"}, {"taken.txt"}, "taken.txt" + clash},
      {"in a folder below",
       WorkingFolder::Fresh,
       {"sub/", "sub/taken.txt"},
       {"sub/taken.txt"},
       "sub/taken.txt" + clash},
      {"the run's own file, again", WorkingFolder::FreshAgain, {"taken.txt"}, {"taken.txt"}, ""},
      {"an existing folder", WorkingFolder::Existing, {"taken.txt"}, {"taken.txt"}, ""},
      {"a file where a folder goes", WorkingFolder::Fresh, {"file"}, {"file/"}, "file/" + clash},
      {"the same, again", WorkingFolder::FreshAgain, {"file"}, {"file/"}, "file/" + clash},
      {"a folder the run made", WorkingFolder::Fresh, {}, {"docs/a.txt", "docs/"}, ""},
      {"a file where a folder goes, existing folder",
       WorkingFolder::Existing,
       {"file"},
       {"file/"},
       "file/: File creation failure.  Open of file/ returned errno = 17"},
      {"a folder of 300 characters",
       WorkingFolder::Fresh,
       {},
       {longFolder + "/", "after.txt"},
       longFolder + "/: File creation failure."},
      {"the same, existing folder",
       WorkingFolder::Existing,
       {},
       {"x/" + longFolder + "/", "after.txt"},
       "x/" + longFolder + "/: File creation failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testzip::WorkFolder fresh;
    for (const std::string& name : c.present) {
      if (name.back() == '/') {
        fs::create_directories(fresh.out() / name);
      } else {
        testzip::WriteFile(fresh.out() / name, "old");
      }
    }
    std::vector<Local> locals;
    for (const std::string& name : c.names) locals.push_back(Stored(name, name.back() == '/' ? "" : name));
    folder = c.folder;
    path = fresh.Archive(Craft::Of(locals).Bytes());
    int32_t code = Extract(path.c_str());
    EXPECT_EQ(c.box.empty() ? 0 : StatusFileFailure, code);
    // The size of the room cuts a text of a long name.
    EXPECT_EQ(c.box.substr(0, 128), Box().substr(0, c.box.size() < 128 ? c.box.size() : 128));
    if (c.box.find(clash) != std::string::npos && c.present.back().back() != '/') {
      EXPECT_EQ("old", PlatformRead(c.present.back()));  // never written over
    }
    if (c.names.back() == "after.txt") EXPECT_EQ("after.txt", PlatformRead("after.txt"));
  }
}

#ifdef _WIN32
// The short (8.3) name the system gives `longName` once it exists in a
// folder; Wine and Windows derive it from the long name alone.
std::string ShortAlias(const std::string& longName, bool folderToo) {
  testzip::WorkFolder probe;
  if (folderToo) {
    fs::create_directory(probe.out() / longName);
  } else {
    testzip::WriteFile(probe.out() / longName, "probe");
  }
  std::wstring wide = (probe.out() / longName).wstring();
  wchar_t shortPath[MAX_PATH];
  DWORD length = GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, static_cast<DWORD>(MAX_PATH));
  std::wstring text(shortPath, length);
  std::wstring leaf = text.substr(text.find_last_of(L"\\/") + 1);
  return std::string(leaf.begin(), leaf.end());  // 8.3 names are ASCII
}

// The file system is the last judge: a short alias of an earlier entry's
// name lands on its file, which no name rule can know.
TEST_F(Integrity, ShortAliasesOfEarlierNamesClashInAFreshFolder) {
  const std::string clash = ": Refused file name: it lands on the same file or folder as an earlier entry";
  std::string fileAlias = ShortAlias("longfilename.txt", false);
  std::string folderAlias = ShortAlias("longfoldername", true);
  ASSERT_NE("longfilename.txt", fileAlias);
  ASSERT_NE("longfoldername", folderAlias);
  struct Case {
    WorkingFolder folder;
    std::vector<std::string> names;
    std::string box;
  } cases[] = {
      {WorkingFolder::Fresh, {"longfilename.txt", fileAlias}, fileAlias + clash},
      {WorkingFolder::FreshAgain, {"longfilename.txt", fileAlias}, fileAlias + clash},
      {WorkingFolder::Fresh, {"longfoldername/", folderAlias + "/"}, folderAlias + "/" + clash},
      {WorkingFolder::Fresh, {"longfilename.txt", fileAlias + "/"}, fileAlias + "/" + clash},
      {WorkingFolder::Fresh, {"longfoldername/", folderAlias}, folderAlias + clash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    testzip::WorkFolder fresh;
    std::vector<Local> locals;
    for (const std::string& name : c.names) locals.push_back(Stored(name, name.back() == '/' ? "" : "data of " + name));
    folder = c.folder;
    path = fresh.Archive(Craft::Of(locals).Bytes());
    EXPECT_EQ(StatusFileFailure, Extract(path.c_str()));
    EXPECT_EQ(c.box, Box());
    if (c.names[0] == "longfilename.txt") EXPECT_EQ("data of longfilename.txt", PlatformRead(c.names[0]));
  }
}
#endif

#ifndef _WIN32
// qxpack extract on POSIX: links already in the folder are replaced, never
// written through, and their targets keep their content and marks.
TEST_F(Integrity, LinksInTheFolderAreReplacedNotFollowed) {
  fs::path outside = work.root / "outside";
  fs::create_directories(outside / "dir");
  testzip::WriteFile(outside / "target.txt", "keep");
  fs::permissions(outside / "target.txt", fs::perms::owner_read);
  fs::create_symlink(outside / "target.txt", work.out() / "file.txt");
  fs::create_symlink(outside / "dir", work.out() / "folder");
  fs::create_symlink(outside / "dir", work.out() / "made");
  Local readOnly = Stored("file.txt", "new");
  std::string bytes = Craft::Of({readOnly, Stored("folder/x.txt", "x")}).Bytes();
  bytes[bytes.find("PK\x01\x02") + 38] = 0x21;  // read-only
  Craft withFolder = Craft::Of({Stored("made/", "")});
  withFolder.centrals[0].external = 0x10;
  ASSERT_EQ(0, Run(bytes));
  ASSERT_EQ(0, Run(withFolder.Bytes()));
  EXPECT_FALSE(fs::is_symlink(work.out() / "file.txt"));
  EXPECT_EQ("new", Out("file.txt"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(work.out() / "folder")));
  EXPECT_EQ("x", Out("folder/x.txt"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(work.out() / "made")));
  EXPECT_EQ("keep", testzip::ReadFile(outside / "target.txt"));
  EXPECT_EQ(fs::perms::owner_read, fs::status(outside / "target.txt").permissions() & fs::perms::all);
  EXPECT_TRUE(fs::is_empty(outside / "dir"));
}

#if !defined(__SANITIZE_ADDRESS__)
// Four names of 64 KB, each 32767 folders deep, checked as qxpack test
// checks them, in a child whose address space is capped at 256 MB more than
// it holds now: the clash set keeps each folder once (a set of every folder
// prefix needs gigabytes).
TEST_F(Integrity, DeepNamesCostMemoryInProportionToTheirLength) {
  std::vector<Local> locals;
  std::string deep;
  for (int i = 0; i < 32766; ++i) deep += "a/";
  for (char last : {'w', 'x', 'y', 'z'}) locals.push_back(Stored(deep + last, std::string(1, last)));
  path = work.Archive(Craft::Of(locals).Bytes());
  checkOnly = true;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(3);
    fclose(statm);
    rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    rlimit limit = {cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    RunOptions options;
    CheckSink check;
    options.sink = &check;
    options.result = &status;
    _exit(RunArchive(path.c_str(), "", monitor, options) == 0 ? 0 : 2);
  }
  int result = 0;
  ASSERT_EQ(child, waitpid(child, &result, 0));
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(0, WEXITSTATUS(result)) << "2: the check failed under the cap";
  checkOnly = false;
}
#endif

TEST(PosixPlatform, FileThatRefusesWritingOpensForReading) {
  // A running program refuses writing (ETXTBSY) as a read-only mount does
  // (EROFS): both are read as the access-denied refusal.
  FileStorage self("/proc/self/exe");
  EXPECT_EQ(0, self.Open());
  EXPECT_GT(self.fileSize, 0);
}
#endif

// ---- the name rules alone ----

std::string Folded(const std::string& name) {
  std::string out(FoldedRoom(name.size()), '\0');
  out.resize(FoldName(name.data(), name.size(), &out[0]));
  return out;
}

TEST(WindowsNames, FoldingAsWindowsComparesNames) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {
      {"Docs\\ReadMe.TXT", "docs/readme.txt", true},
      {"a//b/./c/", "A/B/C", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},                        // été, ÉTÉ
      {"\xC3\xBF", "\xC5\xB8", true},                                          // ÿ, Ÿ
      {"\xC5\x82\xC3\xB3\x64\xC5\xBA", "\xC5\x81\xC3\x93\x44\xC5\xB9", true},  // łódź, ŁÓDŹ
      {"\xC7\x86", "\xC7\x84", true},                                          // ǆ, Ǆ
      {"\xCF\x82", "\xCE\xA3", true},                                          // final sigma, Σ
      {"\xCE\xAC", "\xCE\x86", true},                                          // ά, Ά
      {"\xD1\x91\xD0\xB6", "\xD0\x81\xD0\x96", true},                          // ёж, ЁЖ
      {"\xD5\xA1", "\xD4\xB1", true},                                          // Armenian ayb
      {"\xE1\xBA\xA1", "\xE1\xBA\xA0", true},                                  // ạ, Ạ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},                                  // fullwidth a, A
      {"\xE2\x93\x90", "\xE2\x92\xB6", true},                                  // ⓐ/Ⓐ, circled a
      {"\xE2\x85\xB0", "\xE2\x85\xA0", true},                                  // ⅰ/Ⅰ, Roman numeral one
      {"\xE1\xBC\x80", "\xE1\xBC\x88", true},                                  // ἀ/Ἀ, Greek with psili
      {"\xE2\xB0\xB0", "\xE2\xB0\x80", true},                                  // ⰰ/Ⰰ, Glagolitic az
      {"\xE2\xB2\x81", "\xE2\xB2\x80", true},                                  // ⲁ/Ⲁ, Coptic alfa
      {"\xE2\xB4\x80", "\xE1\x82\xA0", true},                                  // ⴀ/Ⴀ, Georgian an, Nuskhuri
      {"\xE1\x83\x90", "\xE1\xB2\x90", true},                                  // ა/Ა, Georgian an, Mtavruli
      {"\xEA\xAD\xB0", "\xE1\x8E\xA0", true},                                  // ꭰ/Ꭰ, Cherokee a
      {"\xC9\x90", "\xE2\xB1\xAF", true},                                      // ɐ/Ɐ, turned a, 2 to 3 bytes
      {"\xC9\x91", "\xE2\xB1\xAD", true},                                      // ɑ/Ɑ, alpha
      {"\xC9\x92", "\xE2\xB1\xB0", true},                                      // ɒ/Ɒ, turned alpha
      {"\xC9\xB1", "\xE2\xB1\xAE", true},                                      // ɱ/Ɱ, m with hook
      {"\xC9\xAB", "\xE2\xB1\xA2", true},                                      // ɫ/Ɫ, l with middle tilde
      {"\xE1\xB5\xBD", "\xE2\xB1\xA3", true},                                  // ᵽ/Ᵽ, p with stroke
      {"\xC9\x80", "\xE2\xB1\xBF", true},                                      // ɀ/Ɀ, z with swash tail
      {"\xC8\xBF", "\xE2\xB1\xBE", true},                                      // ȿ/Ȿ, s with swash tail
      {"\xCA\x87", "\xEA\x9E\xB1", true},                                      // ʇ/Ʇ, turned t
      {"\xE2\xB1\xA5", "\xC8\xBA", true},                                      // ⱥ/Ⱥ, a with stroke, 3 to 2 bytes
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // Deseret: beyond the BMP, which Windows keeps
      {"\xE9", "\xC9", true},                           // é, É in code page 1252
      {"\xC3\x9F", "SS", false},                        // ß keeps its own
      {"\xC4\xB1", "I", false},                         // dotless i
      {"\xC5\xBF", "S", false},                         // long s
      {"\xC3\xA9", "\xE9", false},                      // UTF-8 and 1252 spellings differ
      {"\xC3", "\xE3", true},                           // a lone lead byte read as 1252
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(p.same, Folded(p.a) == Folded(p.b));
  }
  EXPECT_EQ("DOCS/README.TXT", Folded("docs/readme.txt/"));
  // Capitals longer than their letters: the folded name grows.
  EXPECT_EQ("\xE2\xB1\xAF\xE2\xB1\xAF/\xE2\xB1\xAF", Folded("\xC9\x90\xC9\x90/\xC9\x90"));
  EXPECT_NE('\0', FoldUnicodeVersion[0]);
}

TEST(WindowsNames, ClaimsOfFilesAndFolders) {
  FakePlatform fake;
  WindowsNames names;
  auto claim = [&](const char* name, bool folder = false) { return names.Claim(name, std::strlen(name), folder); };
  EXPECT_EQ(WindowsNames::Claimed, claim("docs", true));
  EXPECT_EQ(WindowsNames::Claimed, claim("DOCS", true));  // a folder twice
  EXPECT_EQ(WindowsNames::Claimed, claim("docs/a.txt"));
  EXPECT_EQ(WindowsNames::Clash, claim("Docs/A.TXT"));    // a file twice
  EXPECT_EQ(WindowsNames::Clash, claim("docs"));          // a file over a folder
  EXPECT_EQ(WindowsNames::Clash, claim("docs/a.txt/x"));  // a folder where a file is
  EXPECT_EQ(WindowsNames::Claimed, claim("."));           // the working folder: no claim
  EXPECT_TRUE(names.Holds("DOCS", 4));
  EXPECT_FALSE(names.Holds("other", 5));
  // Many names: the table grows and keeps them all.
  for (int i = 0; i < 3000; ++i) {
    std::string name = "f/" + std::to_string(i);
    ASSERT_EQ(WindowsNames::Claimed, claim(name.c_str()));
  }
  EXPECT_EQ(WindowsNames::Clash, claim("F/2999"));
  fake.FailAllocation(1, true);
  EXPECT_EQ(WindowsNames::NoMemory, claim("new"));
}

}  // namespace
