/*
 * Tests a line reader over a memory-mapped text file and a JPEG header reader. The reader tests
 * write small files, open them and check line splitting, which bytes are kept, offset lookups and
 * their clamping, and re-reading after Release. Position is -1 before Open and after Close, and 0
 * right after Open. The JPEG tests read generated images and check that malformed bytes or
 * unreadable paths give false.
 */
#include "writers/MapTextfile.h"

#include <gtest/gtest.h>

#include "platform/WholeFile.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/PdfToolsSupport.h"
#include "writers/JpegInfo.h"

namespace fs = std::filesystem;

namespace {

// Reads from the current position until Eof, so right after Open it returns every line in order.
std::vector<std::string> AllLines(TMapTextfile& f) {
  std::vector<std::string> lines;
  while (!f.Eof()) lines.push_back(f.ReadLine());
  return lines;
}

TEST(MapTextfileTest, LineEndsAndKeptBytes) {
  fs::path dir = testenv::MakeDir("map-lines");
  fs::path file = dir / "t.txt";
  testenv::WriteFile(file, std::string("one\r\ntwo\nthree\rfour\r\n\r\n\fff\tt\x1B" "e\x01\x7F\xE9\r\nlast"));
  TMapTextfile f;
  EXPECT_EQ(f.Position(), -1);
  EXPECT_TRUE(f.Eof());
  ASSERT_EQ(f.Open(file.string(), 0), 0);
  EXPECT_EQ(f.Position(), 0);
  // CRLF, LF and a lone CR each end one line. The 0x01 byte is dropped, while form feed, tab,
  // escape, DEL and 0xE9 stay.
  std::vector<std::string> expected = {"one", "two", "three", "four", "", "\fff\tt\x1B" "e\x7F\xE9", "last"};
  EXPECT_EQ(AllLines(f), expected);
  EXPECT_EQ(f.Position(), f.Size());
  EXPECT_EQ(f.LineAt(5), "two");
  // Offset 5 is just past "one\r\n", so LineAt(5) reads "two" and the next line after offset 0
  // starts there.
  EXPECT_EQ(f.NextLineStart(0), 5);
  EXPECT_EQ(f.LineAt(1000), "");
  // Offsets below zero clamp to the start, and offsets past the end clamp to the end.
  EXPECT_EQ(f.PointerAt(-5), f.PointerAt(0));
  EXPECT_EQ(f.PointerAt(1000), f.PointerAt(f.Size()));
  f.Close();
  EXPECT_EQ(f.Position(), -1);
}

TEST(MapTextfileTest, FileEndingInCrAtAPageBoundary) {
  // The CR is the last byte of the last mapped page: looking for a LF
  // after it must stay inside the file.
  fs::path file = testenv::MakeDir("map-cr") / "cr.txt";
  std::string text(4095, 'x');
  text += '\r';
  testenv::WriteFile(file, text);
  TMapTextfile f;
  ASSERT_EQ(f.Open(file.string(), 1), 0);
  EXPECT_EQ(f.ReadLine().size(), 4095u);
  EXPECT_TRUE(f.Eof());
  // 4095 'x' plus the CR make 4096 bytes, and the next line start is the file size, not beyond it.
  EXPECT_EQ(f.NextLineStart(0), 4096);
}

TEST(MapTextfileTest, ReleasedLinesAreReadAgainFromTheFile) {
  fs::path file = testenv::MakeDir("map-release") / "r.txt";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  testenv::WriteFile(file, text);
  TMapTextfile f;
  ASSERT_EQ(f.Open(file.string(), 0), 0);
  EXPECT_EQ(f.LineAt(0), "line 0");
  // After releasing everything up to Size, LineAt has to read the bytes again, for both the first
  // and the last line.
  f.Release(f.Size());
  EXPECT_EQ(f.LineAt(0), "line 0");
  EXPECT_EQ(f.LineAt(static_cast<std::int64_t>(text.rfind("line 2999"))), "line 2999");
}

TEST(MapTextfileTest, EmptyMissingAndFolder) {
  fs::path dir = testenv::MakeDir("map-empty");
  testenv::WriteFile(dir / "empty.txt", "");
  TMapTextfile f;
  ASSERT_EQ(f.Open((dir / "empty.txt").string(), 0), 0);
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.ReadLine(), "");
  // An empty file opens with result 0 but gives no pointer.
  EXPECT_EQ(f.PointerAt(0), nullptr);
  EXPECT_EQ(f.Open((dir / "missing.txt").string(), 0), -1);
  EXPECT_EQ(f.Open(dir.string(), 0), -1);
}

TEST(JpegInfoTest, SizesAndColourSpaces) {
  struct Case {
    int components;
    TJpegColour colour;
    bool inverted;
  } cases[] = {{1, TJpegColour::Gray, false}, {3, TJpegColour::RGB, false}, {4, TJpegColour::CMYK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    TJpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(pdftest::MakeJpeg(37, 21, c.components), info));
    EXPECT_EQ(info.Width, 37);
    EXPECT_EQ(info.Height, 21);
    EXPECT_EQ(info.Components, c.components);
    EXPECT_EQ(info.Colour, c.colour);
    EXPECT_EQ(info.InvertedCMYK, c.inverted);
  }
}

TEST(JpegInfoTest, NotAJpegIsReportedNotFatal) {
  TJpegInfo info;
  std::string jpeg = pdftest::MakeJpeg(8, 8, 3);
  // Empty bytes, a PNG signature, zeros, a truncated JPEG and a JPEG start marker followed by junk
  // must each give false.
  for (const std::string& bad : {std::string(), std::string("\x89PNG\r\n\x1A\n", 8), std::string(100, '\0'),
                                 jpeg.substr(0, 20), std::string("\xFF\xD8\xFF\xE0", 4) + std::string(50, 'x')}) {
    EXPECT_FALSE(ReadJpegInfo(bad, info));
  }
  std::string bytes;
  EXPECT_FALSE(ReadWholeFile("/no/such/file.jpg", bytes));
  EXPECT_FALSE(ReadWholeFile(testenv::MakeDir("jpeg-folder").string(), bytes));
}

}  // namespace
