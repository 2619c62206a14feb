// The version selection dialog (resource 103): lists the distinct copies of
// the candidate table and leaves the chosen one in session.toolPath.
// Win32 only; LocateTool (locate/locate_tool.h) shows it.
#pragma once
#include <windows.h>

constexpr int ListLineRoom = 260;  // a list line: "    version<TAB>folder" and the terminator

INT_PTR CALLBACK SelectVersionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
