// The extraction run over archives built byte by byte: the texts it shows,
// its statuses and their texts, what it writes and refuses, times and attributes,
// progress percentages, and injected platform failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/file_storage.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/zip_builder.h"
#include "tests/unit/archive/archive_run.h"

namespace fs = std::filesystem;
using testzip::Build;
using testzip::Entry;
using testzip::Options;

namespace {

using archive_run::progressBar;
using archive_run::textLine;

class Extraction : public ArchiveRun {
 protected:
  // The text the extraction run shows for the last run: empty after success.
  std::string Shown() const { return status.code == StatusOk ? std::string() : status.DetailText(); }
  bool Exists(const std::string& name) const { return fs::exists(work.out() / name); }
  std::vector<intptr_t> Bar() const {
    std::vector<intptr_t> positions;
    for (auto& m : fake.messages) positions.push_back(m.lParam);
    return positions;
  }
};

// The tests below that count file calls were laid out for 4096-byte buffers:
// their sizes grow with the buffer by this factor.
constexpr int Scale = StorageBufferSize / 4096;

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
  return s;
}

TEST_F(Extraction, EmptyArchiveShowsDirectoryAndOpenClose) {
  EXPECT_EQ(0, Run(Build({}))) << Shown();
  std::vector<std::string> want = {"Reading directory", "Done", "Opening " + path, "Closing " + path};
  EXPECT_EQ(want, fake.texts);
  EXPECT_FALSE(ShowsErrorBox(status.code));
  EXPECT_TRUE(fs::is_empty(work.out()));
}

TEST_F(Extraction, TwoEntriesTextsInOrderAndFilesWritten) {
  std::string big = Bytes(20000, 1);
  ASSERT_EQ(0, Run(Build({{"a.txt", "alpha"}, {"b/c/d.bin", big, 8}}))) << Shown();
  std::vector<std::string> want = {"Reading directory",
                                   "Directory entry: a.txt",
                                   "Directory entry: b/c/d.bin",
                                   "Done",
                                   "Opening " + path,
                                   "Extracting a.txt",
                                   "Done",
                                   "Extracting b/c/d.bin",
                                   "Done",
                                   "Closing " + path};
  EXPECT_EQ(want, fake.texts);
  EXPECT_EQ("alpha", Out("a.txt"));
  EXPECT_TRUE(big == Out("b/c/d.bin"));
  for (WindowRef w : fake.textWindows) EXPECT_EQ(&textLine, w);
}

struct FailureCase {
  const char* label;
  std::vector<Entry> entries;
  Options options;
  const char* password;
  int32_t code;
  const char* detail;                // start of the status text; %P stands for the archive path; "" none
  std::vector<const char*> written;  // files that must exist afterwards
  std::vector<const char*> absent;   // files that must not
};

