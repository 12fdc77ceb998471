// The PDF writer's document structure, page text and page layout, judged
// from the bytes written and by qpdf and poppler.

#include "writers/PDFWriter.h"

#include <gtest/gtest.h>

#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/PDFWriterTestSupport.h"
#include "tests/writers/PdfToolsSupport.h"

namespace fs = std::filesystem;
using pdftest::ReportText;

namespace {

class PDFWriterTest : public PdfWriterFixture {};

TEST_F(PDFWriterTest, ThreePagesGiveThreePageObjects) {
  TPDFWriter w;
  Prepare(w, ReportText({{"Page one", "line 2"}, {"Page two"}, {"Page three"}}));
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_EQ(pdf.rfind("%PDF-1.3\r%\xE2\xE3\xCF\xD3\r\n", 0), 0u);
  EXPECT_NE(pdf.find("/Count 3\r"), std::string::npos);
  // Each page object is followed by its content and its length object.
  int pages = 0;
  for (std::size_t at = pdf.find(" 0 obj\r<< \r/Type /Page \r"); at != std::string::npos;
       at = pdf.find(" 0 obj\r<< \r/Type /Page \r", at + 1)) {
    int n = std::stoi(pdf.substr(pdf.rfind('\r', at) + 1));
    EXPECT_EQ(std::stoi(pdftest::Between(pdf, "/Contents ", " 0 R", at)), n + 1);
    EXPECT_NE(pdf.find(std::to_string(n + 2) + " 0 obj\r"), std::string::npos);
    EXPECT_NE(pdf.find("/Length " + std::to_string(n + 2) + " 0 R\r"), std::string::npos);
    ++pages;
  }
  EXPECT_EQ(pages, 3);
  // Uncompressed content ends with ET CR LF right before "endstream".
  EXPECT_NE(pdf.find("ET\r\nendstream"), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(pdftest::PdfInfoPages(w.OutputFile), 3);
  EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"Page one", "line 2"}));
  EXPECT_EQ(PageLines(w, 2), std::vector<std::string>{"Page two"});
  EXPECT_EQ(PageLines(w, 3), std::vector<std::string>{"Page three"});
}

TEST_F(PDFWriterTest, FormFeedsInsideAndAtTheStartOfLines) {
  TPDFWriter w;
  // A form feed inside a line keeps the line on its page and ends it; two
  // form feeds in a row give an empty page.
  Prepare(w, "first\r\nsecond\fstill one\r\nthird\r\n\f\ffifth\r\n");
  ASSERT_EQ(w.WritePDF(), 0);
  ExpectClean(w);
  ASSERT_EQ(pdftest::PdfInfoPages(w.OutputFile), 4);
  std::vector<std::string> one = PageLines(w, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], "first");
  EXPECT_EQ(one[1].substr(0, 6), "second");
  EXPECT_EQ(PageLines(w, 2), std::vector<std::string>{"third"});
  EXPECT_TRUE(PageLines(w, 3).empty());
  EXPECT_EQ(PageLines(w, 4), std::vector<std::string>{"fifth"});
}

TEST_F(PDFWriterTest, EscapesAndMarkers) {
  TPDFWriter w;
  Prepare(w, "a (b) c\\d\r\nx{'Bs'}B{'Be'}{'Bs'}C{'Be'}y\r\n{'Us'}under{'Ue'}{'Us'}lined{'Ue'} rest\r\n");
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find(" T* (a \\(b\\) c\\\\d) Tj\r"), std::string::npos);
  // A bold end right before a bold start is no change.
  EXPECT_NE(pdf.find(" T* (x) Tj /F2 10 Tf (BC) Tj /F1 10 Tf (y) Tj\r"), std::string::npos);
  EXPECT_NE(pdf.find(" T* (underlined rest) Tj\r"), std::string::npos);
  // One underline under "underlined": Courier 10 is 6 points a character;
  // the third line's baseline is 774 - 3 x 10, the line one point below.
  EXPECT_NE(pdf.find("q 1 0 0 1 0 0 cm \r18 743 m 78 743 l S \rQ \r"), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"a (b) c\\d", "xBCy", "underlined rest"}));
}

