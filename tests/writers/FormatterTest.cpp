#include "writers/formatter1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/MarkupToolsSupport.h"
#include "tests/writers/ScsSupport.h"
#include "writers/HTMLWrtr.h"

namespace fs = std::filesystem;
using namespace scs;

namespace {

constexpr int W = 8;  // page width of the golden cases
constexpr int L = 3;  // page length of the golden cases

struct TRun {
  int result = 0;
  std::string text;  // the input file afterwards
  std::string faces;
  TTableStatus table = TTableStatus::NoFile;
  std::string tableText;
};

class FormatterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Formats a download file of exactly `file` with the given options; the
  // built-in table unless `tweak` sets TransTable.
  TRun FormatBytes(const std::string& file, int format, int width, int length,
                   const std::function<void(TFormatter&)>& tweak = {}) {
    const fs::path input = dir / "download";
    testenv::WriteFile(input, file);
    TFormatter f;
    f.InputFile = input.string();
    f.TransTable = (dir / "none.tbl").string();
    f.PageWidth = width;
    f.PageLength = length;
    f.ReportFormat = format;
    if (tweak) tweak(f);
    TRun run;
    f.FormatFile(run.result, run.faces);
    run.text = testenv::ReadFile(input);
    run.table = f.TableStatus;
    run.tableText = f.TableFallbackText();
    return run;
  }

  // The same for print data behind a standard header.
  TRun Format(const std::string& data, int format, int width = W, int length = L,
              const std::function<void(TFormatter&)>& tweak = {}) {
    return FormatBytes(WithHeader(data), format, width, length, tweak);
  }

  fs::path dir;
};

// ---------------------------------------------------------------------------
// Golden cases: one SCS byte string, its report text in all three formats.

struct TGolden {
  const char* name;
  std::string scs;
  std::string data;                 // data file format
  std::string print;                // print format
  std::optional<std::string> rich = std::nullopt;  // rich format, when it differs from print
  int includeUnknown = 1;
  int pages = 1;
};

std::string Blank(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += std::string(W, ' ') + "\r\n";
  return out;
}

