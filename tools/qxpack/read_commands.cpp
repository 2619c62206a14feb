// qxpack list, test and extract: read a package, an assembled file or a plain
// ZIP file with the archive layer the installer runs. Recorded offsets are
// absolute positions in the file, so all three kinds are read as they are.
// `test` decodes and checks every entry without writing a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#include <string>
#include <vector>

#include "archive/dos_time.h"
#include "archive/engines.h"
#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/method_table.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "container/package_layout.h"
#include "platform/text.h"
#include "resources/texts.h"
#include "tools/qxpack/commands.h"
#include "tools/qxpack/json_text.h"
#include "tools/qxpack/option_table.h"
#include "tools/qxpack/os.h"
#include "tools/qxpack/package_identity.h"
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
  const char* rootsFile = nullptr;     // --ca ROOTS: the trusted roots of a signature's chain
  bool quiet = false;                  // --quiet
  bool json = false;                   // --json
};

enum ReadOption { PasswordFileOption, VolumesOption, QuietOption, CaOption, JsonOption };

const OptionSpec ListOptions[] = {
    {PasswordFileOption, "--password-file", nullptr, "F", "checked like test's, though listing needs no password"},
    {VolumesOption, "--volumes", nullptr, "DIR",
     "a spanning package's volumes QXSetup.002, ... are in\n"
     "DIR (default: the folder of FILE)"},
    {QuietOption, "--quiet", "-q", nullptr, "the entries only, without the header and totals lines"},
    {JsonOption, "--json", nullptr, nullptr,
     "a JSON document on stdout instead: the package, an\n"
     "object per entry (name, size, packed, method, crc,\n"
     "time, encryption) and a summary"},
};
const OptionSpec TestOptions[] = {
    {PasswordFileOption, "--password-file", nullptr, "F",
     "the password is the first line of F (- reads\n"
     "standard input)"},
    {VolumesOption, "--volumes", nullptr, "DIR",
     "a spanning package's volumes QXSetup.002, ... are in\n"
     "DIR (default: the folder of FILE)"},
    {QuietOption, "--quiet", "-q", nullptr, "errors only: the exit code gives the verdict"},
    {CaOption, "--ca", nullptr, "ROOTS",
     "a signed package's chain must end in one of the\n"
     "certificates in the PEM file ROOTS (default: the\nsystem's store)"},
    {JsonOption, "--json", nullptr, nullptr,
     "a JSON document on stdout instead, as list's, with\n"
     "each entry's verdict (\"ok\", the failure, or \"not\n"
     "judged\" after the first failing entry) and the\n"
     "summary's (\"ok\" or \"failed\", with the failure)"},
};
const OptionSpec ExtractOptions[] = {
    {PasswordFileOption, "--password-file", nullptr, "F",
     "the password is the first line of F (- reads\n"
     "standard input)"},
    {VolumesOption, "--volumes", nullptr, "DIR",
     "a spanning package's volumes QXSetup.002, ... are in\n"
     "DIR (default: the folder of FILE)"},
    {QuietOption, "--quiet", "-q", nullptr, "errors only, no progress"},
};

}  // namespace

const CommandSpec ListSpec = {"list",
                              "FILE",
                              ListOptions,
                              sizeof ListOptions / sizeof ListOptions[0],
                              "Lists the entries of a package, an assembled file or a ZIP file: size,\n"
                              "packed size, method, CRC-32, date and time, '*' when encrypted, name.\n",
                              nullptr};
const CommandSpec TestSpec = {"test",
                              "FILE",
                              TestOptions,
                              sizeof TestOptions / sizeof TestOptions[0],
                              "Gives the installer's verdict on a package: its container check, and every\n"
                              "entry decoded and checked as the installer extracts it, writing nothing.\n"
                              "Names the kind of stub it starts with (32-bit or 64-bit). On a signed\n"
                              "package verifies the Authenticode signature (its image digest against the\n"
                              "file, the signer's signature, the certificate chain) and says one of:\n"
                              "\"signature valid and trusted\" (the chain ends in a trusted root),\n"
                              "\"signature valid but not trusted\" (a self-signed certificate, an unknown\n"
                              "root; exit code 0), or \"signature invalid\" (exit code 1). Time stamps\n"
                              "and revocation are not judged. Asks for the password on the terminal when\n"
                              "it is needed and no password file is given.\n",
                              nullptr};
