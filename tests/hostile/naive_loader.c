/* The control of the planted-DLL test: loads a DLL by its bare name (the
 * first argument, version.dll by default), as a program without a hardened
 * search would, so the planted copy beside it is loaded under the test's DLL
 * overrides. Shows that the test can see a planted load at all. Exit code 0
 * when the load succeeded. */
#include <windows.h>

int main(int argc, char** argv) {
  HMODULE module = LoadLibraryA(argc > 1 ? argv[1] : "version.dll");
  if (!module) return 1;
  FreeLibrary(module);
  return 0;
}
