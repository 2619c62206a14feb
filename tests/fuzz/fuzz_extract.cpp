// Fuzz target: one extraction run (directory walk and extraction) over
// arbitrary archive bytes, into a fresh in-memory temporary folder, with or
// without a password, optionally with one allocation failing. Checks that
// nothing outside the folder was touched or changed, that the status is one
// of the table's codes with a text of at most 128 characters, that the layer
// showed no box (the extraction run shows it), and that every file and block
// was released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_status.h"
#include "archive/extract_archive.h"
#include "archive/progress_monitor.h"
#include "platform/fake/fake_platform.h"
#include "tests/fuzz/memory_platform.h"

namespace {

// Format notes, the first input byte: bit 0 password "secret", bit 1 a second
// run after the first (as after an invalid key), bit 2 check only (no files),
// bits 3 to 7 the number of the allocation to fail (0: none). The archive is
// the rest of the input.
constexpr char ArchivePath[] = "/work/pkg/QXSetup.exe";
constexpr char Folder[] = "/work/tmp/~QX1F.TMP";

int textWindow, barWindow;  // addresses only: the windows of the monitor

bool KnownCode(int32_t code) {
  switch (code) {
    case StatusOk: case StatusBufferAllocation: case StatusNoDecryption: case StatusInvalidKey:
    case StatusBadDirectory: case StatusCrcMismatch: case StatusWriteFailure:
    case StatusReadFailure: case StatusSeekFailure: case StatusFileFailure:
    case StatusNoStorage: case StatusNoDecompressor: case StatusNoMemory:
      return true;
  }
  return false;
}

[[noreturn]] void Fail(const char* what, int32_t code) {
  std::fprintf(stderr, "%s (status %d)\n", what, static_cast<int>(code));
  std::abort();
}

// The memory platform under the fake one, which records the boxes and fails
// the chosen allocation; window texts also reach the memory platform's checks.
struct RecordingPlatform final : FakePlatform {
  explicit RecordingPlatform(MemoryPlatform& memory) : FakePlatform(memory), memory(memory) {}
  void SetWindowTextTo(WindowRef window, const char* text) override {
    memory.SetWindowTextTo(window, text);
    FakePlatform::SetWindowTextTo(window, text);
  }
  MemoryPlatform& memory;
};

void RunOnce(const char* password, bool checkOnly, int failAllocation) {
  MemoryPlatform& fs = Memory();
  RecordingPlatform fake(fs);
  fake.FailAllocation(failAllocation);
  ArchiveStatus result;
  int32_t code;
  {
    ProgressMonitor monitor(MonitorInstaller, &textWindow, NumbersAsPercent, &barWindow, BarSetPosition);
    RunOptions options;
    options.checkOnly = checkOnly;
    options.result = &result;
    code = RunArchive(ArchivePath, password, monitor, options);
  }
  if (!KnownCode(code)) Fail("status outside the table", code);
  if (code != result.code) Fail("result record differs from the status", code);
  if (std::strlen(result.DetailText()) > 128) Fail("detail text over 128 characters", code);
  if (!fake.boxes.empty()) Fail("the archive layer showed a box", code);
  if (fs.liveFiles != 0) Fail("a file was left open", code);
  if (fs.liveBlocks != 0) Fail("a block was not released", code);
  fs.CheckOutsideUnchanged();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t options = data[0];
  MemoryPlatform& fs = Memory();
  fs.Reset(Folder);
  fs.AddFile(ArchivePath, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  fs.AddFile("/work/tmp/other.txt", "another run's file");
  fs.AddFile("/work/secret.txt", "outside");
  fs.AddFile(std::string(Folder) + "/kept.txt", "read-only", AttrReadOnly);
  fs.Confine(Folder);
  fs.AllowRead(ArchivePath);
  fs.Snapshot();
  const char* password = (options & 1) ? "secret" : "";
  RunOnce(password, (options & 4) != 0, options >> 3);
  if (options & 2) RunOnce(password, (options & 4) != 0, 0);
  return 0;
}
