// qxpack: the package makers' tool. Reads packages, assembled files and plain
// ZIP files (list, test, extract) with the very code the stub runs, and makes
// packages (create). argv[1] names the subcommand; the rest is its own.
#include <cstdio>
#include <cstring>

#include "tools/qxpack/commands.h"
#include "tools/qxpack/os.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

const Command commands[] = {
    {"list", ListCommand, "list FILE [--volumes DIR]"},
    {"test", TestCommand, "test FILE [--password-file F] [--volumes DIR]"},
    {"extract", ExtractCommand, "extract FILE DIR [--password-file F] [--volumes DIR]"},
    {"create", CreateCommand,
     "create -o PACKAGE [--stub STUB] [--password-file F | --ask-password]\n"
     "                [--store | --level N] [--volume-size BYTES] [--sign COMMAND]\n"
     "                [--quiet] PATH..."},
};

int Usage(FILE* out) {
  fprintf(out, "usage:\n");
  for (const Command& c : commands) fprintf(out, "  qxpack %s\n", c.usage);
  fprintf(out, "  qxpack --version\n"
               "Each command takes --help. Exit codes: 0 done, 1 failed, 2 wrong command line.\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

void PrintVersion() { printf("qxpack %s\n", QXPACK_VERSION); }

int main(int argc, char** argv) {
  TakeUtf8Arguments(&argc, &argv);
  UseUtf8Console();
  if (argc < 2) return Usage(stderr);
  if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) return Usage(stdout);
  if (!strcmp(argv[1], "--version")) {
    PrintVersion();
    return 0;
  }
  for (const Command& c : commands) {
    if (!strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  }
  fprintf(stderr, "qxpack: unknown command '%s'\n", argv[1]);
  return Usage(stderr);
}
