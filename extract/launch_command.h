// The command line that starts the tool on the extracted files, with the
// tool's path and the extraction folder each spelled so that a program that
// reads ANSI text opens the very same file: the ANSI form where it is exact,
// else the short (8.3) form. Win32 only.
#pragma once
#include <cstddef>

// Fills `line` (of `size` bytes) from session.toolPath and session.tempFolder.
// Returns null when the line is ready, else the text to show (the line is then
// empty): no tool may be started on a path that names another file.
const char* BuildLaunchCommand(char* line, size_t size);
