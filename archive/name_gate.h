// The stored-name gate: a name is written only when it stays below the
// working folder and names an ordinary file on Windows.
#pragma once
#include <cstddef>

// Names are UTF-8; text that is not well-formed UTF-8 is refused as well.
// False for names that begin with "/" or "\\" or a drive letter and colon,
// hold a ':' anywhere (alternate data streams), a control character, a
// component of only dots and spaces other than "." (Windows drops trailing
// dots and spaces, so ".. " is ".."), or a reserved device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, any case, with or without extension).
// StoredNameRefusal says which of these a refused name breaks (the first
// found), so that qxpack create can name the reason.
enum class NameRefusal { None, Absolute, NotUtf8, Colon, ControlCharacter, DotsAndSpaces, DeviceName };
NameRefusal StoredNameRefusal(const char* name, size_t length);

inline bool IsSafeStoredName(const char* name, size_t length) {
  return StoredNameRefusal(name, length) == NameRefusal::None;
}
