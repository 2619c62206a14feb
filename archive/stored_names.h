// Stored names decoded into UTF-8, once, as the directory is read: which
// reading a central record's name gets, the Unicode Path extra field that
// can carry a second spelling of it, and the repair of a name that claims
// to be UTF-8 and is not (such a name is refused, but shown readably).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t Utf8NamesFlag = 0x0800;    // general purpose bit 11: name and comment are UTF-8
constexpr uint16_t UnicodePathId = 0x7075;    // extra field id of the Unicode Path field
constexpr size_t UnicodePathHeader = 5;       // its version byte and the CRC-32 of the stored name
constexpr uint8_t UnixHost = 3;               // "version made by", high byte: names in the host's locale

enum NameReading {
  NameAsUtf8,         // the stored bytes are UTF-8 already
  NameFromUnicodePath,  // the Unicode Path field's name replaces the stored one
  NameFromAnsi,       // the stored bytes are in the ANSI code page (the platform converts them)
};

// The reading of a stored name: bit 11 marks UTF-8; else a Unicode Path
// field whose CRC matches the stored name gives the name; else a Unix host's
// name that is well-formed UTF-8 is taken as such (Unix hosts write their
// locale's encoding, UTF-8 today); names of plain ASCII need no conversion;
// every other name is in the ANSI code page of the system that made it.
NameReading ChooseNameReading(uint16_t flags, uint16_t versionMadeBy, const char* name, size_t length,
                              bool unicodePathMatches);

// Format notes, Unicode Path field (0x7075) behind its id and size: version
// (1), CRC-32 of the record's stored name (4 bytes), then the name in UTF-8
// up to the field's end. True when `header` (its first five bytes) is of
// version 1 and names this stored name; a field of another version, or one
// left behind by a tool that renamed the entry, is ignored.
bool UnicodePathMatches(const uint8_t* header, const char* storedName, size_t length);

// Replaces every byte of `text` that does not belong to a well-formed UTF-8
// character by '?'. True when there was none.
bool RepairUtf8(char* text, size_t length);