std::vector<TGolden> GoldenCases() {
  const std::string bs = B({0x16}), nl = B({0x15}), cr = B({0x0D}), ff = B({0x0C});
  return {
      {"new line", E("AB") + nl + E("CD"), Joined({"AB", "CD"}), Padded({"AB", "CD", ""}, W)},
      {"line feed keeps the column", E("AB") + B({0x25}) + E("C"), Joined({"AB", "  C"}),
       Padded({"AB", "  C", ""}, W)},
      // Print keeps the first character at a position; rich lets later ones win.
      {"carriage return", E("ABCD") + cr + E("  X"), Joined({"ABCD"}), Padded({"ABCD", "", ""}, W),
       Padded({"ABXD", "", ""}, W)},
      {"backspace overstrike bold", E("A") + bs + E("A"), Joined({"A"}), Padded({"A", "", ""}, W),
       "{'Bs'}A{'Be'}       \r\n" + Blank(2)},
      {"backspace overstrike underline", E("A") + bs + E("_"), Joined({"A"}), Padded({"A", "", ""}, W),
       "{'Us'}A{'Ue'}       \r\n" + Blank(2)},
      {"a letter replaces an underscore", E("_") + bs + E("A") + E(" _"), Joined({"A _"}), Padded({"A _", "", ""}, W),
       "{'Us'}A{'Ue'} {'Us'} {'Ue'}     \r\n" + Blank(2)},
      {"bold and underline in the order struck", E("A") + bs + E("A") + bs + E("_"), Joined({"A"}),
       Padded({"A", "", ""}, W), "{'Us'}{'Bs'}A{'Be'}{'Ue'}       \r\n" + Blank(2)},
      // Column 5, then line 3 with the column kept.
      {"absolute moves", B({0x34, 0xC0, 5}) + E("X") + B({0x34, 0xC4, 3}) + E("Y"), Joined({"    X", "     Y"}),
       Padded({"    X", "", "     Y"}, W)},
      {"relative moves", E("A") + B({0x34, 0xC8, 2}) + E("B") + B({0x34, 0x4C, 1}) + E("C"),
       Joined({"A  B", "    C"}), Padded({"A  B", "    C", ""}, W)},
      {"relative move past the line end is ignored", E("A") + B({0x34, 0xC8, 9}) + E("B"), Joined({"AB"}),
       Padded({"AB", "", ""}, W)},
      {"a character in the last column", E("ABCDEFGH"), Joined({"ABCDEFGH"}), "ABCDEFGH \r\n" + Blank(2)},
      {"upward absolute move starts the next page at that line", E("A") + nl + E("B") + B({0x34, 0xC4, 1}) + E("C"),
       Joined({"A", "B", "C"}), Padded({"A", "B", ""}, W) + "\fC\r\n" + Blank(2), std::nullopt, 1, 2},
      {"one line up", E("A") + nl + nl + E("B") + B({0x34, 0xC4, 2}) + E("C"), Joined({"A", "B", "C"}),
       Padded({"A", "", "B"}, W) + "\f" + std::string(W, ' ') + "\r\n" + Padded({"C", ""}, W), std::nullopt, 1, 2},
      // New lines grow a page past its length; an upward move from there
      // starts the next page at a line it does not have yet.
      {"upward move from below the page length", E("A") + nl + nl + nl + nl + E("B") + B({0x34, 0xC4, 4}) + E("C"),
       Joined({"A", "B", "C"}),
       Padded({"A", "", "", "", "B"}, W) + "\f" + std::string(W, ' ') + "\r\n" + Padded({"", "", "C"}, W),
       std::nullopt, 1, 2},
      {"absolute move to the current line", E("A") + nl + E("B") + B({0x34, 0xC4, 2}) + E("C"), Joined({"A", "BC"}),
       Padded({"A", "BC", ""}, W)},
      {"relative move past the page end", E("A") + B({0x34, 0x4C, 5}) + E("B"), Joined({"A", "B"}),
       Padded({"A", "", ""}, W) + "\fB\r\n" + Blank(2), std::nullopt, 1, 2},
      {"absolute move past the page end", E("A") + B({0x34, 0xC4, 9}) + E("B"), Joined({"A", "B"}),
       Padded({"A", "", ""}, W) + "\fB\r\n" + Blank(2), std::nullopt, 1, 2},
      // TRN and ATRN: code, count, that many bytes.
      {"transparent data", E("A") + B({0x35, 2, 0xC1, 0xC1}) + E("B") + B({0x03, 1, 0xC1}) + E("C") +
                               B({0x35, 0}) + E("D"),
       Joined({"ABCD"}), Padded({"ABCD", "", ""}, W)},
      {"unknown code as marker text", E("A") + B({0x07}) + E("B"), Joined({"A **UNKNWN**:\"07\"B"}),
       "A **UNKNWN**:\"07\"B     \r\n" + Blank(2)},
      {"unknown code as a blank", E("A") + B({0x07}) + E("B"), Joined({"A B"}), Padded({"A B", "", ""}, W),
       std::nullopt, 2},
      {"unknown code left out", E("A") + B({0x07}) + E("B"), Joined({"AB"}), Padded({"AB", "", ""}, W),
       std::nullopt, 0},
      // The marker moves the rest of the line right; a later overstrike in
      // print format still keeps every character that stands there.
      {"overstrike over text moved right by an unknown-code marker",
       E("ABCD") + cr + B({0x07}) + cr + E(std::string(20, 'Z')), Joined({"A**UNKNWN**:\"07\"BCDZ"}),
       "A**UNKNWN**:\"07\"BCDZ   \r\n" + Blank(2), std::string(20, 'Z') + "   \r\n" + Blank(2)},
      {"unknown control sequence passes over 2B alone", E("A") + B({0x2B, 0xD2, 0x02, 0x0B}) + E("B"),
       Joined({"AKB"}), Padded({"AKB", "", ""}, W), std::nullopt, 0},
      {"control sequences skipped whole",
       B({0x2B, 0xC1, 0x02, 0x84, 0x2B, 0xC8, 0x03, 0x40, 0x40, 0x2B, 0xD2, 0x04, 0x29, 0, 0}) + E("A") +
           B({0x2B, 0xD2, 0x06, 0x4C, 0xC1, 0xC1, 0xC1, 0xC1}) + B({0x2B, 0xD1, 0x06, 0x01, 0, 0, 0, 0}) + E("B") +
           B({0x2B, 0xD3, 0x06, 0xF6, 0, 0, 0, 0}),
       Joined({"AB"}), Padded({"AB", "", ""}, W)},
      // Begin and end emphasis (2B D1 03 8A / 8E); begin and end underscore.
      // An end goes in front of the character printed after it.
      {"emphasis sequences", B({0x2B, 0xD1, 0x03, 0x8A, 0x00}) + E("AB") + B({0x2B, 0xD1, 0x03, 0x8E, 0x00}),
       Joined({"AB"}), Padded({"AB", "", ""}, W), "{'Bs'}AB{'Be'}      \r\n" + Blank(2)},
      {"underscore sequences", B({0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x00}) + E("ABC") + B({0x2B, 0xD4, 0x02, 0x0E}) +
           E("DE"),
       Joined({"ABCDE"}), Padded({"ABCDE", "", ""}, W), "{'Us'}ABC{'Ue'}DE   \r\n" + Blank(2)},
      // Bold begun and ended by 2B D4 72 / 76, then begun again at the column
      // where it ended: the markers keep the order of the sequences.
      {"bold ended and begun again at one column",
       B({0x2B, 0xD4, 0x05, 0x72, 0, 0, 0}) + E("A") + B({0x2B, 0xD4, 0x02, 0x76}) +
           B({0x2B, 0xD1, 0x03, 0x8A, 0x00}) + E("B") + B({0x2B, 0xD1, 0x03, 0x8E, 0x00}),
       Joined({"AB"}), Padded({"AB", "", ""}, W), "{'Bs'}A{'Be'}{'Bs'}B{'Be'}      \r\n" + Blank(2)},
      // The print position stays in column 9 on the next line, which has 8.
      {"underline ended past the end of a line",
       B({0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x00}) + E("ABCDEFGH") + B({0x25, 0x2B, 0xD4, 0x02, 0x0E}),
       Joined({"ABCDEFGH"}), "ABCDEFGH \r\n" + Blank(2),
       "{'Us'}ABCDEFGH \r\n" + std::string(W, ' ') + "{'Ue'}\r\n" + Blank(1)},
      {"last page without a page-end code", E("A") + ff + E("B"), Joined({"A", "B"}),
       Padded({"A", "", ""}, W) + "\fB\r\n" + Blank(2), std::nullopt, 1, 2},
      // The form feed goes in front of the finished line: markers stay on their characters.
      {"bold on the first line of a later page", E("A") + ff + E("B") + bs + E("B"), Joined({"A", "B"}),
       Padded({"A", "", ""}, W) + "\fB\r\n" + Blank(2), Padded({"A", "", ""}, W) + "\f{'Bs'}B{'Be'}\r\n" + Blank(2),
       1, 2},
      {"data ending with a form feed", E("A") + ff, Joined({"A"}), Padded({"A", "", ""}, W)},
      {"a page with text on its first line keeps no trailing blanks", E("A") + ff + E("B") + ff + nl + E("C"),
       Joined({"A", "B", "C"}),
       Padded({"A", "", ""}, W) + "\fB\r\n" + Blank(2) + "\f" + std::string(W, ' ') + "\r\n" + Padded({"C", ""}, W),
       std::nullopt, 1, 3},
      {"empty data", "", "", Blank(3)},
      {"sequences cut short by the end of the data", E("AB") + B({0x2B, 0xD2}), Joined({"AB"}),
       Padded({"AB", "", ""}, W)},
      {"transparent data cut short", E("AB") + B({0x35, 5, 0xC1}), Joined({"AB"}), Padded({"AB", "", ""}, W)},
      {"position sequence cut short", E("AB") + B({0x34, 0xC0}), Joined({"AB"}), Padded({"AB", "", ""}, W)},
      {"control byte alone at the end", E("AB") + B({0x2B}), Joined({"AB"}), Padded({"AB", "", ""}, W)},
  };
}

