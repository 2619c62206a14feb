// Traditional ZIP encryption over zlib's CRC-32 table.
//
// Format notes (APPNOTE 6.1): the keys start at 0x12345678, 0x23456789,
// 0x34567890 and take in each password byte; every plain byte then updates
// them after it has been encrypted with the key-stream byte derived from
// key 2. The 12-byte header goes through the same stream before the data.
#include "tools/qxpack/traditional_encryption.h"

#include <zlib.h>

namespace {

uint32_t CrcStep(uint32_t crc, unsigned char byte) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

}  // namespace

TraditionalEncryption::TraditionalEncryption(const std::string& password)
    : keys{0x12345678u, 0x23456789u, 0x34567890u} {
  for (unsigned char c : password) UpdateKeys(c);
}

void TraditionalEncryption::UpdateKeys(unsigned char plain) {
  keys[0] = CrcStep(keys[0], plain);
  keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
  keys[2] = CrcStep(keys[2], static_cast<unsigned char>(keys[1] >> 24));
}

unsigned char TraditionalEncryption::KeyStreamByte() const {
  uint32_t temp = (keys[2] | 2) & 0xffff;
  return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
}

void TraditionalEncryption::Encrypt(unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char plain = data[i];
    data[i] = plain ^ KeyStreamByte();
    UpdateKeys(plain);
  }
}

void TraditionalEncryption::MakeHeader(const unsigned char random[EncryptionHeaderSize - 1],
                                       uint32_t crc, unsigned char header[EncryptionHeaderSize]) {
  for (size_t i = 0; i + 1 < EncryptionHeaderSize; ++i) header[i] = random[i];
  header[EncryptionHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
  Encrypt(header, EncryptionHeaderSize);
}
