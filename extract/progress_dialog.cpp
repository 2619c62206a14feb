// The progress dialog (resource 102). Its whole work runs inside the start
// command it posts to itself: extract into session.tempFolder, ask the password
// again after every invalid key, then start the tool with the import command
// line. The archive layer pumps messages meanwhile, so this procedure is
// re-entered during the job; the job itself runs at most once per dialog.
#include "extract/progress_dialog.h"

#include <commctrl.h>

#include "session/centre_on_screen.h"
#include "session/session_state.h"
#include "archive/archive_status.h"
#include "archive/progress_monitor.h"
#include "extract/extraction_run.h"
#include "extract/import_command.h"
#include "extract/password_dialog.h"
#include "resources/resource_ids.h"
#include "resources/texts.h"

namespace {

// Monitor settings: whole-job numbers with detail messages shown, numbers as
// percentages sent to the bar with PBM_SETPOS.
constexpr int32_t MonitorMode = 0x101;
constexpr int32_t MonitorPercentage = 1;

enum class JobState { Idle, Pending, Started };
JobState jobState = JobState::Idle;  // Pending from WM_INITDIALOG until the start command

// Runs extractions until one ends with something other than an invalid key,
// or until the user cancels the password question. Returns the last status.
int32_t ExtractWithRetries(ProgressMonitor& monitor, HWND bar) {
  for (;;) {
    int32_t status = RunExtraction(monitor);
    if (status != StatusInvalidKey) return status;
    session.passwordRetry = 1;
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    monitor.ForgetShownNumber();
    DialogBoxParamA(static_cast<HINSTANCE>(session.instance), MAKEINTRESOURCEA(IDD_PASSWORD),
                    NULL, PasswordDlgProc, 0);
    if (session.cancelled) return status;
  }
}

void StartTool() {
  char commandLine[ImportCommandRoom];
  if (BuildImportCommand(commandLine, sizeof commandLine, session.toolPath, session.tempFolder))
    WinExec(commandLine, SW_SHOW);
}

void RunJob(HWND dialog) {
  char savedFolder[MAX_PATH];  // working folder before the job
  DWORD savedLength = GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
  if (savedLength == 0 || savedLength >= sizeof savedFolder)
    savedFolder[0] = '\0';  // unreadable or too long to keep: it is then not restored
  if (!SetCurrentDirectoryA(session.tempFolder)) {
    // Entries are written relative to the working folder: never into
    // whatever folder happens to be current instead of the extraction folder.
    MessageBoxA(NULL, NoTempFolderText, ErrorCaption, MB_OK);
    EndDialog(dialog, 1);
    return;
  }

  HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  ProgressMonitor monitor(MonitorMode, GetDlgItem(dialog, IDC_PROGRESS_TEXT), MonitorPercentage,
                          bar, PBM_SETPOS);
  int32_t status = ExtractWithRetries(monitor, bar);

  if (savedFolder[0] != '\0') SetCurrentDirectoryA(savedFolder);
  if (!session.cancelled && status == StatusOk) StartTool();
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
      // Ends the dialog once the job returns; the job itself goes on.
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
    case WM_INITDIALOG:
      return OnInitDialog(dialog);
    case WM_COMMAND:
      return OnCommand(dialog, LOWORD(wParam));
  }
  return FALSE;
}
