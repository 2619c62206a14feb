// FoldName and WindowsNames (see name_fold.h). The letter table, generated
// into name_fold_table.h, is compact: ranges of lower-case letters with the
// capital of the first, some of them alternating lower and capital letters.
// The name set is an open-addressing hash table of (folder, component)
// keys whose texts are the stored names themselves.
#include "archive/name_fold.h"

#include <cstring>

#include "name_fold_table.h"
#include "platform/platform.h"
#include "platform/text.h"

const char FoldUnicodeVersion[] = QX_FOLD_UNICODE_VERSION;

namespace {

uint32_t Capital(uint32_t letter) {
  size_t low = 0, high = sizeof Letters / sizeof Letters[0];
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (Letters[middle].last < letter) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == sizeof Letters / sizeof Letters[0]) return letter;
  const LetterRange& range = Letters[low];
  if (letter < range.first) return letter;
  if (range.alternate && ((letter - range.first) & 1)) return letter;
  return letter - range.first + range.capital;
}

// Code page 1252: the lower-case letters above 0x7F and their capitals.
uint8_t CapitalByte(uint8_t c) {
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
  }
  return c;
}

// The code point of the valid UTF-8 sequence at `p` (at most `n` bytes) and
// its length, or length 0 when none begins there.
uint32_t Decode(const uint8_t* p, size_t n, size_t* length) {
  *length = Utf8CharLength(reinterpret_cast<const char*>(p), n);
  if (*length == 0) return 0;
  uint32_t value = p[0] & (*length == 1 ? 0x7F : 0xFF >> (*length + 1));
  for (size_t i = 1; i < *length; ++i) value = (value << 6) | (p[i] & 0x3F);
  return value;
}

// Writes `value` (at most U+FFFF: every capital of the table) in UTF-8;
// returns its length.
size_t Encode(uint32_t value, char* out) {
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (value >> 12));
  out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (value & 0x3F));
  return 3;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A folded component mixed a word at a time (a multiply and a shift per
// word), folded to 32 bits.
uint32_t Hash(const char* text, uint32_t length) {
  constexpr Word Multiplier = sizeof(Word) == 8 ? static_cast<Word>(0xFF51AFD7ED558CCDull) : 0x9E3779B1u;
  constexpr int Shift = sizeof(Word) == 8 ? 29 : 15;
  Word h = static_cast<Word>(0x9E3779B97F4A7C15ull) ^ (static_cast<Word>(length) * Multiplier);
  uint32_t i = 0;
  for (; i + WordBytes <= length; i += WordBytes) {
    h = (h ^ LoadWord(text + i)) * Multiplier;
    h ^= h >> Shift;
  }
  Word tail = 0;
  memcpy(&tail, text + i, length - i);
  h = (h ^ tail) * Multiplier;
  h ^= h >> Shift;
  return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32);
}

// The ASCII bytes of `word` with 'a' to 'z' upper-cased: a byte's top
// bit after adding 0x1F says it is at least 'a', after adding 0x05 that it
// is above 'z' (no byte carries into the next, all being below 0x80).
Word UpperWord(Word word) {
  Word atLeastA = (word + WordOnes * 0x1F) & WordHighBits;
  Word aboveZ = (word + WordOnes * 0x05) & WordHighBits;
  return word ^ ((atLeastA & ~aboveZ) >> 2);
}

// Writes the capital of the letter at in[*i] (a component ends at `end`)
// into `out`, at most four bytes; returns their number and steps *i past it.
size_t FoldLetter(const uint8_t* in, size_t* i, size_t end, char* out) {
  uint8_t c = in[*i];
  if (c < 0x80) {
    out[0] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    ++*i;
    return 1;
  }
  size_t n = 0;
  uint32_t letter = Decode(in + *i, end - *i, &n);
  if (n == 0) {
    out[0] = static_cast<char>(CapitalByte(c));
    ++*i;
    return 1;
  }
  if (n == 4) {
    memcpy(out, in + *i, 4);
    *i += 4;
    return 4;
  }
  *i += n;
  return Encode(Capital(letter), out);
}

// Folds the component of `name` that starts at `i` into `out`, with or
// without the passes over a word of ASCII at a time; *end is where it ends
// (a separator or `length`). Returns the bytes written: 0 for an empty or
// "." component, which Windows passes over.
size_t FoldComponent(const char* name, size_t i, size_t length, char* out, bool wordwise, size_t* end) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(name);
  size_t stop = i;
  if (wordwise) {
    while (length - stop >= WordBytes) {
      Word word = LoadWord(name + stop);
      if ((word & WordHighBits) != 0 || WordHasByte(word, '/') || WordHasByte(word, '\\')) break;
      stop += WordBytes;
    }
  }
  while (stop < length && !IsSeparator(name[stop])) ++stop;
  *end = stop;
  size_t written = 0;
  if (stop == i || (stop == i + 1 && name[i] == '.')) return 0;
  while (i < stop) {
    if (wordwise && stop - i >= WordBytes) {
      Word word = LoadWord(name + i);
      if ((word & WordHighBits) == 0) {
        word = UpperWord(word);
        memcpy(out + written, &word, sizeof word);
        written += WordBytes;
        i += WordBytes;
        continue;
      }
    }
    written += FoldLetter(in, &i, stop, out + written);
  }
  return written;
}

