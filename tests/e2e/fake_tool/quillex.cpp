// Stand-in for the installed formula tool in the end-to-end tests. It appends
// its command line, verbatim, and its working folder to the log file named by
// the environment variable QX_FAKE_TOOL_LOG, one "cmd:" and one "cwd:" line
// per start, then what an ANSI program finds in the folder after "/Import ":
// "dir:" and the names it lists there (FindFirstFileA), "|"-separated, or
// "dir:?" when it cannot open that folder. Exits 0. Its version resource is
// chosen when it is built.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The folder the command line names: everything after " /Import ".
const char* ImportedFolder(const char* commandLine) {
  const char* marker = std::strstr(commandLine, " /Import ");
  return marker ? marker + 9 : nullptr;
}

void ListFolder(std::FILE* log, const char* folder) {
  char pattern[MAX_PATH + 2];
  if (!folder || std::snprintf(pattern, sizeof pattern, "%s*", folder) >= (int)sizeof pattern) {
    std::fputs("dir:?\n", log);
    return;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    std::fputs("dir:?\n", log);
    return;
  }
  std::fputs("dir:", log);
  bool first = true;
  do {
    if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
    std::fprintf(log, "%s%s", first ? "" : "|", found.cFileName);
    first = false;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::fputs("\n", log);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char logPath[MAX_PATH] = {0};
  DWORD n = GetEnvironmentVariableA("QX_FAKE_TOOL_LOG", logPath, sizeof logPath);
  if (n == 0 || n >= sizeof logPath) return 0;
  char cwd[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::FILE* log = std::fopen(logPath, "ab");
  if (!log) return 0;
  const char* commandLine = GetCommandLineA();
  std::fprintf(log, "cmd:%s\ncwd:%s\n", commandLine, cwd);
  ListFolder(log, ImportedFolder(commandLine));
  std::fclose(log);
  return 0;
}
