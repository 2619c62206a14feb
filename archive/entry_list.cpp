// EntryList storage: records in fixed blocks of platform memory behind an
// array of block pointers grown by doubling, names in the list's arena.
// Sizes follow the records actually present, never a count recorded in the
// archive.
#include "archive/entry_list.h"

#include <cstring>
#include <new>

#include "archive/file_storage.h"
#include "platform/platform.h"

EntryList::EntryList(ProgressMonitor& runMonitor, const EngineSet& set)
    : monitor(runMonitor), enginesOk(engines.CopyFrom(set)) {}

EntryList::~EntryList() {
  for (int32_t i = 0; i < blockCount; ++i) Sys().Free(blocks[i]);
  Sys().Free(blocks);
}

ALEntry* EntryList::Append() {
  if (count == INT32_MAX) return nullptr;
  if (count == blockCount * EntriesPerBlock) {
    if (blockCount == blockCapacity) {
      if (blockCapacity > (INT32_MAX / 2) / static_cast<int32_t>(sizeof(ALEntry*))) return nullptr;
      int32_t grown = blockCapacity ? blockCapacity * 2 : 16;
      void* table = Sys().Allocate(static_cast<size_t>(grown) * sizeof(ALEntry*));
      if (!table) return nullptr;
      ALEntry** larger = static_cast<ALEntry**>(table);
      if (blockCount) memcpy(larger, blocks, static_cast<size_t>(blockCount) * sizeof(ALEntry*));
      Sys().Free(blocks);
      blocks = larger;
      blockCapacity = grown;
    }
    void* block = Sys().Allocate(EntryBlockBytes);
    if (!block) return nullptr;
    blocks[blockCount++] = static_cast<ALEntry*>(block);
  }
  ALEntry* entry = &blocks[count / EntriesPerBlock][count % EntriesPerBlock];
  new (entry) ALEntry();
  ++count;
  return entry;
}

char* EntryList::NameRoom(size_t length, uint32_t* reference) { return names.Room(length, reference); }

void EntryList::NoteFailure(int32_t index, const FileStorage& output) {
  NoteFailure(index, output.Name(), output.status);
}

void EntryList::NoteFailure(int32_t index, const char* name, const ArchiveStatus& failure) {
  int32_t code = failure.code;
  if (index < 0 || index >= count || code >= 0) return;
  (*this)[index].statusCode = static_cast<int16_t>(code);  // codes lie in -1200..-1999
  if (firstFailureIndex >= 0 && firstFailureIndex < index) return;
  firstFailureIndex = index;
  firstFailure.Clear();
  firstFailure.Set(code, "%s: %s", name, failure.DetailText());
}
