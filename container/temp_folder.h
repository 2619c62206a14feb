// MakeTempFolder: makes a fresh folder "~QX<hex>.TMP" in the user's temporary
// folder and leaves its path, with a trailing backslash, in session.tempFolder.
// Returns 1 on success, 0 on failure.
#pragma once

int MakeTempFolder();
