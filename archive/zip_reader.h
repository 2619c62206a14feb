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
  ArchiveStatus status;

  FileStorage& Archive() { return archive; }

  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

 private:
  // The directory as the end records state it.
  struct EndRecord {
    uint64_t entries = 0;          // entries in all
    uint64_t directorySize = 0;    // bytes of the central directory
    uint64_t directoryOffset = 0;  // its position in the archive file
    int64_t zip64End = -1;         // position of the ZIP64 end record, -1 for none
  };
  // A central record's values that a ZIP64 field can widen, and the name of
  // its Unicode Path field.
  struct RecordValues {
    uint64_t entrySize = 0;
    uint64_t compressedSize = 0;
    uint64_t localHeaderOffset = 0;
    char* unicodeName = nullptr;  // in the list's arena, terminated; null for none
    size_t unicodeLength = 0;
  };

  int64_t FindEndRecord();
  bool ReadEndRecords(int64_t end, EndRecord* record);
  bool ReadRecord(EntryList& list);
  bool ReadExtraFields(EntryList& list, uint16_t length, const char* name, uint16_t nameLength,
                       RecordValues* values);
  const char* DecodeName(EntryList& list, uint16_t flags, uint16_t versionMadeBy, char* name,
                         uint16_t nameLength, const RecordValues& values, size_t* length,
                         bool* wellFormed);
  void TakeArchiveStatus();
  void ExtractEntry(EntryList& list, int32_t index);
  void ExtractInto(EntryList& list, ALEntry& entry, FileStorage& output);
  bool CreateOutput(const ALEntry& entry, FileStorage& output);
  void CreateTemporary(FileStorage& output);
  void MakeDirectory(FileStorage& output);
  static bool ClearReadOnly(const char* path);  // true when a read-only mark was taken off
  void CloseOutput(const ALEntry& entry, FileStorage& output);

  FileStorage archive;   // the archive file
  int64_t zip64End = -1;  // where the walk meets the ZIP64 end record, -1 for none
};
