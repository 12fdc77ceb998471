// Font resources of the PDF writer: base Type1 fonts, TrueType faces
// described and embedded, widths, and code page encodings.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/CodePages.h"
#include "platform/FontInfo.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/PDFWriterTestSupport.h"
#include "tests/writers/PdfToolsSupport.h"
#include "writers/PDFWriter.h"

namespace {

class PDFFontsTest : public PdfWriterFixture {
 protected:
  // pdffonts rows: name, type, embedded ("yes"/"no").
  struct TFontRow {
    std::string Name, Type, Embedded;
  };
  std::vector<TFontRow> Fonts(const TPDFWriter& w) {
    std::string out;
    testenv::Run({"pdffonts", w.OutputFile}, &out);
    // name, type ("Type 1" is two words), encoding, emb, sub, uni, object
    std::vector<TFontRow> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> w = pdftest::Words(line);
      if (w.size() >= 8 && w[1] == "Type" && w[2] == "1") rows.push_back({w[0], "Type 1", w[4]});
      if (w.size() >= 7 && w[1] == "TrueType") rows.push_back({w[0], "TrueType", w[3]});
    }
    return rows;
  }
  static int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The 256 numbers of the first widths array in the file.
  static std::vector<double> FirstWidths(const std::string& pdf) {
    std::vector<double> widths;
    std::size_t at = pdf.find("obj\r[ \r");
    if (at == std::string::npos) return widths;
    std::istringstream in(pdf.substr(at + 7, pdf.find("]", at) - at - 7));
    double w;
    while (in >> w) widths.push_back(w);
    return widths;
  }
};

TEST_F(PDFFontsTest, BaseFontsAndTheirBoldFaces) {
  struct Case {
    const char* font;
    const char* bold;
    int widthObjects;
    double widthOfA;
  } cases[] = {{"Courier", "Courier-Bold", 1, 600},
               {"Times-Roman", "Times-Bold", 2, 722},
               {"helvetica", "Helvetica-Bold", 2, 667}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    TPDFWriter w;
    Prepare(w, "Plain {'Bs'}bold{'Be'}\r\n", "base" + std::to_string(n++));
    w.Font = c.font;
    ASSERT_EQ(w.WritePDF(), 0);
    std::string pdf = Bytes(w);
    EXPECT_NE(pdf.find(std::string("/Subtype /Type1 \r/BaseFont /") + (n == 3 ? "Helvetica" : c.font) + " \r"),
              std::string::npos);
    EXPECT_NE(pdf.find(std::string("/BaseFont /") + c.bold + " \r"), std::string::npos);
    // Bold shares the regular widths when they are the same.
    EXPECT_EQ(CountOf(pdf, "obj\r[ \r"), c.widthObjects);
    std::vector<double> widths = FirstWidths(pdf);
    ASSERT_EQ(widths.size(), 256u);
    EXPECT_EQ(widths['A'], c.widthOfA);  // thousandths of the em
    ExpectClean(w);
    EXPECT_EQ(PageLines(w, 1), std::vector<std::string>{"Plain bold"});
  }
}

TEST_F(PDFFontsTest, EmbeddedTrueTypeFace) {
  TPDFWriter w;
  Prepare(w, "Embedded {'Bs'}text{'Be'} \xE9t\xE9\r\n");
  w.Font = "Courier New";
  w.FontList.push_back("Courier New");
  w.EmbedFonts = true;
  w.Compress = true;
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  // The regular and the bold resource each carry their face's font file;
  // /Length is the deflated size and /Length1 the size of the file itself.
  EXPECT_EQ(CountOf(pdf, "/Length1 "), 2);
  EXPECT_EQ(CountOf(pdf, "/FontFile2 "), 2);
  auto face = LoadFontFace("Courier New", false, CodePageToUnicode(1252));
  auto bold = LoadFontFace("Courier New", true, CodePageToUnicode(1252));
  ASSERT_TRUE(face && bold);
  ASSERT_NE(face->File, bold->File);
  std::size_t at = 0;
  for (const std::string& file : {face->File, bold->File}) {
    at = pdf.find("/Filter [/FlateDecode]\r/Length ", at + 1);
    std::string stored = pdftest::Between(pdf, "/Filter [/FlateDecode]\r/Length ", "\r/Length1 ", at);
    std::string size = pdftest::Between(pdf, "/Length1 ", "\r", at);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(std::stoull(size), testenv::ReadFile(file).size());
    EXPECT_LT(std::stoull(stored), std::stoull(size));
  }

  std::vector<TFontRow> fonts = Fonts(w);
  ASSERT_EQ(fonts.size(), 2u);
  for (const TFontRow& f : fonts) {
    EXPECT_EQ(f.Type, "TrueType");
    EXPECT_EQ(f.Embedded, "yes");
  }
  EXPECT_EQ(fonts[0].Name, face->PostScriptName);
  EXPECT_EQ(fonts[1].Name, bold->PostScriptName);
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), std::vector<std::string>{"Embedded text \xC3\xA9t\xC3\xA9"});
}

