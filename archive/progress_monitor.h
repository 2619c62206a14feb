// ProgressMonitor: turns what an extraction run reports into a text line and a
// bar position, through the platform seam's window text and window message.
// Texts: events ("Reading directory", "Opening %s", ...) and detail messages
// ("Directory entry: %s"); numbers: the percentage rule of ReportProgress.
#pragma once
#include <cstdint>

#include "platform/platform.h"

class FileStorage;

// Events that a run raises, with their codes.
enum MonitorEvent : int32_t {
  EventOpeningArchive = 0,
  EventClosingArchive = 1,
  EventExtractingEntry = 2,
  EventEntryDone = 3,
  EventReadingDirectory = 10,
  EventDirectoryRead = 11,
};
// Detail message kinds.
enum : int32_t { DetailDirectoryEntry = 12 };

// The constructor's mode bits: the low byte says whose numbers are reported,
// the second byte whether detail messages are shown.
enum : int32_t {
  MonitorEntryOnly = 0x000,                                 // numbers for the entry being decoded
  MonitorWholeJob = 0x001,                                  // numbers for the whole job
  MonitorShowDetails = 0x100,                               // detail messages ("Directory entry: %s") shown
  MonitorInstaller = MonitorWholeJob | MonitorShowDetails,  // what the installer's dialog uses
};
// The kinds of number sent to the bar.
enum : int32_t {
  NumbersAsBytes = 0,
  NumbersAsPercent = 1,
};
// The progress bar's PBM_SETPOS, for code that cannot include commctrl.h.
constexpr uint32_t BarSetPosition = 0x402;

class ProgressMonitor {
 public:
  // mode: Monitor* bits above. numberKind: NumbersAs*. barMessage 0 writes
  // the number as the bar window's text.
  ProgressMonitor(int32_t mode, WindowRef textWindow, int32_t numberKind, WindowRef barWindow, uint32_t barMessage);
  virtual ~ProgressMonitor();

  // Replaces the text window's text with the event's text; `name` fills its
  // %s (the archive's name or the entry's stored name; may be null). A text
  // is cut to 83 bytes; an entry's name with folders that would make the line
  // longer than it shows whole (64 characters) loses the middle of its folder
  // path instead ("Extracting docs/...long/name.txt"), not its own name.
  virtual void ShowOperation(MonitorEvent event, const char* name);
  // When detail messages are shown, formats the values and shows the kind's text.
  virtual void ShowDetail(int32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Recomputes `percent` from an archive position and sends it to the bar.
  virtual void ReportProgress(int64_t position, FileStorage& storage);

  bool WholeJob() const { return (mode & 0xFF) != 0; }
  // For a caller that has set the bar itself: the next report is sent even
  // when its number equals the one this monitor sent last.
  void ForgetShownNumber() { numberShown = false; }
  // Draws the text line and the bar at most once every `intervalMs` by
  // `clock` (a millisecond counter that may wrap), where every change is
  // drawn by default: a change that comes sooner waits, and the next event
  // or report that falls due draws the latest text and number. The closing
  // event draws whatever waits, so the end is always shown.
  // Detail texts wait the same way; a text that waits is drawn at the first
  // report that falls due, whether or not the bar moves.
  void PaceDrawing(uint32_t intervalMs, uint32_t (*clock)());
  // Draws at once whatever waits: the state a run ended in, before a box.
  void DrawPending();

  int32_t jobSize = 0;     // total compressed size of the entries to extract
  int32_t jobDone = 0;     // compressed bytes of the entries already finished
  int32_t entrySize = -1;  // data bytes of the entry being decoded
  int32_t entryStart = 0;  // archive position where that data begins
  int32_t percent = 0;     // the last computed number, -1 when it cannot be

 private:
  int32_t mode;
  WindowRef textWindow;
  int32_t numberKind;
  WindowRef barWindow;
  uint32_t barMessage;
  bool numberShown = false;  // the bar shows shownNumber, sent by this monitor
  int32_t shownNumber = 0;

  // Drawing by time (PaceDrawing): what waits, and when the last drawing was.
  bool DrawingDue();
  void DrawBar(int32_t number);
  uint32_t paceInterval = 0;
  uint32_t (*paceClock)() = nullptr;
  uint32_t lastDrawing = 0;
  bool drewOnce = false;
  bool textWaits = false;
  bool barWaits = false;
  char waitingText[256];  // an event or detail text, as composed
};
