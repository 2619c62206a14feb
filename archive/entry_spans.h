// The overlap rule of the directory: every entry's local record and data, and
// the central directory itself, take bytes of the archive that nothing else
// may use.
#pragma once
#include <cstdint>

class EntryList;

// An entry's span runs from its local header offset to the end of its data,
// as the local header places it (`dataOffset`, read with the directory), so
// the local name and extra field count as the entry's bytes.
// 1 when no two spans meet and none meets the directory [directoryStart,
// directoryEnd); 0 when some do; -1 when no memory was left to sort them.
int EntrySpansAreDisjoint(EntryList& list, int64_t directoryStart, int64_t directoryEnd);
