// Exclusion patterns of qxpack create (see exclusions.h): a recursive glob
// matcher over stored names, and the pattern files.
#include "tools/qxpack/exclusions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/qxpack/create_error.h"
#include "tools/qxpack/os.h"

const char* const VersionControlPatterns[] = {
    // version control: the folders (a ".git" may also be a file, in a
    // submodule or a worktree) and the files they keep in the tree
    ".git", ".gitignore", ".gitattributes", ".gitmodules", ".svn/", ".hg/", ".hgignore", ".hgtags",
    ".bzr/", ".bzrignore", "CVS/", ".cvsignore", "RCS/", "SCCS/", "_darcs/", ".pijul/", ".jj/",
    ".fslckout", "_FOSSIL_",
    // junk the systems leave: Finder, Spotlight and the trash on macOS,
    // thumbnail caches, folder settings and the recycle bin on Windows
    ".DS_Store", "._*", ".Spotlight-V100/", ".Trashes/", ".fseventsd/", "Thumbs.db", "ehthumbs.db",
    "desktop.ini", "Desktop.ini", "$RECYCLE.BIN/",
    // editors' backups, swap and lock files
    "*~", "#*#", ".#*", "*.swp", "*.swo", "~$*",
};
const size_t VersionControlPatternCount = sizeof VersionControlPatterns / sizeof VersionControlPatterns[0];

namespace {

// One "[...]" set at `p` (just past "["), against `c`. Sets `end` past the
// closing "]"; false for `end` when the set is not closed (then "[" is literal).
bool SetMatches(const char* p, char c, const char** end) {
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool found = false;
  const char* start = p;
  while (*p && (*p != ']' || p == start)) {
    if (p[1] == '-' && p[2] && p[2] != ']') {
      if (static_cast<unsigned char>(p[0]) <= static_cast<unsigned char>(c) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(p[2]))
        found = true;
      p += 3;
    } else {
      found = found || *p == c;
      ++p;
    }
  }
  if (*p != ']') {
    *end = nullptr;
    return false;
  }
  *end = p + 1;
  return found != negated && c != '/';
}

}  // namespace

bool GlobMatches(const char* p, const char* n) {
  while (*p) {
    if (p[0] == '*' && p[1] == '*') {
      const char* rest = p + 2;
      if (*rest == '/' && GlobMatches(rest + 1, n)) return true;  // "**/": no folder at all
      for (const char* at = n;; ++at) {
        if (GlobMatches(rest, at)) return true;
        if (!*at) return false;
      }
    }
    if (*p == '*') {
      for (const char* at = n;; ++at) {
        if (GlobMatches(p + 1, at)) return true;
        if (!*at || *at == '/') return false;
      }
    }
    if (!*n) return false;
    if (*p == '?') {
      if (*n == '/') return false;
    } else if (*p == '[') {
      const char* end;
      bool matched = SetMatches(p + 1, *n, &end);
      if (end) {
        if (!matched) return false;
        p = end;
        ++n;
        continue;
      }
      if (*n != '[') return false;
    } else if (*p != *n) {
      return false;
    }
    ++p;
    ++n;
  }
  return !*n;
}

bool Exclusions::Add(const std::string& text) {
  std::string glob = text;
  for (char& c : glob) {
    if (c == '\\') c = '/';
  }
  while (glob.compare(0, 2, "./") == 0) glob.erase(0, 2);
  while (!glob.empty() && glob[0] == '/') glob.erase(0, 1);
  bool foldersOnly = false;
  while (!glob.empty() && glob.back() == '/') {
    glob.pop_back();
    foldersOnly = true;
  }
  if (glob.empty()) return false;
  patterns.push_back({glob, glob.find('/') == std::string::npos, foldersOnly});
  return true;
}

void Exclusions::AddFromFile(const std::string& path) {
  FILE* file = OpenFile(path.c_str(), "rb");
  if (!file) throw CreateError("cannot read the exclusion file " + path + ": " + SystemReason());
  std::string line;
  int c;
  do {
    c = fgetc(file);
    if (c != EOF && c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] != '#') Add(line.substr(first));
    line.clear();
  } while (c != EOF);
  bool failed = ferror(file) != 0;
  std::string reason = failed ? SystemReason() : std::string();
  fclose(file);
  if (failed) throw CreateError("cannot read the exclusion file " + path + ": " + reason);
}

void Exclusions::AddVersionControl() {
  for (size_t i = 0; i < VersionControlPatternCount; ++i) Add(VersionControlPatterns[i]);
}

bool Exclusions::Excludes(const std::string& name, bool folder) const {
  size_t slash = name.find_last_of('/');
  const char* last = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  for (const Pattern& pattern : patterns) {
    if (pattern.foldersOnly && !folder) continue;
    if (GlobMatches(pattern.glob.c_str(), pattern.lastNameOnly ? last : name.c_str())) return true;
  }
  return false;
}
