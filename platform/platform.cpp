// The one pointer to the platform in force.
#include "platform/platform.h"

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
