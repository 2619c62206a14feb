// LocateTool and the version selection dialog: a single copy is taken at
// once, several are offered in dialog 103, none leads straight to browsing.
// Relies on the candidate table (built and freed here) and on BrowseForTool.
#include <windows.h>

#include <cstring>

#include "session/centre_on_screen.h"
#include "session/session_state.h"
#include "locate/browse_for_tool.h"
#include "locate/candidate_table.h"
#include "locate/locate_tool.h"
#include "locate/select_version_dialog.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

namespace {

// Fills the list with one line per distinct copy, greatest version text
// first. A line that would not fit its buffer, or whose folder could not make
// a tool path, is left out: a cut line would name the wrong folder.
void FillVersionList(HWND list) {
  for (int32_t i = 0; i < candidateTable.count; ++i) {
    const Candidate& entry = candidateTable.entries[i];
    if (entry.duplicate) continue;
    char line[ListLineRoom];
    int length = BoundedFormat(line, sizeof line, "    %s\t%s", entry.versionText, entry.folder);
    if (length < 0 || length >= ListLineRoom) continue;
    char probe[PathRoom];
    if (!ToolPathInFolder(entry.folder, probe, sizeof probe)) continue;
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
}

INT_PTR OnInitDialog(HWND dialog) {
  CentreOnScreen(dialog);
  HWND list = GetDlgItem(dialog, IDC_VERSION_LIST);
  FillVersionList(list);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  session.toolPath[0] = 0;
  return TRUE;
}

// "Select": the folder is the text after the line's last tab. The version
// text before it is read from the file and may itself hold a tab; a folder
// name cannot.
void OnSelect(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_VERSION_LIST);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return;
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR || length >= ListLineRoom) return;  // LB_GETTEXT takes no size
  char line[ListLineRoom] = {};
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line));
  line[ListLineRoom - 1] = 0;
  const char* tab = std::strrchr(line, '\t');
  if (!tab || !ComposeToolPath(tab + 1)) return;
  session.cancelled = 0;
  EndDialog(dialog, 1);
}

void OnCancel(HWND dialog) {
  session.cancelled = 1;
  EndDialog(dialog, 1);
}

void OnBrowse(HWND dialog) {
  if (BrowseForTool()) EndDialog(dialog, 1);
}

INT_PTR OnCommand(HWND dialog, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case IDOK: OnSelect(dialog); break;
    case IDCANCEL: OnCancel(dialog); break;
    case IDC_BROWSE: OnBrowse(dialog); break;
    default: break;  // list notifications too: a double-click chooses nothing
  }
  return FALSE;
}

// Shows dialog 103 from the program's own resources (session.instance is
// still zero here). Returns false when it could not be shown.
bool ShowSelectVersionDialog() {
  INT_PTR shown = DialogBoxParamA(static_cast<HINSTANCE>(session.instance),
                                  MAKEINTRESOURCEA(IDD_SELECT_VERSION), nullptr,
                                  SelectVersionDlgProc, 0);
  return shown > 0;
}

// The outcome once the table is built.
int ChooseTool() {
  if (candidateTable.distinctCount == 1) {
    // A folder too long for toolPath cannot be used: the user browses instead.
    if (!ComposeToolPath(candidateTable.entries[0].folder)) return BrowseForTool();
    return 1;
  }
  // Should the dialog fail to appear, browsing still lets the user choose.
  if (candidateTable.distinctCount > 1 && !ShowSelectVersionDialog()) return BrowseForTool();
  if (candidateTable.count == 0 && !session.cancelled) return BrowseForTool();
  return session.cancelled ? 0 : 1;
}

}  // namespace

bool ComposeToolPath(const char* folder) {
  char path[PathRoom];
  if (!ToolPathInFolder(folder, path, sizeof path)) return false;
  BoundedCopy(session.toolPath, sizeof session.toolPath, path);
  return true;
}

INT_PTR CALLBACK SelectVersionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND: return OnCommand(dialog, wParam);
    default: return FALSE;
  }
}

int LocateTool() {
  BuildCandidateTable();
  int result = ChooseTool();
  FreeCandidateTable();
  return result;
}
