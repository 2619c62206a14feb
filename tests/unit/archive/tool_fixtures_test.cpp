// Archives made by independent tools (Info-ZIP zip, Python's zipfile, 7z) in
// the fixture step: what we extract must equal, file for file and byte for
// byte, what unzip extracted, read-only flags included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "archive/entry_list.h"
#include "archive/extract_archive.h"
#include "archive/progress_monitor.h"
#include "archive/zip_reader.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fixture_folder.h"
#include "tests/support/zip_builder.h"
#include "tests/support/status_assert.h"

namespace fs = std::filesystem;

namespace {

fs::path FixtureDir() { return FixtureFolder("QX_ARCHIVE_FIXTURES"); }

bool ReadOnly(const fs::path& p) { return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none; }

// Every path below `root`, relative, in UTF-8 with "/" separators.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(root))
    names.insert(e.path().lexically_relative(root).generic_u8string() + (e.is_directory() ? "/" : ""));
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
  EXPECT_EQ(8, archives);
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

// The same French, German and Japanese tree from every writer: the names the
// directory walk decodes, and natively the files written, are the tree's.
TEST(ToolFixtures, NonAsciiNamesFromEveryWriter) {
  fs::path dir = FixtureDir();
  if (dir.empty()) GTEST_SKIP() << "QX_ARCHIVE_FIXTURES not set";
  fs::path src = dir / "names" / "src";
  std::set<std::string> tree = Tree(src);
  std::ifstream list(dir / "names" / "list");
  std::string file;
  int archives = 0;
  while (list >> file) {
    SCOPED_TRACE(file);
    ++archives;
    testzip::WorkFolder work;
    FakePlatform fake;
    ProgressMonitor monitor(MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0);
    std::string path = (dir / "names" / file).string();
    std::set<std::string> decoded;
    {
      EntryList entries(monitor, EngineSet());
      ZipReader reader(path.c_str());
      reader.ReadDirectory(entries);
      EXPECT_EQ(0, reader.status.code) << reader.status.DetailText();
      for (int32_t i = 0; i < entries.Count(); ++i) decoded.insert(entries.Name(i));
    }
    // Not every writer stores each folder: compare with the folders named.
    std::set<std::string> named;
    for (const std::string& name : tree) {
      if (name.back() != '/' || decoded.count(name)) named.insert(name);
    }
    EXPECT_EQ(named, decoded);
    ArchiveStatus status;
    RunOptions options;
    options.result = &status;
    EXPECT_EQ(0, RunArchive(path.c_str(), "", monitor, options)) << status.DetailText();
    EXPECT_EQ(tree, Tree(work.out()));
    for (const std::string& name : tree) {
      if (name.back() == '/') continue;
      EXPECT_TRUE(testzip::ReadFile(src / fs::u8path(name)) == testzip::ReadFile(work.out() / fs::u8path(name)))
          << name;
    }
  }
  EXPECT_EQ(5, archives);
}

// Past 65535 entries Python's zipfile writes the ZIP64 end record and
// locator, the end record counting 0xFFFF: every entry is read and checked.
TEST(ToolFixtures, MoreEntriesThanTheEndRecordCounts) {
  fs::path dir = FixtureDir();
  if (dir.empty()) GTEST_SKIP() << "QX_ARCHIVE_FIXTURES not set";
  FakePlatform fake;
  ProgressMonitor monitor(MonitorInstaller, nullptr, NumbersAsPercent, nullptr, 0);
  std::string path = (dir / "names" / "many.zip").string();
  EntryList entries(monitor, EngineSet());
  ZipReader reader(path.c_str());
  ASSERT_EQ(70000, reader.ReadDirectory(entries)) << reader.status.DetailText();
  EXPECT_EQ(std::string("f/69999"), entries.Name(69999));
  CheckSink check;
  EXPECT_EQ(70000, reader.Extract(entries, check)) << reader.status.DetailText();
}

}  // namespace
