// The password rule: a password is accepted when it is 4 to 20 characters
// long. The password dialog asks again for any other length, and qxpack
// create refuses to encrypt with one, so no package asks for a password its
// own installer would not take.
#pragma once
#include <cstddef>

inline constexpr size_t MinPasswordLength = 4;
inline constexpr size_t MaxPasswordLength = 20;

inline constexpr bool IsAcceptedPasswordLength(size_t length) {
  return length >= MinPasswordLength && length <= MaxPasswordLength;
}
