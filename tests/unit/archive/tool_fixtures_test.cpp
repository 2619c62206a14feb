// Archives made by independent tools (Info-ZIP zip, Python's zipfile, 7z) in
// the fixture step: what we extract must equal, file for file and byte for
// byte, what unzip extracted, read-only flags included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "archive/extract_archive.h"
#include "archive/progress_monitor.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/zip_builder.h"
#include "tests/support/status_assert.h"

namespace fs = std::filesystem;

namespace {

fs::path FixtureDir() {
  const char* dir = getenv("QX_ARCHIVE_FIXTURES");
  if (!dir) return fs::path();
  std::string path = dir;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine's drive for the Unix root
#endif
  return fs::path(path);
}

bool ReadOnly(const fs::path& p) {
  return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Every path below `root`, relative, with "/" separators.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(root))
    names.insert(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
  return names;
}

TEST(ToolFixtures, SameTreeAndBytesAsUnzip) {
  fs::path dir = FixtureDir();
  if (dir.empty()) GTEST_SKIP() << "QX_ARCHIVE_FIXTURES not set";
  std::ifstream list(dir / "list");
  std::string file, password;
  int archives = 0;
  while (list >> file >> password) {
    SCOPED_TRACE(file);
    ++archives;
    testzip::WorkFolder work;
    FakePlatform fake;
    ProgressMonitor monitor(MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0);
    std::string path = (dir / file).string();
    EXPECT_STATUS(StatusOk, RunForStatus(path.c_str(), password == "-" ? "" : password.c_str(), monitor));
    std::string name = file.substr(0, file.find('.'));
    fs::path expected = dir / "expected" / name;
    EXPECT_EQ(Tree(expected), Tree(work.out()));
    for (auto& e : fs::recursive_directory_iterator(expected)) {
      if (!e.is_regular_file()) continue;
      fs::path ours = work.out() / e.path().lexically_relative(expected);
      EXPECT_TRUE(testzip::ReadFile(e.path()) == testzip::ReadFile(ours)) << ours;
      EXPECT_EQ(ReadOnly(e.path()), ReadOnly(ours)) << ours;
    }
  }
  EXPECT_EQ(6, archives);
}

TEST(ToolFixtures, WrongPasswordAndBadCrc) {
  fs::path dir = FixtureDir();
  if (dir.empty()) GTEST_SKIP() << "QX_ARCHIVE_FIXTURES not set";
  ProgressMonitor monitor(MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0);
  for (const char* file : {"encrypted.zip", "sevenzip.zip"}) {
    testzip::WorkFolder work;
    FakePlatform fake;
    std::string path = (dir / file).string();
    EXPECT_STATUS(StatusInvalidKey, RunForStatus(path.c_str(), "wrong", monitor)) << file;
    // Every encrypted file is deleted; only empty files, which the tools
    // store without encryption, remain.
    for (auto& e : fs::recursive_directory_iterator(work.out())) {
      if (e.is_regular_file()) {
        EXPECT_EQ(0u, fs::file_size(e.path())) << e.path();
      }
    }
  }
  testzip::WorkFolder work;
  FakePlatform fake;
  std::string path = (dir / "badcrc.zip").string();
  ArchiveStatus status = RunForStatus(path.c_str(), "", monitor);
  EXPECT_STATUS(StatusCrcMismatch, status);
  EXPECT_EQ(0u, std::string(status.DetailText()).find("readme.txt: CRC32 was supposed to be"));
}

}  // namespace
