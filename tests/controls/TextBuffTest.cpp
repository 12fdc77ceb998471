// The read-only store: window, display lines, measuring, drawing, search and
// bookmarks.

#include "controls/textstore/TextBuff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "tests/controls/TextBuffSupport.h"

namespace {

// 1048576 bytes: the unit in which long lines are cut and search blocks are counted below.
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

using Lines = std::vector<std::string>;

// A memory stream that notes the span of the bytes read from it.
class TSpanStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Only the n bytes actually returned widen the span, so a short read at the end of the text
  // counts only what it read.
  std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t pos) override {
    const std::int64_t n = TMemoryStream::ReadAt(buffer, count, pos);
    Lowest = std::min(Lowest, pos);
    Highest = std::max(Highest, pos + n);
    return n;
  }
  // Lowest starts at the largest value so the first read after a reset sets it; until Reset is
  // called the span is not meaningful.
  void Reset() {
    Lowest = std::numeric_limits<std::int64_t>::max();
    Highest = 0;
  }
  std::int64_t Lowest = 0, Highest = 0;
};

// The 7s show that NextLine writes zero width and length even when it returns false at the end of
// the text.
TEST(TextBuffTest, EmptyText) {
  TTableCanvas canvas;
  auto store = MakeStore<TTextStream>("", &canvas);
  std::int64_t pos = 0;
  int width = 7, length = 7;
  EXPECT_FALSE(store->NextLine(pos, width, length));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(length, 0);
  store->LineStart(pos);
  EXPECT_EQ(pos, 0);
  char c = 'x';
  EXPECT_EQ(store->ReadText(&c, 1, 0), 0);
  EXPECT_NE(store->PointerAt(0), nullptr);  // the place after the (no) last byte
  EXPECT_FALSE(store->IsLineEnd(0));
}

