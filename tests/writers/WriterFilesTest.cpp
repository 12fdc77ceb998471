#include "writers/WriterFiles.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

TEST(WriterFilesTest, LinesEndAtCrLfOrCrLf) {
  auto dir = testenv::MakeDir("writerfiles");
  std::vector<std::string> lines;
  testenv::WriteFile(dir / "a.txt", std::string("a\rb\nc\r\n\r\nd\fe\r", 13));
  ASSERT_TRUE(LoadReportLines((dir / "a.txt").string(), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d\fe"}));
  testenv::WriteFile(dir / "b.txt", "");
  ASSERT_TRUE(LoadReportLines((dir / "b.txt").string(), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(LoadReportLines((dir / "none.txt").string(), lines));

  ASSERT_TRUE(SaveLinesAtomically((dir / "out.txt").string(), {"x", ""}));
  EXPECT_EQ(testenv::ReadFile(dir / "out.txt"), "x\r\n\r\n");
  EXPECT_FALSE(SaveLinesAtomically("", {"x"}));
}