std::string Expand(std::string text, const std::string& path) {
  size_t at = text.find("%P");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

Entry Encrypted(const char* name, const char* data, const char* password, uint16_t method = 8) {
  Entry e{name, data, method};
  e.password = password;
  return e;
}

TEST_F(Extraction, StatusesBoxesAndFilesLeft) {
  Entry wrongCrc{"readme.txt", "hello"};
  wrongCrc.wrongCrc = true;
  Entry damaged{"damaged.txt", Bytes(5000, 3), 8};
  damaged.damage = true;
  Options noEnd;
  noEnd.noEndRecord = true;
  Options badRecord;
  badRecord.badRecordAfterFirst = true;
  const FailureCase cases[] = {
      {"no end record",
       {{"a.txt", "x"}},
       noEnd,
       "",
       StatusBadDirectory,
       "Can't locate end of central directory in ZIP file %P",
       {},
       {"a.txt"}},
      {"bad central record after a good one",
       {{"a.txt", "x"}, {"b.txt", "y"}},
       badRecord,
       "",
       StatusBadDirectory,
       "Bad record in central directory of ZIP file %P",
       {},
       {"a.txt", "b.txt"}},
      {"method 12 stops the run",
       {{"a.txt", "x"}, {"b.txt", "y", 12}, {"c.txt", "z"}},
       {},
       "",
       StatusNoDecompressor,
       "Attempt to decompress without a decompressor: b.txt is compressed with method 12 (bzip2)",
       {"a.txt"},
       {"b.txt", "c.txt"}},
      {"method 10 is no Deflate",
       {{"ten.txt", Bytes(3000, 9), 10}},
       {},
       "",
       StatusNoDecompressor,
       "Attempt to decompress without a decompressor: ten.txt is compressed with method 10 (PKWARE DCL Implode)",
       {},
       {"ten.txt"}},
      {"an unknown method by its number",
       {{"odd.txt", "x", 200}},
       {},
       "",
       StatusNoDecompressor,
       "Attempt to decompress without a decompressor: odd.txt is compressed with method 200 (unknown)",
       {},
       {"odd.txt"}},
      {"wrong CRC keeps the file",
       {wrongCrc},
       {},
       "",
       StatusCrcMismatch,
       "readme.txt: CRC32 was supposed to be 3610a687, was 3610a686",
       {"readme.txt"},
       {}},
      {"damaged Deflate data",
       {{"ok.txt", "fine"}, damaged},
       {},
       "",
       StatusCrcMismatch,
       "damaged.txt: CRC32",
       {"ok.txt", "damaged.txt"},
       {}},
      {"wrong password: no box, encrypted entry deleted",
       {{"plain.txt", "open"}, Encrypted("secret.txt", "hidden text", "right")},
       {},
       "wrong",
       StatusInvalidKey,
       "",
       {"plain.txt"},
       {"secret.txt"}},
      {"right password",
       {Encrypted("secret.txt", "hidden text", "right"), Encrypted("s0.txt", "stored", "right", 0)},
       {},
       "right",
       0,
       "",
       {"secret.txt", "s0.txt"},
       {}},
      {"no password for an encrypted entry",
       {{"a.txt", "x"}, Encrypted("s.txt", "y", "pw"), {"c.txt", "z"}},
       {},
       "",
       StatusNoDecryption,
       "Attempt to extract an object without decryption engine",
       {"a.txt"},
       {"s.txt", "c.txt"}},
      {"plain CRC failure listed before a wrong key",
       {wrongCrc, Encrypted("s.txt", "y", "pw")},
       {},
       "other",
       StatusCrcMismatch,
       "readme.txt: CRC32 was supposed to be",
       {"readme.txt"},
       {"s.txt"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    testzip::WorkFolder folder;  // each case in a fresh folder
    path = folder.Archive(Build(c.entries, c.options));
    fake.boxes.clear();
    fake.texts.clear();
    EXPECT_EQ(c.code, Extract(path.c_str(), c.password)) << Shown();
    if (*c.detail) EXPECT_EQ(0u, Shown().find(Expand(c.detail, path))) << Shown();
    bool stoppedEarly = c.code == StatusNoDecompressor || c.code == StatusNoDecryption;
    EXPECT_EQ(!stoppedEarly, fake.texts.back().rfind("Closing ", 0) == 0) << fake.texts.back();
    for (const char* name : c.written) EXPECT_TRUE(fs::exists(folder.out() / name)) << name;
    for (const char* name : c.absent) EXPECT_FALSE(fs::exists(folder.out() / name)) << name;
    if (c.code == 0) {
      for (const Entry& e : c.entries) EXPECT_TRUE(e.data == testzip::ReadFile(folder.out() / e.name)) << e.name;
    }
  }
}

TEST_F(Extraction, EndRecordNearestTheEndWins) {
  // The real end record's comment holds a second end record whose directory
  // offset and size cover the second central record only: that later one counts.
  Options commented;
  commented.comment = std::string(22, ' ');
  std::string bytes = Build({{"first.txt", "1"}, {"second.txt", "2"}}, commented);
  size_t second = bytes.find("PK\x01\x02");
  second = bytes.find("PK\x01\x02", second + 1);
  size_t directoryEnd = bytes.size() - 44;  // where the first end record starts
  std::string later = "PK\x05\x06";
  testzip::Put16(later, 0);
  testzip::Put16(later, 0);
  testzip::Put16(later, 1);
  testzip::Put16(later, 1);
  testzip::Put32(later, static_cast<uint32_t>(directoryEnd - second));
  testzip::Put32(later, static_cast<uint32_t>(second));
  testzip::Put16(later, 0);
  bytes.replace(bytes.size() - 22, 22, later);
  EXPECT_EQ(0, Run(bytes)) << Shown();
  EXPECT_FALSE(Exists("first.txt"));
  EXPECT_EQ("2", Out("second.txt"));
}

// Bytes after the archive (a signed package's certificate table) may hold an
// end record of their own, here one naming only the second entry: with the
// archive's end given, the search never reaches them.
TEST_F(Extraction, EndRecordSearchStaysInsideTheArchive) {
  std::string bytes = Build({{"first.txt", "1"}, {"second.txt", "2"}});
  size_t second = bytes.find("PK\x01\x02");
  second = bytes.find("PK\x01\x02", second + 1);
  std::string table = "CERT";
  table += "PK\x05\x06";
  testzip::Put16(table, 0);
  testzip::Put16(table, 0);
  testzip::Put16(table, 1);
  testzip::Put16(table, 1);
  testzip::Put32(table, 0);
  testzip::Put32(table, static_cast<uint32_t>(second));
  testzip::Put16(table, 0);
  path = work.Archive(bytes + table);
  RunOptions options;
  options.archiveEnd = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(0, RunArchive(path.c_str(), "", monitor, options));
  EXPECT_EQ("1", Out("first.txt"));
  EXPECT_EQ("2", Out("second.txt"));
  // An end record cut by the archive's end is not completed from the table.
  options.archiveEnd = static_cast<int64_t>(bytes.size()) - 3;
  EXPECT_EQ(StatusBadDirectory, RunArchive(path.c_str(), "", monitor, options));
}

TEST_F(Extraction, ExtraFieldsBeyondSigned16Bits) {
  // 40000 and 65535 bytes of extra field in both headers: lengths are read
  // unsigned, so the data and the next record are found behind them.
  Entry wide{"wide.txt", "w"};
  wide.extraSize = 40000;
  Entry widest{"widest.bin", Bytes(5000, 4), 8};
  widest.extraSize = 65535;
  ASSERT_EQ(0, Run(Build({wide, widest, {"after.txt", "a"}}))) << Shown();
  EXPECT_EQ("w", Out("wide.txt"));
  EXPECT_TRUE(widest.data == Out("widest.bin"));
  EXPECT_EQ("a", Out("after.txt"));
}

TEST_F(Extraction, DamagedEndRecordIsNotAnEmptyArchive) {
  // Directory offset past the file's end; an end record cut short by it.
  std::string bytes = Build({{"a.txt", "x"}});
  std::string pastEnd = bytes;
  pastEnd.replace(pastEnd.size() - 6, 4, std::string("\xFF\xFF\x00\x00", 4));
  EXPECT_EQ(StatusBadDirectory, Run(pastEnd)) << Shown();
  EXPECT_EQ("Bad record in central directory of ZIP file " + path, Shown());
  std::string cut = bytes.substr(0, bytes.size() - 10);
  EXPECT_EQ(StatusBadDirectory, Run(cut)) << Shown();
  EXPECT_EQ("Truncated record in central directory of ZIP file " + path, Shown());
  EXPECT_FALSE(Exists("a.txt"));
}

TEST_F(Extraction, EmptyNameTakesNextFreeTemporaryName) {
  testzip::WriteFile(work.out() / "~al~000.tmp", "taken");
  ASSERT_EQ(0, Run(Build({{"", "first"}, {"", "second"}}))) << Shown();
  EXPECT_EQ("taken", Out("~al~000.tmp"));
  EXPECT_EQ("first", Out("~al~001.tmp"));
  EXPECT_EQ("second", Out("~al~002.tmp"));
}

TEST_F(Extraction, TemporaryNameFailures) {
  // Any failure but "exists" or "denied" ends the search; all 1000 names
  // taken ends it too. The entry's name is emptied again either way.
  fake.FailOnPath(FakePlatform::CallCreate, "~al~", ErrIo);
  EXPECT_EQ(StatusFileFailure, Run(Build({{"", "x"}}))) << Shown();
  EXPECT_EQ(": Temporary file creation failure.  Open of ~al~000.tmp returned errno = 5", Shown());
}

TEST_F(Extraction, AllTemporaryNamesTaken) {
  fake.FailOnPath(FakePlatform::CallCreate, "~al~", ErrExists);
  EXPECT_EQ(StatusFileFailure, Run(Build({{"", "x"}, {"next.txt", "n"}}))) << Shown();
  EXPECT_EQ(
      ": Temporary file creation failure.  Tried 1000 times to open ~al~999.tmp (or a name "
      "something like that).",
      Shown());
  EXPECT_EQ("n", Out("next.txt"));
  // No memory for the second name tried: the name tried first is not kept.
  fake.FailAllocationOfSize(std::string("~al~001.tmp").size() + 1, 2);
  EXPECT_EQ(StatusFileFailure, Run(Build({{"", "x"}}))) << Shown();
  EXPECT_EQ(": Temporary file creation failure.  Open of ~al~001.tmp returned errno = 12", Shown());
}

TEST_F(Extraction, CentralRecordCutOffByTheFileEnd) {
  // The end record points at a central record behind it that the file's end
  // cuts short: a directory lies in front of its end record.
  std::string bytes = Build({{"a.txt", "x"}});
  size_t end = bytes.rfind("PK\x05\x06");
  uint32_t cut = static_cast<uint32_t>(bytes.size());
  bytes.replace(end + 16, 4,
                std::string{static_cast<char>(cut & 0xFF), static_cast<char>((cut >> 8) & 0xFF),
                            static_cast<char>((cut >> 16) & 0xFF), static_cast<char>(cut >> 24)});
  bytes += std::string("PK\x01\x02", 4) + std::string(10, '\0');
  EXPECT_EQ(StatusBadDirectory, Run(bytes)) << Shown();
  EXPECT_EQ("Bad record in central directory of ZIP file " + path, Shown());
}

TEST_F(Extraction, NoMemoryForAStoredName) {
  fake.FailAllocationOfSize(NameChunkBytes, 1);  // names are kept in chunks of the list
  EXPECT_EQ(StatusNoMemory, Run(Build({{"seventeen-chars.x", "x"}}))) << Shown();
  EXPECT_EQ("Error allocating buffer space in call to ReadString() for object " + path, Shown());
}

TEST_F(Extraction, LongNameTextCutAt128) {
  std::string name(150, 'n');
  Entry e{name, "data"};
  e.wrongCrc = true;
  EXPECT_EQ(StatusCrcMismatch, Run(Build({e}))) << Shown();
  EXPECT_EQ(std::string(128, 'n'), Shown());
  // The monitor's event text is cut to its 84-byte buffer.
  EXPECT_EQ("Extracting " + std::string(72, 'n'), fake.texts[fake.texts.size() - 3]);
}

TEST_F(Extraction, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  const char* refused[] = {"/abs.txt",    "\\abs.txt",   "C:x.txt",     "c:\\x.txt",       "a/../../b.txt", "..",
                           "..\\up.txt",  "a/.. /b.txt", "a/.../b.txt", "file.txt:stream", "CON",           "con.txt",
                           "sub/Nul.log", "LPT9",        "com1.dat",    "aux .txt",        "tab\there.txt"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    testzip::WorkFolder folder;
    std::string p = folder.Archive(Build({{name, "bad"}, {"good.txt", "good"}}));
    fake.boxes.clear();
    EXPECT_EQ(StatusFileFailure, Extract(p.c_str(), "")) << Shown();
    EXPECT_EQ(std::string(name) + ": Refused unsafe file name", Shown());
    size_t files = 0;
    for (auto& f : fs::recursive_directory_iterator(folder.root)) files += f.is_regular_file();
    EXPECT_EQ(1u, files);  // the archive only: good.txt is not written either
  }
  // A NUL inside a stored name would cut it short: refused too.
  Entry nul{std::string("safe\0.txt", 9), "x"};
  EXPECT_EQ(StatusFileFailure, Run(Build({nul}))) << Shown();
  EXPECT_FALSE(Exists("safe"));

  const char* accepted[] = {"a/./b.txt", "conx.txt", "com0.txt", ".hidden", "x..y.txt", "LPT"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    testzip::WorkFolder folder;
    std::string p = folder.Archive(Build({{name, "ok"}}));
    EXPECT_EQ(0, Extract(p.c_str(), "")) << Shown();
    EXPECT_EQ("ok", testzip::ReadFile(folder.out() / name));
  }
}

TEST_F(Extraction, DirectoryEntryMakesFolderAlsoOnSecondRun) {
  std::string archive = Build({{"docs/", "", 0, "", 0x10}, {"docs/deep/x.txt", "x"}});
  ASSERT_EQ(0, Run(archive)) << Shown();
  EXPECT_TRUE(fs::is_directory(work.out() / "docs"));
  EXPECT_EQ("x", Out("docs/deep/x.txt"));
  EXPECT_EQ(0, Run(archive));  // the folder exists now: still no failure
  // A folder that cannot be made for want of access fails the entry.
  testzip::WorkFolder folder;
  std::string p = folder.Archive(Build({{"denied/", "", 0, "", 0x10}}));
  fake.FailOnPath(FakePlatform::CallMakeFolder, "denied", ErrAccess);
  fake.boxes.clear();
  EXPECT_EQ(StatusFileFailure, Extract(p.c_str(), "")) << Shown();
  EXPECT_EQ("denied/: File creation failure.  Open of denied/ returned errno = 13", Shown());
}

TEST_F(Extraction, FolderEntryMakesOnlyTheFoldersMissing) {
  // Listed parent first, each folder entry costs one folder call; one whose
  // parents are missing makes them too; a file in a made folder needs none.
  std::string archive = Build({{"a/", "", 0, "", 0x10},
                               {"a/b/", "", 0, "", 0x10},
                               {"a/b/c/", "", 0, "", 0x10},
                               {"x/y/z/", "", 0, "", 0x10},
                               {"a/b/c/f.txt", "f"}});
  int before = fake.uses[FakePlatform::CallMakeFolder];
  ASSERT_EQ(0, Run(archive)) << Shown();
  EXPECT_EQ(3 + 1 + 3, fake.uses[FakePlatform::CallMakeFolder] - before);
  EXPECT_TRUE(fs::is_directory(work.out() / "x/y/z"));
  EXPECT_EQ("f", Out("a/b/c/f.txt"));
}

// Refuses to create over a read-only file, as Windows does for every user (a
// privileged user on POSIX could otherwise empty it anyway).
class ReadOnlyRefusingPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int Create(const char* path, bool exclusive, PlatformFile** file) override {
    uint32_t attributes = 0;
    if (GetAttributes(path, &attributes) == 0 && (attributes & AttrReadOnly)) return ErrAccess;
    return FakePlatform::Create(path, exclusive, file);
  }
};

TEST_F(Extraction, ReadOnlyEntryAndTheRunThatFollows) {
  std::string archive = Build({{"first.txt", "1"}, {"ro.txt", "locked", 0, "", 0x21}});
  ASSERT_EQ(0, Run(archive)) << Shown();
  auto attrs = fake.attributeCalls;
  ASSERT_EQ(2u, attrs.size());
  EXPECT_EQ(AttrArchive, attrs[0].second);
  EXPECT_EQ(AttrReadOnly | AttrArchive, attrs[1].second);
  uint32_t now = 0;
  ASSERT_EQ(0, Sys().GetAttributes("ro.txt", &now));
  EXPECT_TRUE(now & AttrReadOnly);
  {
    // The run after an invalid key writes the read-only file again: its mark
    // comes off, the file is written and the mark is put back.
    ReadOnlyRefusingPlatform strict(fake);
    EXPECT_EQ(0, Extract(path.c_str(), "")) << Shown();
    EXPECT_FALSE(ShowsErrorBox(status.code));
    ASSERT_EQ(3u, strict.attributeCalls.size());
    EXPECT_EQ(AttrNormal, strict.attributeCalls[1].second);  // ro.txt, before its create
    EXPECT_EQ(AttrReadOnly | AttrArchive, strict.attributeCalls[2].second);
    EXPECT_EQ("locked", Out("ro.txt"));
  }
  // A file the system refuses for another reason still fails the entry.
  fake.FailOnPath(FakePlatform::CallCreate, "ro.txt", ErrAccess);
  EXPECT_EQ(StatusFileFailure, Run(archive)) << Shown();
  EXPECT_EQ("ro.txt: File creation failure.  Open of ro.txt returned errno = 13", Shown());
}

TEST_F(Extraction, WrongKeyDeletesAReadOnlyEntryAfterMakingItNormal) {
  // The read-only attribute is set when the file is closed; a read-only file
  // cannot be deleted on Windows, so the normal attribute has to come first.
  Entry locked = Encrypted("locked.txt", "secret text", "right", 0);
  locked.external = 0x21;
  EXPECT_EQ(StatusInvalidKey, Run(Build({locked}), "wrong")) << Shown();
  ASSERT_EQ(2u, fake.attributeCalls.size());
  EXPECT_EQ(AttrReadOnly | AttrArchive, fake.attributeCalls[0].second);
  EXPECT_EQ(AttrNormal, fake.attributeCalls[1].second);
  EXPECT_EQ(std::vector<std::string>{"locked.txt"}, fake.removed);
  EXPECT_FALSE(Exists("locked.txt"));
  EXPECT_FALSE(ShowsErrorBox(status.code));
}

TEST_F(Extraction, LocalTimeBecomesUtcByTheBias) {
  struct {
    int32_t bias;
    uint16_t hour;
  } cases[] = {{-60, 9}, {-120, 8}, {300, 15}};
  for (auto c : cases) {
    fake.times.clear();
    fake.SetBias(c.bias);
    ASSERT_EQ(0, Run(Build({{"t.txt", "t"}}))) << Shown();
    ASSERT_EQ(1u, fake.times.size());
    EXPECT_EQ((40 << 9) | (1 << 5) | 15, fake.times[0].first);
    EXPECT_EQ(c.hour << 11, fake.times[0].second) << c.bias;
  }
  // Across midnight and the year's end.
  Entry late{"late.txt", "l"};
  late.dosDate = (40 << 9) | (12 << 5) | 31;
  late.dosTime = (23 << 11) | (30 << 5);
  fake.times.clear();
  fake.SetBias(60);
  ASSERT_EQ(0, Run(Build({late}))) << Shown();
  EXPECT_EQ((41 << 9) | (1 << 5) | 1, fake.times[0].first);
  EXPECT_EQ((0 << 11) | (30 << 5), fake.times[0].second);
}

// The real platform's bias and file time: run also with TZ=Europe/Berlin,
// whose bias is -60 in standard time and -120 in daylight time.
TEST_F(Extraction, WrittenFileTimeIsUtc) {
  ASSERT_EQ(0, Run(Build({{"t.txt", "t"}})));  // 2020-01-15 10:00:00 local
  int32_t bias = DefaultPlatform().TimeZoneBias();
  const char* tz = getenv("TZ");
  std::string zone = tz ? tz : "";
  if (zone == "Europe/Berlin") {
    EXPECT_TRUE(bias == -60 || bias == -120) << bias;
  } else if (zone == "UTC") {
    EXPECT_EQ(0, bias);
  }
  struct stat st;
  ASSERT_EQ(0, stat("t.txt", &st));
  EXPECT_EQ(1579082400 + bias * 60, static_cast<int64_t>(st.st_mtime));
}

TEST_F(Extraction, PercentPerBufferAndHundredAfterTheEntry) {
  // Two and a half buffers of data.
  const int64_t size = StorageBufferSize * 5 / 2;
  std::string data = Bytes(static_cast<size_t>(size), 5);
  ASSERT_EQ(0, Run(Build({{"big.bin", data}}))) << Shown();
  // One report per archive buffer loaded, counted from the entry's local
  // header at the archive's start.
  std::vector<intptr_t> want = {static_cast<intptr_t>(StorageBufferSize * 100 / size),
                                static_cast<intptr_t>(2 * StorageBufferSize * 100 / size), 100};
  EXPECT_EQ(want, Bar());
  for (auto& m : fake.messages) {
    EXPECT_EQ(&progressBar, m.window);
    EXPECT_EQ(BarSetPosition, m.message);
    EXPECT_EQ(static_cast<uintptr_t>(m.lParam), m.wParam);
  }
  EXPECT_EQ(size, monitor.jobSize);
}

TEST_F(Extraction, EmptyEntriesReportMinusOne) {
  // A directory entry is reported like a file. The bar is told -1 once: it
  // already shows it after the first entry.
  struct Counting : ProgressMonitor {
    using ProgressMonitor::ProgressMonitor;
    std::vector<int32_t> numbers;  // the number after each report
    void ReportProgress(int64_t position, FileStorage& storage) override {
      ProgressMonitor::ReportProgress(position, storage);
      numbers.push_back(percent);
    }
  } counting{MonitorInstaller, &textLine, NumbersAsPercent, &progressBar, BarSetPosition};
  path = work.Archive(Build({{"e1", ""}, {"dir/", "", 0, "", 0x10}, {"e2", ""}}));
  fake.messages.clear();
  ASSERT_EQ(0, ExtractArchive(path.c_str(), "", counting));
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), counting.numbers);
  EXPECT_EQ((std::vector<intptr_t>{-1}), Bar());
}

