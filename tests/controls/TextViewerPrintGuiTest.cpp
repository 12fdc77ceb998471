// Printing the text viewer to a PDF printer, judged by poppler's pdfinfo
// and pdftotext: pages as the view pages them, header and page numbers,
// ranges, a line wrapped to the printer, form feeds, aborting, a picture
// of the first page, and the PDF written here against the printer's own
// engine.

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <regex>

#include "tests/controls/TextViewerTestSupport.h"
#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

class TextViewerPrintGuiTest : public TextViewerFixture {
 protected:
  void SetUp() override {
    TextViewerFixture::SetUp();
    if (!testenv::HaveTool("pdfinfo") || !testenv::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    pdf = dir / "out.pdf";
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf.string()));
    printer->setResolution(600);
    printer->setPageSize(QPageSize(QPageSize::Letter));
    v->SetPrinter(printer.get());
  }
  void TearDown() override { v->SetPrinter(nullptr); }

  int Pages() {
    std::string info;
    EXPECT_EQ(testenv::Run({"pdfinfo", pdf.string()}, &info), 0);
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
  }
  // The text of one page, its lines without trailing blanks.
  std::vector<std::string> PageLines(int page) {
    std::string text;
    EXPECT_EQ(testenv::Run({"pdftotext", "-layout", "-enc", "Latin1", "-f", std::to_string(page), "-l",
                            std::to_string(page), pdf.string(), "-"},
                           &text),
              0);
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t to = text.find('\n', from);
      if (to == std::string::npos) to = text.size();
      std::string line = text.substr(from, to - from);
      line.erase(0, line.find_first_not_of(" \f"));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
      if (!line.empty()) lines.push_back(line);
      from = to + 1;
    }
    return lines;
  }

  fs::path pdf;
  std::unique_ptr<QPrinter> printer;
};

