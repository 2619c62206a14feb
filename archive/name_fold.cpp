// FoldName and WindowsNames (see name_fold.h). The letter table is compact:
// ranges of lower-case letters with the capital of the first, some of them
// alternating lower and capital letters. The name set is an open-addressing
// hash table of (folder, component) keys over one growing arena of folded
// components.
#include "archive/name_fold.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

struct LetterRange {
  uint16_t first;    // first lower-case letter
  uint16_t last;     // last code point of the range
  uint16_t capital;  // the capital of `first`
  bool alternate;    // only every other code point, from `first` on, is a lower-case letter
};

// Sorted by `first`; every capital has the UTF-8 length of its letter.
constexpr LetterRange Letters[] = {
    {0x0061, 0x007A, 0x0041, false},  // ASCII
    {0x00B5, 0x00B5, 0x039C, false},  // micro sign
    {0x00E0, 0x00F6, 0x00C0, false},  // Latin-1 Supplement
    {0x00F8, 0x00FE, 0x00D8, false},
    {0x00FF, 0x00FF, 0x0178, false},
    {0x0101, 0x012F, 0x0100, true},   // Latin Extended-A
    {0x0133, 0x0137, 0x0132, true},
    {0x013A, 0x0148, 0x0139, true},
    {0x014B, 0x0177, 0x014A, true},
    {0x017A, 0x017E, 0x0179, true},
    {0x0180, 0x0180, 0x0243, false},  // Latin Extended-B
    {0x0183, 0x0185, 0x0182, true},
    {0x0188, 0x0188, 0x0187, false},
    {0x018C, 0x018C, 0x018B, false},
    {0x0192, 0x0192, 0x0191, false},
    {0x0195, 0x0195, 0x01F6, false},
    {0x0199, 0x0199, 0x0198, false},
    {0x019A, 0x019A, 0x023D, false},
    {0x019E, 0x019E, 0x0220, false},
    {0x01A1, 0x01A5, 0x01A0, true},
    {0x01A8, 0x01A8, 0x01A7, false},
    {0x01AD, 0x01AD, 0x01AC, false},
    {0x01B0, 0x01B0, 0x01AF, false},
    {0x01B4, 0x01B6, 0x01B3, true},
    {0x01B9, 0x01B9, 0x01B8, false},
    {0x01BD, 0x01BD, 0x01BC, false},
    {0x01BF, 0x01BF, 0x01F7, false},
    {0x01C5, 0x01C5, 0x01C4, false},
    {0x01C6, 0x01C6, 0x01C4, false},
    {0x01C8, 0x01C8, 0x01C7, false},
    {0x01C9, 0x01C9, 0x01C7, false},
    {0x01CB, 0x01CB, 0x01CA, false},
    {0x01CC, 0x01CC, 0x01CA, false},
    {0x01CE, 0x01DC, 0x01CD, true},
    {0x01DD, 0x01DD, 0x018E, false},
    {0x01DF, 0x01EF, 0x01DE, true},
    {0x01F2, 0x01F2, 0x01F1, false},
    {0x01F3, 0x01F3, 0x01F1, false},
    {0x01F5, 0x01F5, 0x01F4, false},
    {0x01F9, 0x021F, 0x01F8, true},
    {0x0223, 0x0233, 0x0222, true},
    {0x023C, 0x023C, 0x023B, false},
    {0x0242, 0x0242, 0x0241, false},
    {0x0247, 0x024F, 0x0246, true},
    {0x0253, 0x0253, 0x0181, false},  // IPA letters with capitals in Latin Extended-B
    {0x0254, 0x0254, 0x0186, false},
    {0x0256, 0x0257, 0x0189, false},
    {0x0259, 0x0259, 0x018F, false},
    {0x025B, 0x025B, 0x0190, false},
    {0x0260, 0x0260, 0x0193, false},
    {0x0263, 0x0263, 0x0194, false},
    {0x0268, 0x0268, 0x0197, false},
    {0x0269, 0x0269, 0x0196, false},
    {0x026F, 0x026F, 0x019C, false},
    {0x0272, 0x0272, 0x019D, false},
    {0x0275, 0x0275, 0x019F, false},
    {0x0280, 0x0280, 0x01A6, false},
    {0x0283, 0x0283, 0x01A9, false},
    {0x0288, 0x0288, 0x01AE, false},
    {0x0289, 0x0289, 0x0244, false},
    {0x028A, 0x028B, 0x01B1, false},
    {0x028C, 0x028C, 0x0245, false},
    {0x0292, 0x0292, 0x01B7, false},
    {0x0371, 0x0373, 0x0370, true},   // Greek and Coptic
    {0x0377, 0x0377, 0x0376, false},
    {0x037B, 0x037D, 0x03FD, false},
    {0x03AC, 0x03AC, 0x0386, false},
    {0x03AD, 0x03AF, 0x0388, false},
    {0x03B1, 0x03C1, 0x0391, false},
    {0x03C2, 0x03C2, 0x03A3, false},  // final sigma
    {0x03C3, 0x03CB, 0x03A3, false},
    {0x03CC, 0x03CC, 0x038C, false},
    {0x03CD, 0x03CE, 0x038E, false},
    {0x03D0, 0x03D0, 0x0392, false},
    {0x03D1, 0x03D1, 0x0398, false},
    {0x03D5, 0x03D5, 0x03A6, false},
    {0x03D6, 0x03D6, 0x03A0, false},
    {0x03D7, 0x03D7, 0x03CF, false},
    {0x03D9, 0x03EF, 0x03D8, true},
    {0x03F0, 0x03F0, 0x039A, false},
    {0x03F1, 0x03F1, 0x03A1, false},
    {0x03F2, 0x03F2, 0x03F9, false},
    {0x03F3, 0x03F3, 0x037F, false},
    {0x03F5, 0x03F5, 0x0395, false},
    {0x03F8, 0x03F8, 0x03F7, false},
    {0x03FB, 0x03FB, 0x03FA, false},
    {0x0430, 0x044F, 0x0410, false},  // Cyrillic
    {0x0450, 0x045F, 0x0400, false},
    {0x0461, 0x0481, 0x0460, true},
    {0x048B, 0x04BF, 0x048A, true},
    {0x04C2, 0x04CE, 0x04C1, true},
    {0x04CF, 0x04CF, 0x04C0, false},
    {0x04D1, 0x052F, 0x04D0, true},   // and Cyrillic Supplement
    {0x0561, 0x0586, 0x0531, false},  // Armenian
    {0x1E01, 0x1E95, 0x1E00, true},   // Latin Extended Additional
    {0x1EA1, 0x1EFF, 0x1EA0, true},
    {0xFF41, 0xFF5A, 0xFF21, false},  // fullwidth Latin letters
};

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