TEST_F(FormatterTest, GoldenCasesInAllThreeFormats) {
  for (const TGolden& c : GoldenCases()) {
    const std::string rich = c.rich ? *c.rich : c.print;
    const std::string expected[3] = {c.data, c.print, rich};
    for (int format = 0; format <= 2; ++format) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      TRun run = Format(c.scs, format, W, L, [&](TFormatter& f) { f.IncludeUnknown = c.includeUnknown; });
      EXPECT_EQ(run.result, c.pages);
      EXPECT_EQ(run.text, expected[format]);
    }
  }
}

// ---------------------------------------------------------------------------
// Pages

std::string NumberedPages(int count) {
  std::string data;
  for (int i = 1; i <= count; ++i) data += E(std::to_string(i)) + (i < count ? B({0x0C}) : "");
  return data;
}

TEST_F(FormatterTest, PageRanges) {
  TRun run = Format(NumberedPages(10), TFormatter::Print, 4, 1, [](TFormatter& f) {
    f.FirstPage = 3;
    f.LastPage = 5;
  });
  EXPECT_EQ(run.result, 5);
  EXPECT_EQ(run.text, "3   \r\n\f4\r\n\f5\r\n");

  // 0 stands for the first and the last page.
  run = Format(NumberedPages(3), TFormatter::DataFile, 4, 1, [](TFormatter& f) {
    f.FirstPage = 0;
    f.LastPage = 0;
  });
  EXPECT_EQ(run.result, 3);
  EXPECT_EQ(run.text, "1\r\n2\r\n3\r\n");

  // A range past the data: -10, and the input is replaced by the empty output.
  run = Format(NumberedPages(2), TFormatter::Print, 4, 1, [](TFormatter& f) {
    f.FirstPage = 3;
    f.LastPage = 5;
  });
  EXPECT_EQ(run.result, fmtNoPageInRange);
  EXPECT_EQ(run.text, "");
}

