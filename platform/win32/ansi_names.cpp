// Unmarked stored names, in the ANSI or the OEM code page, turned into UTF-8.
// The first step reads the bytes exactly as the system reads that code page
// (no flags: what those calls would not take fails here too, and nothing is
// guessed); the second is exact, UTF-8 holding every UTF-16 text.
#include "platform/win32/ansi_names.h"

#include <windows.h>

#include "platform/platform.h"

namespace {

int CodePageToUtf8(UINT codePage, const char* text, size_t length, char* utf8, size_t room, size_t* written) {
  *written = 0;
  if (length == 0) return ErrNone;
  if (length > 0x7FFFFFFF / 3 || room > 0x7FFFFFFF) return ErrInvalid;
  int in = static_cast<int>(length);
  int units = MultiByteToWideChar(codePage, 0, text, in, nullptr, 0);
  if (units <= 0) return ErrInvalid;
  void* block = HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(units) * sizeof(WCHAR));
  if (!block) return ErrNoMemory;
  WCHAR* wide = static_cast<WCHAR*>(block);
  int result = ErrInvalid;
  if (MultiByteToWideChar(codePage, 0, text, in, wide, units) == units) {
    int out = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, static_cast<int>(room), nullptr, nullptr);
    if (out > 0) {
      *written = static_cast<size_t>(out);
      result = ErrNone;
    } else {
      result = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ErrNoSpace : ErrInvalid;
    }
  }
  HeapFree(GetProcessHeap(), 0, block);
  return result;
}

}  // namespace

int AnsiCodePageToUtf8(const char* ansi, size_t length, char* utf8, size_t room, size_t* written) {
  return CodePageToUtf8(CP_ACP, ansi, length, utf8, room, written);
}

int OemCodePageToUtf8(const char* oem, size_t length, char* utf8, size_t room, size_t* written) {
  return CodePageToUtf8(CP_OEMCP, oem, length, utf8, room, written);
}