TEST_F(PDFWriterTest, AnUnderlineOverSeveralLinesUnderlinesEachOfThem) {
  // The formatter writes an underline switched on before a line end and off
  // on a later line as a start on one line and an end on another: every
  // line between is underlined, up to the end of its text, also across a
  // page end.
  TPDFWriter w;
  Prepare(w, "{'Us'}one   \r\nmiddle line\r\ntwo{'Ue'} rest\r\nplain\r\nx{'Us'}y\r\n\fnext{'Ue'}\r\n");
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  // Courier 10 is 6 points a character; line k's baseline is 774 - 10 k.
  EXPECT_NE(pdf.find("q 1 0 0 1 0 0 cm \r18 763 m 36 763 l S \r18 753 m 84 753 l S \r18 743 m 36 743 l S \r"
                     "24 723 m 30 723 l S \rQ \r"),
            std::string::npos);
  EXPECT_NE(pdf.find("q 1 0 0 1 0 0 cm \r18 763 m 42 763 l S \rQ \r"), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"one", "middle line", "two rest", "plain", "xy"}));
}

TEST_F(PDFWriterTest, BoldAndFontChangesGoOnOverAPageEnd) {
  // Bold or a font change begun on one page and ended on the next: the next
  // page starts in it, as the RTF and HTML documents show it; a page after
  // everything has ended starts in the base font.
  TPDFWriter w;
  Prepare(w, "{'Bs'}bold\r\n\fstill bold{'Be'} plain\r\n\f{'Fs\"Courier\" \"8\" \"1\" \"9\"'}small\r\n"
             "\fstill small{'Fe'} base\r\n\fbase\r\n");
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find(" 10 TL \r /F2 10 Tf 0 Tc 0 Tw 10 TL \r T* (still bold) Tj /F1 10 Tf ( plain) Tj\r"),
            std::string::npos);
  EXPECT_NE(pdf.find(" 10 TL \r /F1 8 Tf 1 Tc 0 Tw 9 TL \r T* (still small) Tj /F1 10 Tf 0 Tc 0 Tw 10 TL ( base) Tj\r"),
            std::string::npos);
  EXPECT_NE(pdf.find(" 10 TL \r T* (base) Tj\r"), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(pdftest::PdfInfoPages(w.OutputFile), 5);
}

TEST_F(PDFWriterTest, FontChangesFollowTheFontStack) {
  TPDFWriter w;
  Prepare(w, "a{'Fs\"Helvetica\" \"12\" \"1\" \"14\"'}b{'Fs\"Courier\" \"8\" \"\" \"\"'}c{'Fe'}d{'Fe'}e\r\n"
             "f{'Fs\"Unlisted\" \"x\" \"y\" \"\"'}g{'Fe'}\r\n"
             "h{'Fs\"Helvetica\" \"12\" broken{'Bs'}i\r\n");
  w.ExtraFonts = "\"Helvetica\" ";
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("/F3 "), std::string::npos);
  // Helvetica is F3 with its fields; the base face is F1 at its new size;
  // each end restores the entry below it, down to the base font.
  EXPECT_NE(pdf.find(" T* (a) Tj /F3 12 Tf 1 Tc 0 Tw 14 TL (b) Tj /F1 8 Tf (c) Tj /F3 12 Tf 1 Tc 0 Tw 14 TL (d) "
                     "Tj /F1 10 Tf 0 Tc 0 Tw 10 TL (e) Tj\r"),
            std::string::npos);
  // A face that no resource has is the base font as it is; fields that are
  // not numbers give the base size and are left out.
  EXPECT_NE(pdf.find(" T* (f) Tj /F1 10 Tf (g) Tj /F1 10 Tf 0 Tc 0 Tw 10 TL () Tj\r"), std::string::npos);
  // A marker without its closing ends font processing for the line; bold
  // markers are still read.
  EXPECT_NE(pdf.find(" T* (h{'Fs\"Helvetica\" \"12\" broken) Tj /F2 10 Tf (i) Tj\r"), std::string::npos);
  ExpectClean(w);
}

TEST_F(PDFWriterTest, FontChangeSplitOverTwoLines) {
  // The closing of a font change may start the next line: the change takes
  // effect where it began, its end on the next line restores the base font,
  // and no marker text is printed.
  TPDFWriter w;
  Prepare(w, "ab{'Fs\"Helvetica\" \"12\" \"\" \"\r\n\"'}cd{'Fe'}ef\r\nline 3\r\n");
  w.ExtraFonts = "\"Helvetica\" ";
  w.KeyOffset = 3;  // a key offset without an anchor changes nothing
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find(" T* (ab) Tj /F3 12 Tf () Tj\r T* (cd) Tj /F1 10 Tf 0 Tc 0 Tw 10 TL (ef) Tj\r T* (line 3) Tj\r"),
            std::string::npos);
  ExpectClean(w);
  std::vector<std::string> lines = PageLines(w, 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ab");
  EXPECT_EQ(pdftest::Words(lines[1]), (std::vector<std::string>{"cdef"}));
  EXPECT_EQ(lines[2], "line 3");
}