void Encode(uint32_t value, size_t length, char* out) {
  if (length == 2) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
  } else {  // 3: every capital of the table beyond U+07FF
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// FNV-1a over the folder's number and the component.
uint32_t Hash(uint32_t parent, const char* text, uint32_t length) {
  uint32_t h = 2166136261u;
  for (int shift = 0; shift < 32; shift += 8) h = (h ^ ((parent >> shift) & 0xFF)) * 16777619u;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
  return h ? h : 1;  // 0 marks a free slot
}

}  // namespace

size_t FoldName(const char* name, size_t length, char* out) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(name);
  size_t written = 0;
  size_t i = 0;
  while (i < length) {
    size_t end = i;
    while (end < length && !IsSeparator(name[end])) ++end;
    bool skipped = end == i || (end == i + 1 && name[i] == '.');
    if (!skipped) {
      if (written > 0) out[written++] = '/';
      while (i < end) {
        uint8_t c = in[i];
        if (c < 0x80) {
          out[written++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
          ++i;
          continue;
        }
        size_t n = 0;
        uint32_t letter = Decode(in + i, end - i, &n);
        if (n == 0) {
          out[written++] = static_cast<char>(CapitalByte(c));
          ++i;
        } else if (n == 4) {
          memcpy(out + written, name + i, 4);
          written += 4;
          i += 4;
        } else {
          Encode(Capital(letter), n, out + written);
          written += n;
          i += n;
        }
      }
    }
    i = end + 1;
  }
  out[written] = '\0';
  return written;
}

