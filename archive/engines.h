// The engines of the kit: CopyEngine ("Binary copy"), InflateEngine
// ("Inflate") and Deflate64Engine ("Deflate64") decode an entry's data into
// its output storage a buffer at a time, computing the CRC-32 of what they
// write; DecryptionEngine ("Zip Encryption") undoes the traditional ZIP
// encryption in place, or, while an AES entry is read, that entry's cipher
// (archive/aes_entry.h). EngineSet holds one of each, the decryption engine
// only when a password was given, and picks them by the method table
// (archive/method_table.h).
#pragma once
#include <cstdint>

#include "archive/archive_status.h"
#include "archive/traditional_keys.h"

class AesEntryCipher;
class FileStorage;
class DecryptionEngine;

// What one entry's decoding produced, for the checks against its record.
struct Decoded {
  uint32_t crc = 0;      // CRC-32 of the bytes written
  uint64_t written = 0;  // bytes written
  bool ended = false;    // the data reached its end: the Deflate end mark, or every stored byte
};

class DecompressionEngine {
 public:
  virtual ~DecompressionEngine() = default;
  virtual const char* Name() const = 0;
  // Decodes `length` bytes of the archive from its read position into
  // `output`, decrypting each byte read when `decryptor` is given (into a
  // buffer of the engine's own: the archive's buffered bytes stay as read).
  // Stops once more than `declared` bytes have come out (at most a buffer
  // more): such an entry fails its size check anyway, and a small record
  // must not fill the disk.
  // Failures stay in the storages' statuses.
  virtual Decoded Decode(FileStorage& archive, FileStorage& output, uint32_t length, uint32_t declared,
                         DecryptionEngine* decryptor) = 0;
  ArchiveStatus status;
};

class CopyEngine final : public DecompressionEngine {
 public:
  const char* Name() const override { return "Binary copy"; }
  Decoded Decode(FileStorage& archive, FileStorage& output, uint32_t length, uint32_t declared,
                 DecryptionEngine* decryptor) override;
};

// Keeps one zlib stream for all the entries it decodes (reset per entry, so
// its 32 KB window is allocated once per run, not once per entry), and with
// it the buffer that decrypted input is decoded from.
class InflateEngine final : public DecompressionEngine {
 public:
  InflateEngine() = default;
  ~InflateEngine() override;
  const char* Name() const override { return "Inflate"; }
  Decoded Decode(FileStorage& archive, FileStorage& output, uint32_t length, uint32_t declared,
                 DecryptionEngine* decryptor) override;

  InflateEngine(const InflateEngine&) = delete;
  InflateEngine& operator=(const InflateEngine&) = delete;

 private:
  struct State;
  State* state = nullptr;  // the zlib stream, made on first use
};

// Decodes ZIP method 9, Deflate with a 64 KiB window, which no library at
// hand decodes: a small decoder of its own (archive/deflate64.cpp), streaming
// like InflateEngine. Its window, code tables and input buffer are made at
// its first entry and kept for the run, so its memory is flat in the
// entry's size.
class Deflate64Engine final : public DecompressionEngine {
 public:
  Deflate64Engine() = default;
  ~Deflate64Engine() override;
  const char* Name() const override { return "Deflate64"; }
  Decoded Decode(FileStorage& archive, FileStorage& output, uint32_t length, uint32_t declared,
                 DecryptionEngine* decryptor) override;

  Deflate64Engine(const Deflate64Engine&) = delete;
  Deflate64Engine& operator=(const Deflate64Engine&) = delete;

 private:
  struct State;
  State* state = nullptr;
};

// Undoes the traditional encryption with the key schedule of
// archive/traditional_keys.h (whose format notes it follows), or the AES
// entry cipher between StartAes and EndAes. The one password serves both.
class DecryptionEngine {
 public:
  // Keeps its own copy of the password; `ok` is false when none could be made.
  explicit DecryptionEngine(const char* password);
  ~DecryptionEngine();  // wipes and frees the copy
  const char* Name() const { return "Zip Encryption"; }
  const char* Password() const { return password ? password : ""; }
  bool ok() const { return password != nullptr; }

  void Start();  // keys from the password
  // Decrypts `n` bytes of `from` into `to`; the two may be the same buffer.
  void Decrypt(const uint8_t* from, uint8_t* to, int32_t n);
  void Decrypt(uint8_t* data, int32_t n) { Decrypt(data, data, n); }

  // What StartAes found.
  enum AesStart { AesReady, AesWrongKey, AesFailed };
  // Keys of an AES entry of `strength` from the password and `salt`, checked
  // against the entry's verification value: AesWrongKey when it differs,
  // AesFailed when no memory or primitive was at hand. Until EndAes, Decrypt
  // authenticates and decrypts with them. `derived`, when given, holds the
  // keys derived ahead from this password and salt (AesDeriveKeys).
  AesStart StartAes(uint8_t strength, const uint8_t* salt, const uint8_t* verifier, const uint8_t* derived = nullptr);
  AesEntryCipher* Aes() { return aesActive ? aes : nullptr; }
  void EndAes();  // releases the entry's keys

  ArchiveStatus status;
  // After an AES entry's authentication code did not match: true when that
  // may be a wrong password that passed the 2-byte verification value (one
  // in 65536 does), so that the password is to be asked again. It may while
  // the password has passed no code and failed none before in this process
  // (a password given again after such a failure is taken for the right
  // one, and the failure for damage). Remembers the password as tried.
  bool MayBeWrongPassword();
  // The password has passed an AES entry's authentication code: from then
  // on a code that does not match is damage.
  bool proven = false;

  DecryptionEngine(const DecryptionEngine&) = delete;
  DecryptionEngine& operator=(const DecryptionEngine&) = delete;

 private:
  char* password = nullptr;  // owned copy, wiped on release
  TraditionalKeys keys = {};
  AesEntryCipher* aes = nullptr;  // made at the first AES entry, kept for the run
  bool aesActive = false;         // an AES entry is being read
};

class EngineSet {
 public:
  EngineSet() = default;
  ~EngineSet();
  // Adds a decryption engine holding its own copy of `engine`'s password.
  // False when no memory was left.
  bool Add(const DecryptionEngine& engine);
  // Makes this set a copy of `other`: false when no memory was left.
  bool CopyFrom(const EngineSet& other);

  // The engine for a ZIP method number (archive/method_table.h), or null
  // when the method has none.
  DecompressionEngine* ForMethod(uint32_t method);
  DecryptionEngine* Decryption() { return decryption; }

  EngineSet(const EngineSet&) = delete;
  EngineSet& operator=(const EngineSet&) = delete;

 private:
  CopyEngine copy;
  InflateEngine inflate;
  Deflate64Engine deflate64;
  DecryptionEngine* decryption = nullptr;  // owned; only with a password
};
