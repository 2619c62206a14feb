// MakeTempFolder: reserves a unique "~QX<hex>.TMP" name in the user's
// temporary folder with GetTempFileNameA, then turns that name into a folder.
// Win32 only; writes session.tempFolder and nothing else.
#include "container/temp_folder.h"

#include <windows.h>

#include "session/session_state.h"
#include "platform/text.h"

namespace {
constexpr char TempNamePrefix[] = "~QX";
}

int MakeTempFolder() {
  char tempPath[PathRoom];  // the system's temporary path, ending in a backslash
  DWORD length = GetTempPathA(sizeof tempPath, tempPath);
  // When the buffer is too small the result is the room needed, terminator included.
  if (length == 0 || length >= sizeof tempPath) return 0;

  // With the number 0 the system picks a free name and creates the file empty,
  // which reserves the name against other runs until the folder replaces it.
  if (GetTempFileNameA(tempPath, TempNamePrefix, 0, session.tempFolder) == 0) return 0;
  DeleteFileA(session.tempFolder);
  if (!CreateDirectoryA(session.tempFolder, nullptr)) return 0;

  if (BoundedAppend(session.tempFolder, sizeof session.tempFolder, "\\") >= sizeof session.tempFolder) {
    return 0;  // the path with its backslash would not fit 260 characters
  }
  return 1;
}
