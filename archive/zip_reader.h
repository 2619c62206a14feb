// ZipReader: reads a ZIP archive's central directory into an EntryList and
// extracts the listed entries below the working folder, through its own
// FileStorage on the archive file. Offsets recorded in the archive are taken
// as absolute positions in that file.
#pragma once
#include <cstdint>

#include "archive/archive_status.h"
#include "archive/file_storage.h"

class EntryList;
struct ALEntry;

class ZipReader {
 public:
  explicit ZipReader(const char* archivePath);
  ~ZipReader();

  // Number of entries read, or the negative status.
  int32_t ReadDirectory(EntryList& list);
  // Number of entries handled, or the negative status.
  int32_t Extract(EntryList& list);

  // Decode and check every entry without writing any file.
  bool checkOnly = false;
  // File position just past the archive's last byte, when bytes that are not
  // the archive's follow it (a signed package's certificate table); 0 means
  // the archive ends with the file.
  int64_t archiveEnd = 0;
  ArchiveStatus status;

  FileStorage& Archive() { return archive; }

  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

 private:
  int64_t FindEndRecord();
  int64_t ArchiveEnd() const;
  bool ReadRecord(EntryList& list);
  void TakeArchiveStatus();
  void ExtractEntry(EntryList& list, int32_t index);
  void ExtractInto(EntryList& list, ALEntry& entry, FileStorage& output);
  bool CreateOutput(const ALEntry& entry, FileStorage& output);
  void CreateTemporary(FileStorage& output);
  void MakeDirectory(FileStorage& output);
  static bool ClearReadOnly(const char* path);  // true when a read-only mark was taken off
  void CloseOutput(const ALEntry& entry, FileStorage& output);

  FileStorage archive;  // the archive file
};