TEST_F(Extraction, OddSizedReadsGiveTheSameResult) {
  std::vector<Entry> entries = {{std::string(200, 'a') + ".txt", Bytes(9000, 1), 8},
                                {"dir/stored.bin", Bytes(4500, 2)},
                                Encrypted("enc.bin", "encrypted and deflated", "pw"),
                                {"", "anonymous"}};
  for (int32_t piece : {1, 7, 31, 4095}) {
    SCOPED_TRACE(piece);
    testzip::WorkFolder folder;
    fake.SetReadPiece(piece);
    std::string p = folder.Archive(Build(entries));
    EXPECT_EQ(0, Extract(p.c_str(), "pw")) << Shown();
    EXPECT_TRUE(entries[0].data == testzip::ReadFile(folder.out() / entries[0].name));
    EXPECT_TRUE(entries[1].data == testzip::ReadFile(folder.out() / "dir/stored.bin"));
    EXPECT_TRUE(entries[2].data == testzip::ReadFile(folder.out() / "enc.bin"));
    EXPECT_EQ("anonymous", testzip::ReadFile(folder.out() / "~al~000.tmp"));
  }
}

TEST_F(Extraction, CheckOnlyWritesNothing) {
  Entry bad{"bad.txt", "x"};
  bad.wrongCrc = true;
  path = work.Archive(Build({{"a/b.txt", "x"}, {"d/", "", 0, "", 0x10}, bad}));
  RunOptions options;
  CheckSink check;
  options.sink = &check;
  EXPECT_EQ(StatusCrcMismatch, RunArchive(path.c_str(), "", monitor, options));
  EXPECT_TRUE(fs::is_empty(work.out()));
}

