// The Win32 platform's conversion of unmarked stored names from the ANSI
// and the OEM code page: on a Western system (code pages 1252 and 437,
// Wine's defaults here) they give what the portable Windows-1252 and 437
// tables give, which the POSIX platform and qxpack use; on a Japanese one (code page 932, run by ctest a second
// time with a Japanese locale) double-byte names decode whole, a trail byte
// 0x5C included, before the name gate splits anything; a short room and an
// empty name are handled.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/entry_list.h"
#include "archive/name_gate.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/support/zip_builder.h"

namespace {

std::string Convert(const std::string& ansi, size_t room, int* err, bool oem = false) {
  std::string out(room, '\0');
  size_t written = 99;
  *err = oem ? DefaultPlatform().OemToUtf8(ansi.data(), ansi.size(), &out[0], room, &written)
             : DefaultPlatform().AnsiToUtf8(ansi.data(), ansi.size(), &out[0], room, &written);
  out.resize(*err ? 0 : written);
  return out;
}

TEST(AnsiNames, CodePage437MatchesThePortableTable) {
  if (GetOEMCP() != 437) GTEST_SKIP() << "OEM code page " << GetOEMCP();
  int err = -1;
  EXPECT_EQ(
      "Stra\xC3\x9F"
      "e.txt",
      Convert("Stra\xE1"
              "e.txt",
              30, &err, true));
  EXPECT_EQ(ErrNone, err);
  for (int c = 0x80; c < 0x100; ++c) {
    std::string byte(1, static_cast<char>(c));
    char portable[3];
    size_t n = 0;
    ASSERT_TRUE(Cp437ToUtf8(byte.data(), 1, portable, sizeof portable, &n));
    EXPECT_EQ(std::string(portable, n), Convert(byte, 3, &err, true)) << "byte " << c;
  }
}

TEST(AnsiNames, CodePage1252MatchesThePortableTable) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  int err = -1;
  EXPECT_EQ(
      "Gr\xC3\xB6\xC3\x9F"
      "e.txt",
      Convert("Gr\xF6\xDF"
              "e.txt",
              30, &err));
  EXPECT_EQ(ErrNone, err);
  for (int c = 0x80; c < 0x100; ++c) {
    std::string byte(1, static_cast<char>(c));
    char portable[3];
    size_t n = 0;
    ASSERT_TRUE(Windows1252ToUtf8(byte.data(), 1, portable, sizeof portable, &n));
    EXPECT_EQ(std::string(portable, n), Convert(byte, 3, &err)) << "byte " << c;
  }
}

TEST(AnsiNames, CodePage932DecodesDoubleByteNamesWhole) {
  if (GetACP() != 932) {
    // The run with the Japanese locale must not pass by skipping.
    if (getenv("QX_EXPECT_CODE_PAGE")) FAIL() << "ANSI code page " << GetACP() << ", not 932";
    GTEST_SKIP() << "ANSI code page " << GetACP();
  }
  int err = -1;
  EXPECT_EQ("\xE6\x8C\x87\xE6\xA8\x99.txt", Convert("\x8E\x77\x95\x57.txt", 30, &err));  // 指標.txt
  // 表 is 95 5C: the second byte is a backslash only when taken alone.
  testzip::WorkFolder work;
  testzip::Entry entry("\x95\x5C.txt", "x");
  entry.madeBy = 0x0A14;  // Windows NTFS host (10), no mark: the ANSI code page
  std::string path = work.Archive(testzip::Build({entry}));
  ProgressMonitor monitor(MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0);
  EntryList list(monitor, EngineSet());
  ZipReader reader(path.c_str());
  ASSERT_EQ(1, reader.ReadDirectory(list)) << reader.status.DetailText();
  EXPECT_EQ(std::string("\xE8\xA1\xA8.txt"), list.Name(0));
  EXPECT_FALSE(list[0].directory);
  EXPECT_TRUE(IsSafeStoredName(list.Name(0), strlen(list.Name(0))));
}

TEST(AnsiNames, ShortRoomAndEmptyName) {
  int err = -1;
  Convert("\xE9\xE9", 3, &err);  // needs four bytes
  EXPECT_EQ(ErrNoSpace, err);
  EXPECT_EQ("", Convert("", 0, &err));
  EXPECT_EQ(ErrNone, err);
}

}  // namespace
