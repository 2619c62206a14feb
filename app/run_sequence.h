// RunSequence: the whole self-extraction, from locating the tool to the final
// clean-up, as WinMain runs it. Win32 only.
// Returns the run's exit code (ExitCode in session/session_state.h): 0 when
// the tool was started, 1 when the user gave up, 2 when the run failed and a
// box said why.
#pragma once
#include <windows.h>

int RunSequence(HINSTANCE instance);
