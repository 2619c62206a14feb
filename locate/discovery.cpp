// Installation discovery: the three sources, always in this order, and the
// test that turns a folder into a table entry. Registry data is untrusted: a
// value is taken only within the bytes read and is always terminated here.
#include <cstring>

#include "locate/candidate_table.h"
#include "locate/discovery_sources.h"
#include "locate/tool_version.h"
#include "platform/text.h"
#include "resources/texts.h"

namespace {

const char ProgramPathValue[] = "ProgramPath";
const char FilePathsKey[] = "File Paths";
// Source B, in the order they are read.
const char* const ProductKeys[] = {"Vantrel 6.5", "Vantrel 6.51", "Vantrel Pro 6.51"};
const char DefaultFolder[] = "C:\\Program Files\\Velmo\\Vantrel\\";

// Texts are UTF-8: each room below holds its count of characters at three
// bytes each, and a path's limit is counted in UTF-16 units, as Windows counts.
constexpr uint32_t ProgramPathRoom = 3 * 260 + 1;  // a value of 260 characters
constexpr uint32_t SubkeyNameRoom = 3 * 256 + 1;   // a key name of 255 characters
constexpr size_t ToolPathChars = 263;              // folder, backslash and tool name
constexpr size_t ToolPathRoom = 3 * ToolPathChars + 1;

// A heap copy of text through the sources' allocator; null when none is left.
char* HeapCopy(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(Discovery().Allocate(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Reads "File Paths"\"ProgramPath" under `key` and probes the folder it names.
// Closes what it opens.
void ProbeFilePaths(KeyRef key) {
  DiscoverySources& sources = Discovery();
  KeyRef filePaths = nullptr;
  if (sources.OpenKey(key, FilePathsKey, &filePaths) != KeyOk) return;
  char folder[ProgramPathRoom];
  uint32_t size = ProgramPathRoom;
  if (sources.QueryValue(filePaths, ProgramPathValue, folder, &size) == KeyOk) {
    // The data need not end with a terminator; data that fills the whole
    // buffer loses its last byte to one.
    folder[size < ProgramPathRoom ? size : ProgramPathRoom - 1] = 0;
    ProbeToolFolder(folder);
  }
  sources.CloseKey(filePaths);
}

// Opens "Software" and "Velmo" under HKEY_CURRENT_USER; on failure closes
// what it opened and returns false.
bool OpenCompanyKey(KeyRef* software, KeyRef* velmo) {
  DiscoverySources& sources = Discovery();
  if (sources.OpenKey(sources.CurrentUserKey(), "Software", software) != KeyOk) return false;
  if (sources.OpenKey(*software, "Velmo", velmo) != KeyOk) {
    sources.CloseKey(*software);
    return false;
  }
  return true;
}

}  // namespace

bool ToolPathInFolder(const char* folder, char* path, size_t size, size_t chars) {
  size_t length = BoundedCopy(path, size, folder);
  if (length >= size) return false;
  // UTF-8: a byte 5C is always a backslash, never part of another character.
  if (length == 0 || path[length - 1] != '\\') length = BoundedAppend(path, size, "\\");
  length = BoundedAppend(path, size, ToolFileName);
  return length < size && Utf16Units(path) <= chars;
}

void ProbeToolFolder(const char* folder) {
  if (candidateTable.count >= MaxCandidates) return;  // table full: further copies dropped
  char path[ToolPathRoom];
  // Too long to name the tool: left out.
  if (!ToolPathInFolder(folder, path, sizeof path, ToolPathChars)) return;

  DiscoverySources& sources = Discovery();
  if (sources.FileAttributes(path) == NoFileAttributes) return;
  char versionText[VersionTextRoom];
  ReadProductVersion(path, versionText);
  if (versionText[0] == 0) return;
  if (!IsAcceptedToolVersion(versionText)) return;

  *std::strrchr(path, '\\') = 0;
  char* folderCopy = HeapCopy(path);
  char* versionCopy = HeapCopy(versionText);
  if (!folderCopy || !versionCopy) {  // out of memory: the entry is skipped
    sources.Free(folderCopy);
    sources.Free(versionCopy);
    return;
  }
  Candidate& entry = candidateTable.entries[candidateTable.count++];
  entry.folder = folderCopy;
  entry.versionText = versionCopy;
  entry.duplicate = 0;
}

void ScanCommonKeys() {
  DiscoverySources& sources = Discovery();
  KeyRef software = nullptr, velmo = nullptr, common = nullptr;
  if (!OpenCompanyKey(&software, &velmo)) return;
  if (sources.OpenKey(velmo, "Common", &common) == KeyOk) {
    for (uint32_t index = 0;; ++index) {
      char name[SubkeyNameRoom];
      uint32_t size = SubkeyNameRoom;
      if (sources.EnumKey(common, index, name, &size) != KeyOk) break;  // end or error
      name[size < SubkeyNameRoom ? size : SubkeyNameRoom - 1] = 0;
      if (!std::strchr(name, '.')) continue;
      KeyRef subkey = nullptr;
      if (sources.OpenKey(common, name, &subkey) != KeyOk) continue;
      ProbeFilePaths(subkey);
      sources.CloseKey(subkey);
    }
    sources.CloseKey(common);
  }
  sources.CloseKey(velmo);
  sources.CloseKey(software);
}

void ScanProductKeys() {
  DiscoverySources& sources = Discovery();
  KeyRef software = nullptr, velmo = nullptr;
  if (!OpenCompanyKey(&software, &velmo)) return;
  for (const char* name : ProductKeys) {
    KeyRef product = nullptr;
    if (sources.OpenKey(velmo, name, &product) != KeyOk) continue;
    ProbeFilePaths(product);
    sources.CloseKey(product);
  }
  sources.CloseKey(velmo);
  sources.CloseKey(software);
}

void ProbeDefaultFolder() { ProbeToolFolder(DefaultFolder); }

void BuildCandidateTable() {
  candidateTable.count = 0;
  candidateTable.distinctCount = 0;
  ScanCommonKeys();
  ScanProductKeys();
  ProbeDefaultFolder();
  SortAndMarkCandidates();
}
