// The stored-name gate of qxpack create. It refuses everything the
// installer's name gate refuses, plus names Windows cannot create, so a
// package never fails half-way through an installation because of a name.
#include "tools/qxpack/create_names.h"

#include <cstring>

#include "archive/name_fold.h"
#include "archive/name_gate.h"

namespace {

const char* ComponentProblem(const std::string& component) {
  if (component.empty()) return "has an empty path component";
  if (component == "..") return "has a '..' component";
  if (component.find_first_not_of(". ") == std::string::npos && component != ".") {
    return "has a component of only dots and spaces";
  }
  if (IsDeviceName(component.data(), component.data() + component.size())) return "uses a reserved Windows device name";
  // Windows drops a trailing dot or space when it creates a file, so such a
  // name would come out under another name, possibly over another entry.
  if (component.back() == '.' || component.back() == ' ') return "has a component ending in a dot or a space";
  return nullptr;
}

}  // namespace

const char* StoredNameProblem(const std::string& name) {
  if (name.empty() || name == "/") return "is empty";
  if (name.size() > MaxStoredNameLength) return "is longer than 32767 bytes";
  if (name[0] == '/' || name[0] == '\\') return "is absolute";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "contains a control character";
    if (c == ':') return "contains ':'";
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
  if (FoldedName(body) == FoldedName(AssembledFileName)) {
    return "is the name of the file a multi-volume package is assembled into";
  }
  return nullptr;
}

std::string FoldedName(const std::string& name) {
  std::string folded(name.size() + 1, '\0');
  folded.resize(FoldName(name.data(), name.size(), &folded[0]));
  return folded;
}
