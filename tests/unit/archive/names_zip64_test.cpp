// How stored names become UTF-8 (encoding marks, the Unicode Path field, the
// writer's host, the ANSI or OEM code page through the platform), folder entries
// marked only by their trailing separator, and the ZIP64 records: each as a
// table of archives built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/name_gate.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;
using testzip::Build;
using testzip::Entry;
using testzip::Options;

namespace {

constexpr uint16_t Utf8Flag = 0x800;
constexpr uint16_t DosHost = 20;          // version made by 2.0 on MS-DOS / Windows
constexpr uint16_t UnixHost = 0x031E;     // version made by 3.0 on Unix (Info-ZIP's zip)
constexpr uint16_t NtfsHost = 0x0A14;     // host 10, Windows NTFS in the format note: ANSI names
constexpr uint16_t InfoZipNtfs = 0x0B1E;  // host 11, NTFS as Info-ZIP and 7-Zip number it: OEM names
constexpr uint16_t HpfsHost = 0x0614;     // OS/2's HPFS: OEM names

const std::string Grosse =
    "Gr\xC3\xB6\xC3\x9F"
    "e.txt";  // Größe.txt in UTF-8
const std::string GrosseAnsi =
    "Gr\xF6\xDF"
    "e.txt";  // the same in Windows-1252
const std::string GrosseOem =
    "Gr\x94\xE1"
    "e.txt";                                                // and in code page 437
const std::string Shihyo = "\xE6\x8C\x87\xE6\xA8\x99.txt";  // 指標.txt in UTF-8

class Names : public ::testing::Test {
 protected:
  testzip::WorkFolder work;
  FakePlatform fake;
  ProgressMonitor monitor{MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0};
  ArchiveStatus status;  // the last run's

  // One run over the archive at `path`, its status kept.
  int32_t Extract(const std::string& path, ProgressMonitor& with) {
    RunOptions options;
    options.result = &status;
    return RunArchive(path.c_str(), "", with, options);
  }
  int32_t Extract(const std::string& path) { return Extract(path, monitor); }
  // The text the extraction run shows for the last run: empty after success.
  std::string Shown() const { return status.code == StatusOk ? std::string() : status.DetailText(); }

  // The entries' names as the directory walk decodes them; "!" in front of
  // a name the gate will refuse.
  std::vector<std::string> Decoded(const std::vector<Entry>& entries) {
    std::string path = work.Archive(Build(entries));
    EntryList list(monitor, EngineSet());
    ZipReader reader(path.c_str());
    EXPECT_EQ(static_cast<int32_t>(entries.size()), reader.ReadDirectory(list)) << reader.status.DetailText();
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) {
      bool refused = list[i].unsafeBytes || !IsSafeStoredName(list.Name(i), strlen(list.Name(i)));
      names.push_back((refused ? "!" : "") + std::string(list.Name(i)));
    }
    return names;
  }
};

Entry Named(const std::string& name, uint16_t madeBy, uint16_t flags = 0, std::string extra = "") {
  Entry e(name, "x");
  e.madeBy = madeBy;
  e.flags = flags;
  e.centralExtra = std::move(extra);
  return e;
}

struct NameCase {
  const char* what;
  Entry entry;
  std::string decoded;  // "!" in front: refused
};

