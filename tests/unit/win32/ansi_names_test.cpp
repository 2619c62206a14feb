// The Win32 platform's conversion of unmarked stored names from the ANSI
// code page: on a Western system (code page 1252, Wine's default here) it
// gives what the portable Windows-1252 table gives, which the POSIX platform
// and qxpack use; a short room and an empty name are handled.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

std::string Convert(const std::string& ansi, size_t room, int* err) {
  std::string out(room, '\0');
  size_t written = 99;
  *err = DefaultPlatform().AnsiToUtf8(ansi.data(), ansi.size(), &out[0], room, &written);
  out.resize(*err ? 0 : written);
  return out;
}

TEST(AnsiNames, CodePage1252MatchesThePortableTable) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  int err = -1;
  EXPECT_EQ("Gr\xC3\xB6\xC3\x9F" "e.txt", Convert("Gr\xF6\xDF" "e.txt", 30, &err));
  EXPECT_EQ(ErrNone, err);
  for (int c = 0x80; c < 0x100; ++c) {
    std::string byte(1, static_cast<char>(c));
    char portable[3];
    size_t n = 0;
    ASSERT_TRUE(Windows1252ToUtf8(byte.data(), 1, portable, sizeof portable, &n));
    EXPECT_EQ(std::string(portable, n), Convert(byte, 3, &err)) << "byte " << c;
  }
}

TEST(AnsiNames, ShortRoomAndEmptyName) {
  int err = -1;
  Convert("\xE9\xE9", 3, &err);  // needs four bytes
  EXPECT_EQ(ErrNoSpace, err);
  EXPECT_EQ("", Convert("", 0, &err));
  EXPECT_EQ(ErrNone, err);
}

}  // namespace
