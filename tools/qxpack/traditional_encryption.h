// Traditional ZIP encryption (PKWARE's APPNOTE, "traditional PKWARE
// encryption"), the only kind the installer decrypts. The keys and their
// update use zlib's CRC-32 table. Weak: it keeps out casual readers only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t EncryptionHeaderSize = 12;  // random bytes, last one checks the password

class TraditionalEncryption {
 public:
  explicit TraditionalEncryption(const std::string& password);

  // Encrypts `size` bytes in place, advancing the keys.
  void Encrypt(unsigned char* data, size_t size);

  // Fills `header` with the encrypted 12-byte header of an entry: eleven
  // bytes from `random`, then the high byte of the entry's CRC-32 (the byte
  // readers compare to spot a wrong password). Call once, before the data.
  void MakeHeader(const unsigned char random[EncryptionHeaderSize - 1], uint32_t crc,
                  unsigned char header[EncryptionHeaderSize]);

 private:
  void UpdateKeys(unsigned char plain);
  unsigned char KeyStreamByte() const;

  uint32_t keys[3];  // the three 32-bit keys of APPNOTE
};
