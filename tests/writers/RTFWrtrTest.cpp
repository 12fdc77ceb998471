/*
 * Tests TRTFWriter end to end. Each test writes a report text to the fixture's input file, calls
 * WriteRTF and checks three things: the result code, fragments of the raw RTF, and the text that
 * unrtf reads back from it. The fixture resets the registry and fills in a Letter, portrait,
 * 10-point Courier page with half-inch margins before every test. Tests change only the writer
 * fields they need, and some store layouts or options in the registry before writing.
 */
#include "writers/RTFWrtr.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MarkupToolsSupport.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "writers/JpegInfo.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// unrtf's text output folds every run of blanks into one blank; the
// comparisons fold the expected text the same way.
std::string FoldBlanks(const std::string& text) {
  // Example: "a  b   c" becomes "a b c"; tabs and newlines are left alone.
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

// True when every group of the document is closed and none is closed
// before it was opened (escaped braces do not count).
bool BracesBalance(const std::string& rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Counts matches that do not overlap, e.g. "aa" in "aaaa" counts 2.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class RTFWrtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare against unrtf output, so the whole fixture is skipped without it.
    if (!testenv::HaveTool("unrtf")) GTEST_SKIP() << "unrtf is not installed";
    // Several tests store layouts and options in the registry, and this starts each test from a
    // reset one.
    testenv::ResetRegistry();
    Dir = testenv::MakeDir("rtf");
    Writer.InputFile = (Dir / "report.txt").string();
    Writer.OutputFile = (Dir / "report.rtf").string();
    Writer.Font = "Courier";
    Writer.FontSize = "10";
    Writer.Leading = "12";
    Writer.CharSpacing = "0";
    Writer.Orientation = "Portrait";
    Writer.PageDesc = "Letter (8.5/11 Inches)";
    // Margins are in inches; DocumentFrame shows 0.5 becoming 720 twips at 1440 per inch.
    Writer.LMargin = Writer.TMargin = Writer.RMargin = Writer.BMargin = 0.5;
  }

  int Write(const std::string& report) {
    testenv::WriteFile(Writer.InputFile, report);
    // Starts at -1 so a call that never sets the result is told apart from success (0).
    int result = -1;
    Writer.WriteRTF(result);
    // Every document written through the fixture is checked for balanced groups, whatever the test
    // checks next.
    EXPECT_TRUE(BracesBalance(Rtf()));
    return result;
  }

  std::string Rtf() const { return testenv::ReadFile(Writer.OutputFile); }
  // Folded like the expected texts, since unrtf collapses blanks.
  std::string Text() const { return FoldBlanks(markuptools::RtfText(Writer.OutputFile)); }

  fs::path Dir;
  TRTFWriter Writer;
};

struct TextCase {
  const char* Name;
  std::string Report;
  // Compared only after both sides are passed through FoldBlanks.
  std::string Text;  // what unrtf gives back
};

