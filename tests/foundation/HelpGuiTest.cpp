/*
 * Tests how help contexts become help pages. It covers the help-pointer table that maps a context
 * number to a page and anchor, opening that page through the desktop, and the message shown when
 * the page is missing. It also covers F1 and the Help button on a real form, where an installed
 * program finds its documentation, and collecting the contexts set on a widget tree. The fixture
 * routes every file address the program asks the desktop to open to a UrlRecorder. It also points
 * the documentation folder at an empty test folder and loads the help-pointer table. Teardown
 * removes the handler and clears the folder.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QObject>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <map>
#include <vector>

#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/qvStorage.h"
#include "tests/foundation/HelpTestSupport.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace {

class HelpGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here on, QDesktopServices::openUrl of a file address calls recorder.open instead of
    // starting a browser.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    docs = testenv::MakeDir("docs");
    // Given with a trailing slash, the form DocumentationFolderFor returns.
    SetDocumentationFolder(docs.string() + "/");
    LoadHelpPointers(pointers);
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("file");
    SetDocumentationFolder("");
  }
  UrlRecorder recorder;
  std::filesystem::path docs;
  TqvStorage pointers;
};

TEST_F(HelpGuiTest, TheTableMapsAContextToItsPage) {
  ASSERT_EQ(pointers.StoredItems.Count(), 1);
  EXPECT_EQ(pointers.StoredItems[0].FileName(), "vellicorIVformattedhelptags.txt");
  // The value keeps its blanks; the title line ("98z=...") is not a match.
  std::string topic = HelpTopicFor(98, pointers);
  // The topic is the page and anchor up to the first blank; the rest of the stored line follows
  // it.
  EXPECT_EQ(topic.substr(0, topic.find(' ')), "configuration.htm#views");
  // 77 characters: an 80-character line less its three-character "98=" prefix.
  EXPECT_EQ(topic.size(), 80u - 3u);
  // A context missing from the table gives the empty topic.
  EXPECT_EQ(HelpTopicFor(9999, pointers), "");

  // The text ends at the first NUL.
  TqvStorage custom;
  // The explicit length of 21 keeps the NUL byte in the string: 11 bytes of "1=a.htm#x\r\n", the
  // NUL, then 9 bytes of "2=b.htm\r\n".
  custom.StoredItems.Add().SetData(std::string("1=a.htm#x\r\n\0" "2=b.htm\r\n", 21));
  EXPECT_EQ(HelpTopicFor(1, custom), "a.htm#x");
  EXPECT_EQ(HelpTopicFor(2, custom), "");
  TqvStorage empty;
  // A table with no stored items gives the empty topic for any context.
  EXPECT_EQ(HelpTopicFor(1, empty), "");
}

TEST_F(HelpGuiTest, ShowsThePageInTheBrowserOrSaysWhichPageIsMissing) {
  const std::string page = (docs / "Vellx" / "configuration.htm").string();
  // No help folder, then a folder without the page: no browser, and a box of
  // the window that asked names the page.
  for (bool folder : {false, true}) {
    // The first pass has no Vellx folder at all; the second has the folder but no page in it.
    if (folder) std::filesystem::create_directories(docs / "Vellx");
    EXPECT_EQ(OpenHelpPage(HelpPageFor(98, pointers, kHelpFileName)), "Help page not found: " + page);
    QWidget window;
    window.show();
    // With a window given, the failure is shown in a non-modal box named "HelpMessage", a child of
    // that window, and nothing is opened.
    EXPECT_FALSE(ShowHelpTopic(98, pointers, kHelpFileName, &window));
    auto* box = window.findChild<QMessageBox*>("HelpMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->text().toStdString(), "Help page not found: " + page);
    EXPECT_TRUE(recorder.opened.empty());
    // The screenshot is taken only once, on the second pass.
    if (folder) testenv::SaveScreenshot(box, "HelpPageNotFound");
  }

  testenv::WriteFile(page, "<!DOCTYPE html>\n");
  testenv::WriteFile(docs / "Vellx" / "index.htm", "<!DOCTYPE html>\n");
  // With the page present, the call succeeds with no window argument and opens the page through
  // the desktop.
  ASSERT_TRUE(ShowHelpTopic(98, pointers, kHelpFileName));
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0].toLocalFile().toStdString(), page);
  // The anchor after '#' in the topic becomes the address's fragment.
  EXPECT_EQ(recorder.opened[0].fragment(), "views");

  // A context that is not in the table opens the default page.
  ASSERT_TRUE(ShowHelpTopic(12345, pointers, kHelpFileName));
  // The default page is index.htm in the same folder, opened without a fragment.
  EXPECT_EQ(recorder.opened[1].toLocalFile().toStdString(), (docs / "Vellx" / "index.htm").string());
  EXPECT_TRUE(recorder.opened[1].fragment().isEmpty());
}

// F1 opens the topic of the focused control, the Help button its own, each
// at the page and anchor of the suite's help.
TEST_F(HelpGuiTest, F1AndTheHelpButtonOpenTheTopicOfTheControl) {
  const std::filesystem::path help = testenv::SourceDir() / "documentation";
  // The real documentation in the source tree, so the anchors checked below are those of the
  // shipped pages.
  SetDocumentationFolder(help.string() + "/");
  TExcfgSysDesc form;
  form.show();
  // The form must be the active window for the F1 key events to reach the focused control.
  QApplication::setActiveWindow(&form);
  const struct {
    QWidget* Control;
    const char* Anchor;
  } cases[] = {{form.IPAddressEdt, "ip_address"}, {form.PortNbrEdt, "port_number"}};
  for (const auto& c : cases) {
    c.Control->setFocus();
    QTest::keyClick(c.Control, Qt::Key_F1);
    ASSERT_FALSE(recorder.opened.empty()) << c.Anchor;
    EXPECT_EQ(recorder.opened.back().toLocalFile().toStdString(), (help / "Vellx" / "logon.htm").string());
    EXPECT_EQ(recorder.opened.back().fragment().toStdString(), c.Anchor);
  }
  QTest::mouseClick(form.HelpBtn, Qt::LeftButton);
  // Two addresses from the F1 presses and a third from the button, which opens the form's own
  // topic.
  ASSERT_EQ(recorder.opened.size(), 3u);
  EXPECT_EQ(recorder.opened.back().fragment().toStdString(), "system_description");
  // Every page existed, so no message box was shown.
  EXPECT_EQ(form.findChild<QMessageBox*>("HelpMessage"), nullptr);
}

TEST_F(HelpGuiTest, InstalledProgramsFindTheHelpBelowShare) {
  const std::filesystem::path prefix = testenv::MakeDir("installed");
  // With a trailing slash, as DocumentationFolderFor returns its folders.
  const std::string bin = (prefix / "bin").string() + "/";
  std::filesystem::create_directories(bin);
  // No help anywhere: the folder beside the program (where nothing is).
  EXPECT_EQ(DocumentationFolderFor(bin), bin + "documentation/");
  // An install keeps it in share/hgsd/documentation of its prefix.
  std::filesystem::create_directories(prefix / "share/hgsd/documentation/Vellx");
  EXPECT_EQ(DocumentationFolderFor(bin), (prefix / "share/hgsd/documentation").string() + "/");
  // Help beside the program (a build tree) comes first.
  std::filesystem::create_directories(bin + "documentation");
  EXPECT_EQ(DocumentationFolderFor(bin), bin + "documentation/");
}

TEST(HelpCheckGuiTest, CollectsTheContextsOfHiddenPagesAndChecksTheirTopics) {
  QWidget form;
  form.setObjectName("Form");
  SetHelpContext(&form, 4);
  auto* tabs = new QTabWidget(&form);
  tabs->setObjectName("Tabs");
  auto* first = new QWidget;
  auto* second = new QWidget;
  second->setObjectName("Second");
  tabs->addTab(first, "One");
  tabs->addTab(second, "Two");
  auto* edit = new QLineEdit(second);
  edit->setObjectName("Edit");
  SetHelpContext(edit, 98);
  auto* stack = new QStackedWidget(&form);
  auto* page = new QWidget;
  page->setObjectName("Hidden");
  stack->addWidget(new QWidget);
  stack->addWidget(page);
  SetHelpContext(page, 9999);
  auto* plain = new QLineEdit(first);  // inherits the form's context: not its own
  (void)plain;

  std::map<std::string, int> found;
  // Each use gives a path of object names from the form down; a widget with no object name appears
  // by its class name, and the tab widget's internal stack by its own name.
  for (const auto& use : CollectHelpContexts(&form)) found[use.Where] = use.Context;
  const std::map<std::string, int> expected{
      {"Form", 4}, {"Form/Tabs/qt_tabwidget_stackedwidget/Second/Edit", 98}, {"Form/QStackedWidget/Hidden", 9999}};
  EXPECT_EQ(found, expected);

  // Context 4 gives no problem text; for 9999 the text names the number.
  EXPECT_EQ(HelpTopicProblem(4), "");
  const std::string problem = HelpTopicProblem(9999);
  EXPECT_NE(problem.find("9999"), std::string::npos) << problem;
}

}  // namespace
