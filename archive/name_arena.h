// NameArena: texts kept NUL-terminated in chunks of platform memory that
// never move, each named by a 32-bit reference, so that a record of many
// names holds a number where a pointer would take twice its room.
#pragma once
#include <cstddef>
#include <cstdint>

class NameArena {
 public:
  // References: a page's number above PageBits, the place in it below. A
  // chunk spans whole pages of the reference space, its first bytes linking
  // the chunk before, so no text is ever at reference 0. References stay
  // below LastReference.
  static constexpr uint32_t PageBits = 14;
  static constexpr size_t ChunkBytes = size_t{1} << PageBits;  // usual size of a chunk
  static constexpr uint32_t LastReference = 0x7FFFFFFFu;

  NameArena() = default;
  ~NameArena();

  // Room for a text of `length` bytes and its terminator, and its reference
  // in `*reference`; null without memory. Only the last room given may be
  // taken back or trimmed to the `used` bytes (and the terminator) it ended
  // up holding.
  char* Room(size_t length, uint32_t* reference);
  void Return(char* room);
  void Trim(char* room, size_t used);

  // The text a reference given by Room names.
  const char* At(uint32_t reference) const {
    return pages[reference >> PageBits] + (reference & ((uint32_t{1} << PageBits) - 1));
  }

  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

 private:
  char** pages = nullptr;  // each page's first byte, inside its chunk
  uint32_t pageCount = 0;
  uint32_t pageRoom = 0;
  char* chunk = nullptr;  // newest chunk
  size_t chunkUsed = 0;
  size_t chunkSize = 0;
  uint32_t chunkReference = 0;  // reference of the newest chunk's first byte
};