TEST_F(FormatterTest, EveryPageAfterTheFirstStartsWithAFormFeed) {
  // Page 1 ends with a form feed, page 2 by overflow, page 3 by an upward
  // move, page 4 at the end of the data: each later page starts with 0x0C.
  const std::string data = E("P1") + B({0x0C}) + E("P2") + B({0x34, 0x4C, 7}) + E("P3") + B({0x15}) +
                           B({0x34, 0xC4, 1}) + E("P4");
  for (int format : {TFormatter::Print, TFormatter::Rich}) {
    TRun run = Format(data, format, 4, 2);
    EXPECT_EQ(run.result, 4);
    EXPECT_EQ(run.text, "P1  \r\n    \r\n\fP2\r\n    \r\n\fP3\r\n    \r\n\fP4\r\n    \r\n");
  }
}

TEST_F(FormatterTest, RandomDataKeepsOneFormFeedPerPageBreak) {
  // Whatever the data, each page after the first starts with one form feed
  // at a line start, and the run ends. Control codes are made frequent.
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 12; ++round) {
    std::string data;
    const std::size_t size = 2000 + next(30000);
    while (data.size() < size) data += static_cast<char>(next(3) ? next(0x40) : 0x40 + next(0xC0));
    const int width = 1 + static_cast<int>(next(200)), length = 1 + static_cast<int>(next(100));
    for (int format = 0; format <= 2; ++format) {
      SCOPED_TRACE("round " + std::to_string(round) + ", format " + std::to_string(format));
      TRun run = Format(data, format, width, length, [&](TFormatter& f) { f.IncludeUnknown = round % 3; });
      ASSERT_GT(run.result, 0);
      std::size_t feeds = 0;
      for (std::size_t i = run.text.find('\f'); i != std::string::npos; i = run.text.find('\f', i + 1)) {
        ++feeds;
        ASSERT_GE(i, 2u);
        ASSERT_EQ(run.text.compare(i - 2, 2, "\r\n"), 0);
      }
      EXPECT_EQ(feeds, format == TFormatter::DataFile ? 0u : static_cast<std::size_t>(run.result - 1));
    }
  }
}

TEST_F(FormatterTest, PerPageFilesHoldOnePageEachWithoutFormFeeds) {
  const fs::path input = dir / "download";
  testenv::WriteFile(input, WithHeader(NumberedPages(3)));
  TFormatter f;
  f.InputFile = input.string();
  f.PageWidth = 2;
  f.PageLength = 1;
  f.ReportFormat = TFormatter::Print;
  f.PerPageFiles = true;
  f.FirstPage = 2;
  int result = 0;
  std::string faces;
  f.FormatFile(result, faces);
  EXPECT_EQ(result, 3);
  EXPECT_FALSE(fs::exists(input));
  EXPECT_FALSE(fs::exists(input.string() + "_1"));
  EXPECT_EQ(testenv::ReadFile(input.string() + "_2"), "2 \r\n");
  EXPECT_EQ(testenv::ReadFile(input.string() + "_3"), "3 \r\n");
}

TEST_F(FormatterTest, MessagesRunBetweenPages) {
  int calls = 0;
  TRun run = Format(NumberedPages(4), TFormatter::Print, 2, 1,
                    [&](TFormatter& f) { f.ProcessMessages = [&] { ++calls; }; });
  EXPECT_EQ(run.result, 4);
  EXPECT_EQ(calls, 3);
}

TEST_F(FormatterTest, APageStaysWithinItsLimits) {
  // New lines alone never overflow a page, but a page stops at 1,000 lines.
  TRun run = Format(std::string(1500, '\x15'), TFormatter::Print, 1, 1);
  EXPECT_EQ(run.result, 2);
  std::size_t pageBreak = run.text.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  EXPECT_EQ(pageBreak, 1000u * 3);  // 1,000 lines of one blank and CR LF

  // A line keeps at most kMaxLineLength characters; the rest of it is dropped,
  // and the next line is written as usual.
  run = Format(std::string(70000, '\xC1') + B({0x07, 0x15}) + E("B"), TFormatter::Print, 10, 2);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.text, std::string(kMaxLineLength, 'A') + "\r\nB         \r\n");
}

