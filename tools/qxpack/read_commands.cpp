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
#include "container/package_layout.h"
#include "platform/text.h"
#include "resources/texts.h"
#include "tools/qxpack/commands.h"
#include "tools/qxpack/os.h"
#include "tools/qxpack/read_source.h"
#include "tools/qxpack/signature_check.h"
#include "tools/qxpack/terminal.h"


namespace {

constexpr size_t PasswordRoom = 256;

struct Arguments {
  const char* file = nullptr;          // the archive to read
  const char* folder = nullptr;        // extract: where to write
  const char* passwordFile = nullptr;  // --password-file F
  const char* volumeFolder = nullptr;  // --volumes DIR: a spanning package's volumes
};

const char ListHelp[] =
    "usage: qxpack list FILE [--volumes DIR]\n"
    "\n"
    "Lists the entries of a package, an assembled file or a ZIP file: size,\n"
    "packed size, method, CRC-32, date and time, '*' when encrypted, name.\n";
const char TestHelp[] =
    "usage: qxpack test FILE [--password-file F] [--volumes DIR]\n"
    "\n"
    "Gives the installer's verdict on a package: its container check, and every\n"
    "entry decoded and checked as the installer extracts it, writing nothing.\n"
    "Names the kind of stub it starts with (32-bit or 64-bit). On a signed\n"
    "package checks that the signature's image digest matches the file (the\n"
    "signer's certificate chain and time stamp are not judged). Asks for the\n"
    "password on the terminal when it is needed and no password file is given.\n";
const char ExtractHelp[] =
    "usage: qxpack extract FILE DIR [--password-file F] [--volumes DIR]\n"
    "\n"
    "Extracts every entry into DIR (made when missing) as the installer does.\n";
const char CommonHelp[] =
    "\n"
    "  --password-file F   the password is the first line of F\n"
    "  --volumes DIR       a spanning package's volumes QXSetup.002, ... are in\n"
    "                      DIR (default: the folder of FILE)\n"
    "  --help, --version   this text; the version\n"
    "\n"
    "Exit codes: 0 done, 1 failed (the reason on stderr), 2 wrong command line.\n";

constexpr int Proceed = -1;  // Parse: go on with the command

// Parses FILE [DIR] [--password-file F] [--volumes DIR]. Returns Proceed, or
// the exit code: 0 after --help or --version, 2 with a message on misuse.
int Parse(int argc, char** argv, bool wantFolder, const char* help, Arguments& args) {
  int positional = 0;
  bool optionsEnd = false;  // after "--" every argument is a name
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool option = !optionsEnd && arg[0] == '-' && arg[1] != '\0';
    if (option && !strcmp(arg, "--")) {
      optionsEnd = true;
    } else if (option && (!strcmp(arg, "--help") || !strcmp(arg, "-h"))) {
      fputs(help, stdout);
      fputs(CommonHelp, stdout);
      return 0;
    } else if (option && !strcmp(arg, "--version")) {
      PrintVersion();
      return 0;
    } else if (option && (!strcmp(arg, "--password-file") || !strcmp(arg, "--volumes"))) {
      if (i + 1 >= argc) {
        fprintf(stderr, "qxpack %s: %s needs a %s\n", argv[0], arg, arg[2] == 'p' ? "file" : "folder");
        return 2;
      }
      (arg[2] == 'p' ? args.passwordFile : args.volumeFolder) = argv[++i];
    } else if (option) {
      fprintf(stderr, "qxpack %s: unknown option %s\n(qxpack %s --help shows the options)\n", argv[0], arg,
              argv[0]);
      return 2;
    } else if (positional == 0) {
      args.file = arg;
      ++positional;
    } else if (positional == 1 && wantFolder) {
      args.folder = arg;
      ++positional;
    } else {
      fprintf(stderr, "qxpack %s: unexpected argument %s\n", argv[0], arg);
      return 2;
    }
  }
  if (!args.file || (wantFolder && !args.folder)) {
    int usageLength = static_cast<int>(strcspn(help, "\n"));  // the help's first line
    fprintf(stderr, "%.*s\n(qxpack %s --help shows the options)\n", usageLength, help, argv[0]);
    return 2;
  }
  return Proceed;
}