TEST_F(RTFWrtrTest, TextComesBack) {
  const std::vector<TextCase> cases = {
      {"plain lines", "one\r\ntwo  three\r\n\r\nfour", "one\ntwo  three\n\nfour\n"},
      {"backslashes and braces", "a\\b{c}d \\par {\\b x} \\'41 }{", "a\\b{c}d \\par {\\b x} \\'41 }{\n"},
      {"digits after control words", "12{'Fs\"Arial\" \"12\" \"1\" \"14\"'}345{'Fe'}6{'Bs'}7{'Be'}8",
       "12345678\n"},
      {"feed at line start", "a\r\nb\r\n\fc\r\nd\r\n", "a\nb\nc\nd\n"},
      {"feed at line end", "a\f\r\nb", "a\nb\n"},
      {"feed in the middle", "a\fb\r\nc", "a\nb\nc\n"},
      {"feed alone on a line", "a\r\n\f\r\nb", "a\nb\n"},
      {"two feeds make an empty page", "a\f\fb", "a\n\nb\n"},
      {"bold and underline", "x{'Bs'}bold{'Be'} {'Us'}ul{'Ue'}.", "xbold ul.\n"},
      {"markers across lines and pages", "{'Bs'}a\r\nb{'Us'}c\r\n\f{'Be'}d{'Ue'}", "a\nbc\nd\n"},
      {"ends without starts", "a{'Be'}b{'Ue'}c{'Fe'}d", "abcd\n"},
      {"font change split across lines", "ab{'Fs\"Arial\" \"1\r\n2\" \"\" \"\"'}cd\r\nef{'Fe'}g", "ab\ncd\nefg\n"},
      {"unknown and unclosed markers stay text", "a{'Fx'}b{'Bs'}c{'Be'}\r\nd{'Fs\"Arial\"",
       "a{'Fx'}bc\nd{'Fs\"Arial\"\n"},
      {"line replaces the one before", "first\r\n{'L0'}over\r\nnext", "{'L0'}over\nnext\n"},
      {"replacing line opens a page", "a\r\n\f{'L0'}b", "a\n{'L0'}b\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Write(c.Report), 0);
    // Each case overwrites the same input and output files, so the RTF checked is always from the
    // case just written.
    EXPECT_EQ(Text(), FoldBlanks(c.Text));
  }
  // Blanks themselves are kept in the document.
  Write("a  b   c");
  // Checked in the raw RTF because unrtf's text would hide the runs of blanks.
  EXPECT_NE(Rtf().find("a  b   c\\par"), std::string::npos);
}

TEST_F(RTFWrtrTest, MarkersBecomeControlWords) {
  // The extra fonts follow the base font, so Times New Roman becomes \f1 and Arial \f2; the
  // lower-case "arial" in the marker still selects \f2.
  Writer.ExtraFonts = "\"Times New Roman\" \"Arial\" ";
  Write("a{'Bs'}b{'Be'}{'Bs'}c{'Be'}{'Us'}d{'Ue'}\r\n{'Fs\"arial\" \"9\" \"0.5\" \"11\"'}e{'Fe'}");
  const std::string rtf = Rtf();
  // The restart pair is no change.
  EXPECT_NE(rtf.find("a\\b bc\\b0 \\ul d\\ulnone \\par"), std::string::npos);
  EXPECT_NE(rtf.find("{\\f1\\fmodern\\fcharset0\\fprq2 Times New Roman;}"), std::string::npos);
  // The font change's size 9, spacing 0.5 and leading 11 appear as \fs18 (half points), \expnd2
  // (quarter points) and \sl-220 (twentieths). After the end marker, the base values 10 and 12
  // return as \fs20 and \sl-240.
  EXPECT_NE(rtf.find("}\\pard \\sl-220\\slmult0 {\\f2 \\fs18 \\expnd2 e"
                     "}\\pard \\sl-240\\slmult0 {\\f0 \\fs20 \\expnd0 \\par"),
            std::string::npos);
}

TEST_F(RTFWrtrTest, FontChangesNestAtMostEightDeep) {
  // Ten changes, then ten ends: the text in between is set in the newest
  // font, and the ends bring the base font back.
  Writer.ExtraFonts.clear();
  std::string report;
  for (int i = 1; i <= 10; ++i) {
    Writer.ExtraFonts += "\"F" + std::to_string(i) + "\" ";
    // Change i names font Fi with size i and empty spacing and leading, so Fi becomes \fi with
    // \fs(2i).
    report += "{'Fs\"F" + std::to_string(i) + "\" \"" + std::to_string(i) + "\" \"\" \"\"'}";
  }
  report += "a";
  for (int i = 1; i <= 10; ++i) report += "{'Fe'}";
  report += "b";
  EXPECT_EQ(Write(report), 0);
  const std::string rtf = Rtf();
  // The text after ten changes is in F10, and the first end does not go back to F9: the expected
  // output pins it to F7 at size 7 (\fs14).
  EXPECT_NE(rtf.find("{\\f10 \\fs20 a}\\pard {\\f7 \\fs14 }"), std::string::npos);
  // The deepest end that still restores a font gives F1 (\fs2); the next returns the base font \f0
  // \fs20 with its leading and spacing.
  EXPECT_NE(rtf.find("{\\f1 \\fs2 }\\pard \\sl-240\\slmult0 {\\f0 \\fs20 \\expnd0 b\\par"), std::string::npos);
  EXPECT_EQ(Text(), "ab\n");
}

TEST_F(RTFWrtrTest, FormFeedsInALongLine) {
  // One line of 1 MB that form feeds cut into 74,900 pages of bold text
  // (it took 34 s, every page walking the whole line).
  std::string line;
  // A single line with no line break: each form feed ends a page holding one bold x.
  for (int i = 0; i < 74900; ++i) line += "{'Bs'}x{'Be'}\f";
  EXPECT_EQ(Write(line), 0);
  // The feed at the very end also emits \page, so the count equals the number of feeds.
  EXPECT_EQ(Count(Rtf(), "\\b x\\b0 \\page \r\n"), 74900);
  std::string text;
  for (int i = 0; i < 74900; ++i) text += "x\n";
  EXPECT_EQ(Text(), text);
}

TEST_F(RTFWrtrTest, CodePages) {
  const std::string text = "caf\xE9 \x80 \x84\xE8\xF0 \xC1\xE1";
  Writer.ExtraFonts = "\"Arial\" \"Tahoma\" ";
  // Each case gives the writer's encoding, the code page that unrtf's text is decoded with and the
  // \fcharset value expected on every font. An empty encoding means code page 1252.
  for (auto [encoding, codePage, charset] : std::vector<std::tuple<std::string, int, std::string>>{
           {"", 1252, "0"},
           {std::string(EncodingChoice(0)), 1250, "238"},
           {std::string(EncodingChoice(1)), 1251, "204"},
           {std::string(EncodingChoice(3)), 1253, "161"}}) {
    SCOPED_TRACE(encoding);
    Writer.Encoding = encoding;
    Write(text);
    const std::string rtf = Rtf();
    // Three font entries (the base font and the two extra ones), and each carries the one charset.
    EXPECT_EQ(Count(rtf, "\\fcharset"), 3);
    EXPECT_EQ(Count(rtf, "\\fcharset" + charset + "\\"), 3);
    // High bytes are written as \'hh escapes whatever the encoding, so only the font charsets tell
    // readers how to decode them.
    EXPECT_NE(rtf.find("caf\\'e9 \\'80 \\'84\\'e8\\'f0 \\'c1\\'e1\\par"), std::string::npos);
    EXPECT_EQ(markuptools::RtfTextUtf8(Writer.OutputFile), markuptools::CodePageToUtf8(text, codePage) + "\n");
  }
}

TEST_F(RTFWrtrTest, DocumentFrame) {
  Writer.PageDesc = "A4 (210/297 mm)";
  Writer.Orientation = "Landscape";
  // Worked number: 0.25 inch is 360 twips, while the three untouched margins stay 720.
  Writer.LMargin = 0.25;
  // 10.25 points is 20.5 half points, and the document carries \fs21.
  Writer.FontSize = "10.25";  // half points are whole numbers
  Writer.CharSpacing = "0.5";
  EXPECT_EQ(Write("p1\r\n\fp2\r\n\fp3"), 0);
  const std::string rtf = Rtf();
  EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033\\deflangfe1033\r\n"));
  EXPECT_NE(rtf.find("\\margl360\\margr720\\margt720\\margb720\r\n"), std::string::npos);
  EXPECT_NE(rtf.find("\\viewkind1\\viewzk1 \\landscape\\headery0"), std::string::npos);
  // A4 landscape in twips: 842 by 596 points at 20 twips per point gives 16840 by 11920.
  EXPECT_NE(rtf.find("\\paperw16840 \\paperh11920"), std::string::npos);
  // Three pages give two \page breaks; the last page ends with \par and closes the text group.
  EXPECT_NE(rtf.find("{\\f0\\fs21\\expnd2 \r\np1\\page \r\np2\\page \r\np3\\par\r\n}}\r\n"), std::string::npos);
  EXPECT_EQ(Count(rtf, "\\page"), 2);
  EXPECT_NE(rtf.find("{\\title Bramwick Document " + Writer.OutputFile + "}"), std::string::npos);
  // The file it is kept as, where the caller names it.
  Writer.DocumentFile = "/home/u/Reports/PAYREG.rtf";
  EXPECT_EQ(Write("p1"), 0);
  EXPECT_NE(Rtf().find("{\\title Bramwick Document /home/u/Reports/PAYREG.rtf}"), std::string::npos);
  // "{\creatim\yr" 4 digits, then \mo, \dy, \hr and \min with 2 digits each.
  std::size_t at = rtf.find("{\\creatim\\yr");
  ASSERT_NE(at, std::string::npos);
  // 38 characters is exactly the length of the expected group with its closing brace.
  std::string shape = rtf.substr(at, 38);
  for (char& c : shape) {
    if (c >= '0' && c <= '9') c = '9';
  }
  EXPECT_EQ(shape, "{\\creatim\\yr9999\\mo99\\dy99\\hr99\\min99}");
}

TEST_F(RTFWrtrTest, AutomaticLayout) {
  // Without a stored layout, the writer picks a landscape Letter page, 8.5-point font (\fs17) and
  // 8.5-point leading (\sl-170) by itself.
  Writer.Orientation = "PL066132";
  Write("x");
  std::string rtf = Rtf();
  EXPECT_NE(rtf.find("{\\*\\panose 02070309020205020404}Courier;}"), std::string::npos);
  EXPECT_NE(rtf.find("\\margl1188\\margr360\\margt504\\margb504"), std::string::npos);
  EXPECT_NE(rtf.find("\\landscape"), std::string::npos);
  EXPECT_NE(rtf.find("\\pard \\sl-170\\slmult0"), std::string::npos);
  EXPECT_NE(rtf.find("\\paperw15840 \\paperh12240"), std::string::npos);
  EXPECT_NE(rtf.find("{\\f0\\fs17\\expnd0 "), std::string::npos);

  // A stored layout for the report's size.
  TRegistry reg;
  // Stored under the key for 132 columns and 66 rows, which this report's orientation selects.
  const std::string key = "\\Software\\HGSD\\Shared\\RTFWriter\\132 Columns, 66 Rows";
  WriteRegString(reg, HKEY_CURRENT_USER, key, "FontSize", "8");
  WriteRegString(reg, HKEY_CURRENT_USER, key, "Leading", "9");
  WriteRegString(reg, HKEY_CURRENT_USER, key, "CharSpacing", "0.5");
  WriteRegString(reg, HKEY_CURRENT_USER, key, "LeftMargin", "1");
  // An unparsable top margin: the expected output keeps \margt360, while the right and bottom
  // margins, which are not stored, become 0.
  WriteRegString(reg, HKEY_CURRENT_USER, key, "TopMargin", "x");
  WriteRegInteger(reg, HKEY_CURRENT_USER, key, "PageWidth", 700);
  WriteRegInteger(reg, HKEY_CURRENT_USER, key, "PageHeight", 900);
  Write("x");
  rtf = Rtf();
  EXPECT_NE(rtf.find("\\margl1440\\margr0\\margt360\\margb0"), std::string::npos);
  EXPECT_NE(rtf.find("\\pard \\sl-180\\slmult0"), std::string::npos);
  // Page sizes are stored in points: 700 and 900 times 20 give 14000 and 18000 twips.
  EXPECT_NE(rtf.find("\\paperw14000 \\paperh18000"), std::string::npos);
  EXPECT_NE(rtf.find("{\\f0\\fs16\\expnd2 "), std::string::npos);
}

TEST_F(RTFWrtrTest, HeaderImages) {
  markuptools::WriteJpeg(Dir / "one.jpg", 8, 8);
  markuptools::WriteJpeg(Dir / "two.jpg", 4, 4);
  const std::string one = testenv::ReadFile(Dir / "one.jpg");
  // Hex of at most the first 128 bytes, lowercase, matching the first line of picture data the
  // writer emits.
  auto hexLine = [](const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < std::min<std::size_t>(128, bytes.size()); ++i) {
      line.push_back(hex[static_cast<unsigned char>(bytes[i]) >> 4]);
      line.push_back(hex[static_cast<unsigned char>(bytes[i]) & 15]);
    }
    return line;
  };
  Writer.ImagePath1 = (Dir / "one.jpg").string();
  Writer.ImagePath2 = (Dir / "two.jpg").string();

  // Option 3 puts the first image in right-page headers and the second in left-page headers, with
  // facing pages on.
  Writer.OverlayOption = 3;
  EXPECT_EQ(Write("a\r\n\fb"), 0);
  std::string rtf = Rtf();
  EXPECT_NE(rtf.find("\\facingp\r\n{\\headerr\\fs0\r\n{\\*\\shp\\shpleft0\\shptop0\\shpright12240\\shpbottom15800\r\n"),
            std::string::npos);
  EXPECT_NE(rtf.find("{\\headerl\\fs0"), std::string::npos);
  EXPECT_NE(rtf.find("\\jpegblip\r\n" + hexLine(one) + "\r\n"), std::string::npos);
  // One closing sequence per header picture, two in all.
  EXPECT_EQ(Count(rtf, "}}\\par }}}"), 2);
  EXPECT_EQ(Text(), "a\nb\n");  // the images are not text

  // Option 2 uses a title page: a first-page header and a header for all other pages.
  Writer.OverlayOption = 2;
  Write("a");
  rtf = Rtf();
  EXPECT_NE(rtf.find("\\titlepg\r\n{\\headerf\\fs0"), std::string::npos);
  EXPECT_NE(rtf.find("{\\header\\fs0"), std::string::npos);

  // A missing second graphic leaves its header out; a missing first one
  // ends the header output.
  Writer.ImagePath2 = (Dir / "gone.jpg").string();
  // 45 reports the unreadable second graphic while the document is still written with the first.
  EXPECT_EQ(Write("a"), 45);
  EXPECT_EQ(Count(Rtf(), "\\jpegblip"), 1);
  Writer.ImagePath1 = (Dir / "gone.jpg").string();
  Writer.ImagePath2 = (Dir / "two.jpg").string();
  // 44 reports the first graphic; no header is written at all, not even with the good second one.
  EXPECT_EQ(Write("a"), 44);
  EXPECT_EQ(Count(Rtf(), "\\jpegblip"), 0);
  EXPECT_EQ(Text(), "a\n");

  // A file that reads but is no JPEG is refused as the PDF writer refuses
  // it (there 41): the same check for both.
  testenv::WriteFile(Dir / "fake.jpg", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, 'x'));
  // Also covers a path that is a directory, which gives the same results as the file that is no
  // JPEG.
  for (const fs::path& bad : {Dir / "fake.jpg", Dir}) {
    SCOPED_TRACE(bad.string());
    Writer.ImagePath1 = bad.string();
    EXPECT_EQ(Write("a"), 44);
    EXPECT_EQ(Count(Rtf(), "\\jpegblip"), 0);
    Writer.ImagePath1 = (Dir / "one.jpg").string();
    Writer.ImagePath2 = bad.string();
    EXPECT_EQ(Write("a"), 45);
    EXPECT_EQ(Count(Rtf(), "\\jpegblip"), 1);
    EXPECT_EQ(Text(), "a\n");
  }
  std::string bytes;
  TJpegInfo info;
  // The same reader the writer uses refuses the fake and reads the real file's width.
  EXPECT_FALSE(ReadJpegFile((Dir / "fake.jpg").string(), bytes, info));
  EXPECT_TRUE(ReadJpegFile((Dir / "two.jpg").string(), bytes, info));
  EXPECT_EQ(info.Width, 4);

  // Option 5 is not for RTF.
  Writer.OverlayOption = 5;
  Writer.ImagePath1 = (Dir / "one.jpg").string();
  // Option 5 is ignored rather than failed: result 0 and no images.
  EXPECT_EQ(Write("a"), 0);
  EXPECT_EQ(Count(Rtf(), "\\jpegblip"), 0);

  // Aligned to the page corner through a stored layout.
  TRegistry reg;
  // Alignment 1 moves the image from the text area to the page corner.
  WriteRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Shared\\RTFWriter", "GraphicAlignment", 1);
  const std::string layout = "\\Software\\HGSD\\Shared\\RTFWriter\\80 Columns, 60 Rows";
  WriteRegString(reg, HKEY_CURRENT_USER, layout, "FontSize", "10");
  WriteRegString(reg, HKEY_CURRENT_USER, layout, "LeftMargin", "0.3333");
  WriteRegInteger(reg, HKEY_CURRENT_USER, layout, "PageWidth", 612);
  WriteRegInteger(reg, HKEY_CURRENT_USER, layout, "PageHeight", 792);
  Writer.OverlayOption = 1;
  Writer.Orientation = "PL060080";
  Write("a");
  // Worked number: a left margin of 0.3333 inch is about 480 twips, so the shape starts at -480
  // and ends at 12240 - 480 = 11760.
  EXPECT_NE(Rtf().find("{\\*\\shp\\shpleft-480\\shptop0\\shpright11760\\shpbottom15840\r\n"), std::string::npos);
}

