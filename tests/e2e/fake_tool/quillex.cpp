// Stand-in for the installed formula tool in the end-to-end tests. It appends
// its command line, verbatim, and its working folder to the log file named by
// the environment variable QX_FAKE_TOOL_LOG, one "cmd:" and one "cwd:" line
// per start, and exits 0. Its version resource is chosen when it is built.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char logPath[MAX_PATH] = {0};
  DWORD n = GetEnvironmentVariableA("QX_FAKE_TOOL_LOG", logPath, sizeof logPath);
  if (n == 0 || n >= sizeof logPath) return 0;
  char cwd[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::FILE* log = std::fopen(logPath, "ab");
  if (!log) return 0;
  std::fprintf(log, "cmd:%s\ncwd:%s\n", GetCommandLineA(), cwd);
  std::fclose(log);
  return 0;
}
