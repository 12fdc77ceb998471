/*
 * Checks four parts of report export: scanning report text for values by a profile's searches,
 * mapping host paths on a share to a local folder, copying a saved document over a target, and
 * keeping a report's text after its download is replaced. The Rule and Scan helpers let scan cases
 * be written as plain strings, with no files. The path, copy and kept-report tests make real
 * folders with testenv::MakeDir and then inspect the file system. Each table of cases runs in a
 * loop, and the case name or host path is streamed into any failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "tests/support/TestEnv.h"
#include "export/QuarnSubmit.h"

namespace {

namespace fs = std::filesystem;

// Takes TextLen from the byte count of the text, so a case gives the text only once; Rule("TOTAL",
// "TOTAL", 1, 1, 3, -1) gets TextLen 5.
TQuarnRule Rule(std::string Name, std::string Text, int TextCol, int ValueCol, int ValueLen, int Offset) {
  TQuarnRule r;
  r.Name = std::move(Name);
  r.Text = std::move(Text);
  r.TextCol = TextCol;
  r.TextLen = static_cast<int>(r.Text.size());
  r.ValueCol = ValueCol;
  r.ValueLen = ValueLen;
  r.Offset = Offset;
  return r;
}

// Reads the text through a stream as ScanQuarnValues would read a file, and passes its result back
// unchanged.
int Scan(const std::string& Text, const std::vector<TQuarnRule>& Rules, std::vector<TQuarnValue>& Values) {
  std::istringstream in(Text);
  return ScanQuarnValues(in, Rules, Values);
}

TEST(QuarnScanTest, ValuesByTheSearchesOfAProfile) {
  // Finds the mark at column 5 and takes 6 characters from column 5 one line below; for "
  // 100001" that gives "100001".
  const TQuarnRule invoice = Rule("INVOICE NO", "INVOICE NO", 5, 5, 6, 1);
  struct {
    const char* Name;
    std::string Text;
    std::vector<TQuarnRule> Rules;
    int Result;
    std::vector<TQuarnValue> Values;
  } cases[] = {
      {"three lines, three values",
       "    INVOICE NO\r\n    100001\r\n    INVOICE NO\r\n    100002\r\n\f    INVOICE NO\r\n    100003\r\n",
       {invoice},
       3,
       {{"INVOICE NO", "100001"}, {"INVOICE NO", "100002"}, {"INVOICE NO", "100003"}}},
      {"three lines, one value when they are equal",
       "    INVOICE NO\n    100001\n    INVOICE NO\n    100001\n    INVOICE NO\n    100001\n",
       {invoice},
       1,
       {{"INVOICE NO", "100001"}}},
      {"offset past the last line keeps what was found",
       "    INVOICE NO\n    100001\n    INVOICE NO\n",
       {invoice},
       kQuarnScanOutside,
       {{"INVOICE NO", "100001"}}},
      {"offset before the first line", "TOTAL 5\n", {Rule("TOTAL", "TOTAL", 1, 1, 3, -1)}, kQuarnScanOutside, {}},
      {"no searches", "    INVOICE NO\n", {}, 0, {}},
      {"edge blanks of the text count",
       "X NO \nX NOW\n",
       {Rule("N", " NO ", 2, 1, 1, 0)},
       1,
       {{"N", "X"}}},
      {"a value past the line's end is short or empty",
       "NAME ACME\nNAME\n",
       {Rule("CUST", "NAME", 1, 6, 10, 0)},
       2,
       {{"CUST", "ACME"}, {"CUST", ""}}},
      {"searches in profile order on each line",
       "A1 B2\n",
       {Rule("B", "B", 4, 5, 1, 0), Rule("A", "A", 1, 2, 1, 0)},
       2,
       {{"B", "2"}, {"A", "1"}}},
  };
  for (const auto& c : cases) {
    // Each case starts with a stale entry, so the expected values also prove that the scan
    // replaces what the vector held before.
    std::vector<TQuarnValue> values{{"stale", "value"}};
    EXPECT_EQ(Scan(c.Text, c.Rules, values), c.Result) << c.Name;
    EXPECT_EQ(values, c.Values) << c.Name;
  }
}

TEST(QuarnScanTest, LongReportsStreamWithOffsetsBothWays) {
  // 20,000 lines; the values stand 999 lines before and after their marks.
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    if (i == 1000) text += "UP\n";
    else if (i == 5000) text += "DOWN\n";
    else if (i == 1) text += "first value\n";
    else if (i == 5999) text += "second value\n";
    else text += "line " + std::to_string(i) + "\n";
  }
  std::vector<TQuarnValue> values;
  // Length 5 cut from "first value" gives "first" and length 6 cut from "second value" gives
  // "second"; the backward search needs 999 earlier lines still at hand.
  EXPECT_EQ(Scan(text, {Rule("U", "UP", 1, 1, 5, -999), Rule("D", "DOWN", 1, 1, 6, 999)}, values), 2);
  EXPECT_EQ(values, (std::vector<TQuarnValue>{{"U", "first"}, {"D", "second"}}));

  const fs::path file = testenv::MakeDir("quarn-scan") / "report.txt";
  testenv::WriteFile(file, text);
  // The file form takes the path, then the values, then the rules, and it refills the vector left
  // by the scan above.
  EXPECT_EQ(ParseOutQuarnValues(file.string(), values, {Rule("U", "UP", 1, 1, 5, -999)}), 1);
  // A file that cannot be opened returns kQuarnScanUnreadable instead of a count.
  EXPECT_EQ(ParseOutQuarnValues((file.string() + ".missing"), values, {Rule("U", "UP", 1, 1, 5, 0)}),
            kQuarnScanUnreadable);
}

TEST(QuarnTargetTest, HostPathsStayInsideTheLocalFolder) {
  const fs::path root = testenv::MakeDir("quarn-share");
  fs::create_directories(root / "ACCOUNTS");
  // The folder name ends in a DEL byte, so a path through it is refused for the byte itself and
  // not because the folder is missing.
  fs::create_directories(root / "DEL\x7f");
  const fs::path outside = testenv::MakeDir("quarn-outside");
  // LINK leads out of the share root; the cases that use it must be refused even though the link
  // exists.
  fs::create_directory_symlink(outside, root / "LINK");
  const std::string prefix = "\\\\QUARN\\IMPORT\\";
  struct {
    std::string HostPath;
    std::string Local;  // empty: refused
  } cases[] = {
      {"\\\\QUARN\\IMPORT\\ACCOUNTS\\A.pdf", (root / "ACCOUNTS" / "A.pdf").string()},
      {"\\\\quarn\\import\\B.pdf  ", (root / "B.pdf").string()},   // case ignored, blanks trimmed
      {"\\\\QUARN\\IMPORT\\ACCOUNTS\\\\C.pdf", (root / "ACCOUNTS" / "C.pdf").string()},
      {"\\\\OTHER\\IMPORT\\A.pdf", ""},                             // another share
      {"C:\\ACCOUNTS\\A.pdf", ""},
      {"\\\\QUARN\\IMPORT\\..\\A.pdf", ""},
      {"\\\\QUARN\\IMPORT\\ACCOUNTS\\..\\..\\A.pdf", ""},
      {"\\\\QUARN\\IMPORT\\LINK\\A.pdf", ""},                       // out through a link
      {"\\\\QUARN\\IMPORT\\MISSING\\A.pdf", ""},                    // no such folder
      {"\\\\QUARN\\IMPORT\\ACCOUNTS", ""},                          // a folder
      {"\\\\QUARN\\IMPORT\\LINK", ""},                              // a link to a folder
      {"\\\\QUARN\\IMPORT\\", ""},
      {"\\\\QUARN\\IMPORT\\A\nB.pdf", ""},
      {"\\\\QUARN\\IMPORT\\A\x7f" "B.pdf", ""},                     // DEL is a control byte too
      {"\\\\QUARN\\IMPORT\\DEL\x7f\\A.pdf", ""},                    // in a folder that exists
  };
  for (const auto& c : cases) {
    std::string local, why;
    // On refusal, local stays empty and a reason is given.
    EXPECT_EQ(ResolveQuarnTarget(c.HostPath, prefix, root.string(), local, why), !c.Local.empty()) << c.HostPath;
    EXPECT_EQ(local, c.Local) << c.HostPath;
    if (c.Local.empty()) {
      EXPECT_FALSE(why.empty()) << c.HostPath;
    }
  }
  std::string local, why;
  // A prefix without its closing backslash does not match a longer name.
  EXPECT_TRUE(ResolveQuarnTarget("\\\\QUARN\\IMPORT\\A.pdf", "\\\\QUARN\\IMPORT", root.string(), local, why));
  EXPECT_FALSE(ResolveQuarnTarget("\\\\QUARN\\IMPORT2\\A.pdf", "\\\\QUARN\\IMPORT", root.string(), local, why));
  // An empty local root refuses every path.
  EXPECT_FALSE(ResolveQuarnTarget("\\\\QUARN\\IMPORT\\A.pdf", prefix, "", local, why));
  // Nothing was created through the link.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(QuarnTargetTest, CopyReplacesTheTargetWhole) {
  const fs::path dir = testenv::MakeDir("quarn-copy");
  std::string data(300000, 'x');
  // Setting every seventh byte to the low byte of its index puts zeros and bytes above 127
  // throughout 300000 bytes; the old 3-byte target must not survive in any part.
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>(i);
  testenv::WriteFile(dir / "saved.pdf", data);
  testenv::WriteFile(dir / "target.pdf", "old");
  int error = 0;
  std::string why;
  ASSERT_TRUE(CopyQuarnDocument((dir / "saved.pdf").string(), (dir / "target.pdf").string(), error, why)) << why;
  EXPECT_EQ(testenv::ReadFile(dir / "target.pdf"), data);
  EXPECT_FALSE(CopyQuarnDocument((dir / "none.pdf").string(), (dir / "t2.pdf").string(), error, why));
  // A missing source reports errno ENOENT and creates no target.
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "t2.pdf"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  // Only saved.pdf and target.pdf remain, so no temporary file is left beside the target.
  EXPECT_EQ(files, 2u);  // nothing left beside the target

  // A named pipe at the host's target is refused before it is opened, and
  // stays.
  const fs::path pipe = dir / "pipe.pdf";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  bool copied = true;
  // EndsWithoutWaitingOn checks that the copy returns without blocking on the pipe, which opening
  // the pipe to write would do.
  EXPECT_TRUE(testenv::EndsWithoutWaitingOn(
      pipe, [&] { copied = CopyQuarnDocument((dir / "saved.pdf").string(), pipe.string(), error, why); }));
  EXPECT_FALSE(copied);
  EXPECT_EQ(why, pipe.string() + " is not a regular file (a named pipe)");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(QuarnKeptReportTest, TheTextOutlivesTheDownloadUntilLetGo) {
  const fs::path dir = testenv::MakeDir("quarn-kept");
  const fs::path download = dir / "VL1download";
  testenv::WriteFile(download, "    INVOICE NO\r\n    100001\r\n");
  std::string why;
  // Keep holds the download's text at Path() in the same folder for as long as the shared pointer
  // lives.
  std::shared_ptr<TKeptReport> kept = TKeptReport::Keep(download.string(), why);
  ASSERT_TRUE(kept) << why;
  const std::string path = kept->Path();
  EXPECT_EQ(fs::path(path).parent_path(), dir);
  // The conversion puts the document in the download's place.
  testenv::WriteFile(dir / "document", "%PDF-1.4");
  // The rename replaces the download, yet the kept text stays readable.
  fs::rename(dir / "document", download);
  EXPECT_EQ(testenv::ReadFile(path), "    INVOICE NO\r\n    100001\r\n");
  kept.reset();
  // Releasing the last pointer removes the kept file and leaves the download alone.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(testenv::ReadFile(download), "%PDF-1.4");

  EXPECT_FALSE(TKeptReport::Keep((dir / "none").string(), why));
  EXPECT_FALSE(why.empty());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  // A failed Keep returns null with a reason and leaves only the download in the folder.
  EXPECT_EQ(files, 1u);  // nothing left of the failed one
}

}  // namespace
