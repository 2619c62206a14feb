// CentreOnScreen: moves a top-level window to the middle of the screen,
// keeping its size and without activating it. Every dialog calls it on
// WM_INITDIALOG (the open-file dialog's hook for its parent).
#pragma once
#include <windows.h>

void CentreOnScreen(HWND window);