// Valid pointer positions are 0 through the size, so 10 works and -1 and 11 do not. A read is
// clamped to the bytes that remain: 32 asked at 7 gives 3.
TEST(TextBuffTest, NeverReadsOutsideTheText) {
  auto store = MakeStore<TTextStream>("0123456789");
  EXPECT_EQ(store->PointerAt(-1), nullptr);
  EXPECT_EQ(store->PointerAt(11), nullptr);
  ASSERT_NE(store->PointerAt(10), nullptr);
  EXPECT_EQ(*store->PointerAt(9), '9');
  char buf[32] = {};
  EXPECT_EQ(store->ReadText(buf, 5, -3), 0);
  EXPECT_EQ(store->ReadText(buf, 32, 7), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(store->ReadText(buf, 4, 10), 0);
  std::string block;
  EXPECT_EQ(store->ReadTextToMemory(block, 100, 4), 6);
  EXPECT_EQ(block, "456789");
  EXPECT_EQ(store->ByteAt(10), -1);
  EXPECT_FALSE(store->IsFormFeedAt(-1));
  TMemoryStream out;
  // The arguments are a count and then a position: 5 bytes from 8 would run past byte 9 and throw,
  // while 3 from 2 copies "234".
  EXPECT_THROW(store->CopyToStream(out, 5, 8), EReadError);
  store->CopyToStream(out, 3, 2);
  EXPECT_EQ(std::string(out.Memory(), 3), "234");
}

// Forward, the 4096-byte window keeps 1024 bytes before the position: 5000 gives 3976. Backward,
// it keeps 1024 after: 4000 gives 928.
TEST(TextBuffTest, WindowKeepsAMarginInTheDirectionItCameFrom) {
  std::string text(10000, 'x');
  auto store = MakeStore<TTextStream>(text);
  store->PointerAt(5000);
  EXPECT_EQ(store->WinPos(), 5000 - 1024);  // forward: 1024 bytes before
  store->PointerAt(9999);
  EXPECT_EQ(store->WinPos(), 10000 - 4096);  // not past the end
  EXPECT_EQ(store->WinCount(), 4096);
  store->PointerAt(4000);
  EXPECT_EQ(store->WinPos(), 4000 + 1024 - 4096);  // backward: 1024 bytes after
  // The margin follows the window size, 4 for 16 as 1024 for 4096, and the window is reloaded at
  // the same start.
  store->SetWindowSize(16);
  EXPECT_EQ(store->WinMargin(), 4);
  EXPECT_EQ(store->WinPos(), 4000 + 1024 - 4096);  // reloaded where it was
  EXPECT_EQ(store->WinCount(), 16);
}

// A refused stream leaves the store's earlier text in place.
TEST(TextBuffTest, StreamLargerThanMaxTextSizeIsRefused) {
  auto store = MakeStore<TTextStream>("hello");
  store->SetMaxTextSize(4);
  EXPECT_THROW(store->SetStream(std::make_unique<TMemoryStream>("world!")), EMaxText);
  EXPECT_EQ(WholeText(*store), "hello");
}

// The read-only store throws on each edit, and SetModified has no effect on Modified.
TEST(TextBuffTest, TextStreamRefusesEdits) {
  auto store = MakeStore<TTextStream>("abc");
  EXPECT_THROW(store->InsertString("x", 0), EWriteProtectError);
  EXPECT_THROW(store->Delete(1, 0), EWriteProtectError);
  EXPECT_FALSE(store->IsEditable());
  store->SetModified(true);
  EXPECT_FALSE(store->Modified());
}

struct TLineCase {
  const char* name;
  std::string text;
  // 0 means no wrapping, as the cases with 0 show.
  std::int64_t maxWidth;  // 10 pixels a byte, tabs every 80
  Lines lines;
};

TEST(TextBuffTest, DisplayLines) {
  const TLineCase cases[] = {
      {"CR LF", "AB\r\nCD", 0, {"AB", "CD"}},
      {"LF", "AB\nCD\n", 0, {"AB", "CD"}},
      {"lone CR is a character", "A\rB\r", 0, {"A\rB\r"}},
      {"form feed first", "\fABC\r\n", 0, {"\f", "ABC"}},
      {"form feed inside", "AB\fCD", 0, {"AB", "\f", "CD"}},
      {"CR before form feed", "AB\r\fCD", 0, {"AB\r", "\f", "CD"}},
      {"NUL and high bytes", std::string("a\0\x81\xff", 4) + "\nz", 0, {std::string("a\0\x81\xff", 4), "z"}},
      {"wrap after the space", "aaa bbb", 50, {"aaa ", "bbb"}},
      {"the space may hang past the margin", "aaa bbb", 35, {"aaa ", "bbb"}},
      {"wrap after a hyphen", "ab-cd", 40, {"ab-", "cd"}},
      {"long word broken before the overflow", "abcdefgh", 35, {"abc", "def", "gh"}},
      {"width below one character", "abc", 5, {"a", "b", "c"}},
      {"negative width", "ab", -7, {"a", "b"}},
      {"tab wider than the width", "\tx", 30, {"\t", "x"}},
      {"tab inside the width", "a\tb", 90, {"a\tb"}},
      {"tab up to the width", "a\tb", 85, {"a\t", "b"}},
      {"tab past the width", "a\tb", 75, {"a", "\t", "b"}},
  };
  // Each case runs through a 16-byte window and a 4096-byte one, so a break or wrap point that
  // falls on a window edge must give the same lines.
  for (const TLineCase& c : cases) {
    for (int window : {16, 4096}) {
      TTableCanvas canvas;
      auto store = MakeStore<TTextStream>(c.text, &canvas, window);
      store->SetMaxWidth(c.maxWidth);
      EXPECT_EQ(DisplayLines(*store), c.lines) << c.name << " window " << window;
    }
  }
}

// "AB" is 20 wide and the line ends after CR LF at 4. C reaches 10, the tab jumps to 80 and D
// reaches 90; that line ends before the form feed at 7.
TEST(TextBuffTest, NextLineResults) {
  TTableCanvas canvas;
  auto store = MakeStore<TTextStream>("AB\r\nC\tD\fE", &canvas);
  std::int64_t pos = 0;
  int width, length;
  EXPECT_TRUE(store->NextLine(pos, width, length));
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(width, 20);
  EXPECT_TRUE(store->NextLine(pos, width, length));  // C, tab to 80, D: ends before the form feed
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(width, 90);
  EXPECT_TRUE(store->NextLine(pos, width, length));  // the form feed alone
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(store->NextLine(pos, width, length));  // the last line has no break
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(length, 1);
}

TEST(TextBuffTest, CrLfSplitByTheWindowIsOneLineEnd) {
  // Random texts of line breaks, form feeds, tabs, spaces and letters give
  // the same display lines through a 16-byte window as through a large one,
  // with and without wrap.
  std::mt19937 random(19);
  // CR and LF appear twice, so CR LF pairs and lone CRs are frequent, and often fall on the
  // 16-byte window's edges.
  const std::string alphabet = "ab \t-\r\n\f\r\n";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += alphabet[random() % alphabet.size()];
    for (std::int64_t maxWidth : {0, 60, 200}) {
      TTableCanvas canvas;
      auto small = MakeStore<TTextStream>(text, &canvas, 16);
      auto large = MakeStore<TTextStream>(text, &canvas);
      small->SetMaxWidth(maxWidth);
      large->SetMaxWidth(maxWidth);
      ASSERT_EQ(DisplayLines(*small), DisplayLines(*large)) << "round " << round << " width " << maxWidth;
    }
  }
  // The pair itself at the window's edge: the CR is the window's last byte.
  TTableCanvas canvas;
  // Fifteen bytes of 10 pixels make width 150. The line excludes both the CR at 15 and the LF at
  // 16, and the next line starts at 17.
  auto store = MakeStore<TTextStream>(std::string(15, 'x') + "\r\nyz", &canvas, 16);
  std::int64_t pos = 0;
  int width, length;
  store->NextLine(pos, width, length);
  EXPECT_EQ(length, 15);
  EXPECT_EQ(width, 150);
  EXPECT_EQ(pos, 17);
}

