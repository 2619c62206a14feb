// The stored-name gate (see name_gate.h). Works on the name's bytes, both "/"
// and "\\" separating components.
#include "archive/name_gate.h"

#include "platform/text.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A component is [begin, end): its base is the part before the first dot,
// trailing spaces dropped, as Windows resolves device names.
bool IsDeviceName(const char* begin, const char* end) {
  const char* stop = begin;
  while (stop < end && *stop != '.') ++stop;
  while (stop > begin && stop[-1] == ' ') --stop;
  size_t n = static_cast<size_t>(stop - begin);
  char base[5] = {};
  if (n < 3 || n > 4) return false;
  for (size_t i = 0; i < n; ++i) base[i] = Upper(begin[i]);
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  if (n == 3) {
    for (const char* device : plain) {
      if (base[0] == device[0] && base[1] == device[1] && base[2] == device[2]) return true;
    }
    return false;
  }
  bool numbered = (base[0] == 'C' && base[1] == 'O' && base[2] == 'M') ||
                  (base[0] == 'L' && base[1] == 'P' && base[2] == 'T');
  return numbered && base[3] >= '1' && base[3] <= '9';
}

bool OnlyDotsAndSpaces(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != '.' && *p != ' ') return false;
  }
  return true;
}

}  // namespace

NameRefusal StoredNameRefusal(const char* name, size_t length) {
  if (length == 0) return NameRefusal::None;  // written under a temporary name
  if (IsSeparator(name[0])) return NameRefusal::Absolute;
  if (!IsValidUtf8(name, length)) return NameRefusal::NotUtf8;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) return NameRefusal::ControlCharacter;
    if (c == ':') return NameRefusal::Colon;  // also covers a drive letter
  }
  const char* end = name + length;
  const char* begin = name;
  for (;;) {
    const char* stop = begin;
    while (stop < end && !IsSeparator(*stop)) ++stop;
    bool single = stop - begin == 1 && *begin == '.';
    if (stop > begin && !single && OnlyDotsAndSpaces(begin, stop)) return NameRefusal::DotsAndSpaces;
    if (IsDeviceName(begin, stop)) return NameRefusal::DeviceName;
    if (stop == end) break;
    begin = stop + 1;
  }
  return NameRefusal::None;
}
