// DecryptionEngine and EngineSet. The key schedule is archive/traditional_keys.h,
// the AES entry cipher archive/aes_entry.h; the password copy lives in
// platform memory and is wiped before it is freed, as are the AES keys.
#include <zlib.h>

#include <cstring>

#include "archive/aes_entry.h"
#include "archive/engines.h"
#include "archive/kit_memory.h"
#include "archive/method_table.h"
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
  KitDelete(aes);
}

void DecryptionEngine::Start() { keys.Start(Password(), get_crc_table()); }

void DecryptionEngine::Decrypt(const uint8_t* from, uint8_t* to, int32_t n) {
  if (aesActive) {
    aes->Decrypt(from, to, static_cast<size_t>(n));
    return;
  }
  const z_crc_t* table = get_crc_table();
  TraditionalKeys local = keys;  // in registers for the loop
  for (int32_t i = 0; i < n; ++i) {
    uint8_t plain = static_cast<uint8_t>(from[i] ^ local.StreamByte());
    to[i] = plain;
    local.Update(plain, table);
  }
  keys = local;
}

DecryptionEngine::AesStart DecryptionEngine::StartAes(uint8_t strength, const uint8_t* salt, const uint8_t* verifier,
                                                      const uint8_t* ahead) {
  EndAes();
  if (!aes) aes = KitNew<AesEntryCipher>();
  if (!aes) return AesFailed;
  uint8_t derived[AesVerifierSize];
  if (!aes->Start(Password(), strength, salt, derived, ahead)) return AesFailed;
  // The verification value is no secret: it is compared plainly.
  bool match = memcmp(derived, verifier, AesVerifierSize) == 0;
  SecureWipe(derived, sizeof derived);
  if (!match) {
    aes->Release();
    return AesWrongKey;
  }
  aesActive = true;
  return AesReady;
}

namespace {

// The passwords that failed an AES authentication code in this process, as
// CRC-32s of their bytes: enough to know one typed again, and no copy.
constexpr int TriedRoom = 8;
uint32_t tried[TriedRoom];
int triedCount = 0;

}  // namespace

bool DecryptionEngine::MayBeWrongPassword() {
  if (proven) return false;
  const char* text = Password();
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(strlen(text))));
  int known = triedCount < TriedRoom ? triedCount : TriedRoom;
  for (int i = 0; i < known; ++i) {
    if (tried[i] == crc) return false;
  }
  tried[triedCount++ % TriedRoom] = crc;
  return true;
}

void DecryptionEngine::EndAes() {
  if (aes) aes->Release();
  aesActive = false;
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
  switch (EngineOfMethod(method)) {
    case MethodEngine::Copy: return &copy;
    case MethodEngine::Inflate: return &inflate;
    case MethodEngine::Deflate64: return &deflate64;
    case MethodEngine::None: break;
  }
  return nullptr;
}