// A position maps to the start of the line that holds the byte before it, so 4 (just after the LF)
// gives 0. The form feed at 12 is not a stop: 14 and 15 still go back to 9. Positions past the end
// clamp, and -3 is left as it is.
TEST(TextBuffTest, LineStartAndLineBreakStart) {
  TTableCanvas canvas;
  auto store = MakeStore<TTextStream>("abc\ndef\r\nghi\fjk", &canvas, 16);
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {2, 0}, {4, 0}, {6, 4}, {9, 4}, {10, 9}, {14, 9}, {15, 9}, {99, 9}, {-3, -3}};
  for (auto [pos, start] : cases) {
    std::int64_t p = pos;
    store->LineStart(p);
    EXPECT_EQ(p, start) << pos;
  }
  // A position just after a break gives the break's first byte; 5 follows no break and is returned
  // unchanged.
  EXPECT_EQ(store->LineBreakStart(4), 3);
  EXPECT_EQ(store->LineBreakStart(9), 7);   // the CR of CR LF
  EXPECT_EQ(store->LineBreakStart(13), 12); // after the form feed
  EXPECT_EQ(store->LineBreakStart(5), 5);
  auto lfFirst = MakeStore<TTextStream>("\nab", &canvas);
  EXPECT_EQ(lfFirst->LineBreakStart(1), 1);  // positions below 2 never step back
  EXPECT_TRUE(store->IsLineEnd(3));
  EXPECT_TRUE(store->IsLineEnd(7));
  // A position past the text's end is no line end.
  EXPECT_FALSE(store->IsLineEnd(8 + 10));
}

