// qxpack create: makes a package from files and folders. Reads the options,
// gathers and checks every entry before anything is written (names the
// installer would refuse, sizes it cannot hold, an output among the inputs),
// then streams the archive through ZipWriter into a PackageSink.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "container/package_layout.h"
#include "platform/text.h"
#include "tools/qxpack/commands.h"
#include "session/password_rule.h"
#include "tools/qxpack/create_error.h"
#include "tools/qxpack/create_names.h"
#include "tools/qxpack/create_progress.h"
#include "tools/qxpack/os.h"
#include "tools/qxpack/package_sink.h"
#include "tools/qxpack/password_file.h"
#include "tools/qxpack/zip_writer.h"

namespace {

const char HelpText[] =
    "usage: qxpack create -o PACKAGE [options] PATH...\n"
    "\n"
    "Makes an installer package: the stub, the container header and a ZIP\n"
    "archive of every PATH (a folder with everything below it). Names are\n"
    "stored relative to each PATH's parent folder.\n"
    "\n"
    "  -o, --output PACKAGE   the package to write (replaced when it exists)\n"
    "  --stub STUB            the installer stub (default: $QXPACK_STUB, else\n"
    "                         QXSetup.exe beside qxpack or in its installed\n"
    "                         share/qxpack folder)\n"
    "  --password-file F      encrypt every file with the password on the first\n"
    "                         line of F (4 to 20 characters)\n"
    "  --ask-password         encrypt, asking the password twice on the terminal\n"
    "  --store                store the files without compression\n"
    "  --level N              deflate level 1 to 9 (default 6; 0 means --store);\n"
    "                         a file whose deflated data is not smaller than\n"
    "                         the file itself (random or already compressed\n"
    "                         data, tiny files) is stored all the same\n"
    "  --volume-size BYTES    span the package: the package and each volume\n"
    "                         QXSetup.002, QXSetup.003, ... (beside it) are at\n"
    "                         most BYTES long; at most 127 files in all\n"
    "  --quiet                no progress output\n"
    "  --help, --version      this text; the version\n"
    "\n"
    "The password is never taken from the command line. The encryption is the\n"
    "traditional ZIP encryption, which is weak: it keeps out casual readers only,\n"
    "not anyone who wants the contents. Do not rely on it for secrets.\n";

struct Options {
  std::string output;
  std::string stub;
  std::string passwordFile;
  bool askPassword = false;
  bool store = false;
  int level = -1;  // -1: not given
  uint64_t volumeSize = 0;
  bool quiet = false;
  std::vector<std::string> paths;
};

struct UsageError : CreateError {
  using CreateError::CreateError;
};

struct PlannedEntry {
  std::string diskPath;
  std::string name;  // stored name, "/"-separated, folders end in "/"
  SourceInfo info;
};

// A name fit for a message: bytes that are not printable ASCII as \xNN.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

uint64_t ParseCount(const std::string& text, const char* option) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 15) {
    throw UsageError(std::string(option) + " needs a whole number of bytes, not '" + Shown(text) + "'");
  }
  return std::stoull(text);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool pathsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
      return argv[++i];
    };
    if (pathsOnly || arg.empty() || arg[0] != '-') {
      options.paths.push_back(arg);
    } else if (arg == "--") {
      pathsOnly = true;
    } else if (arg == "-o" || arg == "--output") {
      options.output = value("-o");
    } else if (arg == "--stub") {
      options.stub = value("--stub");
    } else if (arg == "--password-file") {
      options.passwordFile = value("--password-file");
    } else if (arg == "--ask-password") {
      options.askPassword = true;
    } else if (arg.compare(0, 10, "--password") == 0) {
      // Never echo what follows: it may be the password itself.
      throw UsageError("passwords are not taken from the command line; use --password-file F or --ask-password");
    } else if (arg == "--store") {
      options.store = true;
    } else if (arg == "--level") {
      std::string text = value("--level");
      if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
        throw UsageError("--level needs a number from 0 to 9");
      }
      options.level = text[0] - '0';
    } else if (arg == "--volume-size") {
      options.volumeSize = ParseCount(value("--volume-size"), "--volume-size");
      if (options.volumeSize < PackageSink::SmallestVolumeSize()) {
        throw UsageError("--volume-size must be at least " + std::to_string(PackageSink::SmallestVolumeSize()) +
                         " bytes (the stub, the header and the first archive bytes)");
      }
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      fputs(HelpText, stdout);
      exit(0);
    } else if (arg == "--version") {
      PrintVersion();
      exit(0);
    } else {
      throw UsageError("unknown option " + Shown(arg));
    }
  }
  if (options.output.empty()) throw UsageError("no output package given (-o PACKAGE)");
  if (options.paths.empty()) throw UsageError("nothing to pack: give one or more PATHs");
  if (options.store && options.level > 0) throw UsageError("--store and --level exclude each other");
  if (!options.passwordFile.empty() && options.askPassword) {
    throw UsageError("--password-file and --ask-password exclude each other");
  }
  return options;
}