// A line in the base font and the same line in bold, at 20 points on a
// leading of 24: the dark pixels of each line as a reader draws them.
std::vector<int> PlainAndMarkedInk(const std::filesystem::path& pdf) {
  return pdftest::DarkPixelsInBands(pdf, 1, 144, {22, 46}, 24);
}

TEST_F(PDFFontsTest, TrueTypeBoldIsTheFamilysBoldFace) {
  // Bold is drawn with the family's bold face, embedded or described; a
  // face that is not embedded is named as the face asked for, so that a
  // reader elsewhere finds it, also where a stand-in gave its widths.
  struct Case {
    const char* font;
    bool embed;
    const char* regular;
    const char* bold;
  } cases[] = {
      {"Courier New", true, "LiberationMono", "LiberationMono-Bold"},
      {"Courier New", false, "CourierNewPSMT", "CourierNewPS-BoldMT"},
      {"Arial", false, "ArialMT", "Arial-BoldMT"},
      {"Liberation Mono", false, "LiberationMono", "LiberationMono-Bold"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + (c.embed ? " embedded" : ""));
    TPDFWriter w;
    Prepare(w, "MMMMMMMMMM\r\n{'Bs'}MMMMMMMMMM{'Be'}\r\n", "bold" + std::to_string(n++));
    w.Font = c.font;
    w.FontList.push_back(c.font);
    w.FontSize = "20";
    w.Leading = "24";
    w.EmbedFonts = c.embed;
    ASSERT_EQ(w.WritePDF(), 0);
    ExpectClean(w);
    std::vector<TFontRow> fonts = Fonts(w);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].Name, c.regular);
    EXPECT_EQ(fonts[1].Name, c.bold);
    EXPECT_EQ(fonts[1].Embedded, c.embed ? "yes" : "no");
    std::vector<int> ink = PlainAndMarkedInk(w.OutputFile);
    ASSERT_EQ(ink.size(), 2u);
    EXPECT_GT(ink[0], 0);
    EXPECT_GT(ink[1], ink[0] * 6 / 5) << "plain " << ink[0] << ", bold " << ink[1];
    EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"MMMMMMMMMM", "MMMMMMMMMM"}));
  }
}

TEST_F(PDFFontsTest, FontChangeToAFaceWithoutResourceKeepsTheBaseFont) {
  // The monitor passes no ExtraFonts: a font change to any other face is
  // set in the base font as it is, not in bold, and needs no result code.
  TPDFWriter w;
  Prepare(w, "MMMMMMMMMM\r\n{'Fs\"Arial\" \"20\" \"\" \"\"'}MMMMMMMMMM{'Fe'}\r\n");
  w.FontSize = "20";
  w.Leading = "24";
  ASSERT_EQ(w.WritePDF(), 0);
  ExpectClean(w);
  EXPECT_NE(Bytes(w).find(" T* () Tj /F1 20 Tf (MMMMMMMMMM) Tj /F1 20 Tf 0 Tc 0 Tw 24 TL () Tj\r"), std::string::npos);
  std::vector<int> ink = PlainAndMarkedInk(w.OutputFile);
  ASSERT_EQ(ink.size(), 2u);
  EXPECT_GT(ink[0], 0);
  EXPECT_EQ(ink[1], ink[0]);
  EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"MMMMMMMMMM", "MMMMMMMMMM"}));
}

TEST_F(PDFFontsTest, DescribedTrueTypeFaceHasWidthsInThousandths) {
  TPDFWriter w;
  Prepare(w, "{'Us'}Arial{'Ue'} text\r\n");
  w.Font = "Arial";
  w.FontList.push_back("Arial");
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  std::vector<double> widths = FirstWidths(pdf);
  ASSERT_EQ(widths.size(), 256u);
  EXPECT_NEAR(widths['A'], 667, 1);
  EXPECT_NEAR(widths['i'], 222, 1);
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
  // The underline is as long as the text set: A r i a l at 10 points.
  double length = (widths['A'] + widths['r'] + widths['i'] + widths['a'] + widths['l']) / 100;
  std::size_t end = pdf.find(" l S \r");
  ASSERT_NE(end, std::string::npos);
  std::size_t begin = pdf.rfind('\r', end) + 1;
  std::vector<std::string> line = pdftest::Words(pdf.substr(begin, end - begin));  // x1 y m x2 y
  ASSERT_EQ(line.size(), 5u);
  EXPECT_NEAR(std::stod(line[3]) - std::stod(line[0]), length, 0.001);
  std::vector<TFontRow> fonts = Fonts(w);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts[0].Type, "TrueType");
  EXPECT_EQ(fonts[0].Embedded, "no");
  ExpectClean(w);
}

