// Builds the import command line with a bounded format; see import_command.h.
#include "extract/import_command.h"

#include "platform/text.h"

bool BuildImportCommand(char* line, size_t size, const char* toolPath, const char* tempFolder) {
  int needed = BoundedFormat(line, size, ImportCommandFormat, toolPath, tempFolder);
  if (needed < 0 || static_cast<size_t>(needed) >= size) {
    if (size > 0) line[0] = '\0';
    return false;
  }
  return true;
}