// ---------------------------------------------------------------------------
// Input, header and failures

TEST_F(FormatterTest, HeaderBytes92To95GiveTheDataStart) {
  // Bytes 116..127 hold text that only a data start of 116 shows.
  const std::string body = E("ABCDEFGHIJKL") + E("MN");
  struct {
    std::vector<int> offset;
    std::string line;
  } cases[] = {
      {{0, 0, 1, 16}, "ABCDEFGHIJKLMN"},  // "1" + "16": 116
      {{0, 0, 0, 116}, "ABCDEFGHIJKLMN"},
      {{0, 0, 0, 0}, "MN"},          // nothing: 128
      {{0, 0, 0, 128}, "MN"},
      {{255, 255, 255, 255}, "MN"},  // "255255255255" is out of range: 128
  };
  for (const auto& c : cases) {
    TRun run = FormatBytes(WithHeader(std::string(), c.offset).substr(0, 116) + body, TFormatter::DataFile, 20, 1);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.text, c.line + "\r\n") << c.offset[2] << "," << c.offset[3];
  }
  EXPECT_EQ(PartHeaderDataStart(std::string(95, '\x01')), 128);  // too short to hold the field
}

TEST_F(FormatterTest, SequencesAcrossBlockBoundariesReadAsAnyOther) {
  // The same page behind 0 to 300 ignored bytes, so that its sequences fall
  // across the input's block boundaries at every offset.
  std::string page;
  for (int i = 0; page.size() < 70000; ++i) {
    page += E("Line") + B({0x34, 0xC0, 10}) + E(std::to_string(i)) + B({0x35, 3, 0xC1, 0xC2, 0xC3}) +
            B({0x2B, 0xD2, 0x04, 0x29, 0, 0}) + B({0x2B, 0xD1, 0x03, 0x8A, 0}) + E("X") + B({0x16}) + E("X") +
            B({0x2B, 0xD4, 0x02, 0x76}) + B({0x34, 0xC8, 2}) + E("_") + B({0x15});
    if (i % 900 == 899) page += B({0x0C});
  }
  std::string expected;
  for (int pad = 0; pad <= 300; pad += 7) {
    TRun run = Format(std::string(static_cast<std::size_t>(pad), '\0') + page, TFormatter::Rich, 40, 60);
    if (pad == 0) {
      expected = run.text;
      EXPECT_GT(run.result, 1);
      EXPECT_NE(expected.find("{'Bs'}{'Bs'}X{'Be'}"), std::string::npos);
    } else {
      ASSERT_EQ(run.text, expected) << "pad " << pad;
    }
  }
}

// A large download translates its text two codes at a time: every pair of
// codes, in both orders, comes out as the table has it, also behind
// characters placed before (which an overstrike keeps).
TEST_F(FormatterTest, EveryPairOfCodesInALargeDownload) {
  std::string data, expected;
  std::string pairs;
  for (int first = 0x40; first <= 0xFF; ++first)
    for (int second = 0x40; second <= 0xFF; ++second) pairs += B({first, second});
  const TXlateTable& table = BuiltInTranslationTable();
  while (data.size() < 1024 * 1024) {
    for (std::size_t at = 0; at < pairs.size(); at += 128) {
      const std::string line = pairs.substr(at, 128);
      data += E("XY") + B({0x0D}) + line + B({0x15});
      std::string text = "XY";
      for (std::size_t i = 2; i < line.size(); ++i)
        text += static_cast<char>(table[static_cast<unsigned char>(line[i]) - 0x40]);
      text.erase(text.find_last_not_of(' ') + 1);
      expected += text + "\r\n";
    }
  }
  TRun run = Format(data, TFormatter::DataFile, 128, 66);
  EXPECT_GT(run.result, 1);
  EXPECT_EQ(run.text, expected);
}

TEST_F(FormatterTest, PageSizesOutsideTheBoundAreRefused) {
  const std::string original = WithHeader(E("A"));
  for (auto [w, l] : {std::pair{1001, 66}, std::pair{132, 1001}, std::pair{0, 66}, std::pair{132, 0},
                      std::pair{-5, 66}}) {
    TRun run = FormatBytes(original, TFormatter::Print, w, l);
    EXPECT_EQ(run.result, fmtPageSizeRefused) << w << "x" << l;
    EXPECT_EQ(run.text, original);
  }
  TRun run = Format(E("A"), TFormatter::DataFile, 1000, 1000);
  EXPECT_EQ(run.result, 1);
}

