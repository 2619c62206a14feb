// ZipReader: the directory walk and the extraction loop. Relies on
// FileStorage for every byte of the archive and of the output storages, on
// the engine set for decoding, and on the entry sink for what is written.
// Entry failures stay with the entry until the status scan.
#include "archive/zip_reader.h"

#include <cstring>

#include "archive/aes_entry.h"
#include "archive/entry_list.h"
#include "archive/entry_spans.h"
#include "archive/key_prefetch.h"
#include "archive/kit_memory.h"
#include "archive/method_table.h"
#include "archive/name_gate.h"
#include "archive/progress_monitor.h"
#include "archive/stored_names.h"
#include "platform/text.h"

namespace {

constexpr int32_t EndSearchSpan = 66000;           // the end record lies in the file's last bytes
constexpr uint16_t Zip64ExtraId = 0x0001;          // extra field of the 64-bit sizes and offset
constexpr uint16_t StrongEncryptionId = 0x0017;    // extra field of PKWARE's strong encryption header
constexpr uint16_t StrongEncryptionFlag = 1 << 6;  // general purpose bit 6

// Format notes: ZIP numbers are little-endian.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

bool IsSignature(const uint8_t* p, uint8_t third, uint8_t fourth) {
  return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

// Attribute table: the low byte of the external attributes, read as MS-DOS
// attributes; 0x10 marks a directory entry, 0x08 and 0x40/0x80 mean nothing.
uint32_t FileAttributes(uint32_t external) { return external & (AttrReadOnly | AttrHidden | AttrSystem | AttrArchive); }

// A record's name room, returned to the list when the record is left
// without an entry; Keep() hands it to the entry.
class NameRoomHold {
 public:
  NameRoomHold(EntryList& list, char* room) : list(list), room(room) {}
  ~NameRoomHold() {
    if (room) list.ReturnNameRoom(room);
  }
  void Keep() { room = nullptr; }

  NameRoomHold(const NameRoomHold&) = delete;
  NameRoomHold& operator=(const NameRoomHold&) = delete;

 private:
  EntryList& list;
  char* room;
};

int32_t Clamp32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

}  // namespace

ZipReader::ZipReader(const char* archivePath) : archive(archivePath, StorageBufferSize, 3) {}

ZipReader::~ZipReader() = default;  // the archive storage closes itself

void ZipReader::TakeArchiveStatus() {
  if (archive.status.code < 0 && status.code == 0) status = archive.status;
}

int64_t ZipReader::ArchiveEnd() const {
  return archiveEnd > 0 && archiveEnd < archive.size64 ? archiveEnd : archive.size64;
}

// Searches backwards through the archive's last 66000 bytes for 50 4B 05 06
// starting in front of `before`; the occurrence nearest to it is returned.
// Chunks overlap by three bytes so that a signature across a chunk boundary
// is found. -1 when there is none.
int64_t ZipReader::FindEndRecord(int64_t before) {
  uint8_t chunk[StorageBufferSize];
  int64_t size = ArchiveEnd();  // never into bytes that follow the archive
  int64_t low = size > EndSearchSpan ? size - EndSearchSpan : 0;
  int64_t chunkEnd = before + 3 < size ? before + 3 : size;  // exclusive
  while (chunkEnd - low >= 4) {
    int64_t chunkStart = chunkEnd - StorageBufferSize > low ? chunkEnd - StorageBufferSize : low;
    int32_t n = static_cast<int32_t>(chunkEnd - chunkStart);
    if (archive.Seek(chunkStart) < 0) return -1;
    n = archive.Read(chunk, n);
    if (archive.status.code < 0) return -1;
    for (int32_t i = n - 4; i >= 0; --i) {
      if (IsSignature(chunk + i, 0x05, 0x06)) return chunkStart + i;
    }
    if (chunkStart == low) break;
    chunkEnd = chunkStart + 3;
  }
  return -1;
}

int32_t ZipReader::ReadDirectory(EntryList& list) {
  list.monitor.ShowOperation(EventReadingDirectory, nullptr);
  bool opened = !archive.IsOpen();
  if (archive.Open() < 0) {
    TakeArchiveStatus();
    return status.code;
  }
  int64_t end = ChooseEndRecord();
  if (end < 0) {
    TakeArchiveStatus();
    status.Fail(TextNoEndRecord, archive.Name());
    if (opened) archive.Close();
    return status.code;
  }
  // The directory must be exactly what the end records say: its records
  // fill [offset, offset + size) and number the entry count, so a record
  // lost or skipped by a damaged length or offset fails the walk instead of
  // leaving an entry out. The directory lies in front of the end records
  // (of the ZIP64 end record when there is one); what stands between is not
  // read. A record cut off by the file's end, or a directory anywhere else,
  // is reported too, so a damaged archive never passes for an empty one.
  EndRecord record;
  DirectoryBounds bounds;
  if (ReadEndRecords(end, &record)) {
    int64_t limit = record.zip64End >= 0 ? record.zip64End : end;
    bounds.start = static_cast<int64_t>(record.directoryOffset);
    bounds.end = bounds.start + static_cast<int64_t>(record.directorySize);
    bounds.entries = record.entries;
    if (bounds.end > limit || archive.Seek(bounds.start) < 0) {
      TakeArchiveStatus();
      status.Fail(TextBadRecord, archive.Name());
    }
  }

  if (!list.enginesOk) status.Fail(TextNoEntry, archive.Name());
  while (status.code == 0 && static_cast<uint64_t>(list.Count()) < bounds.entries && ReadRecord(list, bounds)) {
  }
  TakeArchiveStatus();
  if (status.code == 0 && (static_cast<uint64_t>(list.Count()) != bounds.entries || archive.Tell() != bounds.end))
    status.Fail(TextBadRecord, archive.Name());
  // Every entry's local header, as it places itself, and its data lie in the
  // archive in front of the directory: a record may not point into the stub
  // image, past the directory or into bytes that follow the archive (a
  // signed package's certificate table, which its signature does not cover).
  if (status.code == 0) ReadLocalHeaders(list, bounds);
  // Entries whose local records or data overlap, or reach into the directory,
  // would make one archive byte serve several files (a small archive that
  // fills the disk): refused before anything is written.
  if (status.code == 0) {
    int disjoint = EntrySpansAreDisjoint(list, bounds.start, bounds.end);
    if (disjoint < 0) status.Fail(TextNoEntry, archive.Name());
    if (disjoint == 0) status.Fail(TextBadRecord, archive.Name());
  }
  list.monitor.ShowOperation(EventDirectoryRead, nullptr);
  if (opened) archive.Close();
  return status.code < 0 ? status.code : list.Count();
}

// The end record among the signatures found: a comment may hold the bytes
// 50 4B 05 06 too, so the candidates are tried from the end backwards. The
// first whose directory stands in front of it where it says, and whose
// comment reaches the archive's end, is taken; else the first whose
// directory stands there; else the last signature, which the walk then
// reports on. -1 when there is no signature at all.
int64_t ZipReader::ChooseEndRecord() {
  int64_t nearest = FindEndRecord(ArchiveEnd());
  int64_t placed = -1;
  for (int64_t at = nearest; at >= 0 && archive.status.code == 0; at = FindEndRecord(at)) {
    int fit = EndRecordFit(at);
    if (fit == 2) return at;
    if (fit == 1 && placed < 0) placed = at;
  }
  return placed >= 0 ? placed : nearest;
}

// 0 when the end record at `end` cannot be the archive's, 1 when the
// directory it states stands in front of it (a central record at its start,
// or no bytes for no entries), 2 when its comment also ends with the archive.
// Leaves the reader's status as it was.
int ZipReader::EndRecordFit(int64_t end) {
  ArchiveStatus kept = status;
  EndRecord record;
  int fit = 0;
  if (ReadEndRecords(end, &record)) {
    int64_t limit = record.zip64End >= 0 ? record.zip64End : end;
    int64_t start = static_cast<int64_t>(record.directoryOffset);
    int64_t stop = start + static_cast<int64_t>(record.directorySize);
    uint8_t signature[4] = {};
    bool placed = stop <= limit && start >= archiveStart;
    if (placed && record.entries == 0) {
      placed = stop == start;
    } else if (placed) {
      placed = archive.Seek(start) == 0 && archive.Read(signature, 4) == 4 && IsSignature(signature, 0x01, 0x02);
    }
    if (placed) fit = end + 22 + record.commentLength == ArchiveEnd() ? 2 : 1;
  }
  status = kept;
  return fit;
}

// Reads each entry's local header: its signature, then the name and extra
// lengths that place its data (every other field is taken from the central
// record). The header and the data must lie in [archiveStart, the
// directory's start). False with the reader's status set when one does not.
bool ZipReader::ReadLocalHeaders(EntryList& list, const DirectoryBounds& bounds) {
  // Format notes, local header: signature 50 4B 03 04, then 26 more fixed
  // bytes; the name length stands at offset 26, the extra length at 28, the
  // name, the extra field and the data follow.
  constexpr int64_t LocalFixedBytes = 30;
  for (int32_t i = 0; i < list.Count(); ++i) {
    ALEntry& entry = list[i];
    int64_t start = entry.localHeaderOffset;
    uint8_t fixed[LocalFixedBytes];
    if (start < archiveStart || start + LocalFixedBytes > bounds.start || archive.Seek(start) < 0 ||
        archive.Read(fixed, sizeof fixed) < static_cast<int32_t>(sizeof fixed) || !IsSignature(fixed, 0x03, 0x04)) {
      TakeArchiveStatus();
      status.Fail(TextBadRecord, archive.Name());
      return false;
    }
    int64_t data = start + LocalFixedBytes + Get16(fixed + 26) + Get16(fixed + 28);
    if (data + entry.compressedSize > bounds.start) {
      status.Fail(TextBadRecord, archive.Name());
      return false;
    }
    entry.dataSkip = static_cast<uint32_t>(data - start);  // 30 bytes and two 16-bit lengths at most
  }
  return true;
}

// Reads the end record at `end` and, when a ZIP64 end locator stands right in
// front of it, the ZIP64 end record it points to; every value that the end
// record marks as kept there (all ones) is taken from the ZIP64 record. False
// with the reader's status set when a record is cut off, missing or holds a
// value beyond 32 bits, which nothing here could use.
bool ZipReader::ReadEndRecords(int64_t end, EndRecord* record) {
  // Format notes, end record behind its signature: 0 this disk, 2 the
  // directory's disk, 4 entries on this disk, 6 entries in all (16 bits
  // each), 8 the directory's size, 12 its offset (32 bits each), 16 the
  // comment length, then the comment.
  uint8_t fixed[18];
  archive.Seek(end + 4);
  // Bytes after the archive (a certificate table) never complete a record.
  if (end + 4 + static_cast<int64_t>(sizeof fixed) > ArchiveEnd() ||
      archive.Read(fixed, sizeof fixed) < static_cast<int32_t>(sizeof fixed)) {
    TakeArchiveStatus();
    status.Fail(TextTruncatedRecord, archive.Name());
    return false;
  }
  record->entries = Get16(fixed + 6);
  record->directorySize = Get32(fixed + 8);
  record->directoryOffset = Get32(fixed + 12);
  record->commentLength = Get16(fixed + 16);
  // Format notes, ZIP64 end locator, 20 bytes right in front of the end
  // record: signature 50 4B 06 07, 4 the disk of the ZIP64 end record, 8 its
  // offset (64 bits), 16 the number of disks. ZIP64 end record at that
  // offset: signature 50 4B 06 06, 4 its size less 12 (64 bits), 12 version
  // made by, 14 version needed, 16 this disk, 20 the directory's disk (32
  // bits each), 24 entries on this disk, 32 entries in all, 40 the
  // directory's size, 48 its offset (64 bits each), then data of its own.
  constexpr int64_t LocatorSize = 20;
  constexpr int32_t Zip64EndSize = 56;
  if (end < LocatorSize) return true;
  uint8_t locator[LocatorSize];
  archive.Seek(end - LocatorSize);
  if (archive.Read(locator, sizeof locator) < static_cast<int32_t>(sizeof locator)) {
    TakeArchiveStatus();
    status.Fail(TextTruncatedRecord, archive.Name());
    return false;
  }
  if (!IsSignature(locator, 0x06, 0x07)) return true;
  uint64_t at = Get64(locator + 8);
  uint8_t zip64[Zip64EndSize];
  if (at > static_cast<uint64_t>(end - LocatorSize) || archive.Seek(static_cast<int64_t>(at)) < 0 ||
      archive.Read(zip64, sizeof zip64) < static_cast<int32_t>(sizeof zip64) || !IsSignature(zip64, 0x06, 0x06)) {
    TakeArchiveStatus();
    status.Fail(TextBadRecord, archive.Name());
    return false;
  }
  if (record->entries == 0xFFFF) record->entries = Get64(zip64 + 32);
  if (record->directorySize == 0xFFFFFFFF) record->directorySize = Get64(zip64 + 40);
  if (record->directoryOffset == 0xFFFFFFFF) record->directoryOffset = Get64(zip64 + 48);
  if (record->directorySize > UINT32_MAX || record->directoryOffset > UINT32_MAX) {
    status.Fail(TextBadRecord, archive.Name());
    return false;
  }
  record->zip64End = static_cast<int64_t>(at);
  return true;
}

// Reads one central directory record at the read position and appends its
// entry. False, with the reader's status set, when no whole record within
// the directory's bounds stands there.
bool ZipReader::ReadRecord(EntryList& list, const DirectoryBounds& bounds) {
  uint8_t signature[4];
  int64_t start = archive.Tell();
  if (archive.Read(signature, 4) < 4 || !IsSignature(signature, 0x01, 0x02)) {
    TakeArchiveStatus();  // a failed read is reported as such
    status.Fail(TextBadRecord, archive.Name());
    return false;
  }
  // Format notes, central record behind its signature: 0 version made by,
  // 2 version needed, 4 flags, 6 method, 8 time, 10 date, 12 CRC-32,
  // 16 compressed size, 20 uncompressed size, 24 name length, 26 extra
  // length, 28 comment length, 30 disk start, 32 internal attributes,
  // 34 external attributes, 38 local header offset; then name, extra, comment.
  // Lengths are unsigned 16-bit values, so up to 65535 bytes each.
  uint8_t fixed[42];
  if (archive.Read(fixed, sizeof fixed) < static_cast<int32_t>(sizeof fixed)) {
    TakeArchiveStatus();
    status.Fail(TextTruncatedRecord, archive.Name());
    return false;
  }
  uint16_t nameLength = Get16(fixed + 24);
  uint32_t nameRef = 0;
  char* name = list.NameRoom(nameLength, &nameRef);
  if (!name) {
    status.Fail(TextNoNameMemory, archive.Name());
    return false;
  }
  // The name's room (and any room taken after it for the record) goes back
  // to the list on every exit until the entry holds it.
  NameRoomHold hold(list, name);
  int32_t got = archive.Read(name, nameLength);
  name[got > 0 ? got : 0] = '\0';
  if (got < nameLength) {
    TakeArchiveStatus();
    status.Fail(TextTruncatedRecord, archive.Name());
    return false;
  }
  RecordValues values;
  values.entrySize = Get32(fixed + 20);
  values.compressedSize = Get32(fixed + 16);
  values.localHeaderOffset = Get32(fixed + 38);
  if (!ReadExtraFields(list, Get16(fixed + 26), name, nameLength, &values)) return false;
  // The whole record, its name, extra field and comment, lies in the
  // directory; the comment is passed over.
  int64_t recordEnd = start + 46 + nameLength + Get16(fixed + 26) + Get16(fixed + 28);
  if (recordEnd > bounds.end) {
    status.Fail(TextBadRecord, archive.Name());
    return false;
  }
  if (archive.Seek(recordEnd) < 0) {
    TakeArchiveStatus();
    return false;
  }
  size_t decodedLength = 0;
  bool wellFormed = true;
  uint32_t decodedRef = 0;
  const char* decoded = DecodeName(list, Get16(fixed + 4), Get16(fixed), name, nameRef, nameLength, values,
                                   &decodedLength, &wellFormed, &decodedRef);
  if (!decoded) return false;
  // Not UTF-8, a NUL or another control byte: the name is refused later.
  bool unsafe = !wellFormed;
  size_t at = 0;
  for (; !unsafe && decodedLength - at >= WordBytes; at += WordBytes) {
    unsafe = WordHasByteBelow(LoadWord(decoded + at), 0x20);
  }
  for (; !unsafe && at < decodedLength; ++at) unsafe = static_cast<unsigned char>(decoded[at]) < 0x20;
  // A name ending in a separator is a folder entry whatever its attributes
  // say: many writers store folders with none.
  bool folderName = decodedLength > 0 && (decoded[decodedLength - 1] == '/' || decoded[decodedLength - 1] == '\\');

  ALEntry* entry = list.Append();
  if (!entry) {
    status.Fail(TextNoEntry, archive.Name());
    return false;
  }
  hold.Keep();
  uint32_t external = Get32(fixed + 34);
  entry->nameRef = decodedRef;
  entry->dosTime = Get16(fixed + 8);
  entry->dosDate = Get16(fixed + 10);
  entry->entrySize = static_cast<uint32_t>(values.entrySize);
  entry->attributes = static_cast<uint8_t>(FileAttributes(external));
  entry->directory = (external & AttrDirectory) != 0 || folderName;
  entry->method = Get16(fixed + 6);
  entry->aesMethod = values.aesMethod;
  entry->aesVersion = values.aesVersion;
  entry->aesStrength = values.aesStrength;
  // AES entries are encrypted whatever their flag says.
  entry->encrypted = (Get16(fixed + 4) & 1) != 0 || entry->method == AesMethod;
  entry->strong = (Get16(fixed + 4) & StrongEncryptionFlag) != 0 || values.strong;
  entry->expectedCrc = Get32(fixed + 12);
  entry->compressedSize = static_cast<uint32_t>(values.compressedSize);
  entry->localHeaderOffset = static_cast<uint32_t>(values.localHeaderOffset);
  entry->marked = true;
  entry->unsafeBytes = unsafe;
  if (archive.status.code < 0) {
    TakeArchiveStatus();
    return false;
  }
  list.monitor.ShowDetail(DetailDirectoryEntry, "%s", decoded);
  return true;
}

// Reads the record's extra field (`length` bytes at the read position): the
// ZIP64 field gives the sizes and offset that the record marks as kept there
// (all ones), the first Unicode Path field naming this stored name gives a
// name in UTF-8 (in the list's arena, for DecodeName); other fields are passed
// over. A field that runs past the extra field's end ends the reading, the
// rest being passed over. False with the reader's status set when the record
// is cut off, out of memory, or holds a value beyond 32 bits.
bool ZipReader::ReadExtraFields(EntryList& list, uint16_t length, const char* name, uint16_t nameLength,
                                RecordValues* values) {
  int64_t end = archive.Tell() + length;
  uint16_t left = length;
  bool zip64Read = false;
  while (left >= 4) {
    uint8_t header[4];
    if (archive.Read(header, 4) < 4) break;
    uint16_t id = Get16(header);
    uint16_t size = Get16(header + 2);
    left = static_cast<uint16_t>(left - 4);
    if (size > left) break;
    left = static_cast<uint16_t>(left - size);
    int64_t next = archive.Tell() + size;
    if (id == Zip64ExtraId && !zip64Read) {
      // Format notes, ZIP64 field: 64-bit values, only for the record's fields
      // that hold all ones, in this order: uncompressed size, compressed size,
      // local header offset; then the 32-bit disk start when that holds 0xFFFF.
      uint8_t field[28] = {};
      int32_t got = archive.Read(field, size < sizeof field ? size : sizeof field);
      zip64Read = true;
      int32_t at = 0;
      uint64_t* wide[] = {&values->entrySize, &values->compressedSize, &values->localHeaderOffset};
      for (uint64_t* value : wide) {
        if (*value != 0xFFFFFFFF) continue;
        if (at + 8 > got) {
          status.Fail(TextBadRecord, archive.Name());
          return false;
        }
        *value = Get64(field + at);
        at += 8;
      }
      if (values->entrySize > UINT32_MAX || values->compressedSize > UINT32_MAX ||
          values->localHeaderOffset > UINT32_MAX) {
        status.Fail(TextBadRecord, archive.Name());
        return false;
      }
    } else if (id == AesExtraId && size >= AesExtraSize) {
      // (archive/aes_entry.h gives the layout.) A field of another vendor
      // leaves the entry without parameters: it cannot be read.
      uint8_t field[AesExtraSize];
      if (archive.Read(field, sizeof field) == static_cast<int32_t>(sizeof field) && field[2] == 'A' &&
          field[3] == 'E') {
        uint16_t version = Get16(field);
        values->aesVersion = static_cast<uint8_t>(version > 0xFF ? 0xFF : version);
        values->aesStrength = field[4];
        values->aesMethod = Get16(field + 5);
      }
    } else if (id == StrongEncryptionId) {
      values->strong = true;
    } else if (id == UnicodePathId && !values->unicodeName && size > UnicodePathHeader) {
      // (A field without a name says nothing: the stored name stays.)
      uint8_t check[UnicodePathHeader];
      if (archive.Read(check, sizeof check) == static_cast<int32_t>(sizeof check) &&
          UnicodePathMatches(check, name, nameLength)) {
        size_t textLength = size - UnicodePathHeader;
        char* text = list.NameRoom(textLength, &values->unicodeRef);
        if (!text) {
          status.Fail(TextNoNameMemory, archive.Name());
          return false;
        }
        int32_t got = archive.Read(text, static_cast<int32_t>(textLength));
        text[got > 0 ? got : 0] = '\0';
        values->unicodeName = text;
        values->unicodeLength = textLength;
      }
    }
    archive.Seek(next);
    if (archive.status.code < 0) break;
  }
  archive.Seek(end);
  if (archive.status.code < 0 || archive.Tell() != end || end > archive.size64) {
    TakeArchiveStatus();
    status.Fail(TextTruncatedRecord, archive.Name());
    return false;
  }
  return true;
}

// The entry's name in UTF-8 (see stored_names.h for the choice): the stored
// bytes themselves, the Unicode Path field's name, or the platform's
// conversion from the ANSI or the OEM code page in a room of its own. A name that claims
// to be UTF-8 and is not comes back with its stray bytes as '?' and
// `*wellFormed` false. Null with the reader's status set without memory.
const char* ZipReader::DecodeName(EntryList& list, uint16_t flags, uint16_t versionMadeBy, char* name,
                                  uint32_t nameRef, uint16_t nameLength, const RecordValues& values, size_t* length,
                                  bool* wellFormed, uint32_t* reference) {
  NameReading reading = ChooseNameReading(flags, versionMadeBy, name, nameLength, values.unicodeName != nullptr);
  *reference = nameRef;
  switch (reading) {
    case NameAsUtf8:
      *wellFormed = RepairUtf8(name, nameLength);
      *length = nameLength;
      return name;
    case NameFromUnicodePath:
      *wellFormed = RepairUtf8(values.unicodeName, values.unicodeLength);
      *length = values.unicodeLength;
      *reference = values.unicodeRef;
      return values.unicodeName;
    case NameFromAnsi:
    case NameFromOem: break;
  }
  size_t room = static_cast<size_t>(nameLength) * 3;
  uint32_t textRef = 0;
  char* text = list.NameRoom(room, &textRef);
  if (!text) {
    status.Fail(TextNoNameMemory, archive.Name());
    return nullptr;
  }
  size_t written = 0;
  int err = reading == NameFromOem ? Sys().OemToUtf8(name, nameLength, text, room, &written)
                                   : Sys().AnsiToUtf8(name, nameLength, text, room, &written);
  if (err == ErrNoMemory) {
    status.Fail(TextNoNameMemory, archive.Name());
    return nullptr;
  }
  if (err != 0 || written > room) {  // (a count beyond the room is never taken)
    // Nothing the system could read: refused, and shown as well as it goes.
    list.ReturnNameRoom(text);
    RepairUtf8(name, nameLength);
    *wellFormed = false;
    *length = nameLength;
    return name;
  }
  text[written] = '\0';
  list.TrimNameRoom(text, written);
  *wellFormed = IsValidUtf8(text, written);
  *length = written;
  *reference = textRef;
  return text;
}

int32_t ZipReader::Extract(EntryList& list, EntrySink& sink) {
  ProgressMonitor& monitor = list.monitor;
  bool opened = !archive.IsOpen();
  // An archive that cannot be opened is still announced and closed: the
  // failure is the reader's status, and no entry is extracted.
  if (archive.Open() < 0) {
    TakeArchiveStatus();
    opened = false;
  }
  monitor.ShowOperation(EventOpeningArchive, archive.Name());
  monitor.jobDone = 0;
  if (monitor.WholeJob()) {
    int64_t total = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list[i].marked) total += list[i].compressedSize;
    }
    monitor.jobSize = Clamp32(total);
  }
  if (status.code == 0) AskBeforeWriting(list);
  int32_t handled = 0;
  // After a failed directory walk nothing is written: the entries read before
  // it may belong to a damaged archive. Every name is known from the
  // directory: all are judged before the first byte is written, so a refused
  // name costs no more than the walk and leaves nothing behind.
  bool judged = status.code == 0 && sink.JudgeNames(list);
  if (sink.outOfMemory) status.Fail(TextNoEntry, archive.Name());
  // AES entries' keys are derived ahead on worker threads while entries are
  // written; the workers are joined when this call returns.
  KeyPrefetch ahead;
  if (judged && status.code == 0 && list.engines.Decryption())
    ahead.Start(list, archive.Name(), list.engines.Decryption()->Password());
  prefetch = &ahead;
  for (int32_t i = 0; judged && i < list.Count() && status.code == 0; ++i) {
    if (!list[i].marked) continue;
    ExtractEntry(list, i, sink);
    ++handled;
    if (NextStepOf(status.code) == NextStep::StopRun) {
      prefetch = nullptr;
      if (opened) archive.Close();
      return status.code;
    }
  }
  prefetch = nullptr;
  monitor.ShowOperation(EventClosingArchive, archive.Name());
  // Status scan: the first failing entry in directory order is the run's failure.
  // The list keeps that entry's report, formatted when it failed.
  if (status.code == 0 && list.FirstFailure().code < 0) status = list.FirstFailure();
  if (opened) archive.Close();
  return status.code < 0 ? status.code : handled;
}

