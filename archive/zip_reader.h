// ZipReader: reads a ZIP archive's central directory into an EntryList and
// extracts the listed entries below the working folder, through its own
// FileStorage on the archive file. Offsets recorded in the archive are taken
// as absolute positions in that file.
#pragma once
#include <cstdint>

#include "archive/archive_status.h"
#include "archive/file_storage.h"
#include "archive/name_fold.h"

class EntryList;
struct ALEntry;
struct Decoded;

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
  ArchiveStatus status;

  FileStorage& Archive() { return archive; }

  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

 private:
  // Where the end record says the central directory lies, and its entry count.
  struct DirectoryBounds {
    int64_t start = 0;    // offset of the first record
    int64_t end = 0;      // first byte past the last record
    int32_t entries = 0;  // number of records
  };
  int64_t FindEndRecord();
  bool ReadRecord(EntryList& list, const DirectoryBounds& bounds);
  void TakeArchiveStatus();
  void ExtractEntry(EntryList& list, int32_t index);
  void ExtractInto(EntryList& list, ALEntry& entry, FileStorage& output);
  void CheckData(const ALEntry& entry, const Decoded& decoded, FileStorage& output);
  bool CreateOutput(const ALEntry& entry, FileStorage& output);
  void CreateTemporary(FileStorage& output);
  void MakeDirectory(FileStorage& output);
  // True when a read-only, hidden or system mark was taken off the file.
  static bool ClearProtection(const char* path);
  void CloseOutput(const ALEntry& entry, FileStorage& output);

  FileStorage archive;  // the archive file
  WindowsNames names;   // the files and folders the entries land on
};
