// BuildLaunchCommand over ExactAnsiPath and BuildImportCommand; see
// launch_command.h.
#include "extract/launch_command.h"

#include "app/session_state.h"
#include "extract/import_command.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr char NoAnsiToolText[] =
    "The path of Quillex.exe cannot be written in this system's code page and has no short "
    "form. Quillary cannot be started.";
constexpr char NoAnsiFolderText[] =
    "The temporary folder's path cannot be written in this system's code page and has no short "
    "form. Quillary cannot be started on the extracted files.";
constexpr char LineTooLongText[] = "The command line to start Quillary would be too long.";

}  // namespace

const char* BuildLaunchCommand(char* line, size_t size) {
  if (size > 0) line[0] = '\0';
  char tool[AnsiPathRoom];
  char folder[AnsiPathRoom];
  if (!ExactAnsiPath(session.toolPath, tool, sizeof tool)) return NoAnsiToolText;
  if (!ExactAnsiPath(session.tempFolder, folder, sizeof folder)) return NoAnsiFolderText;
  return BuildImportCommand(line, size, tool, folder) ? nullptr : LineTooLongText;
}
