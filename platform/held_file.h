// Files held for a moment by another program: a virus scanner or an indexer
// opens a file just written, and an open, create or write then meets a
// sharing or lock violation (ErrBusy). RetryWhileHeld tries such a call again
// for about two seconds, pausing through the platform seam, and then fails as
// a plain denial (ErrAccess), as it would have at once without the retries.
#pragma once
#include <cstdint>

#include "platform/platform.h"

constexpr uint32_t HeldFilePauseMs = 50;  // between two tries
constexpr int HeldFileRetries = 40;       // 40 pauses: about two seconds in all

// `call` returns a seam error number; it is made again while it says ErrBusy.
template <typename Call>
int RetryWhileHeld(Call call) {
  int err = call();
  for (int retry = 0; err == ErrBusy && retry < HeldFileRetries; ++retry) {
    Sys().Pause(HeldFilePauseMs);
    err = call();
  }
  return err == ErrBusy ? ErrAccess : err;
}