// A method as the listing shows it; an AES entry by its cipher.
const char* MethodShown(const ALEntry& entry) {
  if (entry.IsAes()) {
    static const char* const strengths[] = {"aes?", "aes128", "aes192", "aes256"};
    return strengths[entry.aesStrength <= 3 ? entry.aesStrength : 0];
  }
  switch (KindOfMethod(entry.method)) {
    case MethodKind::Stored: return "stored";
    case MethodKind::Deflate: return "deflate";
    case MethodKind::Unsupported: break;
  }
  return "other";
}

// Reads the directory without showing anything. Returns the status code;
// `encrypted` tells whether any entry needs a password.
int32_t Survey(const ReadSource& source, bool* encrypted, bool print) {
  ProgressMonitor quiet(MonitorEntryOnly, nullptr, NumbersAsPercent, nullptr, 0);
  EngineSet engines;
  EntryList list(quiet, engines);
  ZipReader reader(source.path);
  reader.archiveStart = source.archiveStart;
  reader.archiveEnd = source.archiveEnd;
  reader.ReadDirectory(list);
  if (reader.status.code < 0) print = false;  // a damaged directory lists nothing
  *encrypted = false;
  uint64_t total = 0, packed = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    ALEntry& e = list[i];
    *encrypted = *encrypted || e.encrypted;
    if (!print) continue;
    const DosFields when = SplitDosDateTime(e.dosDate, e.dosTime);
    printf("%10lu %10lu %-7s %08lx %04u-%02u-%02u %02u:%02u %c %s\n",
           static_cast<unsigned long>(e.entrySize), static_cast<unsigned long>(e.compressedSize),
           MethodShown(e),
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
bool AskOnTerminal(char* password, int size, void* context) {
  static_cast<TerminalPlatform*>(context)->EndLine();  // the prompt starts a line of its own
  if (AskPassword("Password: ", password, static_cast<size_t>(size))) return true;
  fprintf(stderr, "qxpack: the archive is encrypted: give --password-file F\n");
  return false;
}

// The monitor of a reading run. On a terminal every text goes to the status
// line drawn in place; into a pipe or a file only one line per entry is
// written ("testing: NAME" or "extracting: NAME"), as other archivers do.
class TidyMonitor final : public ProgressMonitor {
 public:
  TidyMonitor(TerminalPlatform& terminal, bool checkOnly)
      : ProgressMonitor(MonitorWholeJob, terminal.TextWindow(), NumbersAsPercent, terminal.BarWindow(),
                        BarSetPosition),
        lines(!terminal.Interactive()),
        verb(checkOnly ? "testing" : "extracting") {}
  void ShowOperation(MonitorEvent event, const char* name) override {
    if (!lines) {
      ProgressMonitor::ShowOperation(event, name);
    } else if (event == EventExtractingEntry) {
      printf("%s: %s\n", verb, name ? name : "");
    }
  }

 private:
  bool lines;
  const char* verb;
};

// One run of the extraction with the terminal display. Returns the exit code.
// Without `mayAsk` no password is asked for, as the installer asks none for
// a package whose header does not call for it.
int Run(const ReadSource& source, const char* password, bool checkOnly, bool mayAsk = true) {
  TerminalPlatform terminal;
  TidyMonitor monitor(terminal, checkOnly);
  ArchiveStatus status;
  RunOptions options;
  options.checkOnly = checkOnly;
  options.result = &status;
  if (mayAsk) options.askPassword = AskOnTerminal;
  options.context = &terminal;
  options.archiveStart = source.archiveStart;
  options.archiveEnd = source.archiveEnd;
  int32_t code = RunArchive(source.path, password, monitor, options);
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

// Says what the signature of a signed package shows. False, with a line on
// stderr, when its image digest is not the file's or cannot be read.
bool SignatureHolds(const char* file) {
  SignatureCheck check = CheckImageDigest(file);
  switch (check.verdict) {
    case DigestVerdict::Matches:
      printf("%s: signed; the signature's %s image digest matches the file\n", file, check.algorithm);
      printf("%s: the signer's certificate chain and time stamp are not judged here "
             "(signtool verify /pa or osslsigncode verify judge them)\n", file);
      return true;
    case DigestVerdict::NotChecked:
      printf("%s: signed; this qxpack does not check the signature (qxpack on Linux does, as do "
             "signtool verify /pa and osslsigncode verify)\n", file);
      return true;
    case DigestVerdict::Differs:
      fprintf(stderr, "qxpack: %s: the signature's %s image digest does not match the file: it was changed "
                      "after signing\n", file, check.algorithm);
      return false;
    case DigestVerdict::Unreadable:
      break;
  }
  fprintf(stderr, "qxpack: %s: the signature cannot be read: %s\n", file, check.detail);
  return false;
}

}  // namespace

int ListCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, false, ListHelp, args); code != Proceed) return code;
  static ReadSource source;
  if (!OpenSource(args.file, args.volumeFolder, source)) return 1;
  bool encrypted = false;
  int result = Survey(source, &encrypted, true) == StatusOk ? 0 : 1;
  CloseSource(source);
  return result;
}

int TestCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, false, TestHelp, args); code != Proceed) return code;
  char password[PasswordRoom];
  if (!PasswordFromFile(args, password)) return 1;
  int result = TestPackage(args.file, args.volumeFolder, password);
  SecureWipe(password, sizeof password);
  return result;
}

int TestPackage(const char* file, const char* volumeFolder, const char* givenPassword) {
  char password[PasswordRoom];
  BoundedCopy(password, sizeof password, givenPassword ? givenPassword : "");
  // The verdict is the installer's: its container check first (in
  // OpenSource), then the run, with a password only where the package's
  // header asks for one.
  static ReadSource source;
  if (!OpenSource(file, volumeFolder, source)) {
    SecureWipe(password, sizeof password);
    return 1;
  }
  bool asks = (source.flags & PasswordFlag) != 0;
  if (!asks) SecureWipe(password, sizeof password);
  int result = Run(source, password, true, asks);
  SecureWipe(password, sizeof password);
  CloseSource(source);
  if (result == 0 && source.package) printf("%s: stub: %s\n", file, StubKindText(source.stubKind));
  // A signature is checked whatever the entries gave: a package may be
  // damaged in its image as well as in its archive.
  if (source.signedPackage && !SignatureHolds(file)) result = 1;
  if (result != 0) return result;
  if (source.files > 0) {
    printf("%s: spanning package, %d file%s read (volumes from %s)\n", file, static_cast<int>(source.files),
           source.files == 1 ? "" : "s", source.volumeFolder[0] ? source.volumeFolder : "the current folder");
  }
  printf("No errors in %s\n", file);
  return result;
}

int ExtractCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, true, ExtractHelp, args); code != Proceed) return code;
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
  static ReadSource source;  // found before the working folder changes
  if (!OpenSource(absolute.c_str(), args.volumeFolder, source)) {
    SecureWipe(password, sizeof password);
    return 1;
  }
  // The layer writes below the working folder: make DIR (one level) and enter it.
  MakeFolder(args.folder);
  if (!EnterFolder(args.folder)) {
    SecureWipe(password, sizeof password);
    CloseSource(source);
    fprintf(stderr, "qxpack extract: cannot enter the folder %s\n", args.folder);
    return 1;
  }
  int result = Run(source, password, false);
  SecureWipe(password, sizeof password);
  CloseSource(source);
  return result;
}
