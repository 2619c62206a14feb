// The progress dialog (resource 102). Its whole work runs inside the start
// command it posts to itself: extract into session.tempFolder, ask the password
// again after every invalid key, delete the assembled file of a multi-volume
// package, then start the tool with the import command line and check that it
// started. The archive layer pumps messages meanwhile, so this procedure is
// re-entered during the job; the job itself runs at most once per dialog.
// Closing the dialog meanwhile cancels the run.
#include "extract/progress_dialog.h"

#include <commctrl.h>

#include "session/centre_on_screen.h"
#include "session/session_state.h"
#include "archive/archive_status.h"
#include "archive/progress_monitor.h"
#include "container/volumes.h"
#include "extract/extraction_run.h"
#include "extract/import_command.h"
#include "extract/launch_command.h"
#include "extract/password_dialog.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide_text.h"
#include "resources/resource_ids.h"
#include "resources/texts.h"

namespace {

static_assert(BarSetPosition == PBM_SETPOS, "the monitor's bar message is the progress bar's");

// The text line and the bar change at most this often. Under Wine a bar move
// repaints at once and costs 1 to 2 ms in a 64-bit process and 11 to 13 ms
// in a 32-bit one, and a run reports a new percentage about a hundred times
// and three texts an entry: drawn as they come, a package of many small
// files spends more time drawing than extracting. Ten changes a second
// still read as steady movement; the last state is always drawn.
constexpr uint32_t DrawIntervalMs = 100;
uint32_t TickClock() { return GetTickCount(); }

enum class JobState { Idle, Pending, Started };
JobState jobState = JobState::Idle;  // Pending from WM_INITDIALOG until the start command

// Runs extractions until one ends with something other than an invalid key,
// or until the user cancels the password question. Returns the last status.
int32_t ExtractWithRetries(ProgressMonitor& monitor, HWND bar) {
  for (;;) {
    int32_t status = RunExtraction(monitor);
    // A cancelled run's cut-off entry may look like a wrong key: no question then.
    if (RunStopped() || NextStepOf(status) != NextStep::AskPassword) return status;
    // Asked first for a package that did not say it is protected, the
    // question has no warning (and the run before wrote nothing).
    if (session.password[0] != '\0') session.passwordRetry = 1;
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    monitor.ForgetShownNumber();
    DialogBoxParamA(static_cast<HINSTANCE>(session.instance), MAKEINTRESOURCEA(IDD_PASSWORD), NULL, PasswordDlgProc, 0);
    if (RunStopped()) return status;
  }
}

// The system's text for `error`, without its line end, and the number. Its
// inserts (as in "%1 is not a valid Win32 application.") name the tool.
void DescribeSystemError(DWORD error, char* reason, size_t room) {
  wchar_t tool[WidePathRoom];
  if (!Utf8ToWide(session.toolPath, tool, WidePathRoom)) Utf8ToWide(ToolFileName, tool, WidePathRoom);
  DWORD_PTR inserts[9];
  for (DWORD_PTR& insert : inserts) insert = reinterpret_cast<DWORD_PTR>(tool);
  wchar_t wide[512];
  DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0, wide,
                               sizeof wide / sizeof wide[0], reinterpret_cast<va_list*>(inserts));
  while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' || wide[units - 1] == L' '))
    wide[--units] = 0;
  char text[3 * 512 + 1];
  if (units > 0 && WideToUtf8(wide, text, sizeof text)) {
    BoundedFormat(reason, room, LaunchReasonFormat, text, static_cast<unsigned long>(error));
  } else {
    BoundedFormat(reason, room, LaunchBareReasonFormat, static_cast<unsigned long>(error));
  }
}

// Starts the tool as WinExec would (the command line as it is, shown
// normally, the working folder inherited) and says whether it started. When
// the system refuses, the box names the tool, the reason and the folder,
// whose files then stay for an import by hand.
void StartTool() {
  char commandLine[ImportCommandRoom];
  const char* failure = BuildLaunchCommand(commandLine, sizeof commandLine);
  if (failure) {
    Sys().ShowMessage(failure, ErrorCaption);
    return;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // As WinExec: until the tool waits for input, or for 30 seconds at most.
    WaitForInputIdle(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Settle(RunEvent::Launched);
    return;
  }
  char reason[2048];
  DescribeSystemError(GetLastError(), reason, sizeof reason);
  char text[2 * PathRoom + sizeof reason + sizeof LaunchFailedFormat];
  BoundedFormat(text, sizeof text, LaunchFailedFormat, session.toolPath, reason, session.tempFolder);
  Settle(RunEvent::LaunchFailed);
  Sys().ShowMessage(text, ErrorCaption);
}

void RunJob(HWND dialog) {
  wchar_t savedFolder[WidePathRoom];  // working folder before the job
  DWORD savedLength = GetCurrentDirectoryW(WidePathRoom, savedFolder);
  if (savedLength == 0 || savedLength >= WidePathRoom)
    savedFolder[0] = 0;  // unreadable or too long to keep: it is then not restored
  wchar_t folder[WidePathRoom];
  if (!Utf8ToWide(session.tempFolder, folder, WidePathRoom) || !SetCurrentDirectoryW(folder)) {
    // Entries are written relative to the working folder: never into
    // whatever folder happens to be current instead of the extraction folder.
    Sys().ShowMessage(NoTempFolderText, ErrorCaption);
    EndDialog(dialog, 1);
    return;
  }

  HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  // Whole-job numbers with detail messages shown, as percentages sent to the bar.
  ProgressMonitor monitor(MonitorInstaller, GetDlgItem(dialog, IDC_PROGRESS_TEXT), NumbersAsPercent, bar, PBM_SETPOS);
  monitor.PaceDrawing(DrawIntervalMs, TickClock);
  int32_t status = ExtractWithRetries(monitor, bar);

  if (savedFolder[0] != 0) SetCurrentDirectoryW(savedFolder);
  if (!RunStopped() && status == StatusOk) {
    // The archive is read: the assembled file goes before the tool looks at
    // the folder.
    RemoveAssembledFile();
    StartTool();
  }
  EndDialog(dialog, 1);
}  // the monitor goes here; the text line and the bar keep their last state

INT_PTR OnInitDialog(HWND dialog) {
  CentreOnScreen(dialog);
  jobState = JobState::Pending;
  PostMessageA(dialog, WM_COMMAND, IDC_START_JOB, 0);
  return TRUE;
}

INT_PTR OnCommand(HWND dialog, WORD id) {
  switch (id) {
    case IDCANCEL:
      // Closing the dialog (Alt+F4, Esc, a close request) cancels the run:
      // the extraction stops after the block it is on, no tool is started,
      // and the folder goes. A run already settled (the tool started, or its
      // files kept for the user) stays as it is.
      Settle(RunEvent::GaveUp);
      if (RunStopped()) Sys().CancelFileWork();
      EndDialog(dialog, 1);
      break;
    case IDC_START_JOB:
      if (jobState == JobState::Pending) {
        jobState = JobState::Started;
        RunJob(dialog);
      }
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    case WM_CLOSE:
      // Taken at once: the dialog's default posts a cancel command, which
      // would queue behind whatever is already waiting (the OK of a password
      // question asked meanwhile) and could come only after a short run has
      // started the tool.
      OnCommand(dialog, IDCANCEL);
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The job's message pump applies no dialog keys: Esc is taken here,
      // also as the system key it is when no window has the focus.
      if (wParam == VK_ESCAPE) return OnCommand(dialog, IDCANCEL);
      break;
  }
  return FALSE;
}