const char PasswordLengthError[] = "the password must be 4 to 20 characters long, as the installer requires";

std::string ReadPassword(const Options& options) {
  std::string password;
  if (!options.passwordFile.empty()) {
    // Room for more than the longest password, so that a longer line is
    // refused by the length rule below.
    char line[256];
    PasswordFileResult result = ReadPasswordFile(options.passwordFile.c_str(), line, sizeof line);
    if (result == PasswordFileResult::Unreadable) {
      throw CreateError("cannot read the password file " + options.passwordFile);
    }
    if (result == PasswordFileResult::TooLong) throw CreateError(PasswordLengthError);
    password = line;
    SecureWipe(line, sizeof line);
  } else if (options.askPassword) {
    std::string again;
    if (!ReadHiddenLine("Password: ", &password) || !ReadHiddenLine("Password again: ", &again)) {
      throw CreateError("there is no terminal to ask the password on; use --password-file F");
    }
    if (password != again) throw CreateError("the two passwords differ");
  } else {
    return password;
  }
  // The length rule counts characters (one beyond ASCII takes several bytes
  // of UTF-8), so that the reason given is the right one.
  size_t characters = 0;
  for (unsigned char c : password) characters += (c & 0xC0) != 0x80;
  if (!IsAcceptedPasswordLength(characters)) throw CreateError(PasswordLengthError);
  // The installer takes the typed password in the user's ANSI code page, and
  // its bytes are the key: only printable ASCII types the same everywhere.
  for (unsigned char c : password) {
    if (c < 0x20 || c > 0x7E) {
      throw CreateError(
          "the password may hold only printable ASCII characters (letters, digits, space and "
          "punctuation): the installer reads the typed password in the user's code page, so "
          "any other character would not give the same key on every machine");
    }
  }
  return password;
}

// Reasons not to pack, gathered over the whole run so that each is reported
// at once rather than one per run.
struct Problems {
  std::vector<std::string> lines;
  void Add(const std::string& line) { lines.push_back(line); }
  // Throws with every line gathered, if any.
  void Report() const {
    if (lines.empty()) return;
    if (lines.size() == 1) throw CreateError(lines[0]);
    std::string all = std::to_string(lines.size()) + " problems, nothing packed:";
    for (const std::string& line : lines) all += "\n  " + line;
    throw CreateError(all);
  }
  // Facts about `path` into `info`; false, with the reason noted, when they
  // cannot be read.
  bool Read(const std::string& path, SourceInfo& info) {
    try {
      info = ReadSourceInfo(path);
      return true;
    } catch (const CreateError& error) {
      Add(error.what());
      return false;
    }
  }
};

// Collects the entries below one PATH, depth first, each folder before its
// contents. `folders` holds the folders being walked, to stop at loops. A
// refused name is noted and its folder not walked.
void Gather(const std::string& diskPath, const std::string& name, const SourceInfo& info,
            std::vector<std::vector<uint64_t>>& folders, std::vector<PlannedEntry>& entries, Problems& problems) {
  std::string stored = info.isFolder ? name + "/" : name;
  if (const char* problem = StoredNameProblem(stored)) {
    problems.Add("cannot pack " + Shown(diskPath) + ": its name '" + Shown(stored) + "' " + problem);
    return;
  }
  entries.push_back({diskPath, stored, info});
  if (!info.isFolder) return;
  std::vector<uint64_t> identity = {info.identity[0], info.identity[1]};
  for (const auto& open : folders) {
    if (open == identity) throw CreateError("cannot pack " + Shown(diskPath) + ": it is a link back to a folder above it");
  }
  folders.push_back(identity);
  for (const std::string& child : ListFolder(diskPath)) {
    std::string childPath = diskPath + FolderSeparator + child;
    SourceInfo childInfo;
    if (!problems.Read(childPath, childInfo)) continue;
    Gather(childPath, name + "/" + child, childInfo, folders, entries, problems);
  }
  folders.pop_back();
}

