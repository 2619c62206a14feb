// qxpack list, test and extract: read a package, an assembled file or a plain
// ZIP file with the archive layer the installer runs. Recorded offsets are
// absolute positions in the file, so all three kinds are read as they are.
// `test` decodes and checks every entry without writing a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/dos_time.h"
#include "archive/engines.h"
#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/text.h"
#include "resources/texts.h"
#include "tools/qxpack/commands.h"
#include "tools/qxpack/os.h"
#include "tools/qxpack/terminal.h"


namespace {

constexpr size_t PasswordRoom = 256;

struct Arguments {
  const char* file = nullptr;          // the archive to read
  const char* folder = nullptr;        // extract: where to write
  const char* passwordFile = nullptr;  // --password-file F
};

// Parses FILE [DIR] [--password-file F]; false with a message on misuse.
bool Parse(int argc, char** argv, bool wantFolder, Arguments& args) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--password-file")) {
      if (i + 1 >= argc) {
        fprintf(stderr, "qxpack %s: --password-file needs a file\n", argv[0]);
        return false;
      }
      args.passwordFile = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      fprintf(stderr, "qxpack %s: unknown option %s\n", argv[0], argv[i]);
      return false;
    } else if (positional == 0) {
      args.file = argv[i];
      ++positional;
    } else if (positional == 1 && wantFolder) {
      args.folder = argv[i];
      ++positional;
    } else {
      fprintf(stderr, "qxpack %s: unexpected argument %s\n", argv[0], argv[i]);
      return false;
    }
  }
  if (!args.file || (wantFolder && !args.folder)) {
    fprintf(stderr, "usage: qxpack %s FILE%s [--password-file F]\n", argv[0], wantFolder ? " DIR" : "");
    return false;
  }
  return true;
}

// A method as the listing shows it.
const char* MethodShown(uint32_t method) {
  switch (KindOfMethod(method)) {
    case MethodKind::Stored: return "stored";
    case MethodKind::Deflate: return "deflate";
    case MethodKind::Unsupported: break;
  }
  return "other";
}

// Reads the directory without showing anything. Returns the status code;
// `encrypted` tells whether any entry needs a password.
int32_t Survey(const char* path, bool* encrypted, bool print) {
  ProgressMonitor quiet(MonitorEntryOnly, nullptr, NumbersAsPercent, nullptr, 0);
  EngineSet engines;
  EntryList list(quiet, engines);
  ZipReader reader(path);
  reader.ReadDirectory(list);
  *encrypted = false;
  uint64_t total = 0, packed = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    ALEntry& e = list[i];
    *encrypted = *encrypted || e.encrypted;
    if (!print) continue;
    const DosFields when = SplitDosDateTime(e.dosDate, e.dosTime);
    printf("%10lu %10lu %-7s %08lx %04u-%02u-%02u %02u:%02u %c %s\n",
           static_cast<unsigned long>(e.entrySize), static_cast<unsigned long>(e.compressedSize),
           MethodShown(e.method),
           static_cast<unsigned long>(e.expectedCrc), when.year, when.month, when.day,
           when.hour, when.minute, e.encrypted ? '*' : ' ', e.name);
    total += e.entrySize;
    packed += e.compressedSize;
  }
  if (print) {
    printf("%10llu %10llu %d entr%s\n", static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(packed), static_cast<int>(list.Count()),
           list.Count() == 1 ? "y" : "ies");
  }
  if (reader.status.code < 0) fprintf(stderr, "qxpack: %s\n", reader.status.DetailText());
  return reader.status.code;
}

// Asked by the run only when the archive holds encrypted entries and no
// password file was given.
bool AskOnTerminal(char* password, int size, void*) {
  if (AskPassword("Password: ", password, static_cast<size_t>(size))) return true;
  fprintf(stderr, "qxpack: the archive is encrypted: give --password-file F\n");
  return false;
}

// One run of the extraction with the terminal display. Returns the exit code.
int Run(const char* path, const char* password, bool checkOnly) {
  TerminalPlatform terminal;
  ProgressMonitor monitor(MonitorInstaller, terminal.TextWindow(), NumbersAsPercent, terminal.BarWindow(),
                          BarSetPosition);
  ArchiveStatus status;
  RunOptions options;
  options.checkOnly = checkOnly;
  options.result = &status;
  options.askPassword = AskOnTerminal;
  int32_t code = RunArchive(path, password, monitor, options);
  terminal.EndLine();
  if (code != StatusOk) fprintf(stderr, "%s: %s\n", ExtractionErrorCaption, status.DetailText());
  return code == StatusOk ? 0 : 1;
}

// The password from --password-file, or empty (then asked when needed).
// False, with a message, when the file cannot be read or its line is too long.
bool PasswordFromFile(const Arguments& args, char* password) {
  password[0] = '\0';
  if (!args.passwordFile) return true;
  switch (ReadPasswordFile(args.passwordFile, password, PasswordRoom)) {
    case PasswordFileResult::Read:
      return true;
    case PasswordFileResult::Unreadable:
      fprintf(stderr, "qxpack: cannot read the password file %s\n", args.passwordFile);
      return false;
    case PasswordFileResult::TooLong:
      break;
  }
  fprintf(stderr, "qxpack: the password in %s is too long\n", args.passwordFile);
  return false;
}

}  // namespace

int ListCommand(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, false, args)) return 2;
  bool encrypted = false;
  return Survey(args.file, &encrypted, true) == StatusOk ? 0 : 1;
}

int TestCommand(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, false, args)) return 2;
  char password[PasswordRoom];
  if (!PasswordFromFile(args, password)) return 1;
  int result = Run(args.file, password, true);
  SecureWipe(password, sizeof password);
  if (result == 0) printf("No errors in %s\n", args.file);
  return result;
}

int ExtractCommand(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, true, args)) return 2;
  // The archive is read after entering DIR: hold its absolute path.
  FILE* probe = OpenFile(args.file, "rb");
  if (!probe) {
    fprintf(stderr, "qxpack extract: cannot find %s\n", args.file);
    return 1;
  }
  fclose(probe);
  std::string absolute = AbsolutePath(args.file);
  char password[PasswordRoom];
  if (!PasswordFromFile(args, password)) return 1;
  // The layer writes below the working folder: make DIR (one level) and enter it.
  MakeFolder(args.folder);
  if (!EnterFolder(args.folder)) {
    SecureWipe(password, sizeof password);
    fprintf(stderr, "qxpack extract: cannot enter the folder %s\n", args.folder);
    return 1;
  }
  int result = Run(absolute.c_str(), password, false);
  SecureWipe(password, sizeof password);
  return result;
}
