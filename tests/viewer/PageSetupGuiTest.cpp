// Page setup of the document tabs against the simulator: the form shows the
// active tab's margins and the printer's orientation, refuses margins that
// leave no line on the turned page, and on OK re-lays the tabs out for the
// new page; the printed PDF has the page size, the lines per page and the
// margins set; the values kept as the default come back in the next run;
// Cancel changes nothing.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <regex>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/PageSetup1.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;

class TPrintingMain : public TSelectingMain {
 public:
  using TSelectingMain::TSelectingMain;
  bool ShowPrintDialog(int, int, bool, TPrintRange& Range, int&, int&, const std::string&) override {
    Range = prAllPages;
    return true;
  }
  // The PDF printer the test sets up stands for the system's printer.
  bool SystemPrinterInstalled() const override { return true; }
};

std::string Tool(const std::initializer_list<std::string>& Argv) {
  std::string out;
  testenv::Run(Argv, &out, true);
  return out;
}

std::string LineText(int N) {
  std::string digits = std::to_string(N);
  return "LINE " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

class PageSetupGuiTest : public ViewerFixture {
 protected:
  // A shown main window printing to a letter-sized PDF with no unprintable
  // border.
  TPrintingMain& ShowMain(const fs::path& Pdf) {
    auto* m = new TPrintingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    m->Printer->setOutputFormat(QPrinter::PdfFormat);
    m->Printer->setOutputFileName(QString::fromStdString(Pdf.string()));
    m->Printer->setPageSize(QPageSize(QPageSize::Letter));
    m->Printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    return *m;
  }

  static void Fill(TPageSetup& Form, const char* Left, const char* Top, const char* Right, const char* Bottom) {
    Form.LeftEdt->setText(Left);
    Form.TopEdt->setText(Top);
    Form.RightEdt->setText(Right);
    Form.BottomEdt->setText(Bottom);
  }

  static std::vector<QString> Shown(TPageSetup& Form) {
    return {Form.LeftEdt->text(), Form.TopEdt->text(), Form.RightEdt->text(), Form.BottomEdt->text(),
            Form.OrientationBox->currentText()};
  }

  // Lines per page of an editor's printer layout as the page gives them.
  static std::int64_t ExpectedLines(TMain& m, TFileEditor* Ed, double Top, double Bottom) {
    const int dpi = m.Printer->logicalDpiY();
    return (m.Printer->height() - std::lround(Top * dpi) - std::lround(Bottom * dpi)) / Ed->PrintLineHeight();
  }
};

TEST_F(PageSetupGuiTest, MarginsAndOrientationApplyToTheTabsThePrintAndTheNextRun) {
  if (!testenv::HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = testenv::MakeDir("pagesetup");
  const fs::path pdf = dir / "out.pdf";
  std::string text;
  for (int n = 1; n <= 100; ++n) text += LineText(n) + "\r\n";
  testenv::WriteFile(dir / "lines.prn", text);

  TPrintingMain& m = ShowMain(pdf);
  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  EXPECT_FALSE(m.PageSetup1->isEnabled());  // on the list page
  m.Selected = {kSamplePayReg};
  m.OpenListPopMnuClick();
  m.rlkMRU1Click(nullptr, (dir / "lines.prn").string());
  ASSERT_EQ(m.PageController->count(), 3);
  EXPECT_TRUE(m.PageSetup1->isEnabled());
  TFileEditor* spooled = m.EditorOf(1);
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_GT(ed->PrintLineHeight(), 0);
  const std::int64_t spooledUpright = spooled->LinesPerPage;
  EXPECT_EQ(ed->LinesPerPage, ExpectedLines(m, ed, 0, 0));

  // Too much for a page on its side: told, and the form stays; then
  // margins that fit.
  std::vector<QString> shown;
  bool stayedOpen = false;
  WhenShown(m.PageSetup, [&] {
    TPageSetup& f = *m.PageSetup;
    shown = Shown(f);
    Fill(f, "1", "5", "0.5", "4");
    f.OrientationBox->setCurrentIndex(1);
    f.OK->click();
    stayedOpen = f.isVisible();
    Fill(f, "1.00", "1.50", "0.50", "1.00");
    f.SetDefault->setChecked(true);
    testenv::SaveScreenshot(&f, "page-setup");
    f.OK->click();
  });
  m.PageSetup1Click();
  EXPECT_EQ(shown, (std::vector<QString>{"0.00", "0.00", "0.00", "0.00", "Portrait"}));
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Asked("The top and bottom margins leave no room for a line on the page."));

  // The active tab has the margins; every tab the turned page.
  EXPECT_FLOAT_EQ(ed->GetPrinterMetric(1), 1);
  EXPECT_FLOAT_EQ(ed->GetPrinterMetric(2), 0.5f);
  EXPECT_FLOAT_EQ(ed->GetPrinterMetric(3), 1.5f);
  EXPECT_FLOAT_EQ(ed->GetPrinterMetric(4), 1);
  EXPECT_FLOAT_EQ(spooled->GetPrinterMetric(1), 0);
  EXPECT_EQ(m.Printer->pageLayout().orientation(), QPageLayout::Landscape);
  const std::int64_t lines = ed->LinesPerPage;
  EXPECT_EQ(lines, ExpectedLines(m, ed, 1.5, 1));
  EXPECT_EQ(spooled->LinesPerPage, ExpectedLines(m, spooled, 0, 0));
  EXPECT_LT(spooled->LinesPerPage, spooledUpright);

  // The print: letter on its side, as many lines a page as the tab shows,
  // the text one inch from the left and an inch and a half from the top.
  m.PrintOpenSpoolFile();
  const std::string info = Tool({"pdfinfo", pdf.string()});
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+792 x 612 pts"))) << info;
  const int pages = static_cast<int>((100 + lines - 1) / lines);
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\\n"))) << info;
  const std::string first = Tool({"pdftotext", "-f", "1", "-l", "1", pdf.string(), "-"});
  const std::string second = Tool({"pdftotext", "-f", "2", "-l", "2", pdf.string(), "-"});
  EXPECT_NE(first.find(LineText(static_cast<int>(lines))), std::string::npos) << first;
  EXPECT_EQ(first.find(LineText(static_cast<int>(lines) + 1)), std::string::npos) << first;
  EXPECT_EQ(second.rfind(LineText(static_cast<int>(lines) + 1), 0), 0u) << second;
  const std::string boxes = Tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
  std::smatch word;
  ASSERT_TRUE(std::regex_search(boxes, word, std::regex(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>LINE<)re")))
      << boxes;
  EXPECT_NEAR(std::stod(word[1]), 72, 1.5);
  EXPECT_GE(std::stod(word[2]), 108 - 1.5);
  EXPECT_LE(std::stod(word[2]), 108 + 6);

  // Kept as the default.
  TRegistry reg;
  for (auto [name, value] : {std::pair{"Footer", 1.0}, {"Header", 1.5}, {"Left", 1.0}, {"Right", 0.5}})
    EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, cfgkey::SplPrint, name, -1), value) << name;
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplPrint, "Orientation", -1), 1);

  // The next run: the printer on its side, a new tab with the margins kept.
  main->close();
  main.reset();
  TPrintingMain& next = ShowMain(pdf);
  EXPECT_EQ(next.Printer->pageLayout().orientation(), QPageLayout::Landscape);
  next.rlkMRU1Click(nullptr, (dir / "lines.prn").string());
  TFileEditor* again = next.ActiveEditor();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->LinesPerPage, lines);

  // Cancel after changing everything leaves the tab, the printer and the
  // defaults as they were.
  WhenShown(next.PageSetup, [&] {
    TPageSetup& f = *next.PageSetup;
    shown = Shown(f);
    Fill(f, "2", "2", "2", "2");
    f.OrientationBox->setCurrentIndex(0);
    f.SetDefault->setChecked(true);
    f.Cancel->click();
  });
  next.PageSetup1Click();
  EXPECT_EQ(shown, (std::vector<QString>{"1.00", "1.50", "0.50", "1.00", "Landscape"}));
  EXPECT_FLOAT_EQ(again->GetPrinterMetric(1), 1);
  EXPECT_FLOAT_EQ(again->GetPrinterMetric(3), 1.5f);
  EXPECT_EQ(again->LinesPerPage, lines);
  EXPECT_EQ(next.Printer->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, cfgkey::SplPrint, "Left", -1), 1.0);
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplPrint, "Orientation", -1), 1);
}

TEST_F(PageSetupGuiTest, ADefaultThatCannotBeKeptIsReported) {
  const fs::path dir = testenv::MakeDir("unkept");
  testenv::WriteFile(dir / "a.prn", "A\r\n");
  TPrintingMain& m = ShowMain(dir / "out.pdf");
  m.rlkMRU1Click(nullptr, (dir / "a.prn").string());
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_NE(ed, nullptr);
  cfgtest::RefuseWrites();
  WhenShown(m.PageSetup, [&] {
    Fill(*m.PageSetup, "0.75", "0", "0", "0");
    m.PageSetup->SetDefault->setChecked(true);
    m.PageSetup->OK->click();
  });
  m.PageSetup1Click();
  cfgtest::AllowWrites();
  EXPECT_TRUE(Asked("The page setup could not be saved as the default."));
  EXPECT_FLOAT_EQ(ed->GetPrinterMetric(1), 0.75f);  // the tab has it all the same
  TRegistry reg;
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, cfgkey::SplPrint, "Left", -1), -1);
}

}  // namespace
