// qxpack's paths are UTF-8 on every system: its arguments, the names it
// reads from the tree and the files it opens. On POSIX these are the plain
// calls; on Windows the command line is taken in UTF-16 and every path goes
// through the wide calls, so no name is bent to the ANSI code page.
#pragma once
#include <cstdio>
#include <string>

// Replaces argc and argv by the command line in UTF-8 (Windows; on POSIX the
// arguments are left as they are). The new strings live to the end of the run.
void TakeUtf8Arguments(int* argc, char*** argv);

FILE* OpenUtf8(const char* path, const char* mode);  // as fopen
int MakeFolderUtf8(const char* path);                // as mkdir: 0 or -1
int RemoveUtf8(const char* path);                    // as remove, without allocating (signal handlers)
int ChangeFolderUtf8(const char* path);              // as chdir: 0 or -1
// The absolute form of `path` into `absolute` (room for `size` bytes).
bool AbsoluteUtf8(const char* path, char* absolute, size_t size);

#ifdef _WIN32
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);
std::string Utf8FromWide(const wchar_t* text);
#endif
