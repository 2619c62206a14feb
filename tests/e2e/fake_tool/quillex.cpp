// Stand-in for the installed formula tool in the end-to-end tests. It appends
// its command line, verbatim, and its working folder to the log file named by
// the environment variable QX_FAKE_TOOL_LOG, one "cmd:" and one "cwd:" line
// per start, and exits 0. Its version resource is chosen when it is built.
// Both lines go out in one write to a handle opened for appending only, so
// two copies started at once add their lines whole, neither over the other.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char logPath[MAX_PATH] = {0};
  DWORD n = GetEnvironmentVariableA("QX_FAKE_TOOL_LOG", logPath, sizeof logPath);
  if (n == 0 || n >= sizeof logPath) return 0;
  char cwd[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  char lines[2 * MAX_PATH + 4096];
  int length = std::snprintf(lines, sizeof lines, "cmd:%s\ncwd:%s\n", GetCommandLineA(), cwd);
  if (length < 0 || length >= static_cast<int>(sizeof lines)) return 0;
  HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(log, lines, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(log);
  return 0;
}