const CommandSpec ExtractSpec = {"extract",
                                 "FILE DIR",
                                 ExtractOptions,
                                 sizeof ExtractOptions / sizeof ExtractOptions[0],
                                 "Extracts every entry into DIR (made when missing) as the installer does.\n",
                                 nullptr};

namespace {

constexpr int Proceed = -1;  // Parse: go on with the command

// A copy of an argument's text that lives to the end of the run.
const char* Kept(const std::string& text) {
  static std::deque<std::string> kept;  // grows without moving what it holds
  kept.push_back(text);
  return kept.back().c_str();
}

// Parses the operands (FILE, and DIR when `wantFolder`) and the options of
// `spec`. Returns Proceed, or the exit code: 0 after --help or --version, 2
// with a message on misuse.
int Parse(int argc, char** argv, bool wantFolder, const CommandSpec& spec, Arguments& args) {
  int positional = 0;
  ArgumentReader reader(spec, argc, argv);
  for (ArgumentReader::Kind kind; (kind = reader.Next()) != ArgumentReader::End;) {
    const char* value = reader.text.c_str();
    switch (kind) {
      case ArgumentReader::End: break;
      case ArgumentReader::Help: PrintHelp(spec); return 0;
      case ArgumentReader::Version: PrintVersion(); return 0;
      case ArgumentReader::MissingValue:
        fprintf(stderr, "qxpack %s: %s needs a value (%s)\n", argv[0], reader.option->name, reader.option->value);
        return 2;
      case ArgumentReader::UnexpectedValue:
        fprintf(stderr, "qxpack %s: %s takes no value\n", argv[0], reader.option->name);
        return 2;
      case ArgumentReader::Unknown:
        fprintf(stderr, "qxpack %s: unknown option %s\n(qxpack %s --help shows the options)\n", argv[0],
                Printable(value).c_str(), argv[0]);
        return 2;
      case ArgumentReader::Option:
        // The values live as long as the arguments.
        switch (static_cast<ReadOption>(reader.option->id)) {
          case PasswordFileOption: args.passwordFile = Kept(reader.text); break;
          case VolumesOption: args.volumeFolder = Kept(reader.text); break;
          case QuietOption: args.quiet = true; break;
          case JsonOption: args.json = true; break;
          case CaOption: args.rootsFile = Kept(reader.text); break;
        }
        break;
      case ArgumentReader::Operand:
        if (positional == 0) {
          args.file = Kept(reader.text);
        } else if (positional == 1 && wantFolder) {
          args.folder = Kept(reader.text);
        } else {
          fprintf(stderr, "qxpack %s: unexpected argument %s\n", argv[0], Printable(value).c_str());
          return 2;
        }
        ++positional;
        break;
    }
  }
  if (!args.file || (wantFolder && !args.folder)) {
    PrintUsageLine(stderr, spec, "usage: ", 7 + 7 + static_cast<int>(strlen(spec.name)));
    fprintf(stderr, "(qxpack %s --help shows the options)\n", argv[0]);
    return 2;
  }
  return Proceed;
}

// The folder given by --volumes must be there: false, with the system's
// reason, when it is not (the assembly would only say a volume is missing).
bool VolumeFolderPresent(const char* command, const Arguments& args) {
  if (!args.volumeFolder || FolderExists(args.volumeFolder)) return true;
  fprintf(stderr, "qxpack %s: cannot read the volume folder %s: %s\n", command, args.volumeFolder,
          SystemReason().c_str());
  return false;
}

// A method as the listing shows it; an AES entry by its cipher.
const char* MethodShown(const ALEntry& entry) {
  if (entry.IsAes()) {
    static const char* const strengths[] = {"aes?", "aes128", "aes192", "aes256"};
    return strengths[entry.aesStrength <= 3 ? entry.aesStrength : 0];
  }
  const MethodRow* row = FindMethod(entry.method);
  return row ? row->listed : "other";
}

// What the listing and the --json output say of one entry.
struct EntryFacts {
  std::string name;
  uint64_t size, packed;
  const char* method;  // by name, as MethodShown gives it
  uint32_t crc;
  DosFields when;
  const char* encryption;  // "none", "traditional", or the AES strength
};

// Reads the directory into `entries`. Returns the status code, with the
// reason on stderr when it failed (then `entries` is empty: a damaged
// directory lists nothing).
int32_t Survey(const ReadSource& source, std::vector<EntryFacts>* entries) {
  ProgressMonitor quiet(MonitorEntryOnly, nullptr, NumbersAsPercent, nullptr, 0);
  EngineSet engines;
  EntryList list(quiet, engines);
  ZipReader reader(source.path);
  reader.archiveStart = source.archiveStart;
  reader.archiveEnd = source.archiveEnd;
  reader.ReadDirectory(list);
  entries->clear();
  if (reader.status.code < 0) {
    fprintf(stderr, "qxpack: %s\n", Printable(reader.status.DetailText()).c_str());
    return reader.status.code;
  }
  for (int32_t i = 0; i < list.Count(); ++i) {
    ALEntry& e = list[i];
    entries->push_back({list.Name(e), e.entrySize, e.compressedSize, MethodShown(e), e.expectedCrc,
                        SplitDosDateTime(e.dosDate, e.dosTime),
                        !e.encrypted ? "none"
                        : e.IsAes()  ? MethodShown(e)
                                     : "traditional"});
  }
  return StatusOk;
}

// The listing for people: a header, a line per entry, a totals line (no
// header and totals when `totals` is false).
void PrintListing(const std::vector<EntryFacts>& entries, bool totals) {
  if (totals) {
    printf("%10s %10s %-7s %-8s %-10s %-5s %c %s\n", "Size", "Packed", "Method", "CRC-32", "Date", "Time", '*', "Name");
  }
  uint64_t size = 0, packed = 0;
  for (const EntryFacts& e : entries) {
    printf("%10llu %10llu %-7s %08lx %04d-%02d-%02d %02d:%02d %c %s\n", static_cast<unsigned long long>(e.size),
           static_cast<unsigned long long>(e.packed), e.method, static_cast<unsigned long>(e.crc), e.when.year,
           e.when.month, e.when.day, e.when.hour, e.when.minute, strcmp(e.encryption, "none") ? '*' : ' ',
           Printable(e.name.c_str()).c_str());
    size += e.size;
    packed += e.packed;
  }
  if (totals) {
    printf("%10llu %10llu %d entr%s\n", static_cast<unsigned long long>(size), static_cast<unsigned long long>(packed),
           static_cast<int>(entries.size()), entries.size() == 1 ? "y" : "ies");
  }
}

// The verdict of a test run on each entry, from its first failure: the
// entries before the failing one in directory order passed (the run reports
// the first failing entry in that order), the failing one has its reason,
// those after it are not judged. A failure of no entry judges none.
std::vector<std::string> Verdicts(const std::vector<EntryFacts>& entries, int32_t code, const char* detail) {
  std::vector<std::string> verdicts(entries.size(), code == StatusOk ? "ok" : "not judged");
  if (code == StatusOk) return verdicts;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (strncmp(detail, name.c_str(), name.size()) == 0 && strncmp(detail + name.size(), ": ", 2) == 0) {
      for (size_t before = 0; before < i; ++before) verdicts[before] = "ok";
      verdicts[i] = code == StatusInvalidKey ? "wrong password" : detail + name.size() + 2;
      break;
    }
  }
  return verdicts;
}

