// System DLLs that are not KnownDLLs (version, comctl32, comdlg32) are loaded
// at run time from the system folder only, never from the program's folder, so
// a DLL planted beside a package is never loaded. Call HardenDllSearch() first
// thing in WinMain. Each wrapper below has the signature of the Win32 call it
// stands for and fails like it (0 / FALSE) when the library or entry is missing.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

// Restricts the DLL search to the system folder where the system supports it
// (SetDefaultDllDirectories, looked up at run time) and removes the current
// folder from the search (SetDllDirectoryA("")).
void HardenDllSearch();

DWORD SysGetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
BOOL SysGetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
BOOL SysVerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
BOOL SysInitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL SysGetOpenFileNameA(LPOPENFILENAMEA ofn);
