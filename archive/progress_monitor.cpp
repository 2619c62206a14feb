// ProgressMonitor: event and detail texts into the text window, numbers into
// the bar window, all through the platform seam. Texts are composed in fixed
// buffers with bounded calls, so a long name is cut, never written past; the
// entry being extracted keeps its own name in view.
#include "archive/progress_monitor.h"

#include <cstdarg>
#include <cstring>

#include "archive/file_storage.h"
#include "platform/text.h"

namespace {

constexpr int EventTextRoom = 84;    // an event text, terminator included
constexpr int DetailTextRoom = 256;  // 255 characters and the terminator
// Characters that the dialog's text line shows whole in its font at any DPI
// (about 70 of an ordinary name): the most a line with a cut path holds.
constexpr size_t ShownLineChars = 64;
constexpr char Ellipsis[] = "...";

const char* EventText(MonitorEvent event) {
  switch (event) {
    case EventOpeningArchive: return "Opening %s";
    case EventClosingArchive: return "Closing %s";
    case EventExtractingEntry: return "Extracting %s";
    case EventEntryDone: return "Done";
    case EventReadingDirectory: return "Reading directory";
    case EventDirectoryRead: return "Done";
  }
  return "Bad monitor message type!!!";
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Characters in the first `length` bytes of a UTF-8 text: the bytes that
// start one.
size_t CharactersIn(const char* text, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return count;
}

// The longest start of `text` (`length` bytes) within `chars` characters and
// `bytes` bytes that ends between two characters.
size_t LeadWithin(const char* text, size_t length, size_t chars, size_t bytes) {
  size_t end = length < bytes ? length : bytes;
  end = Utf8CutPoint(text, end);
  while (end > 0 && CharactersIn(text, end) > chars) end = Utf8CutPoint(text, end - 1);
  return end;
}

// "Extracting NAME" into `text` (EventTextRoom bytes). When the line would be
// longer than the dialog shows whole (ShownLineChars) or than its room, and
// the name has folders, the middle of the folder path gives way to "...": the
// line keeps the path's start and ends with the entry's own name, with the
// separator before it. A name without folders is cut at its end like any
// text; one whose own last part is too long for the line shows "..." and
// that part, cut at its end.
void ComposeExtractingLine(char* text, const char* name) {
  const char* format = EventText(EventExtractingEntry);
  BoundedFormat(text, EventTextRoom, format, name);
  size_t nameLength = std::strlen(name);
  size_t prefixLength = std::strlen(format) - 2;  // the text before "%s"
  if (prefixLength + nameLength < EventTextRoom && CharactersIn(name, nameLength) + prefixLength <= ShownLineChars)
    return;
  const char* last = nullptr;
  for (const char* p = name; *p; ++p)
    if (IsPathSeparator(*p) && p[1]) last = p;  // a trailing separator ends a folder's own name
  if (!last) return;
  size_t tailLength = nameLength - static_cast<size_t>(last - name);
  size_t fixedChars = prefixLength + (sizeof Ellipsis - 1) + CharactersIn(last, tailLength);
  size_t fixedBytes = prefixLength + (sizeof Ellipsis - 1) + tailLength;
  size_t head = 0;
  if (fixedChars < ShownLineChars && fixedBytes < EventTextRoom - 1)
    head =
        LeadWithin(name, static_cast<size_t>(last - name), ShownLineChars - fixedChars, EventTextRoom - 1 - fixedBytes);
  BoundedFormat(text, EventTextRoom, "%.*s%.*s%s%s", static_cast<int>(prefixLength), format, static_cast<int>(head),
                name, Ellipsis, last);
}

}  // namespace

ProgressMonitor::ProgressMonitor(int32_t modeValue, WindowRef text, int32_t kind, WindowRef bar, uint32_t message)
    : mode(modeValue), textWindow(text), numberKind(kind), barWindow(bar), barMessage(message) {}

ProgressMonitor::~ProgressMonitor() = default;

void ProgressMonitor::PaceDrawing(uint32_t intervalMs, uint32_t (*clock)()) {
  static_assert(sizeof waitingText == DetailTextRoom && DetailTextRoom >= EventTextRoom,
                "an event or detail text waits whole");
  paceInterval = clock ? intervalMs : 0;
  paceClock = clock;
}

bool ProgressMonitor::DrawingDue() {
  uint32_t now = paceClock();
  if (drewOnce && now - lastDrawing < paceInterval) return false;  // unsigned: wraps
  drewOnce = true;
  lastDrawing = now;
  return true;
}

void ProgressMonitor::DrawPending() {
  if (textWaits && textWindow) Sys().SetWindowTextTo(textWindow, waitingText);
  if (barWaits && barWindow) DrawBar(shownNumber);
  textWaits = barWaits = false;
}

void ProgressMonitor::ShowOperation(MonitorEvent event, const char* name) {
  if (!textWindow) return;
  char* text = waitingText;
  if (event == EventExtractingEntry && name)
    ComposeExtractingLine(text, name);
  else
    BoundedFormat(text, EventTextRoom, EventText(event), name ? name : "");
  textWaits = true;
  if (paceInterval == 0 || event == EventClosingArchive || DrawingDue()) DrawPending();
}

void ProgressMonitor::ShowDetail(int32_t kind, const char* format, ...) {
  if (((mode >> 8) & 0xFF) == 0 || !textWindow) return;
  // The kind's text, composed around the values, waits like an event's text;
  // without room for the values the line becomes empty.
  char* values = static_cast<char*>(Sys().Allocate(DetailTextRoom));
  if (values) {
    va_list args;
    va_start(args, format);
    BoundedFormatV(values, DetailTextRoom, format, args);
    va_end(args);
    if (kind == DetailDirectoryEntry)
      BoundedFormat(waitingText, DetailTextRoom, "Directory entry: %s", values);
    else
      BoundedCopy(waitingText, DetailTextRoom, "Bad monitor message type!!!");
    Sys().Free(values);
  } else {
    waitingText[0] = '\0';
  }
  textWaits = true;
  if (paceInterval == 0 || DrawingDue()) DrawPending();
}

void ProgressMonitor::ReportProgress(int64_t position, FileStorage& storage) {
  int64_t done = position - entryStart;
  if (entrySize == -1) entrySize = storage.fileSize;
  int64_t base;
  if (WholeJob()) {
    done += jobDone;
    base = jobSize;
  } else {
    base = entrySize;
  }
  // Computed in 64 bits so that a damaged archive whose data runs past its
  // recorded size cannot overflow; the large-base form keeps its rounding.
  int64_t value;
  if (base == 0)
    value = -1;
  else if (base < 1000000)
    value = done * 100 / base;
  else
    value = done / (base / 100);
  percent = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
  if (!barWindow) return;
  int32_t count = done > INT32_MAX ? INT32_MAX : done < INT32_MIN ? INT32_MIN : static_cast<int32_t>(done);
  // The bar is told only a number it does not show yet: a report comes after
  // every buffer, the percentage changes about a hundred times a run.
  int32_t number = numberKind == 1 ? percent : count;
  if (!numberShown || number != shownNumber) {
    numberShown = true;
    shownNumber = number;
    barWaits = true;
  }
  // A text that waits is drawn once it falls due, whether or not the bar
  // moves meanwhile: a long entry shows its name while it is decoded.
  if ((barWaits || textWaits) && (paceInterval == 0 || DrawingDue())) DrawPending();
}

void ProgressMonitor::DrawBar(int32_t number) {
  if (numberKind == 1) {
    if (barMessage) {
      Sys().SendWindowMessage(barWindow, barMessage, static_cast<uintptr_t>(number), number);
    } else {
      char text[16];
      BoundedFormat(text, sizeof text, "%d%%", static_cast<int>(number));
      Sys().SetWindowTextTo(barWindow, text);
    }
  } else {
    if (barMessage) {
      Sys().SendWindowMessage(barWindow, barMessage, 0, number);
    } else {
      char text[16];
      BoundedFormat(text, sizeof text, "%ld", static_cast<long>(number));
      Sys().SetWindowTextTo(barWindow, text);
    }
  }
}