// The --json document of list and test: the file, what the container says
// of it, one object per entry, and a summary. `verdicts` (test only) gives
// each entry's verdict and the summary's.
void PrintJson(const char* file, const char* path, const ReadSource& source, const std::vector<EntryFacts>& entries,
               const std::vector<std::string>* verdicts, int result, const char* failure) {
  printf("{\"file\": %s,\n", JsonString(file).c_str());
  printf(" \"package\": {\"container\": %s, \"stub\": %s, \"protected\": %s, \"spanning\": %s, \"signed\": %s",
         source.package ? "true" : "false", source.package ? JsonString(StubKindText(source.stubKind)).c_str() : "null",
         !source.package               ? "null"
         : source.flags & PasswordFlag ? "true"
                                       : "false",
         !source.package                  ? "null"
         : source.flags & MultiVolumeFlag ? "true"
                                          : "false",
         source.signedPackage ? "true" : "false");
  // The identity its stub carries (the version information), or null.
  FoundIdentity identity = source.package ? ReadPackageIdentity(path) : FoundIdentity();
  if (identity.found) {
    printf(
        ",\n  \"identity\": {\"product\": %s, \"version\": %s, \"file version\": %s, \"company\": %s, "
        "\"description\": %s, \"copyright\": %s}",
        JsonString(identity.product.c_str()).c_str(), JsonString(identity.version.c_str()).c_str(),
        JsonString(identity.fileVersion.c_str()).c_str(), JsonString(identity.company.c_str()).c_str(),
        JsonString(identity.description.c_str()).c_str(), JsonString(identity.copyright.c_str()).c_str());
  } else {
    printf(", \"identity\": null");
  }
  printf("},\n \"entries\": [");
  uint64_t size = 0, packed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryFacts& e = entries[i];
    char when[32];
    BoundedFormat(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d", e.when.year, e.when.month, e.when.day,
                  e.when.hour, e.when.minute, e.when.second);
    printf(
        "%s\n  {\"name\": %s, \"size\": %llu, \"packed\": %llu, \"method\": %s, \"crc\": \"%08lx\", "
        "\"time\": \"%s\", \"encryption\": %s",
        i ? "," : "", JsonString(e.name.c_str()).c_str(), static_cast<unsigned long long>(e.size),
        static_cast<unsigned long long>(e.packed), JsonString(e.method).c_str(), static_cast<unsigned long>(e.crc),
        when, JsonString(e.encryption).c_str());
    if (verdicts) printf(", \"verdict\": %s", JsonString((*verdicts)[i].c_str()).c_str());
    printf("}");
    size += e.size;
    packed += e.packed;
  }
  printf("%s],\n \"summary\": {\"entries\": %d, \"size\": %llu, \"packed\": %llu", entries.empty() ? "" : "\n ",
         static_cast<int>(entries.size()), static_cast<unsigned long long>(size),
         static_cast<unsigned long long>(packed));
  if (verdicts) {
    printf(", \"verdict\": %s", result == 0 ? "\"ok\"" : "\"failed\"");
    if (result != 0) printf(", \"failure\": %s", JsonString(failure).c_str());
  }
  printf("}}\n");
}

