// Shared helpers of the Win32 locate tests: stand-in tool files copied into
// place, registry set-up under HKCU\Software\Velmo, and a driver that works
// a modal dialog from a helper thread while the test thread runs it.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

// The folder of the running test program, with a trailing backslash.
// Texts and paths are UTF-8, as in the code under test.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

std::string ProgramFolder();
// Copies the stand-in tool `variant` ("v70", "v651", "v100", "de72", "plain")
// to `folder`\Quillex.exe, making the folder and its parents.
bool PlaceTool(const std::string& variant, const std::string& folder);
// Removes a folder tree made for a test.
void RemoveTree(const std::string& folder);

// Deletes HKCU\Software\Velmo and everything under it.
void ClearCompanyKey();
// Sets a REG_SZ value of exactly `bytes` bytes of `data` (no terminator added
// unless it is part of data) under HKCU\<keyPath>, making the key.
bool SetRegistryBytes(const std::string& keyPath, const char* name, const std::string& data);
// Sets <keyPath>\File Paths\ProgramPath to folder with its terminator.
bool SetProgramPath(const std::string& keyPath, const std::string& folder);

// Waits up to `ms` for a visible top-level window with this caption.
HWND WaitForWindow(const char* caption, int ms = 10000);
// Waits until the window is gone or hidden; true when it went.
bool WaitGone(HWND window, int ms = 10000);
// Waits up to `ms` by the clock until `test` holds, looking every 20 ms;
// true when it did. For states another thread reaches in its own time.
bool WaitUntil(const std::function<bool()>& test, int ms = 10000);
// A list box line as text, read with the wide message (see platform notes).
std::string ListLine(HWND list, int index);
std::string WindowText(HWND window);
// True when the window's rectangle stands in the middle of the screen.
bool IsCentred(HWND window);

// Runs `drive` on a helper thread while `run` runs on this one, then joins.
// The driver reports problems by appending to `problems`.
void WithDriver(const std::function<void()>& run, const std::function<void()>& drive);