// A directory large enough that its walk needs buffers of its own.
std::string ManyEntries() {
  std::vector<Entry> entries;
  for (int i = 0; i < 120 * Scale; ++i) entries.push_back({"entry-with-a-long-name-" + std::to_string(i), "v"});
  return Build(entries);
}

// More entries than one block of records holds, and a name longer than a
// name chunk between short ones: every record keeps its own fields and name.
TEST_F(Extraction, ManyEntriesKeepTheirNamesAndFields) {
  std::vector<Entry> entries;
  for (int i = 0; i < 2 * EntriesPerBlock + 10; ++i)
    entries.push_back({"folder/entry-" + std::to_string(i) + std::string(i % 50, 'n'), std::to_string(i)});
  entries[EntriesPerBlock + 3].name = std::string(NameChunkBytes + 100, 'L');
  path = work.Archive(Build(entries));
  EntryList list(monitor, EngineSet());
  ZipReader reader(path.c_str());
  ASSERT_EQ(static_cast<int32_t>(entries.size()), reader.ReadDirectory(list));
  for (int32_t i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].name, list.Name(i));
    EXPECT_EQ(entries[i].data.size(), list[i].entrySize);
    EXPECT_EQ(entries[i].dosDate, list[i].dosDate);
  }
}

// Later failures never replace the report of the first failing entry, even
// in another block of records; every failing entry keeps its code.
TEST_F(Extraction, FirstFailingEntryIsReportedAcrossBlocks) {
  std::vector<Entry> entries;
  for (int i = 0; i < EntriesPerBlock + 20; ++i) entries.push_back({"e" + std::to_string(i), "data"});
  entries[EntriesPerBlock + 5].wrongCrc = true;
  entries[EntriesPerBlock + 9].wrongCrc = true;
  path = work.Archive(Build(entries));
  EntryList list(monitor, EngineSet());
  ZipReader reader(path.c_str());
  DiskSink disk(WorkingFolder::Existing);
  reader.ReadDirectory(list);
  EXPECT_EQ(StatusCrcMismatch, reader.Extract(list, disk));
  EXPECT_EQ(0u, std::string(reader.status.DetailText()).find("e261: CRC32 was supposed to be"));
  EXPECT_EQ(StatusCrcMismatch, list[EntriesPerBlock + 9].statusCode);
  EXPECT_EQ(0, list[EntriesPerBlock + 6].statusCode);
  EXPECT_EQ("data", Out("e275"));
}

