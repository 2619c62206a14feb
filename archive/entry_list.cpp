// EntryList storage: an array of entry pointers in platform memory, grown by
// doubling as records are read, so its size follows the records actually
// present, never a count recorded in the archive.
#include "archive/entry_list.h"

#include <cstring>

#include "archive/file_storage.h"
#include "archive/kit_memory.h"

ALEntry::~ALEntry() { KitDelete(storage); }

EntryList::EntryList(ProgressMonitor& runMonitor, const EngineSet& set)
    : monitor(runMonitor), enginesOk(engines.CopyFrom(set)) {}

EntryList::~EntryList() {
  for (int32_t i = 0; i < count; ++i) KitDelete(entries[i]);
  Sys().Free(entries);
}

bool EntryList::Append(ALEntry* entry) {
  if (count == capacity) {
    if (capacity > (INT32_MAX / 2) / static_cast<int32_t>(sizeof(ALEntry*))) return false;
    int32_t grown = capacity ? capacity * 2 : 16;
    void* block = Sys().Allocate(static_cast<size_t>(grown) * sizeof(ALEntry*));
    if (!block) return false;
    ALEntry** larger = static_cast<ALEntry**>(block);
    if (count) memcpy(larger, entries, static_cast<size_t>(count) * sizeof(ALEntry*));
    Sys().Free(entries);
    entries = larger;
    capacity = grown;
  }
  entries[count++] = entry;
  return true;
}