// The whole name's fold: its components joined by "/".
size_t Fold(const char* name, size_t length, char* out, bool wordwise) {
  size_t written = 0;
  for (size_t i = 0, end = 0; i < length; i = end + 1) {
    size_t gap = written > 0 ? 1 : 0;
    size_t n = FoldComponent(name, i, length, out + written + gap, wordwise, &end);
    if (n == 0) continue;
    if (gap) out[written] = '/';
    written += gap + n;
  }
  out[written] = '\0';
  return written;
}

// True when the component at `raw` (up to a separator or the terminator)
// folds to the `length` bytes of `folded`: folded a letter at a time as
// it is compared, so a stored name needs no folded copy.
bool SameFolded(const char* raw, const char* folded, uint32_t length) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(raw);
  size_t end = 0;
  while (raw[end] != '\0' && !IsSeparator(raw[end])) ++end;
  size_t i = 0;
  uint32_t at = 0;
  char letter[4];
  while (i < end) {
    size_t n = FoldLetter(in, &i, end, letter);
    if (n > length - at || memcmp(letter, folded + at, n) != 0) return false;
    at += static_cast<uint32_t>(n);
  }
  return at == length;
}

// The place of a key in a table of `capacity` slots.
uint32_t Place(uint32_t key, uint32_t capacity) {
  uint32_t mixed = key * 0x9E3779B1u;
  mixed ^= mixed >> 15;
  return static_cast<uint32_t>((static_cast<uint64_t>(mixed) * capacity) >> 32);
}

}  // namespace

size_t FoldName(const char* name, size_t length, char* out) { return Fold(name, length, out, true); }

size_t FoldNameByteByByte(const char* name, size_t length, char* out) { return Fold(name, length, out, false); }

WindowsNames::~WindowsNames() { Sys().Free(slots); }

bool WindowsNames::KeepTextsIn(NameArena& texts) {
  if (used == 0) arena = &texts;
  return arena == &texts;
}

WindowsNames::Slot* WindowsNames::Find(uint32_t key, const char* component, uint32_t length) {
  for (uint32_t i = Place(key, capacity);; i = i + 1 == capacity ? 0 : i + 1) {
    Slot& slot = slots[i];
    if (slot.text == 0) return &slot;
    if (slot.key == key && SameFolded(arena->At(slot.text & ~FolderBit), component, length)) return &slot;
  }
}

bool WindowsNames::GrowTo(uint32_t grown) {
  if (grown <= capacity) return true;
  Slot* fresh = static_cast<Slot*>(Sys().Allocate(sizeof(Slot) * grown));
  if (!fresh) return false;
  memset(fresh, 0, sizeof(Slot) * grown);
  for (uint32_t i = 0; i < capacity; ++i) {
    if (slots[i].text == 0) continue;
    uint32_t j = Place(slots[i].key, grown);
    while (fresh[j].text != 0) j = j + 1 == grown ? 0 : j + 1;
    fresh[j] = slots[i];
  }
  Sys().Free(slots);
  slots = fresh;
  capacity = grown;
  return true;
}

bool WindowsNames::Reserve(uint32_t count) {
  // The table may hold three quarters of its slots.
  if (count > 0x0BFFFFFFu) return false;
  uint32_t grown = (count / 3 + 1) * 4;
  return GrowTo(grown < 256 ? 256 : grown);
}

WindowsNames::Result WindowsNames::Claim(const char* name, size_t length, bool folder, uint32_t kept) {
  char* folded = static_cast<char*>(Sys().Allocate(FoldedRoom(length)));
  if (!folded) return NoMemory;
  Result result = Claimed;
  uint32_t parent = 0;  // the working folder
  // The last component ends where only separators and "." follow.
  size_t stop = length;
  while (stop > 0 && (IsSeparator(name[stop - 1]) || (name[stop - 1] == '.' && (stop == 1 || IsSeparator(name[stop - 2])))))
    --stop;
  // Each folder above the name, then the name itself (the working folder,
  // a name of no component, is no claim); empty and "." components fold to
  // nothing and are passed over.
  for (size_t start = 0, end = 0; start < stop && result == Claimed; start = end + 1) {
    uint32_t n = static_cast<uint32_t>(FoldComponent(name, start, length, folded, true, &end));
    if (n == 0) continue;
    bool asFolder = end < stop || folder;
    uint32_t key = parent ^ Hash(folded, n);
    if ((used + 1) > capacity / 4 * 3 &&
        (capacity > 0x0FFFFFFFu || !GrowTo(capacity ? capacity * 2 : 256))) {
      result = NoMemory;
      break;
    }
    Slot* slot = Find(key, folded, n);
    if (slot->text != 0) {
      if (!(slot->text & FolderBit) || !asFolder) result = Clash;
    } else {
      if (kept == 0) {  // the set's own copy of the name, made once
        char* copy = arena->Room(length, &kept);
        if (!copy) {
          result = NoMemory;
          break;
        }
        memcpy(copy, name, length);
        copy[length] = '\0';
      }
      if (static_cast<uint64_t>(kept) + start > ~FolderBit) {
        result = NoMemory;
        break;
      }
      *slot = {key, static_cast<uint32_t>(kept + start) | (asFolder ? FolderBit : 0)};
      ++used;
    }
    parent = slot->text & ~FolderBit;
  }
  Sys().Free(folded);
  return result;
}

bool WindowsNames::Holds(const char* name, size_t length) {
  if (capacity == 0) return false;
  char folded[96];
  if (FoldedRoom(length) > sizeof folded) return false;  // longer than any name asked about
  uint32_t n = static_cast<uint32_t>(FoldName(name, length, folded));
  return Find(Hash(folded, n), folded, n)->text != 0;
}
