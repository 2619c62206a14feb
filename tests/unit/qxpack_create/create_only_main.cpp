// A qxpack that knows only "create", so the packer's tests do not wait for
// the read commands: qxpack_create_only ARGS... runs "qxpack create ARGS...".
#include "tools/qxpack/commands.h"

int main(int argc, char** argv) { return CreateCommand(argc, argv); }
