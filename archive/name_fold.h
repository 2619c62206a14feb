// When two names land on the same file under Windows: Windows compares file
// names by upper-casing each letter with its own table, takes "/" and "\\"
// alike and passes over "." components. Names are UTF-8; a byte that does
// not begin a valid UTF-8 sequence is taken as a letter of the Western ANSI
// code page (1252), the spelling of names that carry no encoding mark.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/name_arena.h"

// Room FoldName needs for a name of `length` bytes: a capital may take one
// UTF-8 byte more than its two-byte letter (U+0250 to U+2C6F), never more.
inline size_t FoldedRoom(size_t length) { return length + length / 2 + 1; }

// Writes `name` (`length` bytes) as Windows compares it into `out`, which has
// room for FoldedRoom(length) bytes: components joined by "/", empty and "."
// components left out, every letter of the table upper-cased. Returns the
// folded length; `out` is NUL-terminated.
//
// The table is generated at build time from the Unicode Character Database
// (archive/make_fold_table.py; its Unicode version is FoldUnicodeVersion):
// every simple upper-case mapping within the Basic Multilingual Plane, where
// Windows' own table lies. Left out on purpose: dotless i and long s
// (Windows keeps them apart from I and S); sharp s has no simple capital.
// A capital may be longer or shorter in UTF-8 than its letter.
size_t FoldName(const char* name, size_t length, char* out);
// The same fold one byte at a time, without the passes that take runs of
// ASCII eight bytes at once: what FoldName must equal.
size_t FoldNameByteByByte(const char* name, size_t length, char* out);

// The Unicode version of the fold's table, e.g. "15.0.0".
extern const char FoldUnicodeVersion[];

// The files and folders the entries of one run land on, to find an entry
// that would overwrite an earlier one or needs as a folder what an earlier
// entry wrote as a file (or the reverse). Each file or folder is kept once,
// as its folder's number and its own component, so the set grows with the
// names' length, never with the square of a deep name's. The component's
// text is the name itself, as stored in an arena (the entry list's, or the
// set's own for names claimed from elsewhere), folded again when compared.
// Memory from the platform.
class WindowsNames {
 public:
  enum Result { Claimed, Clash, NoMemory };

  WindowsNames() = default;
  ~WindowsNames();
  // Keeps the texts of the names claimed from now on in `arena`, which
  // outlives every claim; false (and ignored) once the set holds anything.
  bool KeepTextsIn(NameArena& arena);
  // Makes room for about `count` claims at once, so that a run that knows
  // its number of entries never grows the table while claiming; false
  // without memory (claims still grow the table as they need).
  bool Reserve(uint32_t count);
  // Claims `name` as a file, or with `folder` as a folder, and every folder
  // above it. A file clashes with any earlier claim of its name; a folder,
  // or a folder above a name, clashes with an earlier file. `kept`: the
  // name's reference in the set's arena, where it is NUL-terminated (the
  // set copies nothing then); 0 for a name the set copies when it adds it.
  Result Claim(const char* name, size_t length, bool folder, uint32_t kept = 0);
  // True when a claim made `name` (a name without separators or "."
  // components, folded as it is) a file or folder already.
  bool Holds(const char* name, size_t length);

  WindowsNames(const WindowsNames&) = delete;
  WindowsNames& operator=(const WindowsNames&) = delete;

 private:
  // One file or folder. Its number is its text's reference in the arena
  // (never 0, which is the working folder), unique as no two components
  // start at one place. `key` mixes the number of the folder it is in with
  // the hash of its folded component: equal keys and equal components mean
  // the same folder, so the folder's number needs no room of its own.
  struct Slot {
    uint32_t key;
    uint32_t text;  // the component's reference, FolderBit for a folder; 0: free
  };
  static constexpr uint32_t FolderBit = 0x80000000u;

  // The slot of folded `component` with `key`, or the free one it would take.
  Slot* Find(uint32_t key, const char* component, uint32_t length);
  bool GrowTo(uint32_t grown);

  Slot* slots = nullptr;
  uint32_t capacity = 0;  // at most three quarters used
  uint32_t used = 0;
  NameArena own;  // the texts of claims when no other arena keeps them
  NameArena* arena = &own;
};
