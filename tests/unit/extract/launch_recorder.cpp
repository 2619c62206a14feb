// Stands in for the formula tool when the progress dialog starts it: appends
// its command line, verbatim, and its working folder to the file named by
// QX_LAUNCH_LOG, one "cmd:" and one "cwd:" line per start.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char logPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("QX_LAUNCH_LOG", logPath, sizeof logPath);
  if (length == 0 || length >= sizeof logPath) return 0;
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  std::FILE* log = std::fopen(logPath, "ab");
  if (!log) return 0;
  std::fprintf(log, "cmd:%s\ncwd:%s\n", GetCommandLineA(), folder);
  std::fclose(log);
  return 0;
}
