// wine_probe: the cost of each Win32 call that an extraction makes per buffer
// or per entry, measured in a window like the progress dialog's (a text line
// and a progress bar). Run under Wine by bench/run.sh; it writes one line per
// call, "name<TAB>microseconds", into the file named by its argument.
// Built with mingw-w64 alone (no CMake target): it is a yardstick, not product.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

double Now() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The storage's pump: every pending message, no dialog keyboard handling.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

struct Probe {
  HWND text;     // stands for the dialog's text line (control 1001)
  HWND bar;      // stands for its progress bar (control 1000)
  FILE* report;  // one line per measured call

  template <typename Step>
  void Measure(const char* name, int count, Step step) {
    double start = Now();
    for (int i = 0; i < count; ++i) step(i);
    fprintf(report, "%s\t%.1f\n", name, (Now() - start) / count * 1e6);
  }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HWND top = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400,
                             150, nullptr, nullptr, instance, nullptr);
  Probe probe;
  probe.text = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 360, 20, top,
                               nullptr, instance, nullptr);
  probe.bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 40, 360, 20, top,
                              nullptr, instance, nullptr);
  probe.report = fopen(commandLine && *commandLine ? commandLine : "wine_probe.txt", "w");
  if (!probe.report) return 1;
  Pump();

  const int many = 20000;
  probe.Measure("PeekMessageA pump, empty queue", many, [](int) { Pump(); });
  probe.Measure("GetQueueStatus", many, [](int) { GetQueueStatus(QS_ALLINPUT); });
  probe.Measure("PBM_SETPOS, same position", many,
                [&](int) { SendMessageA(probe.bar, PBM_SETPOS, 37, 37); });
  probe.Measure("PBM_SETPOS, new position, then pump", 2000, [&](int i) {
    SendMessageA(probe.bar, PBM_SETPOS, i % 101, i % 101);
    Pump();
  });
  probe.Measure("SetWindowTextA alone", 2000, [&](int i) {
    char line[64];
    wsprintfA(line, "Directory entry: many/g00/f00/item%05d.txt", i);
    SetWindowTextA(probe.text, line);
  });
  Pump();
  probe.Measure("SetWindowTextA, then pump", 2000, [&](int i) {
    char line[64];
    wsprintfA(line, "Extracting many/g00/f00/item%05d.txt", i);
    SetWindowTextA(probe.text, line);
    Pump();
  });

  char buffer[4096] = {0};
  DWORD done = 0;
  HANDLE file = CreateFileA("wine_probe.bin", GENERIC_READ | GENERIC_WRITE, 7, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  probe.Measure("WriteFile, 4096 bytes", many,
                [&](int) { WriteFile(file, buffer, sizeof buffer, &done, nullptr); });
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  probe.Measure("ReadFile, 4096 bytes", many,
                [&](int) { ReadFile(file, buffer, sizeof buffer, &done, nullptr); });
  CloseHandle(file);
  DeleteFileA("wine_probe.bin");

  CreateDirectoryA("wine_probe", nullptr);
  probe.Measure("one small file: create, write, SetFileTime, close, attributes", 2000, [&](int i) {
    char path[64];
    wsprintfA(path, "wine_probe\\f%05d.txt", i);
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 7, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteFile(h, buffer, 3000, &done, nullptr);
    FILETIME time = {0x12345678, 0x01d00000};
    SetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  });
  for (int i = 0; i < 2000; ++i) {
    char path[64];
    wsprintfA(path, "wine_probe\\f%05d.txt", i);
    DeleteFileA(path);
  }
  RemoveDirectoryA("wine_probe");
  TIME_ZONE_INFORMATION zone;
  probe.Measure("GetTimeZoneInformation", 2000, [&](int) { GetTimeZoneInformation(&zone); });
  fclose(probe.report);
  DestroyWindow(top);
  return 0;
}
