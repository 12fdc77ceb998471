/*
 * Tests the page layout helpers shared by the PDF and RTF writers: the paper table and
 * orientation, the "PL" codes that carry a line count and a column count, page geometry from
 * margins, and ChoosePageLayout, which turns a code and a writer's rules into a computed, fixed or
 * fallback layout. The rules read settings from the registry, so the fixture tests write values
 * under the writers' keys first; the number helpers that convert between text and doubles are
 * tested last.
 */
#include "writers/PageLayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "writers/WriterNumbers.h"

namespace {

// Registry keys whose values the PDF and RTF layout rules read; the tests write settings under
// them before choosing a layout.
const std::string kPdfKey = "\\Software\\HGSD\\Shared\\PDFWriter";
const std::string kRtfKey = "\\Software\\HGSD\\Shared\\RTFWriter";

class PageLayoutTest : public ::testing::Test {
 protected:
  // Each fixture test starts from an empty registry, so a flag such as AutoLeading set in one test
  // cannot change another.
  void SetUp() override { testenv::ResetRegistry(); }
  TRegistry reg;
};

// Sizes are in points: Letter is 8.5 x 11 inches, 8.5 x 72 = 612 by 11 x 72 = 792.
TEST(PageLayoutNames, PaperTableAndOrientation) {
  struct Case {
    std::string_view name;
    int w, h;
  } cases[] = {{PaperLetter, 612, 792}, {PaperLegal, 612, 1008}, {PaperA4, 596, 842},
               {PaperA3, 842, 1191},    {PaperA5, 419, 596}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto p = OrientedPaperSize(c.name, "Portrait");
    EXPECT_EQ(p.Width, c.w);
    EXPECT_EQ(p.Height, c.h);
    // Landscape swaps the two sides of the table's portrait size.
    auto l = OrientedPaperSize(c.name, "Landscape");
    EXPECT_EQ(l.Width, c.h);
    EXPECT_EQ(l.Height, c.w);
    // Only "Portrait" exactly is portrait.
    EXPECT_EQ(OrientedPaperSize(c.name, "portrait").Width, c.h);
  }
  // An unlisted paper still gives a page with a size.
  EXPECT_FALSE(FindPaperSize("B5"));
  // An unknown paper gets a height of 792 in portrait, the height of Letter.
  EXPECT_EQ(OrientedPaperSize("B5", "Portrait").Height, 792);
}

TEST(PageLayoutNames, CodesAndKeys) {
  // The code is "PL", then the line count and the column count in three digits each; 1320 keeps
  // only its low digits "320", and -5 becomes "000".
  EXPECT_EQ(AutoLayoutCode(66, 132), "PL066132");
  EXPECT_EQ(AutoLayoutCode(66, 1320), "PL066320");
  EXPECT_EQ(AutoLayoutCode(-5, 7), "PL000007");
  int lines = -1, cols = -1;
  EXPECT_TRUE(ParseAutoLayoutCode("PL066132", lines, cols));
  EXPECT_EQ(lines, 66);
  EXPECT_EQ(cols, 132);
  // Parsing needs exactly six digits after "PL": five digits, a letter among them, or no prefix
  // all fail.
  EXPECT_FALSE(ParseAutoLayoutCode("PL06613", lines, cols));
  EXPECT_FALSE(ParseAutoLayoutCode("PL06613x", lines, cols));
  EXPECT_FALSE(ParseAutoLayoutCode("Portrait", lines, cols));
  // Columns come first in this key, the reverse of the code; it names the registry subkey of a
  // fixed layout.
  EXPECT_EQ(PageLayoutKey(66, 132), "132 Columns, 66 Rows");
  // Only the prefix is checked here, so "PL" alone counts as a code even though it cannot be
  // parsed.
  EXPECT_TRUE(IsAutoLayoutCode("PL"));
  EXPECT_FALSE(IsAutoLayoutCode("Landscape"));
}

TEST(PageLayoutNames, GeometryFromMargins) {
  // Arguments are width, height and then the left, top, right and bottom margins in inches: X0 =
  // 0.825 x 72 = 59.4, Y0 = 612 - 0.25 x 72 = 594, ClipBottom = 0.5 x 72 = 36, ClipRight = 792 -
  // 0.25 x 72 = 774.
  TPageGeometry g = MakePageGeometry(792, 612, 0.825, 0.25, 0.25, 0.5);
  EXPECT_EQ(NumberToText(g.X0), "59.4");
  EXPECT_EQ(NumberToText(g.Y0), "594");
  EXPECT_EQ(NumberToText(g.ClipBottom), "36");
  EXPECT_EQ(NumberToText(g.ClipRight), "774");
  EXPECT_EQ(g.ClipTop, g.Y0);
  EXPECT_EQ(g.ClipLeft, g.X0);
}

TEST_F(PageLayoutTest, ComputedLayoutsOfThePdfWriter) {
  // 66 x 132 fits landscape Letter at 8.5 points, centred.
  TPageLayout wide = ChoosePageLayout("PL066132", PdfLayoutRules());
  EXPECT_EQ(wide.Kind, TLayoutKind::Computed);
  EXPECT_EQ(wide.Font, "Courier");
  EXPECT_EQ(wide.Width, 792);
  EXPECT_EQ(wide.Height, 612);
  EXPECT_TRUE(wide.Landscape);
  EXPECT_EQ(NumberToText(wide.FontSize), "8.5");
  EXPECT_EQ(NumberToText(wide.Leading), "8.5");
  EXPECT_EQ(NumberToText(wide.CharSpacing), "0");
  EXPECT_EQ(NumberToText(wide.LMargin), "0.825");
  EXPECT_EQ(wide.TMargin, 0.25);
  EXPECT_EQ(wide.RMargin, 0.25);
  EXPECT_EQ(wide.BMargin, 0.25);

  // A tall report goes on Legal portrait with AutoPaperSelect (default on)...
  TPageLayout tall = ChoosePageLayout("PL120080", PdfLayoutRules());
  EXPECT_EQ(tall.Width, 612);
  EXPECT_EQ(tall.Height, 1008);
  EXPECT_FALSE(tall.Landscape);
  // ...and on Letter without it.
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPdfKey, "AutoPaperSelect", false), 0);
  EXPECT_EQ(ChoosePageLayout("PL120080", PdfLayoutRules()).Height, 792);
}

