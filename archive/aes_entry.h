// The AES entry format (AE-1 and AE-2) and its cipher, shared by the
// installer's reading and qxpack's writing so that the two cannot differ.
// The primitives come from the platform's cryptography seam; this file only
// arranges them as the format asks.
//
// Format notes (AES entries):
// - The records carry method 99 and flag bit 0; the real method stands in a
//   0x9901 extra field of 7 bytes: 0 vendor version (16 bits: 1 for AE-1,
//   2 for AE-2), 2 vendor id "AE", 4 strength (1, 2, 3: AES-128, -192,
//   -256), 5 the real method (16 bits: 0 stored, 8 Deflate).
// - The entry's data: a salt (8, 12 or 16 bytes by strength), a 2-byte
//   password verification value, the encrypted data, a 10-byte
//   authentication code. The compressed size counts all of them.
// - PBKDF2 with HMAC-SHA1, 1000 iterations, over the password bytes and
//   the salt gives 2 * key length + 2 bytes: the AES key, the HMAC key, and
//   the verification value.
// - AES in counter mode: a 16-byte counter block whose first 8 bytes are a
//   little-endian number, 1 for the first block and one more for each next
//   one, the other 8 bytes zero; each counter block is encrypted and the
//   result XORed with 16 bytes of data.
// - The authentication code is the first 10 bytes of HMAC-SHA1 over the
//   encrypted data.
// - AE-1 records the CRC-32 of the plain data, and it is checked; AE-2
//   records 0 there, and the authentication code alone checks the data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/method_table.h"
#include "platform/crypto.h"

constexpr uint16_t AesMethod = MethodAes;  // the record's method
constexpr uint16_t AesExtraId = 0x9901;
constexpr uint16_t AesExtraSize = 7;
constexpr size_t AesVerifierSize = 2;
constexpr size_t AesCodeSize = 10;
constexpr uint32_t AesIterations = 1000;
constexpr size_t AesMaxSaltSize = 16;

// Salt and key lengths of a strength; 0 for a strength the format lacks.
inline size_t AesSaltSize(uint8_t strength) { return strength >= 1 && strength <= 3 ? 4 + 4u * strength : 0; }
inline size_t AesKeySize(uint8_t strength) { return strength >= 1 && strength <= 3 ? 8 + 8u * strength : 0; }
// Bytes of an entry's data besides the encrypted data itself.
inline size_t AesOverhead(uint8_t strength) { return AesSaltSize(strength) + AesVerifierSize + AesCodeSize; }
// Bytes PBKDF2 gives for a strength: the AES key, the HMAC key, the
// verification value.
inline size_t AesDerivedSize(uint8_t strength) { return 2 * AesKeySize(strength) + AesVerifierSize; }
constexpr size_t AesMaxDerivedSize = 2 * 32 + AesVerifierSize;

// The derivation itself, through `crypto`, into `derived`
// (AesDerivedSize(strength) bytes): false when the primitive failed or the
// strength is unknown. Safe to call from several threads at once.
bool AesDeriveKeys(Crypto& crypto, const char* password, uint8_t strength, const uint8_t* salt, uint8_t* derived);

// One entry's cipher: keys from the password and the salt, then the data in
// pieces of any size, then the authentication code.
class AesEntryCipher {
 public:
  AesEntryCipher() = default;
  ~AesEntryCipher();  // releases the keys (Release)

  // Derives the keys for `strength` from the password and `salt` and gives
  // the verification value the password yields in `verifier`. False when the
  // primitives failed (no memory, or none at hand). With `derived`, the keys
  // are those bytes, derived ahead (AesDeriveKeys) from the same password
  // and salt.
  bool Start(const char* password, uint8_t strength, const uint8_t* salt, uint8_t verifier[AesVerifierSize],
             const uint8_t* derived = nullptr);
  // Reading: authenticates the encrypted bytes of `from`, then decrypts them
  // into `to` (the two may be the same buffer).
  void Decrypt(const uint8_t* from, uint8_t* to, size_t n);
  // Writing: encrypts `from` into `to`, then authenticates what came out.
  void Encrypt(const uint8_t* from, uint8_t* to, size_t n);
  // Authenticates encrypted bytes that are not decrypted (data a decoder
  // left unread).
  void Authenticate(const uint8_t* data, size_t n);
  // The authentication code of everything authenticated; false when a
  // primitive failed on the way (the code then matches nothing).
  bool Code(uint8_t code[AesCodeSize]);
  // Releases the system's key objects and wipes the counter and key stream.
  void Release();

  AesEntryCipher(const AesEntryCipher&) = delete;
  AesEntryCipher& operator=(const AesEntryCipher&) = delete;

 private:
  void Apply(const uint8_t* from, uint8_t* to, size_t n);
  void Refill();

  static constexpr size_t StreamBlocks = 256;        // key stream made per system call
  CryptoCipher* cipher = nullptr;                    // the AES key
  CryptoMac* mac = nullptr;                          // HMAC-SHA1 under the HMAC key
  uint64_t counter = 0;                              // number of the last block made
  uint8_t stream[StreamBlocks * AesBlockSize] = {};  // key stream
  size_t streamUsed = 0;                             // bytes of `stream` used
  size_t streamSize = 0;                             // bytes of `stream` made
  bool failed = false;                               // a primitive failed
};
