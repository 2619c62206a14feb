// FileStorage: the kit's buffered storage bound to one disk file, with a
// 4096-byte buffer. The status rule: once `status.code` is negative, Open,
// Create and FillBuffer return it at once, so every read or write that needs
// the file returns it too; bytes already buffered can still be read. After
// each buffer read or written it reports to an attached monitor and lets the
// thread's pending window messages be dispatched (Platform::PumpMessages).
#pragma once
#include <cstdint>

#include "archive/archive_status.h"
#include "platform/platform.h"

class ProgressMonitor;

constexpr int32_t StorageBufferSize = 4096;

class FileStorage {
 public:
  // Records the name (nameCase 0 upper-cases it, 1 lower-cases it, any other
  // value keeps its letters); touches no file.
  explicit FileStorage(const char* name, int32_t bufferSize = StorageBufferSize, int nameCase = 3);
  virtual ~FileStorage();  // release: closes the file if still open

  // Opens the existing file, read/write or, when access is denied, read-only.
  int32_t Open();
  // Creates or empties the file; makes missing folders of its path and tries once more.
  int32_t Create(int32_t sizeHint = -1);
  // Moves to an absolute position and loads a buffer: bytes read, -1 at end, or the status.
  int32_t FillBuffer(int64_t position);
  // 0..255, -1 at end of file, or the negative status when a refill fails.
  int ReadByte();
  // Four ReadByte results combined least significant first (negative results OR in).
  uint32_t ReadUInt32();
  // Returns the byte, or the negative status when writing the full buffer failed.
  int WriteByte(int byte);
  // Writes buffered bytes, closes the file, frees the buffer; nothing when not open.
  void Close();

  const char* Name() const;
  bool IsOpen() const;

  int32_t fileSize = 0;  // size on disk, recorded by Open
  ArchiveStatus status;  // 0, or the first failure

  // Block transfer for the engines, the position, the attached monitor and
  // the buffer belong to the archive layer and follow below.
};