TEST_F(RTFWrtrTest, Bookmarks) {
  Writer.AnchorText = "INVOICE: ";
  // Columns count from 1: the anchor is the 7 characters from column 1, and the key the 6 from
  // column 10, e.g. "C 3{1}".
  Writer.AnchorColumn = 1;
  Writer.AnchorLength = 7;
  Writer.KeyColumn = 10;
  Writer.KeyLength = 6;
  const std::string report =
      "INVOICE  C 3{1}  x\r\n"
      "INVOICE  C 3{1}  again\r\n"  // a repeat: no bookmark
      "\fINVOICE  A:1     y\r\n"
      "INVOICE  C 3{1}  once more\r\n";  // a name already used
  EXPECT_EQ(Write(report), 0);
  std::string rtf = Rtf();
  EXPECT_EQ(Count(rtf, "HYPERLINK"), 2);
  // The bookmark name is the anchor word plus the key with blanks and colons turned into
  // underscores, and braces are escaped in both the name and the text.
  EXPECT_NE(rtf.find("INVOICE  {\\*\\bkmkstart INVOICE_C_3\\{1\\}}C 3\\{1\\}{\\*\\bkmkend INVOICE_C_3\\{1\\}}  x\\par"),
            std::string::npos);
  EXPECT_NE(rtf.find("{\\field{\\*\\fldinst { HYPERLINK  \\\\l \"INVOICE_A_1\" }}{\\fldrslt INVOICE:A:1   }}\\par"),
            std::string::npos);
  // Only the first line and the A:1 line get bookmarks; both skipped lines are left as plain text.
  EXPECT_EQ(Count(rtf, "bkmkstart"), 2);
  // The Links page comes first and the report text follows unchanged.
  EXPECT_EQ(Text(), FoldBlanks("Links\nINVOICE:C 3{1}\nINVOICE:A:1   \n\n" + std::string("INVOICE  C 3{1}  x\n") +
                               "INVOICE  C 3{1}  again\nINVOICE  A:1     y\nINVOICE  C 3{1}  once more\n"));

  // Sorting orders the links by key, so A:1 comes before C 3.
  Writer.KeySort = true;
  Write(report);
  rtf = Rtf();
  EXPECT_LT(rtf.find("HYPERLINK  \\\\l \"INVOICE_A_1\""), rtf.find("HYPERLINK  \\\\l \"INVOICE_C_3"));

  // The key on the line before the anchor.
  Writer.KeyOffset = -1;
  Writer.KeyColumn = 1;
  Writer.KeyLength = 5;
  Write("Smith\r\nINVOICE\r\nJones\r\nINVOICE");
  rtf = Rtf();
  EXPECT_NE(rtf.find("{\\*\\bkmkstart INVOICE_Smith}Smith{\\*\\bkmkend INVOICE_Smith}\\par"), std::string::npos);
  EXPECT_EQ(Count(rtf, "HYPERLINK"), 2);

  // No anchor at all: no Links page.
  Write("nothing\r\n\fhere");
  EXPECT_EQ(Rtf().find("Links"), std::string::npos);
  EXPECT_EQ(Text(), "nothing\nhere\n");
}