// What the password question of a run found.
struct Asking {
  TerminalPlatform& terminal;
  bool noTerminal = false;  // the password was needed and could not be asked
};

// Asked by the run only when the archive holds encrypted entries and no
// password file was given.
bool AskOnTerminal(char* password, int size, void* context) {
  Asking& asking = *static_cast<Asking*>(context);
  asking.terminal.EndLine();  // the prompt starts a line of its own
  if (AskPassword("Password: ", password, static_cast<size_t>(size))) return true;
  asking.noTerminal = true;
  return false;
}

// A failed run's reason in qxpack's own words where the installer's text
// would mislead: a wrong password, or a password that could not be asked.
void ReportFailure(int32_t code, const ArchiveStatus& status, const Asking& asking) {
  // Without a terminal no password was asked: an entry that wants one
  // reports a missing engine (traditional) or a key to ask for (AES).
  if ((code == StatusNoDecryption || code == StatusInvalidKey) && asking.noTerminal) {
    fprintf(stderr, "qxpack: this package is protected: give --password-file or run on a terminal\n");
    return;
  }
  std::string detail = Printable(status.DetailText());
  if (code == StatusInvalidKey) {
    // "NAME: Invalid key specified." names the entry that showed it.
    const std::string invalid = statusTable[TextInvalidKey].format;
    size_t at = detail.rfind(invalid);
    std::string name = at != std::string::npos && at >= 2 ? detail.substr(0, at - 2) : std::string();
    fprintf(stderr, "qxpack: %s%swrong password\n", name.c_str(), name.empty() ? "" : ": ");
    return;
  }
  fprintf(stderr, "%s: %s\n", ExtractionErrorCaption, detail.c_str());
}

// The monitor of a reading run. On a terminal every text goes to the status
// line drawn in place, an entry shown as "testing: NAME" or "extracting:
// NAME"; into a pipe or a file only one such line per entry is written, as
// other archivers do. Quiet, nothing is shown.
class TidyMonitor final : public ProgressMonitor {
 public:
  TidyMonitor(TerminalPlatform& terminal, bool testing, bool quiet, bool entryLines)
      : ProgressMonitor(MonitorWholeJob, quiet ? nullptr : terminal.TextWindow(), NumbersAsPercent,
                        quiet ? nullptr : terminal.BarWindow(), BarSetPosition),
        terminal(terminal),
        lines(!terminal.Interactive()),
        entryLines(entryLines),
        quiet(quiet),
        verb(testing ? "testing" : "extracting") {}
  void ShowOperation(MonitorEvent event, const char* name) override {
    if (quiet) return;
    if (event == EventExtractingEntry) {
      char text[256];
      BoundedFormat(text, sizeof text, "%s: %s", verb, name ? name : "");
      if (lines) {
        if (entryLines) printf("%s\n", Printable(text).c_str());
      } else {
        terminal.SetWindowTextTo(terminal.TextWindow(), text);
      }
    } else if (!lines) {
      ProgressMonitor::ShowOperation(event, name);
    }
  }
  // The bar ends full once every entry has passed: the layer's last report
  // comes before an entry's final bytes are counted.
  void Completed() {
    if (quiet || lines) return;
    terminal.SetWindowTextTo(terminal.TextWindow(), verb[0] == 't' ? "tested" : "extracted");
    terminal.SendWindowMessage(terminal.BarWindow(), BarSetPosition, 100, 100);
  }

