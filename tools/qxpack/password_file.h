// Reading a password from a file, for every command of qxpack: the first line
// of the file, its line end ("\n" or "\r\n") removed. Plain stdio, no
// exceptions, so both the reading and the creating commands use it.
#pragma once
#include <cstddef>

enum class PasswordFileResult {
  Read,        // the line is in the buffer
  Unreadable,  // the file cannot be opened
  TooLong,     // the line does not fit the buffer; the buffer is wiped
};

// The first line of the file `path` into `password` (room for `size` bytes,
// the terminator included).
PasswordFileResult ReadPasswordFile(const char* path, char* password, size_t size);
