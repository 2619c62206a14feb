// The import command line: only the tool's path is quoted, the folder follows
// as held, and the longest paths the session can hold always fit.
#include <gtest/gtest.h>

#include <string>

#include "extract/import_command.h"

namespace {

TEST(ImportCommand, QuotesOnlyTheToolPath) {
  struct Case {
    const char* tool;
    const char* folder;
    const char* line;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Velmo\\Vantrel\\Quillex.exe", "C:\\Temp\\~QX1F.TMP\\",
       "\"C:\\Program Files\\Velmo\\Vantrel\\Quillex.exe\" /Blitz /Import C:\\Temp\\~QX1F.TMP\\"},
      {"D:\\Q\\Quillex.exe", "C:\\Documents and Settings\\me\\Local Settings\\Temp\\~QX2.TMP\\",
       "\"D:\\Q\\Quillex.exe\" /Blitz /Import C:\\Documents and Settings\\me\\Local "
       "Settings\\Temp\\~QX2.TMP\\"},
      {"Q%s%d.exe", "C:\\100%\\", "\"Q%s%d.exe\" /Blitz /Import C:\\100%\\"},
  };
  for (const Case& c : cases) {
    char line[ImportCommandRoom];
    ASSERT_TRUE(BuildImportCommand(line, sizeof line, c.tool, c.folder));
    EXPECT_STREQ(line, c.line);
  }
}

TEST(ImportCommand, LongestPathsFitAndShortBuffersAreRefused) {
  const std::string tool(AnsiPathRoom - 1, 't'), folder(AnsiPathRoom - 1, 'f');
  const std::string expected = "\"" + tool + "\" /Blitz /Import " + folder;

  char line[ImportCommandRoom + 1];
  line[ImportCommandRoom] = '#';  // a guard byte just past the room
  ASSERT_TRUE(BuildImportCommand(line, ImportCommandRoom, tool.c_str(), folder.c_str()));
  EXPECT_EQ(line, expected);
  EXPECT_EQ(line[ImportCommandRoom], '#');

  // One byte short: nothing is started on a cut line, and nothing is written
  // past the buffer.
  line[ImportCommandRoom - 1] = '#';
  EXPECT_FALSE(BuildImportCommand(line, ImportCommandRoom - 1, tool.c_str(), folder.c_str()));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(line[ImportCommandRoom - 1], '#');
}

}  // namespace