TEST_F(Extraction, DirectoryWalkReadAndSeekFailuresAreShown) {
  path = work.Archive(ManyEntries());
  fake.FailAt(FakePlatform::CallRead, 2, ErrIo);  // 1: the end record's chunk; 2: the directory
  EXPECT_EQ(StatusReadFailure, Extract(path.c_str(), "")) << Shown();
  EXPECT_EQ("Read failure on " + path + ".  errno = 5", Shown());
  EXPECT_TRUE(fs::is_empty(work.out()));

  fake.boxes.clear();
  fake.FailAt(FakePlatform::CallSeek, 1, ErrInvalid);
  EXPECT_EQ(StatusSeekFailure, Extract(path.c_str(), "")) << Shown();
  EXPECT_EQ("Seek failure on " + path + ".  errno = 22", Shown());
}

TEST_F(Extraction, ReadFailureDuringExtractionFailsThatEntryAndLater) {
  std::string first = Bytes(6000 * Scale, 1);
  path = work.Archive(Build({{"one.bin", first}, {"two.bin", Bytes(9000 * Scale, 2)}, {"three.txt", "3"}}));
  EntryList list(monitor, EngineSet());
  ZipReader reader(path.c_str());
  ASSERT_EQ(3, reader.ReadDirectory(list));
  fake.FailAt(FakePlatform::CallRead, 3, ErrIo);  // inside two.bin's data
  DiskSink disk(WorkingFolder::Existing);
  reader.Extract(list, disk);
  EXPECT_EQ(StatusCrcMismatch, reader.status.code);
  EXPECT_EQ(0u, std::string(reader.status.DetailText()).find("two.bin: CRC32 was supposed to be"));
  EXPECT_EQ(0, list[0].statusCode);
  EXPECT_EQ(StatusCrcMismatch, list[2].statusCode);
  EXPECT_TRUE(first == Out("one.bin"));
}

