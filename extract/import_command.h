// The command line that starts the formula tool on the extracted files: the
// tool's path in quotes, then "/Blitz /Import" and the folder, with its
// trailing backslash and without quotes. The tool reads ANSI text, so both
// paths come in their ANSI spelling (extract/launch_command.h finds it).
// Portable, so it is tested natively.
#pragma once
#include <cstddef>

#include "session/session_state.h"

constexpr char ImportCommandFormat[] = "\"%s\" /Blitz /Import %s";
constexpr size_t ImportCommandFixedChars = 18;  // the format without its two %s
// An ANSI path of PathChars characters, two bytes each at most (double-byte
// code pages), and the terminator: the paths the line is made of.
constexpr size_t AnsiPathRoom = 2 * PathChars + 1;
// Room for the longest tool path and folder together, and the terminator.
constexpr size_t ImportCommandRoom = 2 * (AnsiPathRoom - 1) + ImportCommandFixedChars + 1;

// Formats the command line into `line` (of `size` bytes). Returns false, with
// an empty line, when the whole line does not fit: a cut line would start the
// tool on the wrong folder.
bool BuildImportCommand(char* line, size_t size, const char* toolPath, const char* tempFolder);
