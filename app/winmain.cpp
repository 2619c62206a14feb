// The entry point of the stub: hardens the DLL search, runs the sequence and
// ends with exit code 0 whatever happened. The command line is ignored.
#include <windows.h>

#include "app/run_sequence.h"
#include "platform/win32/system_libraries.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HardenDllSearch();
  RunSequence(instance);
  return 0;
}