TEST_F(PDFWriterTest, UnendedFontChangesNestAtMostEightDeep) {
  // Ten changes (sizes 11 to 20), then ten ends: the newest font is in
  // force; the ends of the two changes beyond the bound change nothing, the
  // others restore the entry below, down to the base font.
  std::string line = "a";
  for (int size = 11; size <= 20; ++size)
    line += "{'Fs\"Courier\" \"" + std::to_string(size) + "\" \"\" \"\"'}";
  line += "b";
  for (char c = 'c'; c <= 'l'; ++c) line += std::string("{'Fe'}") + c;
  std::string expected = " T* (a) Tj";
  for (int size = 11; size <= 20; ++size)
    expected += " /F1 " + std::to_string(size) + " Tf (" + (size == 20 ? "b" : "") + ") Tj";
  const int after[] = {20, 20, 17, 16, 15, 14, 13, 12, 11};
  for (int i = 0; i < 9; ++i)
    expected += " /F1 " + std::to_string(after[i]) + " Tf (" + std::string(1, static_cast<char>('c' + i)) + ") Tj";
  expected += " /F1 10 Tf 0 Tc 0 Tw 10 TL (l) Tj\r";
  {
    TPDFWriter w;
    Prepare(w, line + "\r\n");
    ASSERT_EQ(w.WritePDF(), 0);
    EXPECT_NE(Bytes(w).find(expected), std::string::npos);
    ExpectClean(w);
  }

  // Thousands of changes never ended, three a line: the document is whole
  // and every line is there, in the newest font.
  std::string report;
  for (int i = 0; i < 2250; ++i) {
    for (const char* size : {"8", "12", "9"})
      report += "{'Fs\"Courier\" \"" + std::string(size) + "\" \"\" \"\"'}";
    report += "line " + std::to_string(i) + "\r\n";
  }
  TPDFWriter w;
  Prepare(w, report, "many");
  ASSERT_EQ(w.WritePDF(), 0);
  ExpectClean(w);
  ASSERT_EQ(pdftest::PdfInfoPages(w.OutputFile), 30);  // 75 lines a page at 10 points leading
  EXPECT_EQ(PageLines(w, 1).front(), "line 0");
  EXPECT_EQ(PageLines(w, 30).back(), "line 2249");
  EXPECT_NE(Bytes(w).find("/F1 9 Tf (line 2249) Tj\r"), std::string::npos);
}

TEST_F(PDFWriterTest, LinesPastTheTextAreaGoOnANewPage) {
  // Courier 10 on 10 points on Letter with quarter-inch margins: 75 lines
  // fit. A longer report page goes on over further PDF pages, in the font
  // it had reached (bold here crosses the break), and nothing is clipped.
  auto numbered = [](int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
  };
  std::vector<std::string> long_page = numbered(1, 160);
  long_page[73] = "{'Bs'}" + long_page[73];
  long_page[76] += "{'Be'}";
  TPDFWriter w;
  Prepare(w, ReportText({long_page, {"next report page"}}));
  ASSERT_EQ(w.WritePDF(), 0);
  ExpectClean(w);
  ASSERT_EQ(pdftest::PdfInfoPages(w.OutputFile), 4);
  EXPECT_EQ(PageLines(w, 1), numbered(1, 75));
  EXPECT_EQ(PageLines(w, 2), numbered(76, 150));
  EXPECT_EQ(PageLines(w, 3), numbered(151, 160));
  EXPECT_EQ(PageLines(w, 4), std::vector<std::string>{"next report page"});
  std::string pdf = Bytes(w);
  // The continued page starts in bold; the next report page in the base
  // font, as every report page does.
  EXPECT_NE(pdf.find(" 10 TL \r /F2 10 Tf 0 Tc 0 Tw 10 TL \r T* (line 76) Tj"), std::string::npos);
  EXPECT_NE(pdf.find(" 10 TL \r T* (next report page) Tj"), std::string::npos);
  // Each PDF page is an outline item.
  EXPECT_NE(pdf.find("/Title (Page 4)"), std::string::npos);

  // Margins that leave no room for a line give no pages of their own.
  TPDFWriter tight;
  Prepare(tight, ReportText({numbered(1, 20)}), "tight");
  tight.TMargin = tight.BMargin = 5.6;
  ASSERT_EQ(tight.WritePDF(), 0);
  EXPECT_EQ(pdftest::PdfInfoPages(tight.OutputFile), 1);
}