 private:
  TerminalPlatform& terminal;
  bool lines;
  bool entryLines;  // off a terminal: a line per entry
  bool quiet;
  const char* verb;
};

// One run of the extraction into `sink` with the terminal display. Returns
// the exit code. Without `mayAsk` no password is asked for, as the installer
// asks none for a package whose header does not call for it. `failure`
// receives the run's status when given.
int Run(const ReadSource& source, const char* password, EntrySink& sink, bool testing, bool quiet, bool mayAsk = true,
        bool entryLines = true, ArchiveStatus* failure = nullptr) {
  TerminalPlatform terminal;
  TidyMonitor monitor(terminal, testing, quiet, entryLines);
  ArchiveStatus status;
  RunOptions options;
  options.sink = &sink;
  options.result = &status;
  Asking asking{terminal};
  if (mayAsk) options.askPassword = AskOnTerminal;
  options.context = &asking;
  options.archiveStart = source.archiveStart;
  options.archiveEnd = source.archiveEnd;
  int32_t code = RunArchive(source.path, password, monitor, options);
  if (code == StatusOk) monitor.Completed();
  terminal.EndLine();
  if (code != StatusOk) ReportFailure(code, status, asking);
  if (failure) *failure = status;
  return code == StatusOk ? 0 : 1;
}

// After a failed extract: the files that passed their checks and stay, in
// the order they were written (a failed entry left nothing).
void PrintWritten(const StagingSink& sink) {
  std::vector<const char*> files;
  for (const StagingSink::Made* made = sink.Written(); made; made = made->next) {
    if (!made->folder) files.push_back(made->path);
  }
  if (files.empty()) {
    fprintf(stderr, "qxpack extract: no file was written\n");
    return;
  }
  fprintf(stderr, "qxpack extract: %d file%s written:\n", static_cast<int>(files.size()), files.size() == 1 ? "" : "s");
  for (size_t i = files.size(); i-- > 0;) fprintf(stderr, "  %s\n", files[i]);
}

// The password from --password-file, or empty (then asked when needed).
// False, with a message, when the file cannot be read or its line is too long.
bool PasswordFromFile(const Arguments& args, char* password) {
  password[0] = '\0';
  if (!args.passwordFile) return true;
  std::string why;
  switch (ReadPasswordFile(args.passwordFile, password, PasswordRoom, &why)) {
    case PasswordFileResult::Read: return true;
    case PasswordFileResult::Unreadable:
      fprintf(stderr, "qxpack: cannot read the password file %s: %s\n", args.passwordFile, SystemReason().c_str());
      return false;
    case PasswordFileResult::Untypable:
      fprintf(stderr, "qxpack: the password file %s %s\n", args.passwordFile, why.c_str());
      return false;
    case PasswordFileResult::TooLong: break;
  }
  fprintf(stderr, "qxpack: the password in %s is too long\n", args.passwordFile);
  return false;
}

}  // namespace

int ListCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, false, ListSpec, args); code != Proceed) return code;
  // A password file given is read as by the other commands, so that a wrong
  // one fails here too.
  char password[PasswordRoom];
  bool readable = PasswordFromFile(args, password);
  SecureWipe(password, sizeof password);
  if (!readable || !VolumeFolderPresent(argv[0], args)) return 1;
  static ReadSource source;
  if (!OpenSource(args.file, args.volumeFolder, source)) return 1;
  std::vector<EntryFacts> entries;
  int result = Survey(source, &entries) == StatusOk ? 0 : 1;
  if (result == 0 && args.json) {
    PrintJson(args.file, args.file, source, entries, nullptr, 0, nullptr);
  } else if (result == 0) {
    PrintListing(entries, !args.quiet);
  }
  CloseSource(source);
  return result;
}

int TestCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, false, TestSpec, args); code != Proceed) return code;
  if (!VolumeFolderPresent(argv[0], args)) return 1;
  char why[256];
  if (args.rootsFile && !RootsReadable(args.rootsFile, why, sizeof why)) {
    fprintf(stderr, "qxpack test: cannot read the trusted roots in %s: %s\n", args.rootsFile, why);
    return 1;
  }
  char password[PasswordRoom];
  if (!PasswordFromFile(args, password)) return 1;
  TestDisplay display;
  display.quiet = args.quiet;
  display.json = args.json;
  int result = TestPackage(args.file, args.volumeFolder, password, display, args.rootsFile);
  SecureWipe(password, sizeof password);
  return result;
}

int TestPackage(const char* path, const char* volumeFolder, const char* givenPassword, const TestDisplay& display,
                const char* rootsFile) {
  const bool quiet = display.quiet;
  const char* file = display.shownName ? display.shownName : path;
  char password[PasswordRoom];
  BoundedCopy(password, sizeof password, givenPassword ? givenPassword : "");
  // The verdict is the installer's: its container check first (in
  // OpenSource), then the run, with a password only where the package's
  // header asks for one.
  static ReadSource source;
  if (!OpenSource(path, volumeFolder, source)) {
    SecureWipe(password, sizeof password);
    // A package refused by its container check may still carry a signature:
    // its verdict says whether the file is the one that was signed.
    if (NamesCertificateTable(path)) ReportSignature(path, file, rootsFile, true);
    return 1;
  }
  bool asks = (source.flags & PasswordFlag) != 0;
  if (!asks) SecureWipe(password, sizeof password);
  std::vector<EntryFacts> entries;
  if (display.json && Survey(source, &entries) != StatusOk) {
    SecureWipe(password, sizeof password);
    CloseSource(source);
    return 1;
  }
  ArchiveStatus failure;
  CheckSink check;
  int result = Run(source, password, check, true, quiet || display.json, asks, display.entries, &failure);
  SecureWipe(password, sizeof password);
  CloseSource(source);
  if (display.json) {
    if (source.signedPackage && !ReportSignature(path, file, rootsFile, true)) result = 1;
    std::vector<std::string> verdicts = Verdicts(entries, failure.code, failure.DetailText());
    const char* reason = failure.code == StatusInvalidKey ? "wrong password"
                         : failure.code != StatusOk       ? failure.DetailText()
                                                          : "the signature does not hold";
    PrintJson(file, path, source, entries, &verdicts, result, result ? reason : nullptr);
    return result;
  }
  if (result == 0 && source.package && !quiet) {
    printf("%s: stub: %s\n", file, StubKindText(source.stubKind));
    std::string identity = IdentityLine(ReadPackageIdentity(path));
    if (!identity.empty()) printf("%s: %s\n", file, identity.c_str());
  }
  // A signature is checked whatever the entries gave: a package may be
  // damaged in its image as well as in its archive.
  if (source.signedPackage && !ReportSignature(path, file, rootsFile, quiet)) result = 1;
  if (result != 0 || quiet) return result;
  if (source.files > 0) {
    printf("%s: spanning package, %d file%s read (volumes from %s)\n", file, static_cast<int>(source.files),
           source.files == 1 ? "" : "s", source.volumeFolder[0] ? source.volumeFolder : "the current folder");
    if (source.volumesCommitted && source.files > 1) {
      printf("%s: each volume matches the digest the package carries%s\n", file,
             source.signedPackage ? ", so the signature covers them" : "");
    } else if (!source.volumesCommitted) {
      printf(
          "%s: its volumes are not committed to: the package carries no digests of them (made by an older "
          "qxpack or by hand)%s\n",
          file, source.signedPackage ? "; its signature does not cover them" : "");
    }
  }
  printf("No errors in %s\n", file);
  return result;
}

int ExtractCommand(int argc, char** argv) {
  Arguments args;
  if (int code = Parse(argc, argv, true, ExtractSpec, args); code != Proceed) return code;
  if (!VolumeFolderPresent(argv[0], args)) return 1;
  // The archive is read after entering DIR: hold its absolute path.
  FILE* probe = OpenFile(args.file, "rb");
  if (!probe) {
    fprintf(stderr, "qxpack: %s: %s\n", args.file, SystemReason().c_str());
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
    std::string reason = SystemReason();
    SecureWipe(password, sizeof password);
    CloseSource(source);
    fprintf(stderr, "qxpack extract: cannot enter the folder %s: %s\n", args.folder, reason.c_str());
    return 1;
  }
  StagingSink disk;
  int result = Run(source, password, disk, false, args.quiet);
  if (result != 0) PrintWritten(disk);
  SecureWipe(password, sizeof password);
  CloseSource(source);
  return result;
}
