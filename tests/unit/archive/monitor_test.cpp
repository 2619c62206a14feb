// ProgressMonitor: event and detail texts, their cutting, the rule by which
// a reported position becomes a number for the bar, and drawing by time.
#include <gtest/gtest.h>

#include "archive/file_storage.h"
#include "archive/progress_monitor.h"
#include "platform/fake/fake_platform.h"

namespace {

char textLine, bar;

TEST(Monitor, EventTextsAndCutting) {
  FakePlatform fake;
  ProgressMonitor m(0x101, &textLine, 1, &bar, 0x402);
  m.ShowOperation(EventOpeningArchive, "pkg.exe");
  m.ShowOperation(EventClosingArchive, "pkg.exe");
  m.ShowOperation(EventExtractingEntry, "a/b.txt");
  m.ShowOperation(EventEntryDone, "ignored");
  m.ShowOperation(EventReadingDirectory, nullptr);
  m.ShowOperation(EventDirectoryRead, nullptr);
  m.ShowOperation(static_cast<MonitorEvent>(7), nullptr);
  std::vector<std::string> want = {"Opening pkg.exe",
                                   "Closing pkg.exe",
                                   "Extracting a/b.txt",
                                   "Done",
                                   "Reading directory",
                                   "Done",
                                   "Bad monitor message type!!!"};
  EXPECT_EQ(want, fake.texts);
  fake.texts.clear();
  std::string longName(400, 'L');
  m.ShowOperation(EventOpeningArchive, longName.c_str());
  EXPECT_EQ("Opening " + std::string(75, 'L'), fake.texts[0]);  // 83 characters
  m.ShowDetail(DetailDirectoryEntry, "%s", longName.c_str());
  EXPECT_EQ("Directory entry: " + std::string(255 - 17, 'L'), fake.texts[1]);
  m.ShowDetail(99, "%s", "x");
  EXPECT_EQ("Bad monitor message type!!!", fake.texts[2]);
  fake.FailAllocation(1);
  m.ShowDetail(DetailDirectoryEntry, "%s", "x");
  EXPECT_EQ("", fake.texts[3]);
}

TEST(Monitor, ALongPathLosesTheMiddleOfItsFoldersNotItsName) {
  const std::string folders = "formulas/2024/quarterly reports/northern region/";  // 48 characters
  const std::string chinese = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xE9\x99\x88";
    return s;
  }();
  struct Case {
    std::string name;
    std::string shown;  // after "Extracting "
  } cases[] = {
      {"docs/a.txt", "docs/a.txt"},
      // 64 characters in all: the line shows it whole.
      {folders + "sales", folders + "sales"},
      {folders + "sales.q", "formulas/2024/quarterly reports/northern r.../sales.q"},
      {folders + "summary-of-sales-q1.qlx", "formulas/2024/quarterly re.../summary-of-sales-q1.qlx"},
      {"C:\\Users\\someone\\Downloads\\packages\\march\\formulas\\summary.qlx",
       "C:\\Users\\someone\\Downloads\\packages\\ma...\\summary.qlx"},
      // A folder's own name, with its trailing separator, stays whole too.
      {folders + "summary-of-sales-q1/", "formulas/2024/quarterly repor.../summary-of-sales-q1/"},
      // No folders: cut at the end, at the line's 83 bytes.
      {std::string(90, 'n'), std::string(72, 'n')},
      // A last part too long for the line: "..." and as much of it as fits.
      {"a/" + std::string(90, 'n'), ".../" + std::string(68, 'n')},
      // Characters of three bytes: the 83 bytes bind first, at a character boundary.
      {chinese + "/\xE5\x90\x8D.txt", chinese.substr(0, 60) + ".../\xE5\x90\x8D.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    ProgressMonitor m(MonitorInstaller, &textLine, NumbersAsPercent, &bar, BarSetPosition);
    m.ShowOperation(EventExtractingEntry, c.name.c_str());
    ASSERT_EQ(1u, fake.texts.size());
    EXPECT_EQ("Extracting " + c.shown, fake.texts[0]);
    EXPECT_LE(fake.texts[0].size(), 83u);
  }
  // The archive's own path is not an entry: cut at its end as before.
  FakePlatform fake;
  ProgressMonitor m(MonitorInstaller, &textLine, NumbersAsPercent, &bar, BarSetPosition);
  m.ShowOperation(EventOpeningArchive, (folders + folders + "pkg.exe").c_str());
  EXPECT_EQ(("Opening " + folders + folders).substr(0, 83), fake.texts[0]);
}

TEST(Monitor, NothingShownWithoutWindowsOrDetailMode) {
  FakePlatform fake;
  FileStorage s("");
  ProgressMonitor noDetail(0x001, &textLine, 1, nullptr, 0x402);
  noDetail.ShowDetail(DetailDirectoryEntry, "%s", "x");
  noDetail.ReportProgress(10, s);
  ProgressMonitor noText(0x101, nullptr, 1, &bar, 0x402);
  noText.ShowOperation(EventEntryDone, nullptr);
  EXPECT_TRUE(fake.texts.empty());
  EXPECT_TRUE(fake.messages.empty());
}

TEST(Monitor, PercentageRule) {
  struct {
    int32_t mode, jobSize, jobDone, entryStart, entrySize;
    int64_t position;
    int32_t percent;
  } cases[] = {
      {0x101, 0, 0, 0, 10, 5, -1},                  // nothing to do at all
      {0x101, 200, 50, 100, 150, 150, 50},          // (50 + 50) * 100 / 200
      {0x101, 999999, 0, 0, 999999, 999998, 99},    // just below the large base
      {0x101, 1000000, 0, 0, 1000000, 999999, 99},  // done / (base / 100)
      {0x101, 2000099, 1000, 0, 0, 19999, 1},       // 20999 / 20000
      {0x100, 5000, 4000, 0, 400, 100, 25},         // entry only: base is entrySize
  };
  for (auto& c : cases) {
    FakePlatform fake;
    FileStorage s("");
    ProgressMonitor m(c.mode, &textLine, 1, &bar, 0x402);
    m.jobSize = c.jobSize;
    m.jobDone = c.jobDone;
    m.entryStart = c.entryStart;
    m.entrySize = c.entrySize;
    m.ReportProgress(c.position, s);
    EXPECT_EQ(c.percent, m.percent) << c.jobSize << " " << c.position;
    ASSERT_EQ(1u, fake.messages.size());
    EXPECT_EQ(c.percent, fake.messages[0].lParam);
    EXPECT_EQ(static_cast<uintptr_t>(static_cast<intptr_t>(c.percent)), fake.messages[0].wParam);
  }
}

TEST(Monitor, NumberKindsAndTextBar) {
  FakePlatform fake;
  FileStorage s("");
  ProgressMonitor percentText(0x101, &textLine, 1, &bar, 0);
  percentText.jobSize = 4;
  percentText.ReportProgress(1, s);
  ProgressMonitor countMessage(0x101, &textLine, 0, &bar, 0x402);
  countMessage.jobDone = 7;
  countMessage.ReportProgress(3, s);
  ProgressMonitor countText(0x101, &textLine, 0, &bar, 0);
  countText.ReportProgress(12, s);
  EXPECT_EQ((std::vector<std::string>{"25%", "12"}), fake.texts);
  ASSERT_EQ(1u, fake.messages.size());
  EXPECT_EQ(0u, fake.messages[0].wParam);
  EXPECT_EQ(10, fake.messages[0].lParam);
  // An unknown entry size becomes the reporting storage's size.
  ProgressMonitor entryOnly(0x100, nullptr, 1, nullptr, 0);
  s.fileSize = 400;
  entryOnly.ReportProgress(100, s);
  EXPECT_EQ(400, entryOnly.entrySize);
  EXPECT_EQ(25, entryOnly.percent);
}

TEST(Monitor, BarIsToldOnlyANumberItDoesNotShow) {
  // Positions in a row and the numbers the bar is sent: a repeat is not sent,
  // a change is, and after ForgetShownNumber (the caller has reset the bar)
  // the next number is sent even when it is the last one sent.
  struct {
    int32_t numberKind;
    uint32_t barMessage;
  } kinds[] = {{1, 0x402}, {1, 0}, {0, 0x402}, {0, 0}};
  for (auto& k : kinds) {
    FakePlatform fake;
    FileStorage s("");
    ProgressMonitor m(0x101, &textLine, k.numberKind, &bar, k.barMessage);
    m.jobSize = 400;
    for (int64_t position : {0, 1, 4, 4, 8, 8, 8, 4}) m.ReportProgress(position, s);
    m.ForgetShownNumber();
    m.ReportProgress(4, s);
    m.ReportProgress(4, s);
    std::vector<std::string> shown;
    for (auto& message : fake.messages) shown.push_back(std::to_string(message.lParam));
    for (auto& text : fake.texts) shown.push_back(text);
    // Percentages of 400: 0 0 1 1 2 2 2 1 | 1 1; byte counts: 0 1 4 4 8 8 8 4 | 4 4.
    std::vector<std::string> want = k.numberKind == 1 ? std::vector<std::string>{"0", "1", "2", "1", "1"}
                                                      : std::vector<std::string>{"0", "1", "4", "8", "4", "4"};
    if (!k.barMessage) {
      for (auto& w : want) w += k.numberKind == 1 ? "%" : "";
    }
    EXPECT_EQ(want, shown) << k.numberKind << " " << k.barMessage;
  }
}

uint32_t clockNow = 0;
uint32_t TestClock() { return clockNow; }

// Drawing by time: within the interval a change waits and the latest one is
// drawn when a later event or report falls due; what is drawn is what the
// monitor would have drawn at that point; the closing event draws what
// waits; the clock may wrap.
TEST(Monitor, PacedDrawingShowsTheLatestStateAndAlwaysTheEnd) {
  FakePlatform fake;
  FileStorage s("");
  ProgressMonitor m(0x101, &textLine, NumbersAsPercent, &bar, BarSetPosition);
  m.PaceDrawing(75, TestClock);
  m.jobSize = 1000;
  clockNow = 0xFFFFFFF0u;                           // wraps during the run
  m.ShowOperation(EventOpeningArchive, "pkg.exe");  // the first change is drawn
  clockNow += 10;
  m.ShowOperation(EventExtractingEntry, "a.txt");  // waits
  m.ReportProgress(100, s);                        // waits
  m.ShowOperation(EventEntryDone, nullptr);        // waits, replacing "Extracting a.txt"
  m.ShowOperation(EventExtractingEntry, "b.txt");
  m.ReportProgress(200, s);
  clockNow += 80;            // past the interval, across the wrap
  m.ReportProgress(300, s);  // due: the latest text and number
  clockNow += 5;
  m.ReportProgress(400, s);  // waits
  m.ShowOperation(EventEntryDone, nullptr);
  m.ShowOperation(EventClosingArchive, "pkg.exe");  // the end: drawn at once, with the bar
  std::vector<std::string> texts = {"Opening pkg.exe", "Extracting b.txt", "Closing pkg.exe"};
  EXPECT_EQ(texts, fake.texts);
  std::vector<intptr_t> positions;
  for (auto& message : fake.messages) positions.push_back(message.lParam);
  EXPECT_EQ((std::vector<intptr_t>{30, 40}), positions);
  EXPECT_EQ(40, m.percent);
}

// Detail texts wait like event texts; a waiting text is drawn at the first
// report that falls due although the bar stays where it is (a long entry
// shows its name); DrawPending draws what waits when a run ends early.
TEST(Monitor, PacedTextsFallDueWithoutABarMoveAndDrawPendingShowsTheRest) {
  FakePlatform fake;
  FileStorage s("");
  ProgressMonitor m(0x101, &textLine, NumbersAsPercent, &bar, BarSetPosition);
  m.PaceDrawing(100, TestClock);
  m.jobSize = 100000;
  clockNow = 1000;
  m.ShowDetail(DetailDirectoryEntry, "%s", "a.txt");  // the first change is drawn
  clockNow += 20;
  m.ShowDetail(DetailDirectoryEntry, "%s", "b.txt");  // waits
  m.ShowOperation(EventExtractingEntry, "big.bin");   // waits, replacing it
  m.ReportProgress(10, s);                            // bar at 0: waits
  clockNow += 100;
  m.ReportProgress(20, s);  // due: the text, with the bar still at 0
  clockNow += 10;
  m.ReportProgress(30000, s);  // the bar moves, but not yet due
  m.ShowOperation(EventEntryDone, nullptr);
  m.DrawPending();
  m.DrawPending();  // nothing waits any more
  std::vector<std::string> texts = {"Directory entry: a.txt", "Extracting big.bin", "Done"};
  EXPECT_EQ(texts, fake.texts);
  std::vector<intptr_t> positions;
  for (auto& message : fake.messages) positions.push_back(message.lParam);
  EXPECT_EQ((std::vector<intptr_t>{0, 30}), positions);
}

}  // namespace