TEST_F(PageLayoutTest, AutomaticLeadingAndSpacing) {
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPdfKey, "AutoLeading", true), 0);
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPdfKey, "AutoCharSpacing", true), 0);
  TPageLayout pdf = ChoosePageLayout("PL066132", PdfLayoutRules());
  EXPECT_EQ(NumberToText(pdf.FontSize), "8.5");
  EXPECT_EQ(NumberToText(pdf.Leading), "8.7");       // 66 x 8.7 <= 576
  EXPECT_EQ(NumberToText(pdf.CharSpacing), "0.6");   // 132 x 0.7 would pass 82.8
  EXPECT_EQ(NumberToText(pdf.LMargin), "0.3");       // 0.25 + 3.6 / 72

  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kRtfKey, "AutoCharSpacing", true), 0);
  TPageLayout rtf = ChoosePageLayout("PL066132", RtfLayoutRules());
  EXPECT_EQ(NumberToText(rtf.FontSize), "8.5");
  EXPECT_EQ(NumberToText(rtf.Leading), "8.5");       // AutoLeading is the PDF writer's here
  EXPECT_EQ(NumberToText(rtf.CharSpacing), "0.5");
  EXPECT_EQ(NumberToText(rtf.LMargin), "0.366666667");  // 0.35 + half of 2.4 / 72
  EXPECT_EQ(rtf.RMargin, 0.25);
  EXPECT_EQ(rtf.TMargin, 0.35);
}

TEST_F(PageLayoutTest, RtfRulesStepByHalfPoints) {
  TPageLayout rtf = ChoosePageLayout("PL066132", RtfLayoutRules());
  EXPECT_EQ(rtf.Kind, TLayoutKind::Computed);
  EXPECT_EQ(NumberToText(rtf.FontSize), "8.5");
  EXPECT_EQ(NumberToText(rtf.LMargin), "0.825");
  EXPECT_EQ(rtf.RMargin, 0.25);
  TPageLayout small = ChoosePageLayout("PL060080", RtfLayoutRules());
  // A font size that divides by 0.5 with no remainder shows the half-point steps of the RTF rules.
  EXPECT_EQ(std::fmod(small.FontSize, 0.5), 0.0);
  EXPECT_FALSE(small.Landscape);
}

