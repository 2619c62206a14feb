// The one pointer to the threads seam in force.
#include "platform/threads.h"

namespace {
Threads* current = nullptr;  // null until first use: then the build's default
}

Threads& SysThreads() {
  if (!current) current = &DefaultThreads();
  return *current;
}

Threads* SetThreads(Threads* threads) {
  Threads* previous = &SysThreads();
  current = threads;
  return previous;
}
