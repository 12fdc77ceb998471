/*
 * Checks TReportLineReader and TWriterOutput against files in a scratch folder. For the reader it
 * covers which bytes end a line, empty input, a last line with no ending, paths that cannot be
 * opened, and lines of several megabytes. For the writer it checks that the lines passed to Finish
 * land between the head and a held body, that an output given up before Finish leaves the earlier
 * file alone, and that targets it cannot create are refused.
 */
#include "writers/WriterFiles.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {

// A failed open or a read error marks the test failed but still returns what was read, so each
// caller's comparison also runs.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  TReportLineReader reader;
  EXPECT_TRUE(reader.Open(file.string()));
  std::vector<std::string> lines;
  for (std::string line; reader.Next(line);) lines.push_back(line);
  EXPECT_FALSE(reader.Failed());
  return lines;
}

}  // namespace

TEST(WriterFilesTest, LinesEndAtCrLfOrCrLf) {
  auto dir = testenv::MakeDir("writerfiles");
  // The length 13 is given so the string covers every byte up to the final CR. The form feed stays
  // inside "d\fe", and the trailing CR ends that line without adding an empty one.
  testenv::WriteFile(dir / "a.txt", std::string("a\rb\nc\r\n\r\nd\fe\r", 13));
  EXPECT_EQ(ReadLines(dir / "a.txt"), (std::vector<std::string>{"a", "b", "c", "", "d\fe"}));
  testenv::WriteFile(dir / "b.txt", "");
  EXPECT_TRUE(ReadLines(dir / "b.txt").empty());
  // A last line with no ending is still returned, and the two leading LFs give two empty lines.
  testenv::WriteFile(dir / "c.txt", "\n\nlast");
  EXPECT_EQ(ReadLines(dir / "c.txt"), (std::vector<std::string>{"", "", "last"}));
  TReportLineReader reader;
  EXPECT_FALSE(reader.Open((dir / "none.txt").string()));
  EXPECT_FALSE(reader.Open(dir.string()));  // a folder is no report

  // Lines longer than a block, and a CR LF split between two blocks.
  const std::string longLine(3 << 20, 'x');
  // The first line is 3 MiB (3 << 20) and the second is one byte short of 1 MiB; both must come
  // back whole, with each CR LF counted as one ending.
  std::string text = longLine + "\r\n" + std::string((1 << 20) - 1, 'y') + "\r\nz";
  testenv::WriteFile(dir / "d.txt", text);
  EXPECT_EQ(ReadLines(dir / "d.txt"), (std::vector<std::string>{longLine, std::string((1 << 20) - 1, 'y'), "z"}));
}

TEST(WriterFilesTest, OutputPutsLinesBeforeAHeldBody) {
  auto dir = testenv::MakeDir("writeroutput");
  const std::string target = (dir / "out.txt").string();
  for (bool hold : {false, true}) {
    TWriterOutput out;
    ASSERT_TRUE(out.Open(target, hold));
    out.Line("head");
    out.BeginBody();
    out.Line("body");
    // With hold, the two Finish lines, the second one empty, go after "head" and before "body";
    // without hold Finish gets none. The same target is rewritten on the second pass.
    ASSERT_TRUE(out.Finish(hold ? std::vector<std::string>{"links", ""} : std::vector<std::string>{}));
    EXPECT_EQ(testenv::ReadFile(target), hold ? "head\r\nlinks\r\n\r\nbody\r\n" : "head\r\nbody\r\n");
  }
  {
    // Given up before the end: the old document stays, no scratch is left.
    TWriterOutput out;
    ASSERT_TRUE(out.Open(target, true));
    out.Line("new");
  }
  EXPECT_EQ(testenv::ReadFile(target), "head\r\nlinks\r\n\r\nbody\r\n");
  // Only out.txt is left in the folder, so the abandoned output left no scratch file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  TWriterOutput none;
  EXPECT_FALSE(none.Open("", false));
  EXPECT_FALSE(none.Open((dir / "missing" / "out.txt").string(), false));
}
