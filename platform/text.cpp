// Bounded text helpers (see text.h).
//
// <stdio.h> comes before any C++ header on purpose: with mingw-w64, the C++
// headers switch on mingw's own C99 printf, which would add about 16 KB of
// floating-point formatting to the stub; the C runtime's vsnprintf does all we
// need (the build defines __USE_MINGW_ANSI_STDIO=0 for the stub's code).
#include <stdio.h>
#include <string.h>

#include "platform/text.h"

size_t BoundedCopy(char* dst, size_t size, const char* src) {
  size_t length = strlen(src);
  if (size == 0) return length;
  size_t n = length < size - 1 ? length : size - 1;
  memmove(dst, src, n);
  dst[n] = '\0';
  return length;
}

size_t BoundedAppend(char* dst, size_t size, const char* src) {
  size_t used = strnlen(dst, size);
  if (used == size) return used + strlen(src);  // not terminated: leave it
  return used + BoundedCopy(dst + used, size - used, src);
}

int BoundedFormatV(char* dst, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = vsnprintf(dst, size, format, args);
  if (n < 0) dst[0] = '\0';
  dst[size - 1] = '\0';
  return n;
}

int BoundedFormat(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = BoundedFormatV(dst, size, format, args);
  va_end(args);
  return n;
}

void SecureWipe(void* block, size_t size) {
  volatile unsigned char* p = static_cast<unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}
