// DecryptionEngine and EngineSet. The key schedule is archive/traditional_keys.h;
// the password copy lives in platform memory and is wiped before it is freed.
#include <zlib.h>

#include <cstring>

#include "archive/engines.h"
#include "archive/kit_memory.h"
#include "platform/platform.h"
#include "platform/text.h"

DecryptionEngine::DecryptionEngine(const char* text) {
  if (!text) text = "";
  size_t length = strlen(text);
  password = static_cast<char*>(Sys().Allocate(length + 1));
  if (password) memcpy(password, text, length + 1);
}

DecryptionEngine::~DecryptionEngine() {
  if (password) {
    SecureWipe(password, strlen(password));
    Sys().Free(password);
  }
  keys = TraditionalKeys{};
}

void DecryptionEngine::Start() { keys.Start(Password(), get_crc_table()); }

void DecryptionEngine::Decrypt(const uint8_t* from, uint8_t* to, int32_t n) {
  const z_crc_t* table = get_crc_table();
  TraditionalKeys local = keys;  // in registers for the loop
  for (int32_t i = 0; i < n; ++i) {
    uint8_t plain = static_cast<uint8_t>(from[i] ^ local.StreamByte());
    to[i] = plain;
    local.Update(plain, table);
  }
  keys = local;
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

MethodKind KindOfMethod(uint32_t method) {
  if (method == 0) return MethodKind::Stored;
  if (method >= 8 && method <= 11) return MethodKind::Deflate;
  return MethodKind::Unsupported;
}

DecompressionEngine* EngineSet::ForMethod(uint32_t method) {
  switch (KindOfMethod(method)) {
    case MethodKind::Stored: return &copy;
    case MethodKind::Deflate: return &inflate;
    case MethodKind::Unsupported: break;
  }
  return nullptr;
}
