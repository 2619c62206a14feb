// Windows side of qxpack's system calls, through the ANSI calls: names come
// out in the code page the installer writes them with. Times are turned to
// local time, attributes keep read-only, hidden and archive; random bytes
// come from RtlGenRandom; the password is read from the console without echo.
#include <windows.h>
#include <ntsecapi.h>
#include <direct.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/dos_time.h"
#include "tools/qxpack/create_error.h"
#include "tools/qxpack/os.h"

namespace {

std::string Failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": Windows error " + std::to_string(GetLastError());
}

std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

SourceInfo ReadSourceInfo(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    throw CreateError(Failure("cannot read", path));
  }
  SourceInfo info;
  info.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.isFolder ? 0 : (uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
  FILETIME local;
  SYSTEMTIME when;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &when)) {
    throw CreateError("cannot convert the time of " + path);
  }
  MakeDosDateTime(when.wYear, when.wMonth, when.wDay, when.wHour, when.wMinute, when.wSecond,
                  &info.dosDate, &info.dosTime);
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  info.attributes = static_cast<uint8_t>((data.dwFileAttributes & kept) | (info.isFolder ? 0x10 : 0));
  if (info.isFolder) info.attributes &= ~FILE_ATTRIBUTE_READONLY;
  if (!info.isFolder) return info;  // identities serve only to find folder loops
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION facts;
    if (GetFileInformationByHandle(handle, &facts)) {
      info.identity[0] = facts.dwVolumeSerialNumber;
      info.identity[1] = uint64_t{facts.nFileIndexHigh} << 32 | facts.nFileIndexLow;
    }
    CloseHandle(handle);
  }
  return info;
}

std::vector<std::string> ListFolder(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) throw CreateError(Failure("cannot list", path));
  std::vector<std::string> names;
  do {
    if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  DWORD failure = GetLastError();
  FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    SetLastError(failure);
    throw CreateError(Failure("cannot list", path));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void SecureRandom(unsigned char* buffer, size_t size) {
  if (!RtlGenRandom(buffer, static_cast<ULONG>(size))) {
    throw CreateError("no random bytes for encryption");
  }
}

bool ReadHiddenLine(const char* prompt, std::string* line) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  bool ok = GetConsoleMode(in, &mode) && SetConsoleMode(in, mode & ~DWORD{ENABLE_ECHO_INPUT});
  DWORD done = 0;
  if (ok && out != INVALID_HANDLE_VALUE) WriteFile(out, prompt, static_cast<DWORD>(strlen(prompt)), &done, nullptr);
  line->clear();
  char c;
  bool ended = false;
  while (ok && ReadFile(in, &c, 1, &done, nullptr) && done == 1) {
    if (c == '\r') continue;
    if (c == '\n') {
      ended = true;
      break;
    }
    line->push_back(c);
  }
  if (ok) SetConsoleMode(in, mode);
  if (out != INVALID_HANDLE_VALUE) {
    WriteFile(out, "\r\n", 2, &done, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  return ok && ended;
}

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool StderrIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned ProcessNumber() { return static_cast<unsigned>(GetCurrentProcessId()); }

std::string DefaultStubPath() {
  // The stub is built into the same folder as qxpack.exe.
  char own[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  std::string path(own, length < MAX_PATH ? length : 0);
  size_t slash = path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "QXSetup.exe";
}

const char PathSeparators[] = "/\\";

void MakeFolder(const std::string& path) { _mkdir(path.c_str()); }

bool EnterFolder(const std::string& path) { return _chdir(path.c_str()) == 0; }

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

std::string AbsolutePath(const std::string& path) {
  char full[32768];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string text = length > 0 && length < sizeof full ? std::string(full, length) : path;
  std::replace(text.begin(), text.end(), '\\', '/');
  while (text.size() > 3 && text.back() == '/') text.pop_back();
  return text;
}

bool PathInside(const std::string& path, const std::string& folder) {
  std::string p = Folded(path), f = Folded(folder);
  if (!f.empty() && f.back() == '/') f.pop_back();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

void RemoveFile(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

void RenameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw CreateError(Failure("cannot rename to", to));
  }
}

void TruncateFile(const std::string& path, uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  if (error) throw CreateError("cannot shorten " + path + ": " + error.message());
}
