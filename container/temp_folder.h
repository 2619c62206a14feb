// MakeTempFolder: makes a fresh folder "~QX<hex>.TMP" in the user's temporary
// folder and leaves its path, with a trailing backslash, in session.tempFolder.
// Returns 1 on success, 0 on failure. RemoveTempFolder takes that folder away
// again, with everything in it, when no tool is to read it.
#pragma once

int MakeTempFolder();

// Deletes session.tempFolder and everything below it (read-only files too),
// then empties session.tempFolder. A link inside (a reparse point) is removed
// itself, never followed. Whatever cannot be deleted stays; nothing is shown.
void RemoveTempFolder();
