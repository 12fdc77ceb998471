// The whole conversion: SCS print data through the formatter into the PDF,
// RTF and HTML writers, judged by poppler, qpdf, unrtf and xmllint.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/host/SplfAttributes.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/MarkupToolsSupport.h"
#include "tests/writers/PdfToolsSupport.h"
#include "tools/hostsim/SampleData.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/PageLayout.h"
#include "writers/RTFWrtr.h"
#include "writers/formatter1.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 40;
constexpr int kLength = 6;

// Five pages, each with words of its own: page 1 ends with a page-end code,
// page 2 by a move past the page end (overflow), page 3 by an upward move,
// page 4 (which follows that move) with a page-end code, and page 5 is the
// last page, without one.
// Bold comes from the bold control sequence and from overstrike, underline
// from the underline control sequence.
std::string FivePageReport() {
  hostsim::TScsWriter w;
  w.PageFormat(kWidth, kLength);
  w.BoldOn().Text("ALPHA HEAD").BoldOff().NewLine();
  w.UnderlineOn().Text("ALPHA UNDER").UnderlineOff().NewLine();
  w.Text("ALPHA TEXT").FormFeed();
  w.Text("BRAVO TEXT").NewLine().OverstrikeBold(1, "BRAVO BOLD").SkipLines(kLength + 3);
  w.Text("CHARLIE TEXT").NewLine().Text("CHARLIE MORE").NewLine().NewLine();
  w.Line(2).Text("DELTA TEXT").FormFeed();
  w.Text("ECHO TEXT").NewLine().BoldOn().Text("ECHO BOLD").BoldOff();
  return w.Data();
}

// The words of each page, and those that are bold.
const std::vector<std::vector<std::string>> kPageWords = {
    {"ALPHA HEAD", "ALPHA UNDER", "ALPHA TEXT"},
    {"BRAVO TEXT", "BRAVO BOLD"},
    {"CHARLIE TEXT", "CHARLIE MORE"},
    {"DELTA TEXT"},
    {"ECHO TEXT", "ECHO BOLD"},
};
const std::vector<std::string> kBold = {"ALPHA HEAD", "BRAVO BOLD", "ECHO BOLD"};

// The lines of a text that hold more than blanks, each with its runs of
// white space folded to one blank and no blanks at the ends.
std::vector<std::string> FoldedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, folded;
    while (words >> word) folded += (folded.empty() ? "" : " ") + word;
    if (!folded.empty()) lines.push_back(folded);
  }
  return lines;
}

// The report text's pages (split at form feeds) without markers.
std::vector<std::string> ReportPages(const std::string& report) {
  std::string text;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report.compare(i, 2, "{'") == 0 && i + 5 < report.size() && report.compare(i + 4, 2, "'}") == 0) {
      i += 5;
      continue;
    }
    text += report[i];
  }
  std::vector<std::string> pages(1);
  for (char c : text) {
    if (c == '\f') pages.emplace_back();
    else pages.back() += c;
  }
  return pages;
}

// The blank-separated words inside the elements <tag>...</tag> of markup.
std::set<std::string> WordsInside(const std::string& markup, const std::string& tag) {
  std::set<std::string> words;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (std::size_t at = markup.find(open); at != std::string::npos; at = markup.find(open, at + 1)) {
    std::size_t end = markup.find(close, at);
    std::istringstream in(markup.substr(at + open.size(), end - at - open.size()));
    std::string word;
    while (in >> word) words.insert(word);
  }
  return words;
}

// Markup without its tags and with the entities a converter writes for
// report text decoded.
std::string TextOf(const std::string& markup) {
  std::string text;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] == '<') {
      std::size_t end = markup.find('>', i);
      if (markup.compare(i, 3, "<br") == 0) text += '\n';
      i = end == std::string::npos ? markup.size() : end;
    } else if (markup[i] == '&' && markup.find(';', i) != std::string::npos) {
      const std::size_t end = markup.find(';', i);
      const std::string entity = markup.substr(i, end - i + 1);
      text += entity == "&amp;"    ? "&"
              : entity == "&lt;"   ? "<"
              : entity == "&gt;"   ? ">"
              : entity == "&quot;" ? "\""
                                   : "?";
      i = end;
    } else {
      text += markup[i];
    }
  }
  return text;
}

// Splits `text` at every `separator`.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

class ReportPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftohtml", "pdffonts", "qpdf", "unrtf", "xmllint"})
      if (!testenv::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    testenv::ResetRegistry();
    dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Formats SCS data behind a download header into report text; returns the
  // report's path. `pages` gets the formatter's result.
  fs::path Format(const std::string& scs, int format, int width, int length, const std::string& name, int& pages) {
    const fs::path file = dir / (name + ".txt");
    std::string header(128, '\0');
    header[95] = static_cast<char>(128);
    testenv::WriteFile(file, header + scs);
    TFormatter f;
    f.InputFile = file.string();
    f.TransTable = (dir / "none.tbl").string();
    f.PageWidth = width;
    f.PageLength = length;
    f.ReportFormat = format;
    std::string faces;
    f.FormatFile(pages, faces);
    return file;
  }

  // The page options of a profile's defaults for the PDF and RTF writers:
  // Courier 10 on Letter portrait, or the automatic layout of a "PL" code.
  template <typename TWriter>
  static void PageOptions(TWriter& w, const fs::path& report, const std::string& extension,
                          const std::string& orientation) {
    w.InputFile = report.string();
    w.OutputFile = report.string() + extension;
    w.Font = "Courier";
    w.FontSize = "10";
    w.Leading = "10";
    w.CharSpacing = "0";
    w.Orientation = orientation;
    w.PageDesc = "Letter (8.5/11 Inches)";
    w.LMargin = w.TMargin = w.RMargin = w.BMargin = 0.25;
  }

  fs::path Pdf(const fs::path& report, const std::string& orientation = "Portrait") {
    TPDFWriter w;
    PageOptions(w, report, ".pdf", orientation);
    EXPECT_EQ(w.WritePDF(), 0);
    return w.OutputFile;
  }

  fs::path Rtf(const fs::path& report, const std::string& orientation = "Portrait") {
    TRTFWriter w;
    PageOptions(w, report, ".rtf", orientation);
    int result = -1;
    w.WriteRTF(result);
    EXPECT_EQ(result, 0);
    return w.OutputFile;
  }

  fs::path Html(const fs::path& report) {
    THTMLWriter w;
    w.InputFile = report.string();
    w.OutputFile = report.string() + ".html";
    w.Font = "Courier";
    w.FontSize = "3";
    int result = -1;
    w.WriteHTML(result);
    EXPECT_EQ(result, 0);
    return w.OutputFile;
  }

  fs::path dir;
};

// What the real tools read back from the three documents, page by page.
struct TReadBack {
  int PdfPages = 0;
  std::vector<std::string> PdfText;    // pdftotext of each page
  std::vector<std::string> PdfMarkup;  // pdftohtml's XML of each page (bold as <b>)
  std::vector<std::string> RtfMarkup;  // unrtf's HTML of each page (split at its page rules)
  int HtmlPages = 0;
  std::vector<std::string> HtmlText;   // xmllint: the text of each page's block
  std::vector<std::string> HtmlMarkup; // the page's markup, one table row a page
};

TReadBack ReadBack(const fs::path& pdf, const fs::path& rtf, const fs::path& html, bool pagewise) {
  TReadBack r;
  r.PdfPages = pdftest::PdfInfoPages(pdf);
  std::string xml;
  testenv::Run({"pdftohtml", "-xml", "-i", "-stdout", pdf.string()}, &xml);
  std::vector<std::string> xmlPages = SplitAt(xml, "<page number=");
  xmlPages.erase(xmlPages.begin());
  r.PdfMarkup = xmlPages;
  if (pagewise) {
    for (int n = 1; n <= r.PdfPages; ++n) r.PdfText.push_back(pdftest::PageText(pdf, n));
  } else {
    // One run for a long document: pdftotext ends every page with a form feed.
    std::string all;
    testenv::Run({"pdftotext", "-layout", pdf.string(), "-"}, &all);
    r.PdfText = SplitAt(all, "\f");
    r.PdfText.pop_back();
  }
  std::string rtfHtml;
  testenv::Run({"unrtf", "--html", "--nopict", "--quiet", rtf.string()}, &rtfHtml);
  rtfHtml = rtfHtml.substr(std::min(rtfHtml.size(), rtfHtml.find("<body>")));
  r.RtfMarkup = SplitAt(rtfHtml, "<hr>");
  EXPECT_EQ(markuptools::HtmlLint(html), "");
  r.HtmlPages = std::stoi("0" + markuptools::HtmlXPath(html, "count(//pre)"));
  for (int n = 1; n <= r.HtmlPages; ++n)
    r.HtmlText.push_back(markuptools::HtmlXPath(html, "string((//pre)[" + std::to_string(n) + "])"));
  std::string page = testenv::ReadFile(html);
  r.HtmlMarkup = SplitAt(page, "<tr>");
  r.HtmlMarkup.erase(r.HtmlMarkup.begin());
  return r;
}

// Every document has one page per report page, each with that page's text.
void ExpectPagesKept(const std::vector<std::string>& reportPages, const TReadBack& r) {
  const std::size_t n = reportPages.size();
  ASSERT_EQ(r.PdfPages, static_cast<int>(n));
  ASSERT_EQ(r.PdfText.size(), n);
  ASSERT_EQ(r.RtfMarkup.size(), n);
  ASSERT_EQ(r.HtmlPages, static_cast<int>(n));
  for (std::size_t p = 0; p < n; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::vector<std::string> want = FoldedLines(reportPages[p]);
    EXPECT_EQ(FoldedLines(r.PdfText[p]), want);
    EXPECT_EQ(FoldedLines(TextOf(r.RtfMarkup[p])), want);
    EXPECT_EQ(FoldedLines(r.HtmlText[p]), want);
  }
}

