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
    size_t size = ChunkLink + need > ChunkBytes ? ChunkLink + need : ChunkBytes;
    size_t spanned = (size + ChunkBytes - 1) >> PageBits;
    size_t pagesAfter = pageCount + spanned;
    if (need > LastReference || pagesAfter > (LastReference >> PageBits)) return nullptr;
    if (pagesAfter > pageRoom) {
      char** grown = static_cast<char**>(Sys().Allocate(sizeof(char*) * pagesAfter * 2));
      if (!grown) return nullptr;
      if (pageCount) memcpy(grown, pages, sizeof(char*) * pageCount);
      Sys().Free(pages);
      pages = grown;
      pageRoom = static_cast<uint32_t>(pagesAfter * 2);
    }
    char* fresh = static_cast<char*>(Sys().Allocate(size));
    if (!fresh) return nullptr;
    memcpy(fresh, &chunk, sizeof chunk);
    chunk = fresh;
    chunkUsed = ChunkLink;
    chunkSize = size;
    chunkReference = pageCount << PageBits;
    while (pageCount < pagesAfter) {
      pages[pageCount] = fresh + ((pageCount << PageBits) - chunkReference);
      ++pageCount;
    }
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
