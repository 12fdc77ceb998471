#include <gtest/gtest.h>

#include <filesystem>

#include "MarkupToolsSupport.h"
#include "PdfToolsSupport.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/RTFWrtr.h"
#include "writers/ReportMarkers.h"

namespace fs = std::filesystem;
using namespace ReportMarkers;

namespace {

using K = TMarkerToken;

std::vector<K::TKind> Kinds(const TScannedLine& scan) {
  std::vector<K::TKind> out;
  for (const auto& t : scan.Tokens) out.push_back(t.Kind);
  return out;
}

// A line of font-change markers that are never closed.
std::string UnclosedFontMarkers(std::size_t size) {
  std::string line;
  while (line.size() < size) line += "{'Fs\"A\" ";
  return line;
}

}  // namespace

TEST(MarkerScanTest, SplitsTextAndMarkers) {
  TScannedLine scan = ScanMarkers("a{'Bs'}b{'Be'}{'Bs'}c{'Be'}{'Fx'}{'Us'}");
  EXPECT_EQ(Kinds(scan), (std::vector<K::TKind>{K::Text, K::BoldStart, K::Text, K::Text, K::BoldEnd, K::Text,
                                                  K::UnderlineStart}));
  EXPECT_EQ(scan.Tokens[5].Begin, 27u);  // the unknown marker is text
  EXPECT_EQ(scan.Tokens[5].End, 33u);

  // A font change whose closing starts the next line.
  std::string next = "2\" \"\" \"\"'}rest";
  scan = ScanMarkers("ab{'Fs\"Arial\" \"1  ", 0, next);
  ASSERT_EQ(Kinds(scan), (std::vector<K::TKind>{K::Text, K::FontStart}));
  ASSERT_EQ(scan.Tokens[1].Font, 0);
  EXPECT_EQ(scan.Fonts[0].Face, "Arial");
  EXPECT_EQ(scan.Fonts[0].Size, "12");
  EXPECT_EQ(scan.NextLineSkip, next.find("rest"));
  scan = ScanMarkers(next, scan.NextLineSkip);
  ASSERT_EQ(scan.Tokens.size(), 1u);
  EXPECT_EQ(scan.Tokens[0].Begin, next.find("rest"));

  // Not joined when a form feed comes first on the next line, or when
  // there is no next line: the marker stays text.
  EXPECT_EQ(Kinds(ScanMarkers("{'Fs\"A\" \"", 0, std::string_view("\f1\"'}"))), (std::vector<K::TKind>{K::Text}));
  EXPECT_EQ(Kinds(ScanMarkers("{'Fs\"A\" \"")), (std::vector<K::TKind>{K::Text}));
}

TEST(MarkerScanTest, AFontChangeIsReadWithinTheLongestMarker) {
  // A marker split over two lines is joined only while both parts fit.
  const std::string head = "{'Fs\"Arial\" \"" + std::string(200, '1');
  const std::string tail = "\" \"\" \"\"'}";
  TScannedLine scan = ScanMarkers(head, 0, std::string_view(tail));
  ASSERT_EQ(Kinds(scan), (std::vector<K::TKind>{K::FontStart}));
  EXPECT_EQ(scan.NextLineSkip, tail.size());
  const std::string longTail = std::string(MaxFontMarkerLength, '1') + tail;
  scan = ScanMarkers(head, 0, std::string_view(longTail));
  EXPECT_EQ(Kinds(scan), (std::vector<K::TKind>{K::Text}));
  EXPECT_EQ(scan.NextLineSkip, 0u);

  // A megabyte of unclosed markers, followed by a line without a closing,
  // is text, read in one pass.
  const std::string line = UnclosedFontMarkers(1u << 20);
  const std::string next(1u << 20, 'x');
  scan = ScanMarkers(line, 0, std::string_view(next));
  ASSERT_EQ(Kinds(scan), (std::vector<K::TKind>{K::Text}));
  EXPECT_EQ(scan.Tokens[0].End, line.size());
  EXPECT_TRUE(scan.Fonts.empty());
}

// The RTF, HTML and PDF writers read a line of unclosed font markers
// (with an underline for the PDF writer, which measures underlined text)
// as text.
TEST(MarkerScanTest, WritersReadALineOfUnclosedFontMarkers) {
  if (!testenv::HaveTool("xmllint") || !testenv::HaveTool("unrtf") || !pdftest::HaveTools())
    GTEST_SKIP() << "xmllint, unrtf, qpdf or poppler is not installed";
  testenv::ResetRegistry();
  const fs::path dir = testenv::MakeDir("unclosed-font-markers");
  const fs::path report = dir / "report.txt";
  const std::string line = UnclosedFontMarkers(128u << 10);
  testenv::WriteFile(report, "{'Us'}" + line + "{'Ue'}\r\nlast line\r\n");

  // The options every writer here takes: the report, its output and a page.
  auto options = [&](auto& writer, const char* extension) {
    writer.InputFile = report.string();
    writer.OutputFile = (dir / "report").string() + extension;
    writer.Font = "Courier";
    writer.FontSize = "10";
    writer.Orientation = "Portrait";
  };

  THTMLWriter html;
  options(html, ".html");
  int result = -1;
  html.WriteHTML(result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(markuptools::HtmlLint(html.OutputFile), "");
  const std::string htmlText = markuptools::HtmlXPath(html.OutputFile, "string(//pre)");
  EXPECT_NE(htmlText.find(line.substr(0, 64)), std::string::npos);
  EXPECT_NE(htmlText.find("last line"), std::string::npos);

  TRTFWriter rtf;
  options(rtf, ".rtf");
  rtf.PageDesc = "Letter (8.5/11 Inches)";
  result = -1;
  rtf.WriteRTF(result);
  ASSERT_EQ(result, 0);
  const std::string rtfText = markuptools::RtfText(rtf.OutputFile);
  EXPECT_NE(rtfText.find(line.substr(0, 64)), std::string::npos);
  EXPECT_NE(rtfText.find("last line"), std::string::npos);

  TPDFWriter pdf;
  options(pdf, ".pdf");
  pdf.PageDesc = "Letter (8.5/11 Inches)";
  ASSERT_EQ(pdf.WritePDF(), 0);
  EXPECT_TRUE(pdftest::QpdfCheckClean(pdf.OutputFile));
  EXPECT_NE(pdftest::PageText(pdf.OutputFile, 1).find("last line"), std::string::npos);
}