TEST_F(Names, DecodingRules) {
  using testzip::UnicodePathField;
  const NameCase cases[] = {
      {"bit 11", Named(Grosse, DosHost, Utf8Flag), Grosse},
      {"bit 11, CJK", Named(Shihyo, NtfsHost, Utf8Flag), Shihyo},
      {"Unix host, valid UTF-8, no mark", Named(Grosse, UnixHost), Grosse},
      {"Unix host, not UTF-8: ANSI", Named(GrosseAnsi, UnixHost), Grosse},
      {"DOS host, no mark: the OEM code page", Named(GrosseOem, DosHost), Grosse},
      {"DOS host, C1 bytes of 1252 are letters in 437", Named("M\x81ller.txt", DosHost), "M\xC3\xBCller.txt"},
      {"DOS host of PKZIP for Windows 2.5: ANSI", Named(GrosseAnsi, 25), Grosse},
      {"DOS host of PKZIP for Windows 2.6: ANSI", Named(GrosseAnsi, 26), Grosse},
      {"DOS host of PKZIP for Windows 4.0: ANSI", Named(GrosseAnsi, 40), Grosse},
      {"NTFS host 11: OEM", Named(GrosseOem, InfoZipNtfs), Grosse},
      {"HPFS host: OEM", Named(GrosseOem, HpfsHost), Grosse},
      {"Windows NTFS host 10: ANSI", Named(GrosseAnsi, NtfsHost), Grosse},
      {"DOS host, UTF-8 bytes without mark stay OEM", Named(Grosse, DosHost),
       "Gr\xE2\x94\x9C\xE2\x95\xA2\xE2\x94\x9C\xC6\x92"
       "e.txt"},
      {"NTFS host is not Unix", Named(Grosse, NtfsHost),
       "Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8"
       "e.txt"},
      {"Unicode Path field matching the stored name",
       Named("Gr??e.txt", DosHost, 0, UnicodePathField("Gr??e.txt", Grosse)), Grosse},
      {"Unicode Path field after other fields",
       Named(GrosseAnsi, DosHost, 0,
             std::string("\x0A\x00\x04\x00"
                         "abcd",
                         8) +
                 UnicodePathField(GrosseAnsi, Shihyo)),
       Shihyo},
      // (The stored names below keep their '?', which Windows allows in no
      // file name: the gate refuses them.)
      {"Unicode Path field of a renamed entry is ignored",
       Named("Gr??e.txt", DosHost, 0, UnicodePathField("old.txt", Grosse)), "!Gr??e.txt"},
      {"Unicode Path field without a name is ignored",
       Named("Gr??e.txt", DosHost, 0, UnicodePathField("Gr??e.txt", "")), "!Gr??e.txt"},
      {"Unicode Path field of another version is ignored",
       Named("Gr??e.txt", DosHost, 0, UnicodePathField("Gr??e.txt", Grosse, 2)), "!Gr??e.txt"},
      {"bit 11 wins over a Unicode Path field", Named(Grosse, DosHost, Utf8Flag, UnicodePathField(Grosse, Shihyo)),
       Grosse},
      {"Unicode Path name goes through the gate", Named("a.txt", DosHost, 0, UnicodePathField("a.txt", "../a.txt")),
       "!../a.txt"},
      {"Unicode Path name that is not UTF-8", Named("a.txt", DosHost, 0, UnicodePathField("a.txt", "a\xFF.txt")),
       "!a?.txt"},
      {"bit 11, stray byte",
       Named("Gr\xF6\xDF"
             "e.txt",
             DosHost, Utf8Flag),
       "!Gr??e.txt"},
      {"bit 11, overlong slash",
       Named("..\xC0\xAF"
             "x.txt",
             DosHost, Utf8Flag),
       "!..??x.txt"},
      {"bit 11, surrogate half", Named("\xED\xA0\x80.txt", DosHost, Utf8Flag), "!???.txt"},
      {"bit 11, cut-off character", Named("a\xE6\x8C", DosHost, Utf8Flag), "!a??"},
      {"bit 11, above U+10FFFF", Named("\xF4\x90\x80\x80", DosHost, Utf8Flag), "!????"},
      {"bit 11, four-byte character", Named("\xF0\x9F\x93\x88.txt", DosHost, Utf8Flag), "\xF0\x9F\x93\x88.txt"},
      {"bit 11, device name", Named("d/nul.txt", DosHost, Utf8Flag), "!d/nul.txt"},
      {"ASCII needs no conversion", Named("plain/a.txt", DosHost), "plain/a.txt"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::vector<std::string>{c.decoded}, Decoded({c.entry}));
  }
}