WindowsNames::~WindowsNames() {
  Sys().Free(slots);
  Sys().Free(text);
}

WindowsNames::Slot* WindowsNames::Find(uint32_t parent, const char* component, uint32_t length, uint32_t hash) {
  for (uint32_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
    Slot& slot = slots[i];
    if (slot.hash == 0) return &slot;
    if (slot.hash == hash && slot.parent == parent && slot.length == length &&
        memcmp(text + slot.offset, component, length) == 0)
      return &slot;
  }
}

bool WindowsNames::Grow() {
  uint32_t grown = capacity ? capacity * 2 : 256;
  if (grown < capacity) return false;
  Slot* fresh = static_cast<Slot*>(Sys().Allocate(sizeof(Slot) * grown));
  if (!fresh) return false;
  memset(fresh, 0, sizeof(Slot) * grown);
  for (uint32_t i = 0; i < capacity; ++i) {
    if (slots[i].hash == 0) continue;
    uint32_t j = slots[i].hash & (grown - 1);
    while (fresh[j].hash != 0) j = (j + 1) & (grown - 1);
    fresh[j] = slots[i];
  }
  Sys().Free(slots);
  slots = fresh;
  capacity = grown;
  return true;
}

bool WindowsNames::Insert(Slot* slot, uint32_t parent, const char* component, uint32_t length, uint32_t hash,
                          bool folder) {
  if (textUsed + length > textSize) {
    size_t grown = textSize ? textSize * 2 : 4096;
    while (grown < textUsed + length) grown *= 2;
    char* fresh = static_cast<char*>(Sys().Allocate(grown));
    if (!fresh) return false;
    if (textUsed) memcpy(fresh, text, textUsed);
    Sys().Free(text);
    text = fresh;
    textSize = grown;
  }
  memcpy(text + textUsed, component, length);
  ++used;
  *slot = {hash, parent, used, static_cast<uint32_t>(textUsed), length, folder};
  textUsed += length;
  return true;
}

WindowsNames::Result WindowsNames::Claim(const char* name, size_t length, bool folder) {
  char* folded = static_cast<char*>(Sys().Allocate(length + 1));
  if (!folded) return NoMemory;
  uint32_t total = static_cast<uint32_t>(FoldName(name, length, folded));
  Result result = Claimed;
  uint32_t parent = 0;  // the working folder
  uint32_t start = 0;   // of the component
  // Each folder above the name, then the name itself (the working folder,
  // an empty folded name, is no claim).
  for (uint32_t end = 0; end <= total && result == Claimed && total > 0; ++end) {
    if (end < total && folded[end] != '/') continue;
    bool whole = end == total;
    bool asFolder = !whole || folder;
    if ((used + 1) * 2 > capacity && !Grow()) {
      result = NoMemory;
      break;
    }
    uint32_t hash = Hash(parent, folded + start, end - start);
    Slot* slot = Find(parent, folded + start, end - start, hash);
    if (slot->hash != 0) {
      if (!slot->folder || !asFolder) result = Clash;
    } else if (!Insert(slot, parent, folded + start, end - start, hash, asFolder)) {
      result = NoMemory;
    }
    parent = slot->number;
    start = end + 1;
  }
  Sys().Free(folded);
  return result;
}

bool WindowsNames::Holds(const char* name, size_t length) {
  if (capacity == 0) return false;
  char folded[64];
  if (length >= sizeof folded) return false;  // longer than any name asked about
  uint32_t n = static_cast<uint32_t>(FoldName(name, length, folded));
  return Find(0, folded, n, Hash(0, folded, n))->hash != 0;
}
