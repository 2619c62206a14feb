// The one pointer to the platform in force, and the OEM names of platforms
// without an OEM code page of their own.
#include "platform/platform.h"

#include "platform/text.h"

namespace {
Platform* current = nullptr;  // null until first use: then the build's default
}

Platform& Sys() {
  if (!current) current = &DefaultPlatform();
  return *current;
}

Platform* SetPlatform(Platform* platform) {
  Platform* previous = &Sys();
  current = platform;
  return previous;
}

int Platform::OemToUtf8(const char* oem, size_t length, char* utf8, size_t room, size_t* written) {
  return Cp437ToUtf8(oem, length, utf8, room, written) ? ErrNone : ErrNoSpace;
}
