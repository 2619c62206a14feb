// The status table of the archive layer: every failure code with its text,
// and the record that keeps a run's first failure, cut at 128 characters.
#include "archive/archive_status.h"

#include <cstdarg>

#include "platform/text.h"

const StatusRow statusTable[StatusTextCount] = {
    {StatusBufferAllocation, "Allocation of buffer failed in Open()"},
    {StatusNoDecryption, "Attempt to extract an object without decryption engine"},
    {StatusInvalidKey, "Invalid key specified."},
    {StatusBadDirectory, "Can't locate end of central directory in ZIP file %s"},
    {StatusBadDirectory, "Bad record in central directory of ZIP file %s"},
    {StatusBadDirectory, "Truncated record in central directory of ZIP file %s"},
    {StatusCrcMismatch, "CRC32 was supposed to be %08lx, was %08lx"},
    {StatusCrcMismatch, "Size was supposed to be %lu, was %lu"},
    {StatusCrcMismatch, "Size was supposed to be %lu, was larger"},
    {StatusCrcMismatch, "Compressed data ends before its end mark"},
    {StatusWriteFailure, "Write failure on %s.  result = %d, errno = %d"},
    {StatusReadFailure, "Read failure on %s.  errno = %d"},
    {StatusSeekFailure, "Seek failure on %s.  errno = %d"},
    {StatusFileFailure, "File open failure.  Open of %s returned errno = %d"},
    {StatusFileFailure, "Couldn't get time, date, and size information for %s.  errno = %d."},
    {StatusFileFailure, "File creation failure.  Open of %s returned errno = %d"},
    {StatusFileFailure, "Temporary file creation failure.  Open of %s returned errno = %d"},
    {StatusFileFailure,
     "Temporary file creation failure.  Tried 1000 times to open %s (or a name something like "
     "that)."},
    {StatusFileFailure, "Refused unsafe file name"},
    {StatusFileFailure, "Refused file name: it lands on the same file or folder as an earlier entry"},
    {StatusNoStorage, "Failure creating storage object in ZIP file %s"},
    {StatusNoDecompressor, "Attempt to decompress without a decompressor"},
    {StatusNoMemory, "Failure creating ALEntry object when reading directory in ZIP file %s"},
    {StatusNoMemory, "Error allocating buffer space in call to ReadString() for object %s"},
    {StatusNoMemory, "Not enough memory for the Inflate engine"},
    {0, "%s: %s"},  // the code is the entry's own
};

namespace {

void Record(ArchiveStatus& status, int32_t code, const char* format, va_list args) {
  if (status.code < 0) return;  // the first failure stays
  status.code = code;
  status.hasDetail = BoundedFormatV(status.detail, sizeof status.detail, format, args) >= 0;
}

}  // namespace

void ArchiveStatus::Set(int32_t failure, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(*this, failure, format, args);
  va_end(args);
}

void ArchiveStatus::Fail(int text, ...) {
  if (text < 0 || text >= StatusTextCount) return;
  va_list args;
  va_start(args, text);
  Record(*this, statusTable[text].code, statusTable[text].format, args);
  va_end(args);
}

const char* ArchiveStatus::DetailText() const {
  if (hasDetail) return detail;
  if (code == 0) return "No errors";
  return "Unable to allocate memory for error detail message";
}

void ArchiveStatus::Clear() {
  code = 0;
  detail[0] = '\0';
  hasDetail = false;
}