TEST(TextBuffTest, LongLinesAreCutEveryMebibyte) {
  // x for 1.5 MiB, LF, y for 2.5 MiB: the first physical line is cut at 1
  // MiB; the second starts 1.5 MiB + 1 and is cut at 3 MiB (the first
  // multiple at least 1 MiB past its start), not at 2 MiB.
  const std::int64_t lf = 3 * kMiB / 2;
  std::string text(static_cast<std::size_t>(lf), 'x');
  text += '\n';
  text.append(static_cast<std::size_t>(5 * kMiB / 2), 'y');
  TTableCanvas canvas;
  // No wrap and the largest width give the same mebibyte cuts; with width 1000 (100 bytes a line)
  // only the length bound is checked.
  for (std::int64_t maxWidth : {0, 2147483647, 1000}) {
    auto store = MakeStore<TTextStream>(text, &canvas);
    store->SetMaxWidth(maxWidth);
    std::vector<std::int64_t> starts;
    for (std::int64_t pos = 0; pos < store->TextSize();) {
      starts.push_back(pos);
      int width, length;
      store->NextLine(pos, width, length);
      // No display line reaches 2 MiB, wrapped or not.
      ASSERT_LT(length, 2 * kMiB);
    }
    if (maxWidth != 1000) {
      EXPECT_EQ(starts, (std::vector<std::int64_t>{0, kMiB, lf + 1, 3 * kMiB, 4 * kMiB}));
    }
    // LineStart of any position agrees with the walk: walking on from it
    // reaches the display line that holds the byte before the position.
    for (std::int64_t probe : {kMiB - 1, kMiB, kMiB + 1, lf, lf + 1, lf + 2, 2 * kMiB, 3 * kMiB - 1, 3 * kMiB,
                               3 * kMiB + 7, store->TextSize()}) {
      std::int64_t start = probe;
      store->LineStart(start);
      ASSERT_LE(start, probe);
      // The last walked start at or before probe - 1. For example, probe lf + 1 looks up the LF
      // byte itself and gets kMiB, the start of the second cut piece.
      const std::int64_t expected = *std::prev(std::upper_bound(starts.begin(), starts.end(), probe - 1));
      std::int64_t pos = start;
      // LineStart may stop at an earlier line start; walking on with NextLine must land exactly on
      // the expected start.
      while (pos < expected) {
        int width, length;
        store->NextLine(pos, width, length);
      }
      EXPECT_EQ(pos, expected) << "probe " << probe << " width " << maxWidth;
    }
  }
}

TEST(TextBuffTest, LinesMeasuredInOnePassAreThoseOfNextLine) {
  // Random lines of every kind of byte, around a mebibyte boundary too.
  std::mt19937 random(20);
  // The "\x00" piece has a string length of 0, so piece 10 is appended with an explicit length of
  // 1.
  const char pieces[][4] = {"a", "bc", " ", "\r\n", "\n", "\r", "\f", "\t", "\x01", "\xe9", "\x00"};
  std::string text;
  while (text.size() < 3 * kMiB / 2) {
    const std::size_t piece = random() % 11;
    text.append(pieces[piece], piece == 10 ? 1 : std::strlen(pieces[piece]));
    // Now and then a run of up to 4999 L bytes makes a long line.
    if (random() % 1000 == 0) text.append(static_cast<std::size_t>(random() % 5000), 'L');
  }
  TTableCanvas canvas;
  for (bool tabsAndBinary : {false, true}) {
    if (tabsAndBinary) canvas.Screen.Widths[1] = 13;  // a byte of its own width: measured alone
    for (int window : {16, 4096, 65535}) {
      auto store = MakeStore<TTextStream>(text, &canvas, window);
      store->SetMaxWidth(2147483647);
      std::int64_t pos = 0, bulk = 0;
      while (pos < store->TextSize()) {
        TLinesBuffer::TLineRecord records[64];
        // Each record NextLines gives must match what a single NextLine from the same position
        // gives: next position, width and length.
        const int n = store->NextLines(pos, records, 64);
        bulk += n;
        for (int i = 0; i < n; ++i) {
          std::int64_t next = pos;
          int width, length;
          ASSERT_TRUE(store->NextLine(next, width, length));
          ASSERT_EQ(records[i].Next, next) << "at " << pos;
          ASSERT_EQ(records[i].Width, width) << "at " << pos;
          ASSERT_EQ(records[i].Length, length) << "at " << pos;
          pos = next;
        }
        // When no records come back, one NextLine moves past the position so the loop keeps going.
        if (n == 0) {
          int width, length;
          store->NextLine(pos, width, length);
        }
      }
      // More than 1000 records shows that the one-pass path was actually taken, not only the
      // fallback.
      EXPECT_GT(bulk, 1000);
      // With a wrap width nothing is measured in one pass.
      store->SetMaxWidth(100);
      TLinesBuffer::TLineRecord record;
      EXPECT_EQ(store->NextLines(0, &record, 1), 0);
    }
  }
}

