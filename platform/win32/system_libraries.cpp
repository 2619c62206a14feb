// Run-time loading of version.dll, comctl32.dll and comdlg32.dll from the
// system folder, and the search hardening that WinMain applies first thing.
// Each library is loaded once by full path; each entry point is looked up once.
#include "platform/win32/system_libraries.h"

#include <cstring>

#include "platform/text.h"

namespace {

// A library of the system folder, loaded on first use.
struct SystemLibrary {
  const char* name;  // file name inside the system folder
  HMODULE module;    // null until loaded, or when it could not be loaded
  bool tried;        // loading was attempted (it is not retried)
};

SystemLibrary versionLibrary = {"version.dll", nullptr, false};
SystemLibrary controlsLibrary = {"comctl32.dll", nullptr, false};
SystemLibrary dialogsLibrary = {"comdlg32.dll", nullptr, false};

HMODULE Load(SystemLibrary& library) {
  if (library.tried) return library.module;
  library.tried = true;
  char path[MAX_PATH + 1];  // system folder, backslash, file name
  UINT length = GetSystemDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return nullptr;
  BoundedAppend(path, sizeof path, "\\");
  if (BoundedAppend(path, sizeof path, library.name) >= sizeof path) return nullptr;
  library.module = LoadLibraryExA(path, nullptr, 0);
  return library.module;
}

// GetProcAddress gives an untyped entry point; the caller names its real
// type. The pointer is copied bit for bit, which is what the loader means.
template <typename Function>
Function Entry(HMODULE module, const char* name) {
  static_assert(sizeof(Function) == sizeof(FARPROC), "entry points are plain code pointers");
  Function function = nullptr;
  FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
  if (proc) std::memcpy(&function, &proc, sizeof function);
  return function;
}

using GetFileVersionInfoSizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using GetFileVersionInfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using GetOpenFileNameFn = BOOL(WINAPI*)(LPOPENFILENAMEA);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);

// One entry point of a system library, looked up on first use.
template <typename Function>
struct SystemEntry {
  SystemLibrary& library;  // where it lives
  const char* name;        // exported name
  Function function;       // null until found, or when missing
  bool looked;             // the lookup was made (it is not repeated)

  Function Get() {
    if (!looked) {
      looked = true;
      function = Entry<Function>(Load(library), name);
    }
    return function;
  }
};

SystemEntry<GetFileVersionInfoSizeFn> getFileVersionInfoSize = {versionLibrary, "GetFileVersionInfoSizeA", nullptr, false};
SystemEntry<GetFileVersionInfoFn> getFileVersionInfo = {versionLibrary, "GetFileVersionInfoA", nullptr, false};
SystemEntry<VerQueryValueFn> verQueryValue = {versionLibrary, "VerQueryValueA", nullptr, false};
SystemEntry<InitCommonControlsExFn> initCommonControlsEx = {controlsLibrary, "InitCommonControlsEx", nullptr, false};
SystemEntry<GetOpenFileNameFn> getOpenFileName = {dialogsLibrary, "GetOpenFileNameA", nullptr, false};

}  // namespace

void HardenDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Present from Windows 8 (and 7 with KB2533623): load-time searches then
  // look only in the system folder.
  SetDefaultDllDirectoriesFn setDefault =
      Entry<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current folder out of the search on older systems as well.
  SetDllDirectoryFn setDirectory = Entry<SetDllDirectoryFn>(kernel, "SetDllDirectoryA");
  if (setDirectory) setDirectory("");
}

DWORD SysGetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
  GetFileVersionInfoSizeFn call = getFileVersionInfoSize.Get();
  if (!call) {
    if (handle) *handle = 0;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return call(path, handle);
}

BOOL SysGetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data) {
  GetFileVersionInfoFn call = getFileVersionInfo.Get();
  if (!call) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return call(path, handle, size, data);
}

BOOL SysVerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  VerQueryValueFn call = verQueryValue.Get();
  if (!call) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    return FALSE;
  }
  return call(block, subBlock, buffer, length);
}

BOOL SysInitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  InitCommonControlsExFn call = initCommonControlsEx.Get();
  if (!call) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return call(init);
}

BOOL SysGetOpenFileNameA(LPOPENFILENAMEA ofn) {
  GetOpenFileNameFn call = getOpenFileName.Get();
  if (!call) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return call(ofn);
}
