// FixtureFolder: the folder of fixtures that the build made, named by an
// environment variable, in the form this test program opens. Under Wine a
// Unix path is reached through the Z: drive. Empty when the variable is unset.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path FixtureFolder(const char* variable) {
  const char* dir = getenv(variable);
  if (!dir) return std::filesystem::path();
  std::string path = dir;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine's drive for the Unix root
#endif
  return std::filesystem::path(path);
}
