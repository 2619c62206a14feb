// The stored-name gate of qxpack create. It runs the installer's own name
// gate first, so it refuses everything the installer refuses, then its own
// stricter rules for names Windows cannot create or would create under
// another name, so a package never fails half-way through an installation
// because of a name.
#include "tools/qxpack/create_names.h"

#include <cstring>

#include "archive/name_fold.h"
#include "archive/name_gate.h"

namespace {

// Why the installer refuses a name, as the message says it.
const char* InstallerRefusal(NameRefusal refusal) {
  switch (refusal) {
    case NameRefusal::None: break;
    case NameRefusal::Absolute: return "is absolute";
    // Names are stored as UTF-8: a file name in another encoding (possible
    // on POSIX systems) cannot be.
    case NameRefusal::NotUtf8: return "is not valid UTF-8";
    case NameRefusal::Colon: return "contains ':'";
    case NameRefusal::ControlCharacter: return "contains a control character";
    case NameRefusal::ForbiddenCharacter: return "contains a character Windows does not allow in file names";
    case NameRefusal::DotsAndSpaces: return "has a component of only dots and spaces";
    case NameRefusal::TrailingDotOrSpace: return "has a component ending in a dot or a space";
    case NameRefusal::DeviceName: return "uses a reserved Windows device name";
    case NameRefusal::AssembledFile: return "is the name of the file a multi-volume package is assembled into";
  }
  return nullptr;
}

// The rules beyond the installer's for one component.
const char* ComponentProblem(const std::string& component) {
  if (component.empty()) return "has an empty path component";
  // Windows drops a trailing dot or space when it creates a file, so such a
  // name would come out under another name, possibly over another entry.
  if (component.back() == '.' || component.back() == ' ') return "has a component ending in a dot or a space";
  return nullptr;
}

}  // namespace

const char* StoredNameProblem(const std::string& name) {
  if (name.empty() || name == "/") return "is empty";
  if (name.size() > MaxStoredNameLength) return "is longer than 32767 bytes";
  if (const char* refused = InstallerRefusal(StoredNameRefusal(name.data(), name.size()))) return refused;
  for (unsigned char c : name) {
    if (c == 0x7f) return "contains a control character";
    // The installer also splits names at a backslash, so a file name holding
    // one would be written somewhere else than its own name says.
    if (c == '\\') return "contains a backslash";
    if (strchr("<>\"|?*", c)) return "contains a character Windows does not allow in file names";
  }
  // A folder's name ends in "/"; its components are those before it.
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  size_t start = 0;
  while (true) {
    size_t slash = body.find('/', start);
    const char* problem = ComponentProblem(body.substr(start, slash - start));
    if (problem) return problem;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return nullptr;
}

std::string FoldedName(const std::string& name) {
  std::string folded(FoldedRoom(name.size()), '\0');
  folded.resize(FoldName(name.data(), name.size(), &folded[0]));
  return folded;
}
