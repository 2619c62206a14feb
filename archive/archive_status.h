// ArchiveStatus: the status record held by the reader, every storage and every
// engine. `code` is 0 while all is well and negative from the first failure on;
// `detail` is the failure's text, cut at 128 characters. The codes and their
// texts live in one table (archive_status.cpp).
#pragma once
#include <cstdint>

// Status codes. Several failures share a code; the text tells them apart.
enum : int32_t {
  StatusOk = 0,
  StatusBufferAllocation = -1200,  // "Allocation of buffer failed in Open()"
  StatusNoDecryption = -1974,      // encrypted entry, no password
  StatusInvalidKey = -1975,        // encrypted entry failed its CRC
  StatusBadDirectory = -1980,      // no end record, or a bad central record
  StatusCrcMismatch = -1984,
  StatusWriteFailure = -1992,
  StatusReadFailure = -1993,
  StatusSeekFailure = -1994,
  StatusFileFailure = -1995,       // open, size, create failures
  StatusNoStorage = -1997,
  StatusNoDecompressor = -1998,
  StatusNoMemory = -1999,
};

constexpr int DetailRoom = 129;  // 128 characters and the terminator

struct ArchiveStatus {
  int32_t code = 0;
  char detail[DetailRoom] = {};  // empty: no detail text
  bool hasDetail = false;

  // Records a failure: the code and the printf-style text, cut at 128
  // characters. A status that already holds a failure keeps its first one.
  void Set(int32_t failure, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The text to show: the detail when present, else "No errors" for 0, else
  // the text for a missing detail.
  const char* DetailText() const;
  void Clear();
};