TEST_F(RTFWrtrTest, Failures) {
  int result = -1;
  Writer.InputFile = (Dir / "absent.txt").string();
  Writer.WriteRTF(result);
  // A missing input gives 1 and creates no output.
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(Writer.OutputFile));

  testenv::WriteFile(Dir / "in.txt", "x");
  Writer.InputFile = (Dir / "in.txt").string();
  Writer.OutputFile = (Dir / "no folder" / "out.rtf").string();
  Writer.WriteRTF(result);
  // An output folder that does not exist gives 4.
  EXPECT_EQ(result, 4);
}

TEST_F(RTFWrtrTest, AFullDiskKeepsTheOldDocument) {
  // The file size limit stands in for a full disk: writing stops early, the
  // result says the document was not saved, and the old one stays whole.
  testenv::WriteFile(Writer.OutputFile, "old document");
  std::string report;
  // About 4.3 MB of input, far over the 1 MiB limit set below.
  for (int i = 0; i < 100000; ++i) report += "a line of report text that fills the disk\r\n";
  testenv::WriteFile(Writer.InputFile, report);
  auto writeWithLimit = [this]() {
    // Runs in the death test's child process. With SIGXFSZ ignored, writes past the limit fail
    // with an error instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    int result = -1;
    Writer.WriteRTF(result);
    // The writer's result becomes the exit code, and _Exit skips exit handlers in the child.
    std::_Exit(result);
  };
  EXPECT_EXIT(writeWithLimit(), ::testing::ExitedWithCode(4), "");
  EXPECT_EQ(testenv::ReadFile(Writer.OutputFile), "old document");
  // Only the input and the old document remain, so nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

}  // namespace
