// UTF-8 paths for qxpack (see utf8_paths.h).
#include "tools/qxpack/utf8_paths.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <shellapi.h>

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(units > 0 ? static_cast<size_t>(units) : 0, L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
  return wide;
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

std::string Utf8FromWide(const wchar_t* text) { return Utf8FromWide(text, wcslen(text)); }

void TakeUtf8Arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;  // keep the ANSI arguments
  // Kept for the whole run, as argv is.
  static char** arguments = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!arguments) return;
  for (int i = 0; i < count; ++i) arguments[i] = strdup(Utf8FromWide(wide[i]).c_str());
  LocalFree(wide);
  *argc = count;
  *argv = arguments;
}

FILE* OpenUtf8(const char* path, const char* mode) {
  return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

int MakeFolderUtf8(const char* path) { return _wmkdir(WideFromUtf8(path).c_str()); }

int RemoveUtf8(const char* path) {
  wchar_t wide[32768];
  int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 32768);
  return units > 0 ? _wremove(wide) : -1;
}

int ChangeFolderUtf8(const char* path) { return _wchdir(WideFromUtf8(path).c_str()); }

bool AbsoluteUtf8(const char* path, char* absolute, size_t size) {
  wchar_t full[32768];
  DWORD length = GetFullPathNameW(WideFromUtf8(path).c_str(), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return false;
  std::string text = Utf8FromWide(full, length);
  if (text.size() >= size) return false;
  memcpy(absolute, text.c_str(), text.size() + 1);
  return true;
}

#else
#include <sys/stat.h>
#include <unistd.h>

void TakeUtf8Arguments(int*, char***) {}

FILE* OpenUtf8(const char* path, const char* mode) { return fopen(path, mode); }

int MakeFolderUtf8(const char* path) { return mkdir(path, 0777); }

int RemoveUtf8(const char* path) { return remove(path); }

int ChangeFolderUtf8(const char* path) { return chdir(path); }

bool AbsoluteUtf8(const char* path, char* absolute, size_t size) {
  char* full = realpath(path, nullptr);
  if (!full) return false;
  size_t length = strlen(full);
  bool fits = length < size;
  if (fits) memcpy(absolute, full, length + 1);
  free(full);
  return fits;
}
#endif