TEST(TextBuffTest, NoScanReadsMoreThanTwoMebibytes) {
  // A text without a single line break.
  TTableCanvas canvas;
  auto source = std::make_unique<TSpanStream>(std::string(static_cast<std::size_t>(9 * kMiB), 'z'));
  TSpanStream* stream = source.get();
  TTextStream store;
  store.SetStream(std::move(source));
  store.SetCanvas(&canvas);
  // Reads may spill up to one window past the bounds checked below.
  const std::int64_t slack = 4096;  // one window
  for (std::int64_t from : {std::int64_t{1}, 5 * kMiB + 77, 9 * kMiB - 1, 9 * kMiB}) {
    std::int64_t pos = from;
    stream->Reset();
    store.LineStart(pos);
    // With no line breaks, LineStart goes to the cut below the byte before the position: 1 gives
    // 0, 5 MiB + 77 gives 5 MiB, and 9 MiB gives 8 MiB.
    EXPECT_EQ(pos, (from - 1) / kMiB * kMiB);
    EXPECT_GE(stream->Lowest, from - 2 * kMiB - slack);
    EXPECT_LE(stream->Highest, from + slack);
    stream->Reset();
    const std::int64_t start = pos;
    int width, length;
    store.NextLine(pos, width, length);
    // From a cut, NextLine reaches the next mebibyte or the end: 8 MiB gives 9 MiB.
    EXPECT_EQ(pos, std::min(start + kMiB, store.TextSize()));
    EXPECT_GE(stream->Lowest, start - slack);
    EXPECT_LE(stream->Highest, start + 2 * kMiB + slack);
  }
}

TEST(TextBuffTest, WidthsAndPositionsOfX) {
  TTableCanvas canvas;
  canvas.Screen.Widths['W'] = 25;
  auto store = MakeStore<TTextStream>("ab\tcW\nef", &canvas);
  // The first argument is the end position and the second the start; an end before the start gives
  // 0.
  EXPECT_EQ(store->TextWidth(5, 0), 115);    // a b, tab to 80, c, W
  EXPECT_EQ(store->TextWidth(1000, 0), 115); // stops at the line break
  EXPECT_EQ(store->TextWidth(4, 2), 90);     // tabs count from the start given
  EXPECT_EQ(store->TextWidth(2, 4), 0);
  EXPECT_EQ(store->CharWidth('W'), 25);
  const struct {
    int x;
    std::int64_t pos;
    int width;
  } cases[] = {{0, 0, 0}, {9, 0, 0}, {10, 1, 10}, {85, 3, 80}, {90, 4, 90}, {114, 4, 90}, {5000, 5, 115}};
  for (const auto& c : cases) {
    std::int64_t pos = 0;
    int width = -1;
    EXPECT_TRUE(store->PosOfX(pos, width, c.x));
    EXPECT_EQ(pos, c.pos) << c.x;
    EXPECT_EQ(width, c.width) << c.x;
  }
}

// Without a canvas, measuring and drawing throw. CharWidth still answers 1, while AvgCharWidth
// throws an internal error.
TEST(TextBuffTest, MetricsNeedACanvas) {
  auto store = MakeStore<TTextStream>("abc");
  std::int64_t pos = 0;
  int width, length;
  EXPECT_THROW(store->NextLine(pos, width, length), EFontInfoError);
  EXPECT_THROW(store->TextWidth(3, 0), EFontInfoError);
  EXPECT_THROW(store->DrawText(0, 0, 0, 3, 0), EFontInfoError);
  EXPECT_EQ(store->CharWidth('a'), 1);
  try {
    store->AvgCharWidth();
    FAIL();
  } catch (const EInternalError& e) {
    EXPECT_STREQ(e.what(), "Average Char Width not available");
  }
  EXPECT_EQ(store->MetricFlags(), 0);
  TTableCanvas canvas;
  store->SetCanvas(&canvas);
  EXPECT_EQ(store->AvgCharWidth(), 10);
  // Setting a canvas gives two flags; a measurement raises the value to 7, and InvalidateMetrics
  // drops everything but mfCanvas.
  EXPECT_EQ(store->MetricFlags(), TLinesBuffer::mfCanvas | TLinesBuffer::mfWidths);
  store->TextWidth(3, 0);
  EXPECT_EQ(store->MetricFlags(), 7);
  store->InvalidateMetrics();
  EXPECT_EQ(store->MetricFlags(), TLinesBuffer::mfCanvas);
}

