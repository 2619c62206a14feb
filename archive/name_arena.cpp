// NameArena storage: chunks of platform memory chained through their first
// bytes, and a table of the pages of the reference space, grown by doubling.
#include "archive/name_arena.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t ChunkLink = sizeof(char*);

char* PreviousChunk(char* chunk) {
  char* previous = nullptr;
  memcpy(&previous, chunk, sizeof previous);
  return previous;
}

}  // namespace

NameArena::~NameArena() {
  while (chunk) {
    char* previous = PreviousChunk(chunk);
    Sys().Free(chunk);
    chunk = previous;
  }
  Sys().Free(pages);
}

char* NameArena::Room(size_t length, uint32_t* reference) {
  size_t need = length + 1;
  if (!chunk || chunkSize - chunkUsed < need) {
    if (need > LastReference) return nullptr;
    size_t size = ChunkLink + need > ChunkBytes ? ChunkLink + need : ChunkBytes;
    uint32_t spanned = static_cast<uint32_t>((size + ChunkBytes - 1) / ChunkBytes);
    if (spanned > (LastReference >> PageBits) - pageCount) return nullptr;
    if (pageCount + spanned > pageRoom) {
      uint32_t room = pageRoom ? pageRoom * 2 : 16;
      while (room < pageCount + spanned) room *= 2;
      char** grown = static_cast<char**>(Sys().Allocate(sizeof(char*) * room));
      if (!grown) return nullptr;
      if (pageCount) memcpy(grown, pages, sizeof(char*) * pageCount);
      Sys().Free(pages);
      pages = grown;
      pageRoom = room;
    }
    char* fresh = static_cast<char*>(Sys().Allocate(size));
    if (!fresh) return nullptr;
    memcpy(fresh, &chunk, sizeof chunk);
    chunk = fresh;
    chunkUsed = ChunkLink;
    chunkSize = size;
    chunkReference = pageCount << PageBits;
    for (uint32_t i = 0; i < spanned; ++i) pages[pageCount + i] = fresh + i * ChunkBytes;
    pageCount += spanned;
  }
  char* room = chunk + chunkUsed;
  *reference = chunkReference + static_cast<uint32_t>(chunkUsed);
  chunkUsed += need;
  return room;
}

void NameArena::Return(char* room) {
  if (chunk && room >= chunk + ChunkLink && room < chunk + chunkUsed) chunkUsed = static_cast<size_t>(room - chunk);
}

void NameArena::Trim(char* room, size_t used) {
  if (chunk && room >= chunk + ChunkLink && room < chunk + chunkUsed &&
      used < static_cast<size_t>(chunk + chunkUsed - room)) {
    chunkUsed = static_cast<size_t>(room - chunk) + used + 1;
  }
}
