// RunSequence: the whole self-extraction, from locating the tool to the final
// clean-up, as WinMain runs it. Win32 only.
#pragma once
#include <windows.h>

void RunSequence(HINSTANCE instance);