TEST(TextBuffTest, PrinterLayoutWrapsByPrinterWidthsAndReportsScreenWidths) {
  TTableCanvas canvas;
  canvas.HasPrinter = true;
  auto store = MakeStore<TTextStream>("abcdefghij", &canvas);
  store->SetMode(lbPrinter);
  // The wrap width is in printer pixels (20 a byte), but the width reported for "abcde" is in
  // screen pixels, 50. The default tab is 160, twice the screen's 80.
  store->SetMaxWidth(100);  // printer pixels: five bytes of 20
  EXPECT_EQ(DisplayLines(*store), (Lines{"abcde", "fghij"}));
  std::int64_t pos = 0;
  int width, length;
  store->NextLine(pos, width, length);
  EXPECT_EQ(width, 50);
  EXPECT_TRUE(store->PrinterLayout());
  EXPECT_EQ(store->ActualCharWidth(), 20);
  EXPECT_EQ(store->LayoutDefaultTab(), 160);
  // Without a printer the screen stands in, silently.
  canvas.HasPrinter = false;
  // After invalidating, the layout is measured again with no printer, so the screen's 10-pixel
  // widths apply and the 10 bytes fit on one line.
  store->InvalidateMetrics();
  EXPECT_EQ(DisplayLines(*store), (Lines{"abcdefghij"}));
  EXPECT_FALSE(store->PrinterLayout());
}

TEST(TextBuffTest, DrawTextKeepsTabStopsAcrossWindowChunks) {
  TTableCanvas canvas;
  // The tab comes after the 16-byte window's edge.
  auto store = MakeStore<TTextStream>(std::string(17, 'a') + "\tb", &canvas, 16);
  // Drawing is split at the 16-byte window's edge, so at least three runs come out. The tab itself
  // is drawn as no bytes, only as a jump in x.
  store->DrawText(100, 0, 100, 19, 0);
  ASSERT_GE(canvas.Runs.size(), 3u);
  EXPECT_EQ(canvas.Runs.back().text, "b");
  // 17 bytes reach x 270; the next stop from the origin 100 is 100 + 3 * 80.
  EXPECT_EQ(canvas.Runs.back().x, 340);
  EXPECT_EQ(canvas.Runs.front().x, 100);
  std::string drawn;
  for (const auto& run : canvas.Runs) drawn += run.text;
  EXPECT_EQ(drawn, std::string(17, 'a') + "b");
  canvas.Runs.clear();
  // The buffered draw fills the background once and draws its three bytes as one run.
  store->DrawTextBuffered(0, 0, 0, 3, 0);
  EXPECT_EQ(canvas.Fills, 1);
  EXPECT_EQ(canvas.Runs.size(), 1u);
}

struct TSearchCase {
  const char* name;
  std::string pattern;
  TFindOptions options;
  std::int64_t from;
  // A case with -1 is expected to return false, and its position is not checked.
  std::int64_t found;  // -1: not found
};