// The entry's output storage lives for this call only; its failure, if any,
// is kept with the entry for the status scan.
void ZipReader::ExtractEntry(EntryList& list, int32_t index, EntrySink& sink) {
  ALEntry& entry = list[index];
  FileStorage* output = KitNew<FileStorage>(list.Name(entry), StorageBufferSize, 3);
  if (!output || output->status.code < 0) {
    KitDelete(output);
    status.Fail(TextNoStorage, archive.Name());
    return;
  }
  ExtractInto(list, entry, *output, sink);
  list.NoteFailure(index, *output);
  KitDelete(output);
}

void ZipReader::ExtractInto(EntryList& list, ALEntry& entry, FileStorage& output, EntrySink& sink) {
  ProgressMonitor& monitor = list.monitor;
  // An AES entry is decoded by the engine of its real method.
  DecompressionEngine* decompressor = list.engines.ForMethod(entry.IsAes() ? entry.aesMethod : entry.method);
  DecryptionEngine* decryptor = entry.encrypted ? list.engines.Decryption() : nullptr;
  monitor.ShowOperation(EventExtractingEntry, output.Name());

  // The data's place was read from the local header with the directory.
  archive.Seek(static_cast<int64_t>(entry.DataOffset()));

  if (entry.strong) {
    status.Fail(TextStrongEncryption, list.Name(entry));
    return;
  }
  if (entry.IsAes() && !CanReadAes(entry)) return;
  if (!decompressor) {
    uint32_t method = entry.IsAes() ? entry.aesMethod : entry.method;
    status.Fail(TextNoDecompressor, list.Name(entry), static_cast<unsigned>(method), MethodName(method));
    return;
  }
  if (entry.encrypted && !decryptor) {
    status.Fail(TextNoDecryption);
    return;
  }
  const char* missing = entry.IsAes() ? SysCrypto().Missing() : nullptr;
  if (missing) {
    status.Fail(TextNoCrypto, missing);
    return;
  }
  // A directory entry without failure has no file but is reported like any
  // other entry whose output was made.
  bool open = sink.Open(entry, output) && output.IsOpen();
  uint32_t length = entry.compressedSize;  // data bytes after any encryption header
  if (output.status.code == 0) {
    if (open && entry.IsAes()) {
      open = StartAes(entry, *decryptor, output, &length);
      if (!open)
        sink.Close(entry, output,
                   output.status.code == StatusInvalidKey ? DataVerdict::WrongKey : DataVerdict::Damaged);
    } else if (open && entry.encrypted) {
      // Format notes: 12 encrypted header bytes precede the data; they only
      // advance the keys (the last one is not compared with anything).
      uint8_t header[12];
      decryptor->Start();
      int32_t got = archive.Read(header, sizeof header);
      decryptor->Decrypt(header, got);
      length = length > sizeof header ? length - static_cast<uint32_t>(sizeof header) : 0;
    }
    monitor.entryStart = Clamp32(archive.Tell());
    monitor.entrySize = Clamp32(length);
    archive.Attach(&monitor);
  }
  if (open) {
    int64_t dataEnd = archive.Tell() + length;
    Decoded decoded =
        decompressor->Decode(archive, output, length, entry.entrySize, entry.encrypted ? decryptor : nullptr);
    bool authentic = !entry.IsAes() || FinishAes(*decryptor, dataEnd);
    bool wrongKey = !authentic && decryptor && decryptor->MayBeWrongPassword();
    sink.Close(entry, output, Verdict(entry, decoded, authentic, wrongKey));
    CheckData(entry, decoded, output, authentic, wrongKey);
  }
  archive.ReportAndPump();  // reports only while the monitor is attached; always pumps
  monitor.jobDone = Clamp32(static_cast<int64_t>(monitor.jobDone) + entry.compressedSize);
  archive.Attach(nullptr);
  monitor.ShowOperation(EventEntryDone, nullptr);
  if (sink.outOfMemory) status.Fail(TextNoEntry, archive.Name());
}