TEST_F(PDFFontsTest, CodePagesThroughADifferencesEncoding) {
  struct Case {
    const char* encoding;
    const char* font;
    std::string text;   // report bytes in the code page
    const char* utf8;   // what a reader must show
    const char* glyph;  // one name of the code page's differences
  } cases[] = {
      {"MS 1251 - Cyrillic", "Arial", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "/afii10017"},
      {"MS 1250 - Central European", "Courier New", "\x8A" "koda \xB9", "\xC5\xA0koda \xC4\x85", "/Scaron"},
      {"MS 1253 - Greek", "Arial", "\xC1\xEB\xF6\xE1", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1", "/Alpha"},
      {"MS 1250 - Central European", "Courier", "\x8A" "koda", "\xC5\xA0koda", "/Scaron"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.font);
    TPDFWriter w;
    Prepare(w, c.text + " {'Bs'}x{'Be'}\r\n", "cp" + std::to_string(n++));
    w.Font = c.font;
    w.FontList.push_back(c.font);
    w.Encoding = c.encoding;
    w.EmbedFonts = true;
    ASSERT_EQ(w.WritePDF(), 0);
    std::string pdf = Bytes(w);
    // One encoding object, referred to by the regular and the bold font.
    EXPECT_EQ(CountOf(pdf, "/Type /Encoding \r/BaseEncoding /WinAnsiEncoding \r/Differences [128 "), 1);
    EXPECT_NE(pdf.find(std::string(c.glyph) + " "), std::string::npos);
    std::string encoding = pdftest::Between(pdf, "/Encoding ", "\r");
    ASSERT_NE(encoding.find(" 0 R"), std::string::npos);
    EXPECT_EQ(CountOf(pdf, "/Encoding " + encoding + "\r"), 2);
    EXPECT_EQ(pdf.find("/WinAnsiEncoding \r/Name"), std::string::npos);
    ExpectClean(w);
    EXPECT_EQ(PageLines(w, 1), std::vector<std::string>{std::string(c.utf8) + " x"});
  }
}

TEST_F(PDFFontsTest, ExtraFacesGetResourcesOfTheirOwn) {
  TPDFWriter w;
  Prepare(w, "a{'Fs\"Arial\" \"12\" \"\" \"\"'}b{'Fe'}{'Fs\"Missing Face\" \"9\" \"\" \"\"'}c{'Fe'}\r\n");
  w.FontList.push_back("Arial");
  w.ExtraFonts = "\"Arial\" \"Missing Face\" ";
  // The face FontList lacks is set in Courier and reported with its
  // resource number (4) + 60.
  EXPECT_EQ(w.WritePDF(), 64);
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("/Name /F3 "), std::string::npos);
  EXPECT_NE(pdf.find("/Name /F4 "), std::string::npos);
  EXPECT_NE(pdf.find("/F3 12 Tf (b) Tj /F1 10 Tf 0 Tc 0 Tw 10 TL () Tj /F4 9 Tf (c)"), std::string::npos);
  EXPECT_NE(pdf.find("/F4 "), std::string::npos);
  EXPECT_NE(pdf.find("%Missing Face \r"), std::string::npos);
  std::vector<TFontRow> fonts = Fonts(w);
  ASSERT_EQ(fonts.size(), 4u);
  EXPECT_EQ(fonts[3].Name, "Courier");
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), std::vector<std::string>{"abc"});
}

TEST(FindTrueTypeNameTest, NameRecordsAndMalformedFiles) {
  // A minimal sfnt: one table ("name") with two records, the second the
  // PostScript name on platform 1.
  auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  auto be32 = [&](int v) { return be16(v >> 16) + be16(v & 0xFFFF); };
  std::string strings = "FamilyPS-Name";
  std::string name = be16(0) + be16(2) + be16(6 + 24) +                               //
                     be16(3) + be16(1) + be16(0x409) + be16(6) + be16(6) + be16(0) +  // Windows record
                     be16(1) + be16(0) + be16(0) + be16(6) + be16(7) + be16(6) +      // Mac record
                     strings;
  std::string font = be32(0x00010000) + be16(1) + be16(16) + be16(0) + be16(0) +  //
                     "name" + be32(0) + be32(28) + be32(static_cast<int>(name.size())) + name;
  EXPECT_EQ(FindTrueTypeName(font, 6), "PS-Name");
  EXPECT_EQ(FindTrueTypeName(font, 4), "");
  for (std::size_t cut : {0u, 10u, 20u, 30u, 50u, 60u}) EXPECT_EQ(FindTrueTypeName(font.substr(0, cut), 6), "");
  // A record pointing past the end of the file.
  std::string broken = font;
  broken[28 + 6 + 12 + 10] = '\x7F';
  EXPECT_EQ(FindTrueTypeName(broken, 6), "");
}

}  // namespace