TEST(TextBuffTest, SearchOptions) {
  // Offsets: AB at 3, Ab 6, aB 9, ab 12, the accented pair at 15 and 16, cats 18, _cat 23, cat-dog
  // 28, cat2 36, and the final cat 41 (size 44).
  const std::string text = "xx AB Ab aB ab \xe9\xc9 cats _cat cat-dog cat2 cat";
  // Whole-word matching treats '_' and digits as word bytes and '-' as not. Backward, a match
  // counts only if its last byte is at or before the start: from 12, ab at 12 ends at 13, so 9 is
  // found.
  const TSearchCase cases[] = {
      {"folds ASCII case", "ab", frDown, 0, 3},
      {"folds both ways", "AB", frDown, 4, 6},
      {"match case", "ab", frDown | frMatchCase, 0, 12},
      {"accents are not folded", "\xc9", frDown, 0, 16},
      {"accents are not folded, upper", "\xe9", frDown, 16, -1},
      {"whole word skips cats and _cat", "cat", frDown | frWholeWord, 0, 28},
      {"whole word at the end of the text", "cat", frDown | frWholeWord, 29, 41},
      {"whole word skips cat2", "cat", frDown | frWholeWord, 36, 41},
      {"word inside a word", "at", frDown, 0, 19},
      {"backward ends at or before the start", "ab", 0, 13, 12},
      {"backward does not find a match ending after it", "ab", 0, 12, 9},
      {"backward whole word", "cat", frWholeWord, 40, 28},
      {"backward from the end", "cat", 0, 1000, 41},
      {"not found", "dogs", frDown, 0, -1},
      {"start clamped to the text", "xx", frDown, -40, 0},
      {"forward from the last byte", "t", frDown, 43, 43},
      // Nothing lies after the end: the last byte is not found again.
      {"forward from the end", "t", frDown, 44, -1},
      {"forward from past the end", "t", frDown, 1000, -1},
      {"empty pattern", "", frDown, 0, -1},
  };
  TTableCanvas canvas;
  // The same searches through a 16-byte window check matches that straddle window edges.
  for (int window : {16, 4096}) {
    auto store = MakeStore<TTextStream>(text, &canvas, window);
    for (const TSearchCase& c : cases) {
      std::int64_t pos = c.from;
      const bool found = store->SearchText(pos, c.pattern, c.options);
      EXPECT_EQ(found, c.found >= 0) << c.name;
      if (found) {
        EXPECT_EQ(pos, c.found) << c.name;
      }
    }
  }
}

// A 256-byte pattern is accepted and compared in full; one byte more throws EFindStringError.
TEST(TextBuffTest, SearchPatternLength) {
  std::string pattern(256, 'p');
  std::string text = std::string(10, '.') + pattern + "..";
  auto store = MakeStore<TTextStream>(text);
  std::int64_t pos = 0;
  EXPECT_TRUE(store->SearchText(pos, pattern, frDown));
  EXPECT_EQ(pos, 10);
  // All 256 bytes count: a pattern that differs only in its last byte is not
  // in the text.
  pattern.back() = 'q';
  pos = 0;
  EXPECT_FALSE(store->SearchText(pos, pattern, frDown));
  try {
    store->SearchText(pos, pattern + "p", frDown);
    FAIL();
  } catch (const EFindStringError& e) {
    EXPECT_STREQ(e.what(), "Search String exceeds 256 characters");
  }
}

TEST(TextBuffTest, SearchFindsMatchesAcrossBlocksAndReportsProgress) {
  // Matches straddling the 1 MiB blocks of the search at several places.
  const std::string needle = "NEEDLE";
  // Each place puts the six-byte needle across or next to the 1 MiB mark or the end of the second
  // block. It is found forward without case and backward with case from the end.
  for (std::int64_t at : {kMiB - 3, kMiB - 5, kMiB + 1, 2 * kMiB - 6}) {
    std::string text(static_cast<std::size_t>(2 * kMiB + 100), '.');
    text.replace(static_cast<std::size_t>(at), needle.size(), needle);
    auto store = MakeStore<TEditStream>(text);
    std::int64_t pos = 0;
    ASSERT_TRUE(store->SearchText(pos, "needle", frDown)) << at;
    EXPECT_EQ(pos, at);
    pos = store->TextSize();
    ASSERT_TRUE(store->SearchText(pos, needle, frMatchCase)) << at;
    EXPECT_EQ(pos, at);
  }
  std::string text(static_cast<std::size_t>(3 * kMiB), '.');
  auto store = MakeStore<TTextStream>(text);
  std::vector<std::int64_t> reports;
  // The callback runs once a block with a growing count of bytes done. Setting cancelled on the
  // second call stops the search, which then returns false and leaves pos at 0.
  store->OnSearchStatus = [&](std::int64_t done, bool& cancelled) {
    reports.push_back(done);
    cancelled = reports.size() == 2;
  };
  std::int64_t pos = 0;
  EXPECT_FALSE(store->SearchText(pos, "absent", frDown));
  ASSERT_EQ(reports.size(), 2u);  // one report a block; the second cancelled
  EXPECT_GT(reports[0], 0);
  EXPECT_LT(reports[0], reports[1]);
  EXPECT_LT(reports[1], store->TextSize() - 1);
  EXPECT_EQ(pos, 0);
}