std::string LastComponent(const std::string& absolute) {
  size_t slash = absolute.find_last_of('/');
  return slash == std::string::npos ? absolute : absolute.substr(slash + 1);
}

std::vector<PlannedEntry> GatherAll(const Options& options) {
  std::vector<PlannedEntry> entries;
  Problems problems;
  std::string outputAbsolute = AbsolutePath(options.output);
  for (std::string path : options.paths) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    SourceInfo info;
    if (!problems.Read(path, info)) continue;
    std::string absolute = AbsolutePath(path);
    std::string name = LastComponent(absolute);
    if (name.empty() || name.back() == ':') throw CreateError("cannot pack a whole drive or root folder: " + path);
    if (SamePath(path, options.output) || (info.isFolder && PathInside(outputAbsolute, absolute))) {
      throw CreateError("the output " + options.output + " is " +
                        (info.isFolder ? "inside the input folder " : "the input ") + path);
    }
    std::vector<std::vector<uint64_t>> folders;
    Gather(path, name, info, folders, entries, problems);
  }
  problems.Report();
  return entries;
}

// Refuses entries the installer would write over each other, and inputs
// that the package or its volumes would overwrite while they are read.
void CheckEntries(const Options& options, const std::vector<PlannedEntry>& entries) {
  if (entries.size() > MaxEntries) throw CreateError("more than 65535 entries (there is no ZIP64)");
  std::set<std::string> seen;
  Problems problems;
  for (const PlannedEntry& entry : entries) {
    if (!seen.insert(FoldedName(entry.name)).second) {
      problems.Add("two entries would be extracted to the same file: " + Shown(entry.name));
    }
  }
  problems.Report();
  // Only outputs that exist already can be inputs.
  std::vector<std::string> outputs;
  auto consider = [&](const std::string& path) {
    if (FILE* file = OpenFile(path.c_str(), "rb")) {
      fclose(file);
      outputs.push_back(path);
    }
  };
  consider(options.output);
  if (options.volumeSize) {
    for (int number = 2; number <= MaxVolumes; ++number) consider(PackageSink::VolumePath(options.output, number));
  }
  for (const PlannedEntry& entry : entries) {
    if (entry.info.isFolder) continue;
    for (const std::string& output : outputs) {
      if (SamePath(entry.diskPath, output)) {
        throw CreateError("the input " + entry.diskPath + " would be overwritten by the output " + output);
      }
    }
  }
}

// True when `path` is a package marked as spanning.
bool IsSpanningPackage(const std::string& path) {
  FILE* file = OpenFile(path.c_str(), "rb");
  if (!file) return false;
  unsigned char header[ContainerSignatureSize + 1] = {};
  bool read = fseek(file, StubSize, SEEK_SET) == 0 && fread(header, 1, sizeof header, file) == sizeof header;
  fclose(file);
  return read && memcmp(header, ContainerSignature, ContainerSignatureSize) == 0 &&
         (header[HeaderFlagsOffset] & MultiVolumeFlag);
}

// The volume names are the same for every spanning package, so a folder holds
// one set. Volumes already there may only be those of the package being
// replaced (the output, a spanning package, alone in its folder); any other
// set is refused rather than overwritten or mixed with. Returns the highest
// volume number found, whose files Commit may leave over.
int CheckVolumeFolder(const Options& options) {
  int highest = 0;
  for (int number = 2; number <= MaxVolumes; ++number) {
    if (FILE* file = OpenFile(PackageSink::VolumePath(options.output, number).c_str(), "rb")) {
      fclose(file);
      highest = number;
    }
  }
  if (highest == 0) return 0;
  std::string folder = PackageSink::VolumePath(options.output, 2);
  folder.resize(folder.size() - strlen("QXSetup.002"));
  std::string shownFolder = folder.empty() ? std::string(".") : folder;
  if (!IsSpanningPackage(options.output)) {
    throw CreateError("the folder " + shownFolder + " already holds QXSetup.0NN volumes of another spanning "
                      "package; write each spanning package into a folder of its own, or remove them");
  }
  for (const std::string& name : ListFolder(shownFolder)) {
    std::string path = folder + name;
    if (!SamePath(path, options.output) && IsSpanningPackage(path)) {
      throw CreateError("the folder " + shownFolder + " also holds the spanning package " + Shown(name) +
                        ", whose volumes have the same names; write each spanning package into a folder of its own");
    }
  }
  return highest;
}