TEST_F(Extraction, FullDiskIsAWriteFailure) {
  fake.DiskFullAfter(5000 * Scale);
  EXPECT_EQ(StatusWriteFailure, Run(Build({{"big.bin", Bytes(10000 * Scale, 1)}, {"next.txt", "n"}}))) << Shown();
  // The second buffer written finds room for what the first left; what the
  // system says follows the number.
  char reason[96];
  Sys().DescribeError(ErrNoSpace, reason, sizeof reason);
  EXPECT_EQ("big.bin: Write failure on big.bin.  result = " + std::to_string(5000 * Scale - StorageBufferSize) +
                ", errno = 28 (" + reason + ")",
            Shown());
}

TEST_F(Extraction, NoMemoryForAnEntryOrItsParts) {
  struct {
    size_t size;
    int32_t code;
    const char* text;
  } cases[] = {
      {EntryBlockBytes, StatusNoMemory, "Failure creating ALEntry object when reading directory in ZIP file %P"},
      {sizeof(FileStorage), StatusNoStorage, "Failure creating storage object in ZIP file %P"},
      {StorageBufferSize, StatusBufferAllocation, "Allocation of buffer failed in Open()"},
      {32768, StatusNoMemory, "a.txt: Not enough memory for the Inflate engine"},  // zlib's window
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    testzip::WorkFolder folder;
    path = folder.Archive(Build({{"a.txt", "deflated", 8}}));
    fake.boxes.clear();
    fake.FailAllocationOfSize(c.size, 1);
    EXPECT_EQ(c.code, Extract(path.c_str(), "")) << Shown();
    EXPECT_EQ(Expand(c.text, path), Shown());
    fake.FailAllocationOfSize(0);
  }
}

