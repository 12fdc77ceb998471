#include "writers/HTMLWrtr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MarkupToolsSupport.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using markuptools::HtmlLint;
using markuptools::HtmlXPath;

namespace {

class HTMLWrtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    testenv::ResetRegistry();
    Dir = testenv::MakeDir("html");
    Writer.InputFile = (Dir / "report.txt").string();
    Writer.OutputFile = (Dir / "report.html").string();
    Writer.Font = "Courier";
    Writer.FontSize = "3";
  }

  // Writes the report, runs the writer and checks that xmllint finds
  // nothing to say about the page.
  int Write(const std::string& report) {
    testenv::WriteFile(Writer.InputFile, report);
    int result = -1;
    Writer.WriteHTML(result);
    EXPECT_EQ(HtmlLint(Writer.OutputFile), "");
    return result;
  }

  std::string Html() const { return testenv::ReadFile(Writer.OutputFile); }
  std::string XPath(const std::string& xpath) const { return HtmlXPath(Writer.OutputFile, xpath); }

  // The text of every report page (one preformatted block each).
  std::vector<std::string> PageTexts() const {
    std::vector<std::string> pages;
    int count = std::stoi("0" + XPath("count(//pre)"));
    for (int i = 1; i <= count; ++i) pages.push_back(XPath("string((//pre)[" + std::to_string(i) + "])"));
    return pages;
  }

  fs::path Dir;
  THTMLWriter Writer;
};

struct TextCase {
  const char* Name;
  std::string Report;
  std::vector<std::string> Pages;  // text of each page, lines joined by LF
};

