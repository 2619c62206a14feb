// AesEntryCipher (see aes_entry.h): counter blocks made a batch at a time and
// encrypted with one call of the seam, so the per-byte work is one XOR.
#include "archive/aes_entry.h"

#include <cstring>

#include "platform/text.h"

AesEntryCipher::~AesEntryCipher() { Release(); }

bool AesDeriveKeys(Crypto& crypto, const char* password, uint8_t strength, const uint8_t* salt, uint8_t* derived) {
  return AesKeySize(strength) != 0 && crypto.DeriveKey(password, strlen(password), salt, AesSaltSize(strength),
                                                       AesIterations, derived, AesDerivedSize(strength));
}

bool AesEntryCipher::Start(const char* password, uint8_t strength, const uint8_t* salt,
                           uint8_t verifier[AesVerifierSize], const uint8_t* ahead) {
  Release();
  size_t keySize = AesKeySize(strength);
  if (keySize == 0) return false;
  Crypto& crypto = SysCrypto();
  uint8_t derived[AesMaxDerivedSize];  // AES key, HMAC key, verification value
  bool ok = true;
  if (ahead)
    memcpy(derived, ahead, AesDerivedSize(strength));
  else
    ok = AesDeriveKeys(crypto, password, strength, salt, derived);
  if (ok) {
    memcpy(verifier, derived + 2 * keySize, AesVerifierSize);
    cipher = crypto.NewCipher(derived, keySize);
    mac = crypto.NewMac(derived + keySize, keySize);
    ok = cipher && mac;
  }
  SecureWipe(derived, sizeof derived);
  if (!ok) Release();
  return ok;
}

void AesEntryCipher::Refill() {
  for (size_t i = 0; i < StreamBlocks; ++i) {
    uint64_t number = ++counter;
    uint8_t* block = stream + i * AesBlockSize;
    for (int b = 0; b < 8; ++b) block[b] = static_cast<uint8_t>(number >> (8 * b));
    memset(block + 8, 0, 8);
  }
  if (!SysCrypto().EncryptBlocks(cipher, stream, stream, StreamBlocks)) failed = true;
  streamUsed = 0;
  streamSize = sizeof stream;
}

void AesEntryCipher::Apply(const uint8_t* from, uint8_t* to, size_t n) {
  while (n > 0) {
    if (streamUsed == streamSize) Refill();
    size_t take = streamSize - streamUsed;
    if (take > n) take = n;
    const uint8_t* key = stream + streamUsed;
    for (size_t i = 0; i < take; ++i) to[i] = static_cast<uint8_t>(from[i] ^ key[i]);
    streamUsed += take;
    from += take;
    to += take;
    n -= take;
  }
}

void AesEntryCipher::Authenticate(const uint8_t* data, size_t n) {
  if (!mac || !SysCrypto().Update(mac, data, n)) failed = true;
}

void AesEntryCipher::Decrypt(const uint8_t* from, uint8_t* to, size_t n) {
  if (!cipher) {
    failed = true;
    return;
  }
  Authenticate(from, n);  // before `to`, which may be `from`, changes
  Apply(from, to, n);
}

void AesEntryCipher::Encrypt(const uint8_t* from, uint8_t* to, size_t n) {
  if (!cipher) {
    failed = true;
    return;
  }
  Apply(from, to, n);
  Authenticate(to, n);
}

bool AesEntryCipher::Code(uint8_t code[AesCodeSize]) {
  uint8_t full[Sha1Size] = {};
  bool ok = mac && !failed && SysCrypto().Finish(mac, full);
  memcpy(code, full, AesCodeSize);
  SecureWipe(full, sizeof full);
  return ok;
}

void AesEntryCipher::Release() {
  SysCrypto().Release(cipher);
  SysCrypto().Release(mac);
  cipher = nullptr;
  mac = nullptr;
  SecureWipe(stream, sizeof stream);
  counter = 0;
  streamUsed = 0;
  streamSize = 0;
  failed = false;
}
