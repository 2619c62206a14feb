// The overlap rule of the directory: every entry's local record and data, and
// the central directory itself, take bytes of the archive that nothing else
// may use. Each entry's span is known from its central record alone.
#pragma once
#include <cstdint>

class EntryList;

// Format notes: an entry's span starts at its local header offset and holds
// at least the 30 fixed bytes of the local header and `compressedSize` data
// bytes; the local name and extra field only lengthen it, so this lower bound
// needs no read of the local records.
// 1 when no two spans meet and none meets the directory [directoryStart,
// directoryEnd); 0 when some do; -1 when no memory was left to sort them.
int EntrySpansAreDisjoint(EntryList& list, int64_t directoryStart, int64_t directoryEnd);
