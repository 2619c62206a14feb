// Bounded text helpers (see text.h).
#include "platform/text.h"

#include <cstdio>
#include <cstring>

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
