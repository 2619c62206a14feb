// Placeholder until the package writer lands.
#include <cstdio>

#include "tools/qxpack/commands.h"

int CreateCommand(int, char**) {
  fprintf(stderr, "qxpack: create is not available yet\n");
  return 2;
}
