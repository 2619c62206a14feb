// Bounded text helpers: every fixed-size text in the program is written with
// one of these, so nothing is ever written past its buffer. Both always leave
// a terminated text (empty for a zero-size buffer they do not touch). Also the
// one wipe of secrets (passwords) that the compiler may not leave out.
#pragma once
#include <cstdarg>
#include <cstddef>

// Copies at most size - 1 bytes of src and a terminator. Returns the length of
// src, so a result >= size means the text was cut.
size_t BoundedCopy(char* dst, size_t size, const char* src);
// Appends src to the text in dst within size bytes; same result rule (the
// length the whole text would have).
size_t BoundedAppend(char* dst, size_t size, const char* src);
// printf-style formatting, cut to size - 1 bytes. Returns the length the full
// text would have, or a negative value on a format error (dst then empty).
int BoundedFormat(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int BoundedFormatV(char* dst, size_t size, const char* format, va_list args);

// Sets `size` bytes at `block` to zero through volatile stores, so that the
// wipe of a buffer about to be freed or left is not optimised away.
void SecureWipe(void* block, size_t size);