void OnSignal(int number) {
  RemoveTemporariesNow();
  std::_Exit(128 + number);
}

// The stub: --stub, else $QXPACK_STUB, else the first that exists of
// QXSetup.exe beside qxpack, in the share folder of an installed qxpack
// (PREFIX/bin/qxpack and PREFIX/share/qxpack/QXSetup.exe), and in the
// Windows build tree beside a native build tree (build/native, build/win32).
std::string FindStub(const Options& options) {
  if (!options.stub.empty()) return options.stub;
  const char* fromEnvironment = getenv("QXPACK_STUB");
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  std::string own = OwnFolder();
  const std::string places[] = {own + "QXSetup.exe", own + "../share/qxpack/QXSetup.exe",
                                own + "../win32/QXSetup.exe"};
  std::string searched;
  for (const std::string& place : places) {
    if (FILE* file = OpenFile(place.c_str(), "rb")) {
      fclose(file);
      return place;
    }
    searched += "\n  " + place;
  }
  throw CreateError("no installer stub found; give --stub STUB or set QXPACK_STUB (looked for:" + searched + ")");
}

int Run(const Options& options) {
  std::string stub = FindStub(options);
  SourceInfo stubInfo = ReadSourceInfo(stub);
  if (stubInfo.isFolder || stubInfo.size != static_cast<uint64_t>(StubSize)) {
    throw CreateError("the stub " + stub + " is not exactly " + std::to_string(StubSize) +
                      " bytes (is it the padded QXSetup.exe?)");
  }
  std::string password = ReadPassword(options);
  std::vector<PlannedEntry> entries = GatherAll(options);
  CheckEntries(options, entries);
  int oldVolumes = options.volumeSize ? CheckVolumeFolder(options) : 0;

  uint64_t total = 0;
  for (const PlannedEntry& entry : entries) total += entry.info.size;
  if (!password.empty()) total *= 2;  // encrypted files are read twice
  CreateProgress::Mode mode = options.quiet ? CreateProgress::Mode::Quiet
                              : StderrIsTerminal() ? CreateProgress::Mode::Bar
                                                   : CreateProgress::Mode::Lines;
  CreateProgress progress(mode, total);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  uint8_t flags = static_cast<uint8_t>((password.empty() ? 0 : PasswordFlag) |
                                       (options.volumeSize ? MultiVolumeFlag : 0));
  int level = options.store ? 0 : options.level < 0 ? 6 : options.level;
  PackageSink sink(options.output, options.volumeSize);
  sink.Begin(stub, flags);
  ZipWriter writer(sink, level, password, progress);
  for (const PlannedEntry& entry : entries) {
    if (entry.info.isFolder) {
      writer.AddFolder(entry.name, entry.info);
    } else {
      writer.AddFile(entry.diskPath, entry.name, entry.info);
    }
  }
  writer.Finish();
  uint32_t length = sink.Position();
  sink.Commit();
  // The replaced set's volumes past the new set's last would be read as part
  // of nothing, or mixed into a later set: they go.
  for (int number = sink.VolumeCount() + 1; number <= oldVolumes; ++number) {
    RemoveFile(PackageSink::VolumePath(options.output, number));
  }
  std::string summary = "created " + options.output + ": " + std::to_string(writer.EntryCount()) +
                        " entries, archive " + std::to_string(length) + " bytes";
  if (options.volumeSize) summary += ", " + std::to_string(sink.VolumeCount()) + " file(s) in all";
  if (!password.empty()) summary += ", encrypted";
  progress.Finish(summary);
  return 0;
}

}  // namespace

int CreateCommand(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const UsageError& error) {
    fprintf(stderr, "qxpack create: %s\n(qxpack create --help shows the options)\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    CreateProgress::EndOpenLine();
    fprintf(stderr, "qxpack create: %s\n", error.what());
    return 1;
  }
}
