// A qxpack that knows only "create", so the packer's tests do not wait for
// the read commands: "qxpack_create_only [create] ARGS..." runs
// "qxpack create ARGS...".
#include <cstring>

#include "tools/qxpack/commands.h"

int main(int argc, char** argv) {
  if (argc > 1 && !strcmp(argv[1], "create")) return CreateCommand(argc - 1, argv + 1);
  return CreateCommand(argc, argv);
}