std::string Numbered(int from, int count, const std::string& prefix) {
  std::string s;
  for (int i = from; i < from + count; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(TextViewerPrintGuiTest, AllPagesPrintAsTheViewPagesThem) {
  v->SetWrapMode(opNone);
  const std::string longLine = "start " + std::string(300, 'x') + " finish";
  const std::string text = Numbered(1, 3, "first ") + longLine + "\r\n" + "caf\xE9 \xE0 la cr\xE8me\r\n" +
                           Numbered(1, 120, "row ") + "\f" + Numbered(1, 5, "after ") + "\fend\r\n";
  Load(text);
  const std::int64_t perPage = v->LinesPerPage;
  EXPECT_EQ(perPage, ComputePrintLayout({0.5f, 0.5f, 0.75f, 1.0f, 0.25f, 0.25f}, 600, 600, printer->height(),
                                        v->PrintLineHeight())
                         .LinesPerPage);
  ASSERT_GT(perPage, 40);
  int printed = 0;
  v->OnPagePrint = [&](TLinesViewer*, std::int64_t page, std::int64_t total) {
    EXPECT_EQ(page, ++printed);
    EXPECT_GE(total, page);
  };
  v->Print("report.txt", "Report", 0, 0, prAllPages, true, true);
  EXPECT_EQ(v->State & (stPrinting | stBusy), 0u);
  EXPECT_EQ(v->WrapMode(), opNone);  // back as it was
  // The view wrapped to the printer shows the printed pages.
  v->SetWrapMode(opPrinter);
  LayOutAll();
  ASSERT_EQ(Pages(), v->PageCount);
  ASSERT_EQ(printed, v->PageCount);
  // Each page: the header, its lines as the view numbers them, its number.
  for (int page = 1; page <= v->PageCount; ++page) {
    SCOPED_TRACE(page);
    const std::vector<std::string> lines = PageLines(page);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "report.txt");
    EXPECT_EQ(lines.back(), "Page " + std::to_string(page));
    const std::int64_t first = v->GetPageStart(page);
    std::string want;
    v->GetLineText(1000, want, 0, first);
    if (want.empty()) v->GetLineText(1000, want, 0, first + 1);  // a form-feed line takes no row
    EXPECT_EQ(lines[1], want);
  }
  // Page 1: the long line wrapped to the page, the accents kept.
  const std::vector<std::string> one = PageLines(1);
  const auto start = std::find_if(one.begin(), one.end(), [](const std::string& l) { return l.rfind("start", 0) == 0; });
  ASSERT_NE(start, one.end());
  EXPECT_EQ(start->find("finish"), std::string::npos);
  EXPECT_NE(std::find(one.begin(), one.end(), "caf\xE9 \xE0 la cr\xE8me"), one.end());
  EXPECT_EQ(one.size(), static_cast<std::size_t>(perPage) + 2);
  // The form feed starts the next page: "row 120" ends a page, "after 1"
  // begins one.
  const std::vector<std::string> last = PageLines(v->PageCount);
  EXPECT_EQ(last[1], "end");

  // The picture of page 1.
  if (testenv::HaveTool("pdftoppm")) {
    const fs::path png = dir / "page";
    ASSERT_EQ(testenv::Run({"pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile", pdf.string(),
                            png.string()}),
              0);
    QLabel picture;
    picture.setPixmap(QPixmap::fromImage(QImage(QString::fromStdString(png.string() + ".png"))));
    picture.adjustSize();
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    EXPECT_FALSE(testenv::SaveScreenshot(&picture, QStringLiteral("print-page1")).isEmpty());
  }
}

TEST_F(TextViewerPrintGuiTest, RangesSelectionAndAbort) {
  v->SetWrapMode(opNone);
  const std::string text = Numbered(1, 300, "line ");
  Load(text);
  LayOutAll();
  const std::int64_t perPage = v->LinesPerPage;

  // Pages 2 and 3, numbered 1 and 2.
  v->Print("hdr", "Report", 3, 2, prPageNums, false, true);
  ASSERT_EQ(Pages(), 2);
  std::vector<std::string> lines = PageLines(1);
  EXPECT_EQ(lines[1], "line " + std::to_string(perPage + 1));
  EXPECT_EQ(lines.back(), "Page 1");
  lines = PageLines(2);
  EXPECT_EQ(lines[1], "line " + std::to_string(2 * perPage + 1));
  EXPECT_EQ(lines[lines.size() - 2], "line " + std::to_string(3 * perPage));
  EXPECT_EQ(lines.back(), "Page 2");

  // To the last page: the last line is printed.
  v->Print("", "Report", v->PageCount, v->PageCount, prPageNums, false, false);
  ASSERT_EQ(Pages(), 1);
  EXPECT_EQ(PageLines(1).back(), "line 300");

  // From after To: nothing, at once.
  fs::remove(pdf);
  v->Print("", "Report", 2, 3, prPageNums, false, true);
  EXPECT_FALSE(fs::exists(pdf));

  // The selection from its first column to its last.
  const std::int64_t from = static_cast<std::int64_t>(text.find("line 10\r")) + 2;
  const std::int64_t to = static_cast<std::int64_t>(text.find("line 12\r")) + 4;
  SelectBytes(from, to);
  v->Print("", "Report", 0, 0, prSelection, false, false);
  ASSERT_EQ(Pages(), 1);
  EXPECT_EQ(PageLines(1), (std::vector<std::string>{"ne 10", "line 11", "line"}));

  // Esc after page 2: confirmed, the two pages printed are the document.
  v->OnAbortRequest = [](TLinesViewer*, int& response) { response = kAbortConfirmed; };
  v->OnPagePrint = [&](TLinesViewer*, std::int64_t page, std::int64_t) {
    if (page == 2) QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  v->Print("", "Report", 0, 0, prAllPages, false, true);
  EXPECT_EQ(Pages(), 2);
  EXPECT_EQ(v->State & (stPrinting | stBusy), 0u);

  // Without a printer: the printer's error after the clean-up, 66 lines a page.
  v->SetPrinter(nullptr);
  EXPECT_EQ(v->LinesPerPage, 66);
  EXPECT_THROW(v->Print("", "Report", 0, 0, prAllPages, false, true), EPrinterError);
  EXPECT_EQ(v->State & (stPrinting | stBusy), 0u);
}

TEST_F(TextViewerPrintGuiTest, ControlBytesAndMegabyteLines) {
  v->SetWrapMode(opNone);
  // A line of a megabyte is cut at the page's edge; NUL and control bytes
  // print as the boxes the screen shows.
  Load("a\0b\x01" "c\x81" "d\r\n"s + std::string(1 << 20, 'm') + "\r\nlast\r\n");
  v->Print("", "Report", 0, 0, prAllPages, false, false);
  ASSERT_EQ(Pages(), 1);
  const std::vector<std::string> lines = PageLines(1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 1), "a");
  EXPECT_LT(lines[1].size(), 200u);
  EXPECT_EQ(lines[2], "last");
}

TEST_F(TextViewerPrintGuiTest, APdfWrittenHereShowsWhatThePrintersEngineShows) {
  if (!testenv::HaveTool("pdftoppm") || !testenv::HaveTool("pdffonts")) GTEST_SKIP() << "poppler-utils missing";
  // Pages with a header, page numbers, tabs, boxes for control bytes, a
  // line cut at the page's edge, a form feed and accented letters, printed
  // once through the printer's own engine and once written here.
  std::string text;
  for (int i = 1; i <= 70; ++i)
    text += "LINE " + std::to_string(i) + "\tTAB\tNAME \xC9T\xC9 \x01 BOX " + std::string(i % 7 == 0 ? 200 : 0, 'w') +
            "\r\n";
  text += "\fAFTER THE FORM FEED\r\n";
  Load(text);
  v->SetWrapMode(opNone);
  struct Run {
    bool Direct;
    fs::path File;
  } runs[] = {{false, dir / "engine.pdf"}, {true, dir / "direct.pdf"}};
  for (const Run& r : runs) {
    printer->setOutputFileName(QString::fromStdString(r.File.string()));
    v->PrintPdfDirect = r.Direct;
    v->Print(QString::fromLatin1("HEADER \xC9"), "Report", 0, 0, prAllPages, false, true);
    std::string fonts;
    ASSERT_EQ(testenv::Run({"pdffonts", r.File.string()}, &fonts), 0);
    // Written here: the face whole, bytes as WinAnsi codes.
    EXPECT_EQ(fonts.find("WinAnsi") != std::string::npos, r.Direct) << fonts;
  }
  pdf = runs[0].File;
  const int pages = Pages();
  pdf = runs[1].File;
  ASSERT_EQ(Pages(), pages);
  ASSERT_GE(pages, 2);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    pdf = runs[0].File;
    const std::vector<std::string> engineText = PageLines(page);
    pdf = runs[1].File;
    EXPECT_EQ(PageLines(page), engineText);
    // The same picture, but for the edges of letters.
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path png = dir / ("page" + std::to_string(i));
      ASSERT_EQ(testenv::Run({"pdftoppm", "-r", "100", "-gray", "-png", "-singlefile", "-f", std::to_string(page), "-l",
                              std::to_string(page), runs[i].File.string(), png.string()}),
                0);
      ASSERT_TRUE(pictures[i].load(QString::fromStdString(png.string() + ".png")));
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    int inked = 0, differ = 0;
    for (int y = 0; y < pictures[0].height(); ++y)
      for (int x = 0; x < pictures[0].width(); ++x) {
        const int a = qGray(pictures[0].pixel(x, y)), b = qGray(pictures[1].pixel(x, y));
        if (a < 128) ++inked;
        if (std::abs(a - b) > 128) ++differ;
      }
    EXPECT_GT(inked, 100);
    EXPECT_LT(differ, inked / 200) << differ << " of " << inked << " inked pixels differ";
  }
}