TEST_F(PDFWriterTest, CompressedStreamsEndWithALineEnd) {
  TPDFWriter w;
  Prepare(w, ReportText({{"compressed text", "second line"}, {"page 2"}}));
  w.Compress = true;
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("/Filter [/FlateDecode]\r>> \rstream\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("\rendstream\rendobj\r"), std::string::npos);
  EXPECT_EQ(pdf.find("T* ("), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"compressed text", "second line"}));
  EXPECT_EQ(PageLines(w, 2), std::vector<std::string>{"page 2"});
}

TEST_F(PDFWriterTest, EmptyReportIsOneBlankPage) {
  // A PDF without pages is refused by readers: an empty report gives one
  // empty page, and a "Page 1" outline item that leads to it.
  TPDFWriter w;
  Prepare(w, "");
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("/Count 1\r/Kids [ "), std::string::npos);
  ExpectClean(w);
  EXPECT_EQ(pdftest::PdfInfoPages(w.OutputFile), 1);
  EXPECT_TRUE(PageLines(w, 1).empty());
}

TEST_F(PDFWriterTest, InputAndOutputFailures) {
  TPDFWriter missing;
  Prepare(missing, "x\r\n");
  missing.InputFile = (dir / "no-such.txt").string();
  EXPECT_EQ(missing.WritePDF(), 1);
  EXPECT_FALSE(fs::exists(missing.OutputFile));

  TPDFWriter folder;
  Prepare(folder, "x\r\n", "folder");
  folder.InputFile = dir.string();
  EXPECT_EQ(folder.WritePDF(), 1);

  TPDFWriter unwritable;
  Prepare(unwritable, "x\r\n", "unwritable");
  unwritable.OutputFile = (dir / "no-such-folder" / "out.pdf").string();
  EXPECT_EQ(unwritable.WritePDF(), 4);
}

TEST_F(PDFWriterTest, OutputIsReplacedWhole) {
  TPDFWriter w;
  Prepare(w, "new text\r\n");
  testenv::WriteFile(w.OutputFile, "old content");
  fs::permissions(w.OutputFile, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(w.WritePDF(), 0);
  EXPECT_EQ(Bytes(w).substr(0, 8), "%PDF-1.3");
  // The file keeps its mode, and no temporary file is left beside it.
  EXPECT_EQ(fs::status(w.OutputFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2);  // the report and the PDF
}

TEST_F(PDFWriterTest, NumbersStayPdfNumbersWhateverTheSeparatorSetting) {
  TRegistry reg;
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Shared\\PDFWriter", "DecimalSeparator", ","), 0);
  TPDFWriter w;
  EXPECT_EQ(w.DecimalSeparator, ",");
  Prepare(w, "text\r\n");
  w.Orientation = "PL066132";
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("  /F1 8.5 Tf \r"), std::string::npos);
  EXPECT_NE(pdf.find("59.4 594 TD \r"), std::string::npos);
  EXPECT_EQ(TPDFWriter::NumberToText(0.825), "0.825");
  ExpectClean(w);
}

TEST_F(PDFWriterTest, SizesThatAreNotNumbersFallBack) {
  TPDFWriter w;
  Prepare(w, "text\r\n");
  w.FontSize = "ten";
  w.Leading = "";
  w.CharSpacing = "wide";
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("  /F1 10 Tf \r 0 Tc 0 Tw \r 10 TL \r"), std::string::npos);
  ExpectClean(w);
}

// Every paper and orientation, compressed or not: the media box of the
// table, text inside it, and a file qpdf finds clean.
TEST_F(PDFWriterTest, PapersAndOrientations) {
  struct Paper {
    const char* name;
    int w, h;
  } papers[] = {{"Letter (8.5/11 Inches)", 612, 792},
                {"Legal (8.5/14 Inches)", 612, 1008},
                {"A4 (210/297 mm)", 596, 842},
                {"A3 (297/420 mm)", 842, 1191},
                {"A5 (148/210 mm)", 419, 596}};
  std::string report = ReportText({{"first page"}, {"second page"}});
  int n = 0;
  for (const Paper& p : papers) {
    for (const char* orientation : {"Portrait", "Landscape"}) {
      for (bool compress : {false, true}) {
        SCOPED_TRACE(std::string(p.name) + " " + orientation + (compress ? " compressed" : ""));
        TPDFWriter w;
        Prepare(w, report, "paper" + std::to_string(n++));
        w.PageDesc = p.name;
        w.Orientation = orientation;
        w.Compress = compress;
        ASSERT_EQ(w.WritePDF(), 0);
        bool portrait = std::string(orientation) == "Portrait";
        EXPECT_EQ(pdftest::PageSize(w.OutputFile),
                  std::to_string(portrait ? p.w : p.h) + " x " + std::to_string(portrait ? p.h : p.w));
        ExpectClean(w);
        EXPECT_EQ(PageLines(w, 2), std::vector<std::string>{"second page"});
      }
    }
  }
}