TEST_F(Extraction, MissingArchiveIsAnOpenFailure) {
  fake.texts.clear();
  EXPECT_EQ(StatusFileFailure, Extract("no-such.zip", "")) << Shown();
  EXPECT_EQ("File open failure.  Open of no-such.zip returned errno = 2", Shown());
  // No "Done" after the failed directory read, but the extraction still
  // announces the archive it could not open and closes the run.
  std::vector<std::string> want = {"Reading directory", "Opening no-such.zip", "Closing no-such.zip"};
  EXPECT_EQ(want, fake.texts);
  EXPECT_TRUE(ShowsErrorBox(status.code));
}

}  // namespace

// Fills `folder` with every file below it, by relative name and content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = e.path().lexically_relative(folder).generic_string();
    all[name + (e.is_directory() ? "/" : "")] = e.is_directory() ? "" : testzip::ReadFile(e.path());
  }
  return all;
}

// qxpack extract's sink: a file gets its own name only once every check of
// it passed. A failed entry leaves nothing, and an older file of its name
// stays as it was; a wrong password leaves the folder as it was found.
TEST_F(Extraction, StagingSinkKeepsNothingThatFailed) {
  std::string archive = Build({{"a.txt", "x"}});
  Entry badCrc{"sub/bad.txt", "damaged"};
  badCrc.wrongCrc = true;
  Entry inflated{"sub/bad.txt", std::string(5000, 'z'), 8};
  inflated.damage = true;
  std::string sizeLie = Build({{"good.txt", "good"}, {"sub/bad.txt", "short"}});
  size_t central = sizeLie.rfind("PK\x01\x02");
  sizeLie[central + 24] = 9;  // the record says 9 bytes, the data holds 5
  struct Case {
    const char* what;
    std::string bytes;
    const char* password;
    int32_t status;
    std::map<std::string, std::string> added;  // what the run adds to the folder
  } cases[] = {
      {"CRC", Build({{"good.txt", "good"}, badCrc}), "", StatusCrcMismatch, {{"good.txt", "good"}, {"sub/", ""}}},
      {"deflate damage",
       Build({{"good.txt", "good"}, inflated}),
       "",
       StatusCrcMismatch,
       {{"good.txt", "good"}, {"sub/", ""}}},
      {"size", sizeLie, "", StatusCrcMismatch, {{"good.txt", "good"}, {"sub/", ""}}},
      {"wrong password",
       Build({{"docs/", "", 0, "", 0x10},
              {"docs/deep/open.txt", "open"},
              {"", ""},
              Encrypted("docs/x.txt", "xx", "right"),
              Encrypted("sub/bad.txt", "secret", "right")}),
       "wrong",
       StatusInvalidKey,
       {}},
      {"right password",
       Build({{"good.txt", "good"}, Encrypted("sub/bad.txt", "secret", "right")}),
       "right",
       0,
       {{"good.txt", "good"}, {"sub/", ""}, {"sub/bad.txt", "secret"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testzip::WorkFolder folder;
    fs::create_directories(folder.out() / "sub");
    testzip::WriteFile(folder.out() / "sub/bad.txt", "older");
    std::map<std::string, std::string> before = Contents(folder.out());
    StagingSink staging;
    sink = &staging;
    EXPECT_EQ(c.status, Extract(folder.Archive(c.bytes).c_str(), c.password)) << Shown();
    sink = nullptr;
    std::map<std::string, std::string> expected = before;
    for (const auto& [name, data] : c.added) expected[name] = data;
    EXPECT_EQ(expected, Contents(folder.out()));
    // What stays is what the sink says was written.
    std::set<std::string> written, files;
    for (const StagingSink::Made* m = staging.Written(); m; m = m->next)
      if (!m->folder) written.insert(m->path);
    for (const auto& [name, data] : c.added)
      if (name.back() != '/') files.insert(name);
    EXPECT_EQ(files, written);
  }
}

// A read-only file of an entry's name is replaced once the entry passed, its
// mark taken off first, as Windows refuses to rename over it; the new file
// carries the entry's attributes.
TEST_F(Extraction, StagingSinkReplacesAReadOnlyFile) {
  testzip::WriteFile(work.out() / "ro.txt", "old");
  ASSERT_EQ(0, Sys().SetAttributes("ro.txt", AttrReadOnly));
  StagingSink staging;
  sink = &staging;
  EXPECT_EQ(0, Run(Build({{"ro.txt", "new", 0, "", 0x21}}))) << Shown();
  sink = nullptr;
  EXPECT_EQ("new", Out("ro.txt"));
  uint32_t attributes = 0;
  ASSERT_EQ(0, Sys().GetAttributes("ro.txt", &attributes));
  EXPECT_TRUE(attributes & AttrReadOnly);
  ASSERT_EQ(2u, fake.renamed.size());  // refused, then again without the mark
  EXPECT_EQ("ro.txt", fake.renamed[1].second);
  EXPECT_EQ((std::map<std::string, std::string>{{"ro.txt", "new"}}), Contents(work.out()));
}

// Every name is judged before the first byte is written: a package whose
// last entry clashes with its first makes no file and no folder, in the
// installer's fresh folder and in an existing one, and qxpack test gives
// the same verdict.
TEST_F(Extraction, LastEntryClashingWithTheFirstWritesNothing) {
  std::vector<Entry> entries = {{"docs/Readme.txt", "first"}};
  for (int i = 0; i < 300; ++i) entries.push_back({"docs/part" + std::to_string(i) + "/f.bin", Bytes(100, i)});
  entries.push_back({"", "empty name"});
  entries.push_back({"DOCS/README.TXT", "last"});
  std::string bytes = Build(entries);
  for (WorkingFolder kind : {WorkingFolder::Fresh, WorkingFolder::Existing}) {
    for (bool check : {false, true}) {
      SCOPED_TRACE(check ? "checking" : kind == WorkingFolder::Fresh ? "fresh" : "existing");
      testzip::WorkFolder folder;
      int creates = fake.uses[FakePlatform::CallCreate], folders = fake.uses[FakePlatform::CallMakeFolder];
      this->folder = kind;
      checkOnly = check;
      EXPECT_EQ(StatusFileFailure, Extract(folder.Archive(bytes).c_str())) << Shown();
      EXPECT_EQ("DOCS/README.TXT: Refused file name: it lands on the same file or folder as an earlier entry", Shown());
      EXPECT_EQ(creates, fake.uses[FakePlatform::CallCreate]);
      EXPECT_EQ(folders, fake.uses[FakePlatform::CallMakeFolder]);
      EXPECT_TRUE(fs::is_empty(folder.out()));
    }
  }
  checkOnly = false;
  this->folder = WorkingFolder::Existing;
}