TEST_F(TextViewerPrintGuiTest, LinesWiderThanThePageAreSeenBeforePrinting) {
  // Letter paper, half-inch margins at the sides: a line of 132 columns
  // fits only across the page in a font smaller than 10 points.
  struct Case {
    int Columns, Points;
    QPageLayout::Orientation Orientation;
    TWrapModes Mode;
    bool Wider;
  } cases[] = {
      {80, 10, QPageLayout::Portrait, opNone, false},
      {132, 10, QPageLayout::Portrait, opNone, true},
      {132, 10, QPageLayout::Landscape, opNone, true},
      {132, 8, QPageLayout::Landscape, opNone, false},
      {132, 10, QPageLayout::Portrait, opPrinter, false},
      {132, 10, QPageLayout::Portrait, opAbsoluteWrap, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " columns, " + std::to_string(c.Points) + " points, mode " +
                 std::to_string(c.Mode));
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(c.Points);
    v->setFont(f);
    printer->setPageOrientation(c.Orientation);
    v->PrinterChanged();
    v->SetMaxLineLength(80);
    v->SetWrapMode(c.Mode);
    Load(Numbered(1, 5, "short ") + std::string(static_cast<std::size_t>(c.Columns) - 4, 'w') + "PAGE\r\n" +
         Numbered(1, 200, "more "));
    EXPECT_EQ(v->LinesWiderThanPage(), c.Wider);
    // As printing shows: the end of the long line is cut off, or not.
    v->Print("", "Report", 0, 0, prAllPages, false, false);
    const std::vector<std::string> lines = PageLines(1);
    const bool shown = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("PAGE") != std::string::npos; });
    EXPECT_EQ(shown, !c.Wider);
  }
}

}  // namespace
