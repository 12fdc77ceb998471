#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLineEdit>
#include <QObject>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUrl>
#include <map>
#include <vector>

#include "foundation/HelpContexts.h"
#include "foundation/ShowHelp.h"
#include "foundation/qvStorage.h"
#include "tests/foundation/HelpTestSupport.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/TestEnv.h"

namespace {

class HelpGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    docs = testenv::MakeDir("docs");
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
  EXPECT_EQ(topic.substr(0, topic.find(' ')), "configuration.htm#views");
  EXPECT_EQ(topic.size(), 80u - 3u);
  EXPECT_EQ(HelpTopicFor(9999, pointers), "");

  // The text ends at the first NUL.
  TqvStorage custom;
  custom.StoredItems.Add().SetData(std::string("1=a.htm#x\r\n\0" "2=b.htm\r\n", 21));
  EXPECT_EQ(HelpTopicFor(1, custom), "a.htm#x");
  EXPECT_EQ(HelpTopicFor(2, custom), "");
  TqvStorage empty;
  EXPECT_EQ(HelpTopicFor(1, empty), "");
}

TEST_F(HelpGuiTest, ShowsThePageInTheBrowserOnlyWhenThereIsHelp) {
  EXPECT_FALSE(ShowHelpTopic(98, pointers, kHelpFileName));  // no help folder: nothing happens
  EXPECT_TRUE(recorder.opened.empty());

  std::filesystem::create_directories(docs / "Vellx");
  ASSERT_TRUE(ShowHelpTopic(98, pointers, kHelpFileName));
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0].toLocalFile().toStdString(), (docs / "Vellx" / "configuration.htm").string());
  EXPECT_EQ(recorder.opened[0].fragment(), "views");

  // A context that is not in the table opens the default page.
  ASSERT_TRUE(ShowHelpTopic(12345, pointers, kHelpFileName));
  EXPECT_EQ(recorder.opened[1].toLocalFile().toStdString(), (docs / "Vellx" / "index.htm").string());
  EXPECT_TRUE(recorder.opened[1].fragment().isEmpty());
}

TEST_F(HelpGuiTest, InstalledProgramsFindTheHelpBelowShare) {
  const std::filesystem::path prefix = testenv::MakeDir("installed");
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
  for (const auto& use : CollectHelpContexts(&form)) found[use.Where] = use.Context;
  const std::map<std::string, int> expected{
      {"Form", 4}, {"Form/Tabs/qt_tabwidget_stackedwidget/Second/Edit", 98}, {"Form/QStackedWidget/Hidden", 9999}};
  EXPECT_EQ(found, expected);

  EXPECT_EQ(HelpTopicProblem(4), "");
  const std::string problem = HelpTopicProblem(9999);
  EXPECT_NE(problem.find("9999"), std::string::npos) << problem;
}

}  // namespace