// Only unmarked, non-ASCII names go through the platform's ANSI conversion;
// the gate then judges what the conversion gave. In code page 932 the second
// byte of 表 is 0x5C, a backslash taken alone: decoded first, the name is one
// file at the top, never a folder "\x95" holding ".txt".
TEST_F(Names, AnsiNamesGoThroughThePlatformAndTheGateJudgesTheResult) {
  fake.SetAnsiDecoder([](const std::string& ansi) -> std::optional<std::string> {
    if (ansi == "\x95\x5C.txt") return std::string("\xE8\xA1\xA8.txt");  // 表.txt
    if (ansi == "\x81\x40") return std::nullopt;                         // nothing the system can read
    return std::string("?");
  });
  std::vector<std::string> want = {Grosse, "plain.txt", "\xE8\xA1\xA8.txt", "!?@"};
  EXPECT_EQ(want, Decoded({Named(Grosse, DosHost, Utf8Flag), Named("plain.txt", NtfsHost),
                           Named("\x95\x5C.txt", NtfsHost), Named("\x81\x40", NtfsHost)}));
  EXPECT_EQ((std::vector<std::string>{"\x95\x5C.txt", "\x81\x40"}), fake.ansiNames);
}

// The longest stored name, every byte beyond ASCII: its decoded form is
// twice as long, in a room of its own beyond the arena's usual chunks, and
// the record after it keeps its own name.
TEST_F(Names, LongestAnsiNameDecodesWhole) {
  std::string e9(65535, '\xE9');
  std::string utf8;
  for (int i = 0; i < 65535; ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ((std::vector<std::string>{utf8, Grosse}), Decoded({Named(e9, NtfsHost), Named(GrosseAnsi, NtfsHost)}));
}

// What the user sees and what lands on disk is the decoded name.
TEST_F(Names, DecodedNameIsShownAndWritten) {
  char textLine = 0;
  ProgressMonitor shown{MonitorInstaller, &textLine, NumbersAsPercent, nullptr, 0};
  std::string path = work.Archive(Build({Named(GrosseOem, DosHost), Named(Shihyo, UnixHost)}));
  EXPECT_EQ(0, Extract(path, shown)) << Shown();
  std::vector<std::string> want = {"Reading directory",
                                   "Directory entry: " + Grosse,
                                   "Directory entry: " + Shihyo,
                                   "Done",
                                   "Opening " + path,
                                   "Extracting " + Grosse,
                                   "Done",
                                   "Extracting " + Shihyo,
                                   "Done",
                                   "Closing " + path};
  EXPECT_EQ(want, fake.texts);
  EXPECT_EQ("x", testzip::ReadFile(work.out() / fs::u8path(Grosse)));
  EXPECT_EQ("x", testzip::ReadFile(work.out() / fs::u8path(Shihyo)));
}

TEST_F(Names, RefusedNamesAreReportedReadablyAndNothingIsWritten) {
  std::string path = work.Archive(Build({Named("ok.txt", DosHost), Named("bad\xC0\xAF"
                                                                         "x",
                                                                         DosHost, Utf8Flag)}));
  EXPECT_EQ(StatusFileFailure, Extract(path));
  EXPECT_EQ("bad??x: Refused unsafe file name", Shown());
  EXPECT_TRUE(fs::is_empty(work.out()));
}

// Writers such as bsdtar and Java's jar mark folders only by the trailing
// separator, with Unix mode bits and no 0x10 attribute.
TEST_F(Names, TrailingSeparatorMakesAFolderWhateverTheAttributes) {
  const uint32_t unixFolder = 0x41ED0000;  // drwxr-xr-x in the high half, no DOS bits
  Entry docs("docs/", "", 0, "", unixFolder);
  Entry back("win\\", "", 0, "", 0);
  Entry nested("a/b/", "", 0, "", 0x20);
  Entry inside("docs/readme.txt", "text");
  std::string path = work.Archive(Build({docs, back, nested, inside}));
  EXPECT_EQ(0, Extract(path)) << Shown();
  EXPECT_TRUE(fs::is_directory(work.out() / "docs"));
  EXPECT_TRUE(fs::is_directory(work.out() / "win"));
  EXPECT_TRUE(fs::is_directory(work.out() / "a" / "b"));
  EXPECT_EQ("text", testzip::ReadFile(work.out() / "docs" / "readme.txt"));
  // The second run, into the same folder, finds its folders in place.
  EXPECT_EQ(0, Extract(path)) << Shown();
}

TEST(Utf8, CharacterLengths) {
  struct Case {
    std::string text;
    size_t length;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC2\x80", 2},
      {"\xDF\xBF", 2},
      {"\xE0\xA0\x80", 3},
      {"\xEF\xBF\xBF", 3},
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xED\xA0\x80", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
      {"\x80", 0},
      {"\xC3", 0},
      {"\xE6\x8C"
       "a",
       0},
      {"\xC3\xC3", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, Utf8CharLength(c.text.data(), c.text.size())) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, CodePage437) {
  std::string in =
      "Stra\xE1"
      "e M\x81ller caf\x82 \xFD\xFF";
  char out[40];
  size_t n = 0;
  ASSERT_TRUE(Cp437ToUtf8(in.data(), in.size(), out, sizeof out, &n));
  EXPECT_EQ(
      "Stra\xC3\x9F"
      "e M\xC3\xBCller caf\xC3\xA9 \xC2\xB2\xC2\xA0",
      std::string(out, n));
  size_t cut = 1;
  EXPECT_FALSE(Cp437ToUtf8(in.data(), in.size(), out, n - 1, &cut));
  EXPECT_EQ(0u, cut);
}

TEST(Utf8, Windows1252) {
  std::string in = "a\x80\x81\x9F\xA0\xFF";
  char out[18];
  size_t n = 0;
  ASSERT_TRUE(Windows1252ToUtf8(in.data(), in.size(), out, sizeof out, &n));
  EXPECT_EQ("a\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF", std::string(out, n));
  size_t cut = 1;
  EXPECT_FALSE(Windows1252ToUtf8(in.data(), in.size(), out, n - 1, &cut));
  EXPECT_EQ(0u, cut);
  // Every byte, three bytes of room each, gives well-formed UTF-8.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string room(all.size() * 3, '\0');
  ASSERT_TRUE(Windows1252ToUtf8(all.data(), all.size(), &room[0], room.size(), &n));
  EXPECT_TRUE(IsValidUtf8(room.data(), n));
}

// ZIP64: end record and locator, the central record's ZIP64 field, and values
// beyond 32 bits, which the stub's sizes and offsets cannot hold.
class Zip64 : public Names {
 protected:
  int32_t Run(const std::string& bytes) { return Extract(work.Archive(bytes)); }
  std::string Box() const { return Shown(); }
};

TEST_F(Zip64, RecordsWhoseValuesFitAreRead) {
  Entry sizes("sizes.txt", std::string(5000, 's'), 8);
  sizes.zip64Sizes = true;
  Entry offset("offset.txt", "offset");
  offset.zip64Offset = true;
  Entry both("both.txt", "both", 8);
  both.zip64Sizes = both.zip64Offset = true;
  Entry plain("plain.txt", "plain");
  Options end;
  end.zip64End = true;
  for (bool zip64End : {false, true}) {
    SCOPED_TRACE(zip64End);
    EXPECT_EQ(0, Run(Build({sizes, offset, both, plain}, zip64End ? end : Options()))) << Box();
    EXPECT_EQ(std::string(5000, 's'), testzip::ReadFile(work.out() / "sizes.txt"));
    EXPECT_EQ("offset", testzip::ReadFile(work.out() / "offset.txt"));
    EXPECT_EQ("both", testzip::ReadFile(work.out() / "both.txt"));
    EXPECT_EQ("plain", testzip::ReadFile(work.out() / "plain.txt"));
  }
}

// Replaces the first occurrence of `from` in `bytes` by `to`.
std::string Patched(std::string bytes, const std::string& from, const std::string& to) {
  size_t at = bytes.find(from);
  EXPECT_NE(std::string::npos, at);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// Writes the 64-bit `value` over the bytes at `offset` behind the first
// occurrence of `signature`.
std::string Overwritten(std::string bytes, const std::string& signature, size_t offset, uint64_t value) {
  size_t at = bytes.find(signature);
  EXPECT_NE(std::string::npos, at);
  std::string le;
  testzip::Put32(le, static_cast<uint32_t>(value));
  testzip::Put32(le, static_cast<uint32_t>(value >> 32));
  if (at != std::string::npos) bytes.replace(at + offset, 8, le);
  return bytes;
}

TEST_F(Zip64, ValuesBeyondThirtyTwoBitsAndDamagedRecordsAreRefused) {
  Entry e("a.txt", "abc");
  e.zip64Sizes = true;
  Entry o("a.txt", "abc");
  o.zip64Offset = true;
  Options end;
  end.zip64End = true;
  std::string sized = Build({e});
  std::string wideSize = testzip::Zip64Field({3, 3});
  std::string ended = Build({Entry("a.txt", "abc")}, end);
  uint64_t directory = ended.find("PK\x01\x02");
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;  // the box, before the archive's name
  };
  const Case cases[] = {
      {"uncompressed size beyond 4 GiB", Patched(sized, wideSize, testzip::Zip64Field({uint64_t{1} << 32, 3})),
       "Bad record in central directory of ZIP file "},
      {"compressed size beyond 4 GiB", Patched(sized, wideSize, testzip::Zip64Field({3, uint64_t{5} << 32})),
       "Bad record in central directory of ZIP file "},
      {"local header offset beyond 4 GiB",
       Patched(Build({o}), testzip::Zip64Field({0}), testzip::Zip64Field({uint64_t{1} << 40})),
       "Bad record in central directory of ZIP file "},
      {"ZIP64 field shorter than its all-ones values", Patched(sized, wideSize, testzip::Zip64Field({3})),
       "Bad record in central directory of ZIP file "},
      {"directory offset beyond 4 GiB", Overwritten(ended, "PK\x06\x06", 48, directory | uint64_t{1} << 33),
       "Bad record in central directory of ZIP file "},
      {"directory size beyond 4 GiB", Overwritten(ended, "PK\x06\x06", 40, uint64_t{1} << 32),
       "Bad record in central directory of ZIP file "},
      {"locator pointing elsewhere", Overwritten(ended, "PK\x06\x07", 8, 3),
       "Bad record in central directory of ZIP file "},
      {"locator pointing past itself", Overwritten(ended, "PK\x06\x07", 8, ended.size()),
       "Bad record in central directory of ZIP file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusBadDirectory, Run(c.bytes));
    EXPECT_EQ(0u, Box().find(c.text)) << Box();
    EXPECT_FALSE(fs::exists(work.out() / "a.txt"));
  }
}

// The walk reads the records the end record counts, whatever signature
// follows them: a stray ZIP64 end record signature where the directory ends,
// with no locator, is passed over like any bytes in front of the end record.
TEST_F(Zip64, WalkEndsAtTheEndRecordsCountNotAtASignature) {
  std::string bytes = Build({Entry("a.txt", "abc")});
  size_t end = bytes.find("PK\x05\x06");
  bytes.insert(end, "PK\x06\x06");
  EXPECT_EQ(0, Run(bytes));
  EXPECT_TRUE(fs::exists(work.out() / "a.txt"));
}

// The extra field is read now, not passed over: one that runs past the
// file's end is a record cut off, not an archive that merely ended.
TEST_F(Zip64, ExtraFieldPastTheFileEndIsACutRecord) {
  std::string bytes = Build({Entry("a.txt", "abc")});
  size_t central = bytes.find("PK\x01\x02");
  bytes[central + 30] = static_cast<char>(0x60);  // extra length 60000 (0xEA60)
  bytes[central + 31] = static_cast<char>(0xEA);
  EXPECT_EQ(StatusBadDirectory, Run(bytes));
  EXPECT_EQ(0u, Box().find("Truncated record in central directory of ZIP file ")) << Box();
}

}  // namespace
