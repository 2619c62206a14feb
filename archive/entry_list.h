// ALEntry, one central directory record kept compact (its engines are taken
// from the list's set when it is extracted), and EntryList, the
// entries of one archive in directory order with their names, the first
// entry failure, the monitor and the engine set they are extracted with.
// An entry's output storage exists only while that entry is extracted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_status.h"
#include "archive/engines.h"
#include "archive/name_arena.h"

class FileStorage;
class ProgressMonitor;

struct ALEntry {
  uint32_t nameRef = 0;            // the name in the list's arena (EntryList::Name), 0 for ""
  uint32_t compressedSize = 0;     // encryption header included
  uint32_t entrySize = 0;          // uncompressed size from the directory
  uint32_t expectedCrc = 0;        // CRC-32 from the directory
  uint32_t localHeaderOffset = 0;  // absolute position in the archive file
  uint32_t attributes : 8;  // the entry's Attr* bits (all below 0x100), 0 for none
  uint32_t marked : 1;      // to be extracted (every entry is)
  uint32_t encrypted : 1;   // bit 0 of the general purpose flags
  uint32_t unsafeBytes : 1; // the stored name holds bytes below 0x20
  uint32_t directory : 1;   // the entry names a folder (attribute 0x10)
  uint32_t strong : 1;      // PKWARE strong encryption (flag bit 6, or a 0x0017 field)
  // Behind the local header's 30 fixed bytes, name and extra field (each
  // under 64 KiB): the data's distance from the header takes 18 bits.
  uint32_t dataSkip : 18;
  uint16_t dosDate = 0;     // DOS date and time, local time
  uint16_t dosTime = 0;
  uint16_t method = 0;      // ZIP method number (99 for AES entries)
  uint16_t aesMethod = 0;   // an AES entry's real method (its 0x9901 field)
  int16_t statusCode = 0;   // 0, or the entry's failure (detail in the list)
  uint8_t aesVersion = 0;   // its vendor version: 1, 2; 0 without a field of "AE"
  uint8_t aesStrength = 0;  // 1, 2, 3 for AES-128, -192, -256

  ALEntry() : attributes(0), marked(0), encrypted(0), unsafeBytes(0), directory(0), strong(0), dataSkip(0) {}
  bool IsAes() const { return method == 99; }
  // Its data, behind the local header's name and extra field.
  uint32_t DataOffset() const { return localHeaderOffset + dataSkip; }
};

// Records are kept in fixed blocks (no block is ever moved or copied as the
// list grows) and names in chunks of one arena, so a list of many entries
// costs little more than its records and names.
constexpr int32_t EntriesPerBlock = 256;
constexpr size_t EntryBlockBytes = sizeof(ALEntry) * EntriesPerBlock;  // one allocation of records
constexpr size_t NameChunkBytes = NameArena::ChunkBytes;               // usual size of a name chunk

class EntryList {
 public:
  EntryList(ProgressMonitor& monitor, const EngineSet& engines);
  ~EntryList();

  // A new record at the end of the list, or null without memory.
  ALEntry* Append();
  // Room for a name of `length` bytes and its terminator in the arena, or
  // null without memory; `*reference` names it for ALEntry::nameRef. Only
  // the last room given may be taken back or trimmed to the `used` bytes
  // (and the terminator) it ended up holding.
  char* NameRoom(size_t length, uint32_t* reference);
  void ReturnNameRoom(char* room) { names.Return(room); }
  void TrimNameRoom(char* room, size_t used) { names.Trim(room, used); }
  // An entry's name.
  const char* Name(const ALEntry& entry) const { return entry.nameRef ? names.At(entry.nameRef) : ""; }
  const char* Name(int32_t i) { return Name((*this)[i]); }
  // The arena of the names, where a clash set may keep its texts too.
  NameArena& Names() { return names; }

  int32_t Count() const { return count; }
  ALEntry& operator[](int32_t i) { return blocks[i / EntriesPerBlock][i % EntriesPerBlock]; }

  // Keeps the failure of the entry's output, if any: its code always, and
  // when it is the first failure in list order (the only one a run reports)
  // its report "name: detail", with the name the output had at the time.
  void NoteFailure(int32_t index, const FileStorage& output);
  // The same for a failure found before the entry had an output.
  void NoteFailure(int32_t index, const char* name, const ArchiveStatus& failure);
  // The report of the first failing entry; code 0 when none failed.
  const ArchiveStatus& FirstFailure() const { return firstFailure; }

  ProgressMonitor& monitor;  // the run's monitor
  EngineSet engines;         // the list's own copy of the set
  bool enginesOk;            // false when the copy could not be made

  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

 private:
  ALEntry** blocks = nullptr;  // block pointers, grown by doubling
  int32_t count = 0;
  int32_t blockCount = 0;
  int32_t blockCapacity = 0;

  NameArena names;

  int32_t firstFailureIndex = -1;  // entry whose detail is kept, -1 for none
  ArchiveStatus firstFailure;
};