// The data check: the length against the declared size (output beyond it
// was cut off, so its CRC-32 would say nothing), the CRC-32, then the end of
// the data (a Deflate stream must reach its end mark within the compressed
// size). A traditionally encrypted entry that fails any of them is taken for
// a wrong key: its one check byte cannot tell a wrong key from damage. An
// AES entry has passed its 2-byte verification value by now, which one
// wrong password in 65536 passes too: an authentication code that does not
// match is taken for a wrong key (`wrongKey`) while the password may still
// be wrong (DecryptionEngine::MayBeWrongPassword), else it is damage, as is
// a failed check, like that of any unencrypted entry; AE-2 entries record
// no CRC.
DataVerdict ZipReader::Verdict(const ALEntry& entry, const Decoded& decoded, bool authentic, bool wrongKey) {
  bool crcOk = decoded.crc == entry.expectedCrc || (entry.IsAes() && entry.aesVersion == 2);
  bool sizeOk = decoded.written == entry.entrySize;
  if (authentic && crcOk && sizeOk && decoded.ended) return DataVerdict::Passed;
  if (wrongKey || (authentic && entry.encrypted && !entry.IsAes())) return DataVerdict::WrongKey;
  return DataVerdict::Damaged;
}

// The entry's status from the data check, its first failure named.
void ZipReader::CheckData(const ALEntry& entry, const Decoded& decoded, FileStorage& output, bool authentic,
                          bool wrongKey) {
  bool crcOk = decoded.crc == entry.expectedCrc || (entry.IsAes() && entry.aesVersion == 2);
  switch (Verdict(entry, decoded, authentic, wrongKey)) {
    case DataVerdict::Passed: return;
    case DataVerdict::WrongKey: output.status.Fail(wrongKey ? TextAesKeyOrDamage : TextInvalidKey); return;
    case DataVerdict::Damaged: break;
  }
  if (!authentic) {
    output.status.Fail(TextAuthMismatch);
  } else if (decoded.written > entry.entrySize) {
    output.status.Fail(TextSizeLong, static_cast<unsigned long>(entry.entrySize));
  } else if (!crcOk) {
    output.status.Fail(TextCrcMismatch, static_cast<unsigned long>(entry.expectedCrc),
                       static_cast<unsigned long>(decoded.crc));
  } else if (decoded.written != entry.entrySize) {
    output.status.Fail(TextSizeShort, static_cast<unsigned long>(entry.entrySize),
                       static_cast<unsigned long>(decoded.written));
  } else {
    output.status.Fail(TextNoEndMark);
  }
}