TEST_F(FormatterTest, FailuresLeaveTheDownloadIntact) {
  TFormatter missing;
  missing.InputFile = (dir / "no-such-file").string();
  missing.PageWidth = missing.PageLength = 10;
  int result = 0;
  std::string faces;
  missing.FormatFile(result, faces);
  EXPECT_EQ(result, fmtInputNotOpened);

  // The custom temporary folder cannot be created (a file is in the way).
  testenv::WriteFile(dir / "blocker", "x");
  TRegistry reg;
  const char* key = "\\Software\\HGSD\\Bramwick\\Poller\\Temp";
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, key, "UseCustomTemp", true), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, key, "CustomTemp", (dir / "blocker" / "sub").string()), 0);
  const std::string original = WithHeader(E("A"));
  TRun run = FormatBytes(original, TFormatter::Print, 10, 10);
  EXPECT_EQ(run.result, fmtOutputNotCreated);
  EXPECT_EQ(run.text, original);
}

TEST_F(FormatterTest, TemporaryFolder) {
  TRegistry reg;
  const char* key = "\\Software\\HGSD\\Bramwick\\Poller\\Temp";
  const std::string privateFolder = PrivateTempFolder();
  // Not set, or set to a Windows path or a relative one: the private folder.
  EXPECT_EQ(FolderOf(TFormatter::MakeTempFileName("FMT")), privateFolder);
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, key, "UseCustomTemp", true), 0);
  EXPECT_EQ(FolderOf(TFormatter::MakeTempFileName("FMT")), privateFolder);  // default "c:\bramwick temp"
  for (const char* path : {"D:\\Temp", "\\\\server\\share", "relative/temp"}) {
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, key, "CustomTemp", path), 0);
    EXPECT_EQ(FolderOf(TFormatter::MakeTempFileName("FMT")), privateFolder) << path;
  }
  // An absolute folder is created when missing and used.
  const fs::path custom = dir / "custom" / "temp";
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, key, "CustomTemp", custom.string()), 0);
  std::string name = TFormatter::MakeTempFileName("FMT");
  EXPECT_EQ(FolderOf(name), custom.string() + "/");
  EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "FMT");
  // The run still replaces its input, even from another folder.
  TRun run = Format(E("A"), TFormatter::DataFile, 4, 1);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.text, "A\r\n");
}

// ---------------------------------------------------------------------------
// Rich format extras and settings

TEST_F(FormatterTest, FontFacesOfFontChangeMarkers) {
  const std::string data = E("{'Fs\"Courier New\" \"10\" \"\" \"\"'}A{'Fe'}") + B({0x15}) +
                           E("{'Fs\" Arial \" \"8\"") + B({0x15}) + E(" \"\" \"\"'}B") + B({0x15}) +
                           E("{'Fs\"Courier New\" \"12\" \"\" \"\"'}{'Fs\"Say \"\"Hi\"\"\" \"9\" \"\" \"\"'}");
  TRun run = Format(data, TFormatter::Rich, 10, 4);
  EXPECT_EQ(run.faces, "\"Courier New\" \"Arial\" \"Say \"\"Hi\"\"\" ");
  // The markers pass through as text.
  EXPECT_NE(run.text.find("{'Fs\"Courier New\" \"10\" \"\" \"\"'}A{'Fe'}"), std::string::npos);
  EXPECT_EQ(Format(data, TFormatter::Print, 10, 4).faces, "");
}

TEST_F(FormatterTest, RemoveTrailingBlanks) {
  // Blank lines inside a page stay; those at its end go with the blanks.
  const std::string data = E("A ") + B({0x15, 0x15}) + E("C") + B({0x0C}) + E("B") + B({0x0C, 0x0C}) + E("D");
  for (int format : {TFormatter::Print, TFormatter::Rich}) {
    TRun run = Format(data, format, 6, 5, [](TFormatter& f) { f.RemoveTrailingBlanks = 1; });
    EXPECT_EQ(run.result, 4);
    EXPECT_EQ(run.text, "A\r\n\r\nC\r\n\fB\r\n\f\r\n\fD\r\n");
  }
}

