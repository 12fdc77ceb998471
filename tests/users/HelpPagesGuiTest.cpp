// The administration program's help: every help context that its windows
// carry leads to a page and anchor of the help, and F1 and the Help menu open
// the right one.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "foundation/forms/HelpContexts.h"
#include "foundation/Prompts.h"
#include "foundation/forms/ShowHelp.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/TestEnv.h"
#include "users/Main1.h"
#include "users/QueuesHList1.h"
#include "users/QueuesListMaint1.h"
#include "users/spChangeDta1.h"
#include "users/spData1.h"

namespace {

namespace fs = std::filesystem;

// The help contexts of a window's own controls. The dialogs it owns are
// windows of their own and are walked on their own.
std::vector<HelpUse> WindowHelp(QWidget* Window) {
  std::vector<HelpUse> uses;
  if (int context = HelpContextOf(Window)) uses.push_back({context, Window->objectName().toStdString()});
  for (QWidget* child : Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    for (const HelpUse& use : CollectHelpContexts(child)) uses.push_back(use);
  }
  return uses;
}

class UsersHelpGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    main = std::make_unique<vellusers::TMain>(&prompts);
    main->CreateForms();
  }
  void TearDown() override { SetDocumentationFolder(""); }

  TScriptedPrompts prompts{{}, mrOk};
  std::unique_ptr<vellusers::TMain> main;
};

TEST_F(UsersHelpGuiTest, EveryHelpContextOfTheWindowsLeadsToAPageAndAnchor) {
  const std::pair<const char*, QWidget*> windows[] = {{"main window", main.get()},
                                                      {"User Data", main->spData},
                                                      {"Change data", main->SpChangeDta},
                                                      {"Queues Sublists", main->QueuesHList},
                                                      {"Queues SubList Maintenance", main->QueuesListMaint}};
  for (const auto& [name, window] : windows) {
    const std::vector<HelpUse> uses = WindowHelp(window);
    EXPECT_FALSE(uses.empty()) << name << " carries no help context";
    for (const HelpUse& use : uses) EXPECT_EQ(HelpTopicProblem(use.Context), "") << name << ": " << use.Where;
  }
}

TEST_F(UsersHelpGuiTest, F1AndHelpTopicsOpenTheAdministrationPage) {
  testenv::TUrlRecorder recorder("file");
  const fs::path docs = testenv::SourceDir() / "documentation";
  SetDocumentationFolder(docs.string() + "/");
  const std::string page = (docs / "Vellx" / "administration.htm").string();

  // F1 on a control of the record editor: the topic of that control.
  vellusers::TspData& data = *main->spData;
  data.show();
  QApplication::setActiveWindow(&data);
  data.StartWithBox->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  ASSERT_EQ(recorder.urls.size(), 1);
  EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), page);
  EXPECT_EQ(recorder.urls[0].fragment().toStdString(), "start_with");
  data.hide();

  // The Help menu of the main window: the page's head.
  main->HelpTopics1->trigger();
  ASSERT_EQ(recorder.urls.size(), 2);
  EXPECT_EQ(recorder.urls[1].toLocalFile().toStdString(), page);
  EXPECT_EQ(recorder.urls[1].fragment().toStdString(), "administration");
}

}  // namespace
