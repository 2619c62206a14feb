// The run as a story of steps: own path, locate the tool, check the container,
// ask the password, make the temporary folder, assemble volumes, extract under
// the progress dialog, clean up. Each failing step shows its box and ends the run.

// The archive header comes before any <windows.h>: winbase.h defines Yield()
// as a macro, which would swallow the storage's member of that name.
#include "archive/file_storage.h"

#include "app/run_sequence.h"

#include <cstring>

#include "session/session_state.h"
#include "container/container_check.h"
#include "container/package_layout.h"
#include "container/temp_folder.h"
#include "container/volumes.h"
#include "extract/password_dialog.h"
#include "extract/progress_dialog.h"
#include "locate/locate_tool.h"
#include "platform/text.h"
#include "platform/win32/system_libraries.h"
#include "resources/resource_ids.h"
#include "resources/texts.h"

namespace {

void ShowError(const char* text) { MessageBoxA(nullptr, text, ErrorCaption, MB_OK); }

// Steps 4 to 8, with the accepted package open. Returns true when the volume
// assembly ran, so that the clean-up knows whether an assembled file exists.
bool RunAcceptedPackage(HINSTANCE instance, const ContainerInfo& container) {
  if (container.flags & PasswordFlag) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PASSWORD), nullptr, PasswordDlgProc, 0);
  }
  if (session.cancelled) return false;

  if (!MakeTempFolder()) {
    ShowError(NoTempFolderText);
    return false;
  }

  bool assembled = false;
  if (container.flags & MultiVolumeFlag) {
    AssembleVolumes(container.length);
    assembled = true;
  }

  if (session.archivePath[0] != '\0') {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    SysInitCommonControlsEx(&controls);
    session.instance = instance;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
  }
  return assembled;
}

}  // namespace

void RunSequence(HINSTANCE instance) {
  // A cut path could name some other file, and older systems leave it without
  // a terminator: it is emptied, so that the open fails as for no path at all.
  DWORD pathLength = GetModuleFileNameA(nullptr, session.archivePath, PathRoom);
  if (pathLength == 0 || pathLength >= PathRoom) session.archivePath[0] = '\0';
  char packagePath[PathRoom];  // the program's own file, never deleted
  BoundedCopy(packagePath, sizeof packagePath, session.archivePath);

  if (!LocateTool()) return;  // the user gave up: nothing made, nothing shown

  bool assembled = false;
  {
    FileStorage package(session.archivePath);  // held open until the run ends
    ContainerInfo container = {};
    const char* failure = CheckContainer(package, &container);
    if (failure) {
      ShowError(failure);
    } else {
      assembled = RunAcceptedPackage(instance, container);
    }
    package.Close();
  }  // the package storage is released here

  // The assembled file goes; the package itself is never deleted, even if the
  // assembly left archivePath on it.
  if (assembled && session.archivePath[0] != '\0' &&
      std::strcmp(session.archivePath, packagePath) != 0) {
    DeleteFileA(session.archivePath);
  }
}