// Page-end codes alone: a blank page costs what it holds where blanks are
// removed, and no run writes more than its output limit.
TEST_F(FormatterTest, BlankPagesCostWhatTheyHold) {
  const std::string feeds(64 * 1024, '\x0C');
  auto removeBlanks = [](TFormatter& f) { f.RemoveTrailingBlanks = 1; };
  std::string expected = "\r\n";
  for (std::size_t i = 1; i < feeds.size(); ++i) expected += "\f\r\n";
  for (int format : {TFormatter::Print, TFormatter::Rich}) {
    TRun run = Format(feeds, format, kMaxPageSize, kMaxPageSize, removeBlanks);
    EXPECT_EQ(run.result, 65536);
    EXPECT_EQ(run.text, expected);
  }
  TRun run = Format(feeds, TFormatter::DataFile, kMaxPageSize, kMaxPageSize);
  EXPECT_EQ(run.result, 65536);
  EXPECT_EQ(run.text, "");
  // Pages before the range cost nothing either.
  run = Format(feeds + E("LAST"), TFormatter::Print, kMaxPageSize, kMaxPageSize, [](TFormatter& f) {
    f.FirstPage = 65537;
    f.RemoveTrailingBlanks = 1;
  });
  EXPECT_EQ(run.result, 65537);
  EXPECT_EQ(run.text, "LAST\r\n");

  // At full width, 228 page ends would be 228 MB of blanks: the run stops
  // at its limit and leaves the download as it was.
  EXPECT_EQ(FormatterOutputLimit(1000), 16u * 1024 * 1024 + 1024 * 1000);
  const std::string download = WithHeader(std::string(228, '\x0C'));
  for (bool perPage : {false, true}) {
    run = FormatBytes(download, TFormatter::Print, kMaxPageSize, kMaxPageSize,
                      [&](TFormatter& f) { f.PerPageFiles = perPage; });
    EXPECT_EQ(run.result, fmtOutputLimit);
    EXPECT_EQ(run.text, download);
    EXPECT_FALSE(fs::exists(dir / "download_1"));
  }
  // The same page ends on a page of 66 lines of 132 columns stay far below it.
  run = FormatBytes(download, TFormatter::Print, 132, 66);
  EXPECT_EQ(run.result, 228);
  EXPECT_EQ(run.text.size(), 228u * 66 * 134 + 227);  // 66 lines of 132 blanks each, 227 form feeds
}

// Bold and underline ended by control sequences, as a writer shows them.
TEST_F(FormatterTest, SequenceEndsStopBeforeTheNextCharacter) {
  if (!testenv::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  const std::string data = B({0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x00}) + E("ABC") + B({0x2B, 0xD4, 0x02, 0x0E}) +
                           E("DE ") + B({0x2B, 0xD1, 0x03, 0x8A, 0x00}) + E("FG") + B({0x2B, 0xD1, 0x03, 0x8E, 0x00}) +
                           E("H");
  TRun run = Format(data, TFormatter::Rich, 20, 1);
  ASSERT_EQ(run.result, 1);
  THTMLWriter html;
  html.InputFile = (dir / "download").string();
  html.OutputFile = (dir / "report.html").string();
  int result = -1;
  html.WriteHTML(result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(markuptools::HtmlLint(html.OutputFile), "");
  EXPECT_EQ(markuptools::HtmlXPath(html.OutputFile, "string(//u)"), "ABC");
  EXPECT_EQ(markuptools::HtmlXPath(html.OutputFile, "string(//b)"), "FG");
  EXPECT_NE(markuptools::HtmlXPath(html.OutputFile, "string(//pre)").find("ABCDE FGH"), std::string::npos);
}

// Every overstrike of one column adds a bold letter there; the markers are
// built in one pass.
TEST_F(FormatterTest, ManyOverstrikesOfOneColumn) {
  std::string data = E("A");
  const std::size_t strikes = 32767;
  for (std::size_t i = 0; i < strikes; ++i) data += B({0x16}) + E("A");
  TRun run = Format(data, TFormatter::Rich, W, L);
  EXPECT_EQ(run.result, 1);
  std::string bold;
  for (std::size_t i = 0; i < strikes; ++i) bold += "{'Bs'}";
  bold += "A";
  for (std::size_t i = 0; i < strikes; ++i) bold += "{'Be'}";
  EXPECT_EQ(run.text, bold + std::string(W - 1, ' ') + "\r\n" + Blank(2));
}

TEST_F(FormatterTest, IncludeUnknownComesFromTheSettings) {
  EXPECT_EQ(TFormatter().IncludeUnknown, 1);
  TRegistry reg;
  const char* key = "\\Software\\HGSD\\Vellicor\\Shared\\Download";
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, key, "IncludeUnknown", 2), 0);
  TFormatter f;
  EXPECT_EQ(f.IncludeUnknown, 2);
  EXPECT_EQ(f.FirstPage, 1);
  EXPECT_EQ(f.LastPage, kAllPages);
  EXPECT_EQ(f.ReportFormat, TFormatter::DataFile);
}