TEST_F(PageLayoutTest, FixedLayoutFromTheSubkey) {
  // The subkey name is the one PageLayoutKey(66, 132) gives, so this fixed layout is found for the
  // code "PL066132".
  const std::string sub = kPdfKey + "\\132 Columns, 66 Rows";
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "FontSize", "8"), 0);
  // The stored text is kept as it is, while the number is read with the comma as decimal
  // separator.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "Leading", "9,5"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "CharSpacing", "0.1"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "LeftMargin", "0.5"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "TopMargin", "half"), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, sub, "PageWidth", 842), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, sub, "PageHeight", 596), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kPdfKey, "GraphicAlignment", 1), 0);
  TPageLayout fixed = ChoosePageLayout("PL066132", PdfLayoutRules());
  EXPECT_EQ(fixed.Kind, TLayoutKind::Fixed);
  EXPECT_EQ(fixed.FontSizeText, "8");
  EXPECT_EQ(fixed.LeadingText, "9,5");
  EXPECT_EQ(fixed.Leading, 9.5);
  EXPECT_EQ(fixed.CharSpacing, 0.1);
  EXPECT_EQ(fixed.LMargin, 0.5);
  EXPECT_EQ(fixed.TMargin, 0.25);  // not a number
  EXPECT_EQ(fixed.BMargin, 0.0);   // the stored default "0.0"
  EXPECT_EQ(fixed.Width, 842);
  EXPECT_EQ(fixed.Height, 596);
  // Landscape follows from the stored size, 842 wide by 596 high.
  EXPECT_TRUE(fixed.Landscape);
  EXPECT_EQ(fixed.GraphicAlignment, 1);

  // Without a stored page size the paper is chosen, never 0 x 0.
  ASSERT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, sub, "PageHeight"), 0);
  TPageLayout sized = ChoosePageLayout("PL066132", PdfLayoutRules());
  EXPECT_EQ(sized.Kind, TLayoutKind::Fixed);
  EXPECT_EQ(sized.Width, 792);
  EXPECT_EQ(sized.Height, 612);

  // A FontSize below 1 leaves the layout computed.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, sub, "FontSize", "0.5"), 0);
  EXPECT_EQ(ChoosePageLayout("PL066132", PdfLayoutRules()).Kind, TLayoutKind::Computed);
}

TEST_F(PageLayoutTest, UnusableAndAbsurdCodesEndWithAClearResult) {
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPdfKey, "AutoLeading", true), 0);
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPdfKey, "AutoCharSpacing", true), 0);
  // Zero lines, zero columns and codes that do not parse all give the same fallback, even with
  // both automatic flags on: Letter portrait at 10 on 10 points.
  for (const char* code : {"PL000132", "PL066000", "PL000000", "PL", "PLabcdef", "PL-66132"}) {
    SCOPED_TRACE(code);
    TPageLayout l = ChoosePageLayout(code, PdfLayoutRules());
    EXPECT_EQ(l.Kind, TLayoutKind::Fallback);
    EXPECT_EQ(l.Width, 612);
    EXPECT_EQ(l.Height, 792);
    EXPECT_EQ(l.FontSize, 10);
    EXPECT_EQ(l.Leading, 10);
  }
  // Far more than fits: one step below the start size, still a page.
  TPageLayout huge = ChoosePageLayout("PL999999", PdfLayoutRules());
  EXPECT_EQ(huge.Kind, TLayoutKind::Computed);
  EXPECT_EQ(NumberToText(huge.FontSize), "3.75");
  // The left margin never drops below the configured 0.25 inch, even when the text cannot fit.
  EXPECT_GE(huge.LMargin, 0.25);
  // One line of one column: large, but finite.
  TPageLayout tiny = ChoosePageLayout("PL001001", PdfLayoutRules());
  // The size search for a single line and column stops at a finite size instead of growing without
  // bound.
  EXPECT_GT(tiny.FontSize, 100);
  EXPECT_LT(tiny.FontSize, 1300);
}

TEST(WriterNumbers, TextAndNumbers) {
  // NumberToText writes the shortest text that reads back as the same double, never in exponent
  // form, and writes -0.0 as "0".
  EXPECT_EQ(NumberToText(10), "10");
  EXPECT_EQ(NumberToText(8.5), "8.5");
  EXPECT_EQ(NumberToText(0.1), "0.1");
  EXPECT_EQ(NumberToText(-0.0), "0");
  EXPECT_EQ(NumberToText(-12.25), "-12.25");
  EXPECT_EQ(NumberToText(1e20), "100000000000000000000");
  // No digits are cut by NumberToText itself, so a sum like 0.1 + 0.2 needs RoundTo before it
  // reads as "0.3".
  EXPECT_EQ(NumberToText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(NumberToText(RoundTo(0.1 + 0.2, 6)), "0.3");
  // TextToNumber trims spaces and takes a comma or a point as decimal separator, a sign and an
  // exponent; empty text, inf, nan, hex and more than one separator give no value.
  EXPECT_EQ(TextToNumber(" 0,25 "), 0.25);
  EXPECT_EQ(TextToNumber("+1.5e1"), 15);
  EXPECT_EQ(TextToNumber("-3"), -3);
  for (const char* bad : {"", "  ", "abc", "1.2.3", "inf", "nan", "0x10", "1,5,0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TextToNumber(bad));
  }
  // TextToNumberDef returns the given default when the text is not a number.
  EXPECT_EQ(TextToNumberDef("x", 0.25), 0.25);
}

}  // namespace