// Handles are given out in order from 0, and positions past the text's end are accepted. Freed or
// unknown handles read as -1, but freeing an unknown handle throws.
TEST(TextBuffTest, Bookmarks) {
  auto store = MakeStore<TTextStream>("0123456789");
  EXPECT_EQ(store->AddBookmark(5), 0);
  EXPECT_EQ(store->AddBookmark(10), 1);
  EXPECT_EQ(store->AddBookmark(15), 2);
  EXPECT_EQ(store->AddBookmark(20), 3);
  store->FreeBookmark(1);
  EXPECT_EQ(store->GetBookmark(1), -1);
  EXPECT_EQ(store->GetBookmark(2), 15);
  EXPECT_EQ(store->GetBookmark(9), -1);
  EXPECT_THROW(store->FreeBookmark(9), EBookmarkError);
  EXPECT_THROW(store->FreeBookmark(-1), EBookmarkError);
  store->FreeBookmark(2);
  EXPECT_EQ(store->GetBookmark(3), 20);
  // Freeing the last slot also drops the freed slots just before it, so the next handle given out
  // is 1 again.
  store->FreeBookmark(3);  // slots 3, 2 and 1 go: the next handle is 1
  EXPECT_EQ(store->AddBookmark(7), 1);

  store->ClearBookmarks();
  for (std::int64_t p : {5, 8, 12, 17, 18, 25}) store->AddBookmark(p);
  // Marks inside the deleted range 8..17 and the mark at 18 all land on 8; 25 moves to 15, and 5
  // stays.
  store->ShiftBookmarks(-10, 8);  // bytes 8 .. 17 deleted
  std::vector<std::int64_t> marks;
  for (int h = 0; h < 6; ++h) marks.push_back(store->GetBookmark(h));
  EXPECT_EQ(marks, (std::vector<std::int64_t>{5, 8, 8, 8, 8, 15}));
  // A mark exactly at the insert point moves with the insert, 8 to 11, while 5 before it stays.
  store->ShiftBookmarks(3, 8);  // three bytes inserted at 8
  EXPECT_EQ(store->GetBookmark(0), 5);
  EXPECT_EQ(store->GetBookmark(1), 11);

  // With KeepBookmarks set, Clear leaves the marks in place (handle 5 keeps 15 + 3 = 18); without
  // it, they are gone along with the text.
  store->KeepBookmarks = true;
  store->Clear();
  EXPECT_EQ(store->GetBookmark(5), 18);
  store->KeepBookmarks = false;
  store->Clear();
  EXPECT_EQ(store->GetBookmark(0), -1);
  EXPECT_EQ(store->TextSize(), 0);
}

// The result is a times b over c, rounded to the nearest, even when the product overflows 64 bits.
TEST(TextBuffTest, MulDiv64NeverOverflows) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // max / 4 * 3 is 6917529027641081853 and the exact quotient is ...855.25, which rounds to
  // ...855. The second case's product 5 * 2^80 overflows, yet the quotient 5 * 2^39 is exact.
  EXPECT_EQ(MulDiv64(max, 3, 4), max / 4 * 3 + 2);
  EXPECT_EQ(MulDiv64(5 * (std::int64_t{1} << 40), std::int64_t{1} << 40, std::int64_t{1} << 41),
            5 * (std::int64_t{1} << 39));
  // Halves round away from zero: 3.5 gives 4 and -3.5 gives -4.
  EXPECT_EQ(MulDiv64(7, 1, 2), 4);
  EXPECT_EQ(MulDiv64(-7, 1, 2), -4);
  // A quotient beyond the range comes back as max, and a zero divisor gives 0.
  EXPECT_EQ(MulDiv64(max, max, 1), max);
  EXPECT_EQ(MulDiv64(5, 3, 0), 0);
}

}  // namespace
