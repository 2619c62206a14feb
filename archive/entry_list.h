// ALEntry, one central directory record, and EntryList, the entries of one
// archive in directory order with the monitor and the engine set they are
// extracted with. The list owns its entries, their storages and its set.
#pragma once
#include <cstdint>

#include "archive/engines.h"

class FileStorage;
class ProgressMonitor;

struct ALEntry {
  FileStorage* storage = nullptr;                // output file; name, size, time, attributes
  DecompressionEngine* decompressor = nullptr;   // engine for the method, or null
  DecryptionEngine* decryptor = nullptr;         // when encrypted and a password is known
  uint32_t compressedSize = 0;                   // encryption header included
  uint32_t expectedCrc = 0;                      // CRC-32 from the directory
  uint32_t localHeaderOffset = 0;                // absolute position in the archive file
  uint16_t method = 0;                           // ZIP method number
  bool marked = false;                           // to be extracted (every entry is)
  bool encrypted = false;                        // bit 0 of the general purpose flags
  bool unsafeBytes = false;                      // the stored name holds bytes below 0x20

  ~ALEntry();  // releases the storage
};

class EntryList {
 public:
  EntryList(ProgressMonitor& monitor, const EngineSet& engines);
  ~EntryList();

  bool Append(ALEntry* entry);  // takes ownership; false (entry not taken) without memory
  int32_t Count() const { return count; }
  ALEntry& operator[](int32_t i) { return *entries[i]; }

  ProgressMonitor& monitor;  // the run's monitor
  EngineSet engines;         // the list's own copy of the set
  bool enginesOk;            // false when the copy could not be made

  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

 private:
  ALEntry** entries = nullptr;  // grown by doubling as records are read
  int32_t count = 0;
  int32_t capacity = 0;
};
