// The progress dialog (resource 102): runs the extraction inside its start
// command, asks the password again after an invalid key, and starts the tool
// with the import command line.
#pragma once
#include <windows.h>

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