TEST_F(ReportPipelineTest, RichReportKeepsPagesAndBold) {
  int last = 0;
  const fs::path report = Format(FivePageReport(), TFormatter::Rich, kWidth, kLength, "rich", last);
  EXPECT_EQ(last, 5);
  const std::vector<std::string> pages = ReportPages(testenv::ReadFile(report));
  ASSERT_EQ(pages.size(), kPageWords.size());
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const std::string& words : kPageWords[p]) EXPECT_NE(pages[p].find(words), std::string::npos) << words;

  const fs::path pdf = Pdf(report);
  EXPECT_TRUE(pdftest::QpdfCheckClean(pdf));
  const TReadBack r = ReadBack(pdf, Rtf(report), Html(report), true);
  ExpectPagesKept(pages, r);

  // The bold words, page by page, and underline in the RTF and HTML.
  std::string fonts;
  testenv::Run({"pdffonts", pdf.string()}, &fonts);
  EXPECT_NE(fonts.find("Courier-Bold"), std::string::npos) << fonts;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::set<std::string> bold;
    for (const std::string& phrase : kBold) {
      if (std::find(kPageWords[p].begin(), kPageWords[p].end(), phrase) == kPageWords[p].end()) continue;
      std::istringstream in(phrase);
      std::string word;
      while (in >> word) bold.insert(word);
    }
    EXPECT_EQ(WordsInside(r.PdfMarkup[p], "b"), bold);
    EXPECT_EQ(WordsInside(r.RtfMarkup[p], "b"), bold);
    EXPECT_EQ(WordsInside(r.HtmlMarkup[p], "b"), bold);
    const std::set<std::string> underlined =
        p == 0 ? std::set<std::string>{"ALPHA", "UNDER"} : std::set<std::string>{};
    EXPECT_EQ(WordsInside(r.RtfMarkup[p], "u"), underlined);
    EXPECT_EQ(WordsInside(r.HtmlMarkup[p], "u"), underlined);
  }
}

TEST_F(ReportPipelineTest, PrintReportKeepsPagesWithoutBold) {
  int last = 0;
  const fs::path report = Format(FivePageReport(), TFormatter::Print, kWidth, kLength, "print", last);
  EXPECT_EQ(last, 5);
  const std::string text = testenv::ReadFile(report);
  EXPECT_EQ(text.find("{'"), std::string::npos);
  const fs::path pdf = Pdf(report);
  EXPECT_TRUE(pdftest::QpdfCheckClean(pdf));
  const TReadBack r = ReadBack(pdf, Rtf(report), Html(report), true);
  ExpectPagesKept(ReportPages(text), r);
  for (std::size_t p = 0; p < r.PdfMarkup.size(); ++p) {
    EXPECT_TRUE(WordsInside(r.PdfMarkup[p], "b").empty());
    EXPECT_TRUE(WordsInside(r.RtfMarkup[p], "b").empty());
    EXPECT_TRUE(WordsInside(r.HtmlMarkup[p], "b").empty());
  }
}

TEST_F(ReportPipelineTest, SimulatorSampleReports) {
  // The simulator's sample spooled files (invoices, cheques, labels,
  // tabular reports, job logs) in rich format: as many pages as the host
  // says each file has, in every document, each with its own text.
  const fs::path sample = dir / "sample";
  std::string error;
  ASSERT_TRUE(hostsim::WriteSampleData(sample, &error)) << error;
  int converted = 0;
  for (const auto& entry : fs::directory_iterator(sample / "spool")) {
    if (entry.path().extension() != ".attr") continue;
    TSplfAttributes attr;
    ASSERT_TRUE(attr.Assign(testenv::ReadFile(entry.path())));
    const fs::path data = fs::path(entry.path()).replace_extension(".data");
    // The image file is not SCS; the large file is left to the benchmarks.
    if (attr.Field(TSplfAttrField::DataStreamType).substr(0, 4) != "*SCS" || fs::file_size(data) > 200000) continue;
    SCOPED_TRACE(entry.path().filename().string());
    int last = 0;
    const fs::path report = Format(testenv::ReadFile(data), TFormatter::Rich,
                                   static_cast<int>(attr.Number(TSplfAttrField::PageWidth)),
                                   static_cast<int>(attr.Number(TSplfAttrField::PageLength)),
                                   entry.path().stem().string(), last);
    EXPECT_EQ(last, attr.Number(TSplfAttrField::TotalPages));
    const std::vector<std::string> pages = ReportPages(testenv::ReadFile(report));
    EXPECT_EQ(static_cast<int>(pages.size()), last);
    // Wide reports need the automatic layout to fit the page.
    const std::string layout = AutoLayoutCode(static_cast<int>(attr.Number(TSplfAttrField::PageLength)),
                                              static_cast<int>(attr.Number(TSplfAttrField::PageWidth)));
    ExpectPagesKept(pages, ReadBack(Pdf(report, layout), Rtf(report, layout), Html(report), false));
    ++converted;
  }
  EXPECT_GT(converted, 10);
}

}  // namespace