TEST_F(HTMLWrtrTest, TextComesBackPageByPage) {
  const std::vector<TextCase> cases = {
      {"plain lines", "one\r\ntwo\r\n\r\nfour", {"one\ntwo\n\nfour"}},
      {"feed at line start", "a\r\nb\r\n\fc\r\nd\r\n", {"a\nb", "c\nd"}},
      {"feed at line end", "a\f\r\nb", {"a", "b"}},
      {"feed in the middle", "a\fb\r\nc", {"a", "b\nc"}},
      {"feed alone on a line", "a\r\n\f\r\nb", {"a", "b"}},
      {"two feeds make an empty page", "a\f\fb", {"a", "", "b"}},
      {"markup characters stay text", "<b>x</b> & \"y\" 'z' <xmp>", {"<b>x</b> & \"y\" 'z' <xmp>"}},
      {"bold and underline", "x{'Bs'}bold{'Be'} {'Us'}ul{'Ue'}.", {"xbold ul."}},
      {"markers across lines", "{'Bs'}a\r\nb{'Us'}c\r\n{'Be'}d{'Ue'}", {"a\nbc\nd"}},
      {"misnested markers", "{'Bs'}a{'Us'}b{'Be'}c{'Ue'}d", {"abcd"}},
      {"restart pairs", "{'Bs'}a{'Be'}{'Bs'}b{'Be'}{'Us'}c{'Ue'}{'Us'}d{'Ue'}", {"abcd"}},
      {"ends without starts", "a{'Be'}b{'Ue'}c{'Fe'}d", {"abcd"}},
      {"bold across a page", "{'Bs'}a\r\n\fb{'Be'}c", {"a", "bc"}},
      {"font change", "a{'Fs\"Arial\" \"12\" \"\" \"\"'}b{'Bs'}c{'Fe'}d{'Be'}", {"abcd"}},
      {"font change split across lines", "ab{'Fs\"Arial\" \"1\r\n2\" \"\" \"\"'}cd\r\nef{'Fe'}g", {"ab\ncd\nefg"}},
      {"unknown and unclosed markers stay text", "a{'Fx'}b{'Bs'}c{'Be'}\r\nd{'Fs\"Arial\"",
       {"a{'Fx'}bc\nd{'Fs\"Arial\""}},
      {"line replaces the one before", "first\r\n{'L0'}over\r\nnext", {"{'L0'}over\nnext"}},
      {"replacing line opens a page", "a\r\n\f{'L0'}b", {"a", "{'L0'}b"}},
      {"replacing line drops the markers of the line it replaces", "x{'Bs'}a\r\n{'L0'}b\r\nc{'Be'}",
       {"{'L0'}b\nc"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Write(c.Report), 0);
    EXPECT_EQ(PageTexts(), c.Pages);
  }
}

TEST_F(HTMLWrtrTest, MarkersBecomeElements) {
  Write("a{'Bs'}b{'Us'}c{'Be'}d{'Ue'}\r\n{'Fs\"Arial \"\"X\"\"\" \"12\" \"1\" \"2\"'}e{'Fe'}");
  EXPECT_EQ(XPath("string(//pre/font/b)"), "bc");
  EXPECT_EQ(XPath("string(//pre/font/b/u)"), "c");
  EXPECT_EQ(XPath("string(//pre/font/u)"), "d");
  EXPECT_EQ(XPath("string(//pre/font/font/@face)"), "Arial \"X\"");
  EXPECT_EQ(XPath("string(//pre/font/font/@size)"), "12");
  EXPECT_EQ(XPath("string(//pre/font/font)"), "e");
}

TEST_F(HTMLWrtrTest, CodePagesAreDeclaredAndCharactersKept) {
  // The code page comes from the profile's choice (its EncodingType); the
  // page declares it and every character reads as that code page has it.
  const std::string text = "caf\xE9 \x80 \x84\xE8\xF0 \xC1\xE1";
  for (auto [type, codePage] : std::vector<std::pair<int, int>>{{0, 1250}, {1, 1251}, {2, 1252}, {3, 1253}}) {
    SCOPED_TRACE(codePage);
    Writer.Encoding = EncodingChoice(type);
    Write(text);
    EXPECT_NE(Html().find("charset=windows-" + std::to_string(codePage)), std::string::npos);
    EXPECT_EQ(PageTexts(), std::vector<std::string>{markuptools::CodePageToUtf8(text, codePage)});
  }
  // A Cyrillic report reads as Cyrillic, not as Latin letters.
  Writer.Encoding = EncodingChoice(1);
  Write("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!");
  EXPECT_EQ(PageTexts(), std::vector<std::string>{"Привет, мир!"});
}

TEST_F(HTMLWrtrTest, PagesAreRowsWithTextTagAndFontTag) {
  Write("one\r\n\ftwo");
  EXPECT_EQ(XPath("count(//table/tr)"), "2");
  EXPECT_EQ(XPath("count(//tr/td/pre/font)"), "2");
  EXPECT_EQ(XPath("count(//tr/td/hr)"), "2");
  EXPECT_EQ(XPath("string(//pre/font/@face)"), "Courier");
  EXPECT_EQ(XPath("string(//pre/font/@size)"), "3");

  // The "<xmp>" choice still gives text that shows as written.
  Writer.TextTag = "<xmp>";
  Write("a<b>c");
  EXPECT_EQ(PageTexts(), std::vector<std::string>{"a<b>c"});

  // No text tag: the lines stand in the font tag directly.
  Writer.TextTag = "";
  Write("one\r\n\ftwo");
  EXPECT_EQ(XPath("count(//pre)"), "0");
  EXPECT_EQ(XPath("string((//td/font)[2])"), "two");
  EXPECT_EQ(Html().find("</pre>"), std::string::npos);
}

TEST_F(HTMLWrtrTest, AutomaticLayoutTakesTheStoredFontSize) {
  TRegistry reg;
  WriteRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Shared\\HTMLWriter\\132 Columns, 66 Rows", "FontSize", "2");
  Writer.Font = "Arial";
  Writer.Orientation = "PL066132";
  Write("x");
  EXPECT_EQ(XPath("string(//pre/font/@face)"), "Courier");
  EXPECT_EQ(XPath("string(//pre/font/@size)"), "2");

  Writer.Orientation = "PL060080";  // no stored layout
  Write("x");
  EXPECT_EQ(XPath("string(//pre/font/@size)"), "");
}

TEST_F(HTMLWrtrTest, BackgroundImages) {
  markuptools::WriteJpeg(Dir / "one.jpg", 40, 30);
  markuptools::WriteJpeg(Dir / "two.jpg", 20, 10);
  markuptools::WriteJpeg(Dir / "page2.jpg", 22, 11);
  const std::string fivePages = "1\r\n\f2\r\n\f3\r\n\f4\r\n\f5";
  auto background = [&](int page) {
    return XPath("string((//table/tr)[" + std::to_string(page) + "]/td/@background)");
  };

  // Alternating graphics; the addresses are attribute-escaped.
  Writer.OverlayOption = 3;
  Writer.ImagePath1 = (Dir / "one.jpg").string();
  Writer.ImagePath2 = (Dir / "two.jpg").string();
  Writer.ImageWebPath1 = "http://host/one.jpg?a=1&b=\"2\"";
  Writer.ImageWebPath2 = "two<.jpg";
  EXPECT_EQ(Write(fivePages), 0);
  EXPECT_EQ(background(1), Writer.ImageWebPath1);
  EXPECT_EQ(background(2), "two<.jpg");
  EXPECT_EQ(background(3), Writer.ImageWebPath1);
  EXPECT_EQ(background(4), "two<.jpg");
  EXPECT_EQ(XPath("string((//table/tr)[1]/td/@width)"), "40");
  EXPECT_EQ(XPath("string((//table/tr)[2]/td/@height)"), "10");
  EXPECT_EQ(XPath("count(//hr)"), "0");  // graphic one has a size

  // First graphic for page one, second for the others.
  Writer.OverlayOption = 2;
  Write(fivePages);
  EXPECT_EQ(background(1), Writer.ImageWebPath1);
  EXPECT_EQ(background(5), "two<.jpg");

  // One graphic per page number; a missing one gives a plain cell.
  Writer.OverlayOption = 5;
  Writer.ImagePath1 = (Dir / "page&P.jpg").string();
  Writer.ImageWebPath1 = "img/page&p.jpg";
  EXPECT_EQ(Write(fivePages), 0);
  EXPECT_EQ(background(1), "");
  EXPECT_EQ(background(2), "img/page2.jpg");
  EXPECT_EQ(XPath("string((//table/tr)[2]/td/@width)"), "22");
  EXPECT_EQ(background(3), "");

  // A missing graphic is reported after the page has been written.
  Writer.OverlayOption = 1;
  Writer.ImagePath1 = (Dir / "missing.jpg").string();
  EXPECT_EQ(Write(fivePages), 44);
  EXPECT_EQ(XPath("count(//td[@background])"), "0");
  EXPECT_EQ(XPath("count(//hr)"), "5");
}

TEST_F(HTMLWrtrTest, FirstAndLastPageImages) {
  markuptools::WriteJpeg(Dir / "first.jpg", 10, 10);
  markuptools::WriteJpeg(Dir / "last.jpg", 12, 12);
  Writer.FirstPageImage = (Dir / "first.jpg").string();
  Writer.FirstImageWebPath = "first.jpg";
  Writer.LastPageImage = (Dir / "last.jpg").string();
  Writer.LastImageWebPath = "last.jpg";

  // Rows of their own before and after the report.
  Writer.FirstImageMode = 2;
  Writer.LastImageMode = 2;
  EXPECT_EQ(Write("a\r\n\fb"), 0);
  EXPECT_EQ(XPath("count(//table/tr)"), "4");
  EXPECT_EQ(XPath("string((//table/tr)[1]/td/@background)"), "first.jpg");
  EXPECT_EQ(XPath("string((//table/tr)[4]/td/@background)"), "last.jpg");
  EXPECT_EQ(PageTexts(), (std::vector<std::string>{"a", "b"}));

  // As the backgrounds of the first and the last report page.
  Writer.FirstImageMode = 3;
  Writer.LastImageMode = 3;
  Write("a\r\n\fb\r\n\fc");
  EXPECT_EQ(XPath("count(//table/tr)"), "3");
  EXPECT_EQ(XPath("string((//table/tr)[1]/td/@background)"), "first.jpg");
  EXPECT_EQ(XPath("string((//table/tr)[3]/td/@background)"), "last.jpg");

  Writer.LastPageImage = (Dir / "gone.jpg").string();
  EXPECT_EQ(Write("a"), 47);
}

TEST_F(HTMLWrtrTest, Bookmarks) {
  Writer.AnchorText = "INVOICE";
  Writer.AnchorColumn = 1;
  Writer.AnchorLength = 7;
  Writer.KeyColumn = 10;
  Writer.KeyLength = 6;
  const std::string report =
      "INVOICE  C-3<1>  x\r\n"
      "INVOICE  C-3<1>  again\r\n"  // a repeat: no bookmark
      "\fINVOICE  A-1     y\r\n"
      "INVOICE  B-2{'Bs'}xx{'Be'} z\r\n"  // the key runs into a marker
      "INVOICE  C-3<1>  once more\r\n";  // a name already used
  EXPECT_EQ(Write(report), 0);
  EXPECT_EQ(XPath("count(//li)"), "3");
  EXPECT_EQ(XPath("string((//li)[1])"), "INVOICEC-3<1>");
  EXPECT_EQ(XPath("string((//li)[1]/a/@href)"), "#INVOICEC-3<1>");
  EXPECT_EQ(XPath("string((//li)[2]/a/@href)"), "#INVOICEA-1");
  EXPECT_EQ(XPath("count(//a[@name])"), "3");
  EXPECT_EQ(XPath("string(//a[@name='INVOICEC-3<1>'])"), "C-3<1>");
  // The key starts with a form feed on its line: the anchor still wraps it.
  EXPECT_EQ(XPath("string(//a[@name='INVOICEA-1'])"), "A-1   ");
  EXPECT_EQ(PageTexts(),
            (std::vector<std::string>{"INVOICE  C-3<1>  x\nINVOICE  C-3<1>  again",
                                      "INVOICE  A-1     y\nINVOICE  B-2xx z\nINVOICE  C-3<1>  once more"}));

  // Sorted by name.
  Writer.KeySort = true;
  Write(report);
  EXPECT_EQ(XPath("string((//li)[1]/a/@href)"), "#INVOICEA-1");
  EXPECT_EQ(XPath("string((//li)[2]/a/@href)"), "#INVOICEB-2{'B");
  EXPECT_EQ(XPath("string((//li)[3]/a/@href)"), "#INVOICEC-3<1>");

  // The key on the line before the anchor.
  Writer.KeySort = false;
  Writer.KeyOffset = -1;
  Writer.KeyColumn = 1;
  Writer.KeyLength = 5;
  Write("Smith\r\nINVOICE\r\nJones\r\nINVOICE");
  EXPECT_EQ(XPath("count(//li)"), "2");
  EXPECT_EQ(XPath("string((//a[@name])[1])"), "Smith");
  EXPECT_EQ(XPath("string((//a[@name])[2]/@name)"), "INVOICEJones");

  // No anchor line at all: no links and no anchors.
  Write("nothing here\r\n\fat all");
  EXPECT_EQ(Html().find("Links"), std::string::npos);
  EXPECT_EQ(XPath("count(//a)"), "0");
}

TEST_F(HTMLWrtrTest, UnendedFontChangesNestAtMostEightDeep) {
  // Ten changes, then ten ends: the text in between shows in the newest
  // font, eight font elements deep at most, and the ends bring the page
  // font back.
  std::string report;
  for (int i = 1; i <= 10; ++i) report += "{'Fs\"F" + std::to_string(i) + "\" \"2\" \"\" \"\"'}";
  report += "a";
  for (int i = 1; i <= 10; ++i) report += "{'Fe'}";
  report += "b\fc";
  EXPECT_EQ(Write(report), 0);
  EXPECT_EQ(XPath("string(//font[@face='F10'])"), "a");
  EXPECT_EQ(XPath("count(//font[count(ancestor::font) > 8])"), "0");
  EXPECT_EQ(XPath("string(//pre[1]/font/text()[last()])"), "b");
  EXPECT_EQ(PageTexts(), (std::vector<std::string>{"ab", "c"}));

}

TEST_F(HTMLWrtrTest, UnendedFontChangesCostEachPageOnlyTheBound) {
  // A report of 60 KB: a thousand font changes never ended, then 18,500
  // pages. Every page used to open all of them again (650 MB of page, 2 GB
  // of memory); now each page opens the eight in force.
  std::string report;
  for (int i = 0; i < 1000; ++i) report += "{'Fs\"Arial\" \"2\" \"\" \"\"'}";
  for (int i = 0; i < 18500; ++i) report += "x\f";
  testenv::WriteFile(Writer.InputFile, report);
  int result = -1;
  Writer.WriteHTML(result);
  EXPECT_EQ(result, 0);
  EXPECT_LT(fs::file_size(Writer.OutputFile), 200 * report.size());
  const std::string html = Html();
  // The deepest nesting of font elements, and the font elements each page
  // after the first opens.
  int depth = 0, deepest = 0, opened = 0, pages = 0;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 5, "<font") == 0) {
      deepest = std::max(deepest, ++depth);
      if (pages > 1) ++opened;
    } else if (html.compare(at, 7, "</font>") == 0) {
      --depth;
    } else if (html.compare(at, 5, "<pre>") == 0) {
      ++pages;
    }
  }
  EXPECT_EQ(pages, 18501);
  EXPECT_EQ(deepest, 9);                // the page font and eight changes
  EXPECT_EQ(opened, (pages - 1) * 9);
}

TEST_F(HTMLWrtrTest, Failures) {
  int result = -1;
  Writer.InputFile = (Dir / "absent.txt").string();
  Writer.WriteHTML(result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(Writer.OutputFile));

  testenv::WriteFile(Dir / "in.txt", "x");
  Writer.InputFile = (Dir / "in.txt").string();
  Writer.OutputFile = (Dir / "no folder" / "out.html").string();
  Writer.WriteHTML(result);
  EXPECT_EQ(result, 4);
}

TEST_F(HTMLWrtrTest, ReplacesTheOutputWhole) {
  testenv::WriteFile(Writer.OutputFile, std::string(100000, 'x'));
  EXPECT_EQ(Write("short"), 0);
  EXPECT_EQ(Html().find("xxx"), std::string::npos);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(Dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // the report and the page, no temporary left
}

}  // namespace
