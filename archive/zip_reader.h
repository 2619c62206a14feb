// ZipReader: reads a ZIP archive's central directory into an EntryList and
// decodes and checks the listed entries, through its own FileStorage on the
// archive file, handing each one to an EntrySink (archive/entry_sink.h),
// which decides what is written. Offsets recorded in the archive are taken
// as absolute positions in that file.
#pragma once
#include <cstdint>

#include "archive/archive_status.h"
#include "archive/entry_sink.h"
#include "archive/file_storage.h"

class EntryList;
struct ALEntry;
struct Decoded;
class DecryptionEngine;
class KeyPrefetch;

class ZipReader {
 public:
  explicit ZipReader(const char* archivePath);
  ~ZipReader();

  // Number of entries read, or the negative status.
  int32_t ReadDirectory(EntryList& list);
  // Decodes and checks every entry into `sink`: the number of entries
  // handled, or the negative status.
  int32_t Extract(EntryList& list, EntrySink& sink);

  // File position just past the archive's last byte, when bytes that are not
  // the archive's follow it (a signed package's certificate table); 0 means
  // the archive ends with the file.
  int64_t archiveEnd = 0;
  // File position of the archive's first byte: what stands in front (the
  // stub image of a package) is no entry's.
  int64_t archiveStart = 0;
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
    uint16_t commentLength = 0;    // the archive comment's bytes behind the end record
  };
  // A central record's values that a ZIP64 field can widen, and the name of
  // its Unicode Path field.
  struct RecordValues {
    uint64_t entrySize = 0;
    uint64_t compressedSize = 0;
    uint64_t localHeaderOffset = 0;
    char* unicodeName = nullptr;  // in the list's arena, terminated; null for none
    uint32_t unicodeRef = 0;      // its reference there
    size_t unicodeLength = 0;
    uint16_t aesMethod = 0;  // the AES field's values (archive/aes_entry.h)
    uint8_t aesVersion = 0;  // 0 without a field of vendor "AE"
    uint8_t aesStrength = 0;
    bool strong = false;  // a strong encryption header field (0x0017)
  };

  // Where the end records say the central directory lies, and its entry count.
  struct DirectoryBounds {
    int64_t start = 0;     // offset of the first record
    int64_t end = 0;       // first byte past the last record
    uint64_t entries = 0;  // number of records
  };

  int64_t FindEndRecord(int64_t before);
  int64_t ChooseEndRecord();
  int EndRecordFit(int64_t end);
  int64_t ArchiveEnd() const;
  bool ReadEndRecords(int64_t end, EndRecord* record);
  bool ReadRecord(EntryList& list, const DirectoryBounds& bounds);
  bool ReadLocalHeaders(EntryList& list, const DirectoryBounds& bounds);
  bool ReadExtraFields(EntryList& list, uint16_t length, const char* name, uint16_t nameLength, RecordValues* values);
  const char* DecodeName(EntryList& list, uint16_t flags, uint16_t versionMadeBy, char* name, uint32_t nameRef,
                         uint16_t nameLength, const RecordValues& values, size_t* length, bool* wellFormed,
                         uint32_t* reference);
  void TakeArchiveStatus();
  void ExtractEntry(EntryList& list, int32_t index, EntrySink& sink);
  void ExtractInto(EntryList& list, ALEntry& entry, FileStorage& output, EntrySink& sink);
  // `wrongKey`: an AES entry's authentication code did not match, and is taken for a wrong password.
  static DataVerdict Verdict(const ALEntry& entry, const Decoded& decoded, bool authentic, bool wrongKey = false);
  static void CheckData(const ALEntry& entry, const Decoded& decoded, FileStorage& output, bool authentic,
                        bool wrongKey = false);
  // AES entries (aes_reading.cpp): whether the reader can read one, the
  // keys from its salt and verification value, and its authentication code.
  bool CanReadAes(const ALEntry& entry);
  // Fails the run, before anything is written, when an AES entry is to be
  // read and no password was given: the password is asked for then.
  void AskBeforeWriting(EntryList& list);
  bool StartAes(const ALEntry& entry, DecryptionEngine& decryptor, FileStorage& output, uint32_t* length);
  bool FinishAes(DecryptionEngine& decryptor, int64_t dataEnd);

  FileStorage archive;             // the archive file
  KeyPrefetch* prefetch = nullptr;  // AES keys derived ahead, during Extract
};