TEST_F(PDFWriterTest, AutomaticLayouts) {
  struct Case {
    const char* code;
    const char* size;
    const char* fontSize;
  } cases[] = {
      {"PL066132", "792 x 612", "8.5"},   // landscape Letter
      {"PL120080", "612 x 1008", "8"},    // tall: Legal portrait
      {"PL000132", "612 x 792", "10"},    // no lines: the fallback layout
      {"PL999999", "612 x 1008", "3.75"},  // far too much: the smallest size
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TPDFWriter w;
    Prepare(w, ReportText({{"auto layout", "line"}, {"page 2"}}), "auto" + std::to_string(n++));
    w.Orientation = c.code;
    w.Font = "";
    w.FontSize = w.Leading = w.CharSpacing = "";
    ASSERT_EQ(w.WritePDF(), 0);
    EXPECT_EQ(w.Font, "Courier");
    EXPECT_EQ(w.FontSize, c.fontSize);
    EXPECT_EQ(pdftest::PageSize(w.OutputFile), c.size);
    ExpectClean(w);
    EXPECT_EQ(PageLines(w, 2), std::vector<std::string>{"page 2"});
  }
}

}  // namespace

namespace {

TEST_F(PDFWriterTest, OpenAfterWriteThatCannotStartIsReportedAfterWriting) {
  TPDFWriter w;
  Prepare(w, "text\r\n");
  w.OpenAfterWrite = true;
  std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);  // no program to open the file with
  int result = w.WritePDF();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(result, 5);
  ExpectClean(w);
}

}  // namespace

namespace {

// Options combined: compression, encryption, an embedded TrueType or a
// base font, a code page other than 1252, overlays and bookmarks.
TEST_F(PDFWriterTest, OptionMatrix) {
  std::string one = (dir / "one.jpg").string(), two = (dir / "two.jpg").string();
  testenv::WriteFile(one, pdftest::MakeJpeg(24, 24, 3));
  testenv::WriteFile(two, pdftest::MakeJpeg(24, 24, 4));
  const std::string report =
      ReportText({{"INVOICE 1001 \xC0\xC1", "{'Bs'}bold{'Be'} {'Us'}under{'Ue'}"}, {"INVOICE 1002 text (2)"}});
  int n = 0;
  for (bool compress : {false, true}) {
    for (bool encrypt : {false, true}) {
      for (const char* font : {"Courier", "Courier New"}) {
        for (const char* encoding : {"MS 1252 - Standard Latin 1", "MS 1251 - Cyrillic"}) {
          SCOPED_TRACE(testing::Message() << compress << encrypt << font << encoding);
          TPDFWriter w;
          Prepare(w, report, "matrix" + std::to_string(n++));
          w.Compress = compress;
          w.Encrypt = encrypt;
          w.UserPass = "pw";
          w.Font = font;
          w.FontList.push_back("Courier New");
          w.EmbedFonts = true;
          w.Encoding = encoding;
          w.OverlayOption = 3;
          w.ImagePath1 = one;
          w.ImagePath2 = two;
          w.AnchorText = "INVOICE";
          w.AnchorColumn = 1;
          w.AnchorLength = 7;
          w.KeyColumn = 9;
          w.KeyLength = 4;
          ASSERT_EQ(w.WritePDF(), 0);
          const std::string password = encrypt ? "pw" : "";
          ExpectClean(w, password);
          EXPECT_EQ(PageLines(w, 2, password), std::vector<std::string>{"INVOICE 1002 text (2)"});
          std::vector<std::string> first = PageLines(w, 1, password);
          ASSERT_EQ(first.size(), 2u);
          bool cyrillic = std::string(encoding).find("1251") != std::string::npos;
          EXPECT_EQ(first[0], cyrillic ? "INVOICE 1001 \xD0\x90\xD0\x91" : "INVOICE 1001 \xC3\x80\xC3\x81");
          EXPECT_EQ(first[1], "bold under");
        }
      }
    }
  }
}

}  // namespace