// The table data of a host table that maps EBCDIC A (0xC1) to "#" and every
// other code as the built-in table does.
std::string HashTableHex() {
  std::string hex;
  for (int code = 0; code < 256; ++code) {
    static const char d[] = "0123456789ABCDEF";
    int pc = code == 0xC1 ? '#' : (code >= 0x40 ? BuiltInTranslationTable()[static_cast<std::size_t>(code - 0x40)] : 0);
    hex += d[pc >> 4];
    hex += d[pc & 15];
  }
  return hex;
}

TEST_F(FormatterTest, TranslationTableOfTheRun) {
  // A host table that maps A to "#", and the status it gives.
  const fs::path table = dir / "host.tbl";
  ASSERT_EQ(WriteHostTranslationTable(table.string(), "QSYS/HASH", HashTableHex()), tblWritten);
  TRun run = Format(E("AB"), TFormatter::DataFile, 4, 1, [&](TFormatter& f) { f.TransTable = table.string(); });
  EXPECT_EQ(run.table, TTableStatus::FromFile);
  EXPECT_EQ(run.tableText, "");
  EXPECT_EQ(run.text, "#B\r\n");

  // A table of its description only: the built-in table, and the caller sees
  // why, also as text.
  testenv::WriteFile(table, "Description only\r\n");
  run = Format(E("AB"), TFormatter::DataFile, 4, 1, [&](TFormatter& f) { f.TransTable = table.string(); });
  EXPECT_EQ(run.table, TTableStatus::Short);
  EXPECT_EQ(run.tableText, "Translation table \"" + table.string() +
                               "\": the table file ends before its 192nd value: the built-in table was used");
  EXPECT_EQ(run.text, "AB\r\n");
  run = Format(E("AB"), TFormatter::DataFile, 4, 1, [&](TFormatter& f) { f.TransTable = " "; });
  EXPECT_EQ(run.tableText, "No translation table named: the built-in table was used");
}

// One formatter run after another: each translates with its own table,
// whether or not the run before it was large enough to build its table of
// pairs from another one.
TEST_F(FormatterTest, AReusedFormatterTranslatesWithTheTableOfEachRun) {
  const fs::path table = dir / "host.tbl";
  ASSERT_EQ(WriteHostTranslationTable(table.string(), "QSYS/HASH", HashTableHex()), tblWritten);
  std::string large;
  while (large.size() < 300 * 1024) large += E(std::string(64, 'A')) + B({0x15});
  const fs::path input = dir / "download";
  TFormatter f;
  f.InputFile = input.string();
  f.PageWidth = 64;
  f.PageLength = 66;
  f.ReportFormat = TFormatter::DataFile;
  struct {
    std::string Data, Table, Line;
  } const runs[] = {
      {large, table.string(), std::string(64, '#')},
      {E(std::string(16, 'A')), (dir / "none.tbl").string(), std::string(16, 'A')},
      {large, (dir / "none.tbl").string(), std::string(64, 'A')},
      {E(std::string(16, 'A')), table.string(), std::string(16, '#')},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Data.size());
    testenv::WriteFile(input, WithHeader(run.Data));
    f.TransTable = run.Table;
    int result = 0;
    std::string faces;
    f.FormatFile(result, faces);
    EXPECT_GE(result, 1);
    const std::string text = testenv::ReadFile(input);
    EXPECT_EQ(text.substr(0, text.find('\r')), run.Line);
  }
}

TEST_F(FormatterTest, DefaultTableIsWrittenWhenMissing) {
  const fs::path base = dir / "home";
  fs::create_directories(base / "Vellicor" / "Tables");
  const fs::path table = base / "Vellicor" / "Tables" / "Default.tbl";
  TRun run = Format(E("A"), TFormatter::DataFile, 4, 1, [&](TFormatter& f) { f.BaseFolder = base.string() + "/"; });
  EXPECT_EQ(run.result, 1);
  std::string text = testenv::ReadFile(table);
  EXPECT_EQ(text.substr(0, 35), "Default Table for code page 00037\r\n");
  TXlateTable read{};
  EXPECT_EQ(ReadTranslationTable(table.string(), read), TTableStatus::FromFile);
  EXPECT_EQ(read, BuiltInTranslationTable());

  // An existing file is left alone.
  testenv::WriteFile(table, "mine");
  Format(E("A"), TFormatter::DataFile, 4, 1, [&](TFormatter& f) { f.BaseFolder = base.string(); });
  EXPECT_EQ(testenv::ReadFile(table), "mine");
}

}  // namespace
