// The one pointer to the cryptographic primitives in force, and the
// comparison of authentication codes in constant time.
#include "platform/crypto.h"

namespace {
Crypto* current = nullptr;  // null until first use: then the build's default
}

Crypto& SysCrypto() {
  if (!current) current = &DefaultCrypto();
  return *current;
}

Crypto* SetCrypto(Crypto* crypto) {
  Crypto* previous = &SysCrypto();
  current = crypto;
  return previous;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  // Every byte is looked at whatever the earlier ones were.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < length; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}
