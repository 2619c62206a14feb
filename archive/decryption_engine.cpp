// DecryptionEngine and EngineSet. The key update uses zlib's CRC-32 table;
// the password copy lives in platform memory and is wiped before it is freed.
#include <zlib.h>

#include <cstring>

#include "archive/engines.h"
#include "archive/kit_memory.h"
#include "platform/platform.h"

namespace {

void Wipe(char* text, size_t n) {
  volatile char* p = text;  // volatile: the wipe must not be optimised away
  for (size_t i = 0; i < n; ++i) p[i] = 0;
}

}  // namespace

DecryptionEngine::DecryptionEngine(const char* text) {
  if (!text) text = "";
  size_t length = strlen(text);
  password = static_cast<char*>(Sys().Allocate(length + 1));
  if (password) memcpy(password, text, length + 1);
}

DecryptionEngine::~DecryptionEngine() {
  if (password) {
    Wipe(password, strlen(password));
    Sys().Free(password);
  }
  keys[0] = keys[1] = keys[2] = 0;
}

void DecryptionEngine::UpdateKeys(uint8_t plain) {
  const z_crc_t* table = get_crc_table();
  keys[0] = table[(keys[0] ^ plain) & 0xFF] ^ (keys[0] >> 8);
  keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
  keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
}

void DecryptionEngine::Start() {
  keys[0] = 0x12345678u;
  keys[1] = 0x23456789u;
  keys[2] = 0x34567890u;
  for (const char* p = Password(); *p; ++p) UpdateKeys(static_cast<uint8_t>(*p));
}

void DecryptionEngine::Decrypt(const uint8_t* from, uint8_t* to, int32_t n) {
  const z_crc_t* table = get_crc_table();
  uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];  // in registers for the loop
  for (int32_t i = 0; i < n; ++i) {
    uint32_t temp = (k2 | 2) & 0xFFFF;
    uint8_t plain = static_cast<uint8_t>(from[i] ^ ((temp * (temp ^ 1)) >> 8));
    to[i] = plain;
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  keys[0] = k0;
  keys[1] = k1;
  keys[2] = k2;
}

EngineSet::~EngineSet() { KitDelete(decryption); }

bool EngineSet::Add(const DecryptionEngine& engine) {
  DecryptionEngine* own = KitNew<DecryptionEngine>(engine.Password());
  if (!own || !own->ok()) {
    KitDelete(own);
    return false;
  }
  KitDelete(decryption);
  decryption = own;
  return true;
}

bool EngineSet::CopyFrom(const EngineSet& other) {
  KitDelete(decryption);
  decryption = nullptr;
  if (!other.decryption) return true;
  return Add(*other.decryption);
}

DecompressionEngine* EngineSet::ForMethod(uint32_t method) {
  if (method == 0) return &copy;
  if (method >= 8 && method <= 11) return &inflate;
  return nullptr;
}
