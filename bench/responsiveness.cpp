// responsiveness: how quickly the progress dialog answers while a package
// extracts. Waits for the dialog, then sends it a message every few
// milliseconds (SendMessageTimeout of WM_NULL, answered only when the stub
// looks at its queue) and records each wait, until the dialog is gone.
// Writes "waits<TAB>N", "median_ms<TAB>x", "p90_ms", "p99_ms", "max_ms" into
// REPORT. Built with mingw-w64 alone by bench/run.sh, like wine_probe.
//
//   responsiveness.exe REPORT [PERIOD_MS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char DialogCaption[] = "Velmo Quillary Self-Extractor";

double NowMs() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  size_t at = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int period = argc > 2 ? atoi(argv[2]) : 5;
  HWND dialog = nullptr;
  for (double until = NowMs() + 60000; !dialog && NowMs() < until; Sleep(1)) {
    dialog = FindWindowA("#32770", DialogCaption);
  }
  std::vector<double> waits;
  while (dialog && IsWindow(dialog)) {
    DWORD_PTR answer = 0;
    double start = NowMs();
    LRESULT sent = SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
    double wait = NowMs() - start;
    if (!sent) break;  // gone or stuck for ten seconds
    waits.push_back(wait);
    Sleep(static_cast<DWORD>(period));
  }
  std::sort(waits.begin(), waits.end());
  FILE* report = fopen(argv[1], "w");
  if (!report) return 1;
  fprintf(report, "waits\t%u\n", static_cast<unsigned>(waits.size()));
  fprintf(report, "median_ms\t%.2f\n", Quantile(waits, 0.5));
  fprintf(report, "p90_ms\t%.2f\n", Quantile(waits, 0.9));
  fprintf(report, "p99_ms\t%.2f\n", Quantile(waits, 0.99));
  fprintf(report, "max_ms\t%.2f\n", waits.empty() ? 0.0 : waits.back());
  fclose(report);
  return dialog ? 0 : 3;
}
