// The monitor's help: every help context of its preferences leads to a page
// and anchor of the help, and the menu's Help and F1 open the right one.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "foundation/Prompts.h"
#include "foundation/forms/ShowHelp.h"
#include "monitor/Main1.h"
#include "monitor/PreferenceForm1.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

class MonitorHelpGuiTest : public ::testing::Test {
 protected:
  // Builds the monitor with no arguments, prompts that answer OK, the window shell, default timing
  // and a queue file in a state folder. CreateForms makes the preference form that the tests read.
  void SetUp() override {
    testenv::ResetRegistry();
    main = std::make_unique<TMain>(std::vector<std::string>{}, &prompts, TMain::TShell::Window, TMonitorTiming{},
                                   (testenv::MakeDir("state") / "VellMon.queue").string());
    main->CreateForms();
  }
  // Clearing the documentation folder keeps the folder set by one test from reaching the next.
  void TearDown() override { SetDocumentationFolder(""); }

  TScriptedPrompts prompts{{}, mrOk};
  std::unique_ptr<TMain> main;
};

TEST_F(MonitorHelpGuiTest, EveryHelpContextOfThePreferencesLeadsToAPageAndAnchor) {
  const std::vector<HelpUse> uses = CollectHelpContexts(main->PreferenceForm.get());
  EXPECT_FALSE(uses.empty());
  // An empty problem text means the context leads to a page and anchor; use.Where names the
  // failing control.
  for (const HelpUse& use : uses) EXPECT_EQ(HelpTopicProblem(use.Context), "") << use.Where;
}

TEST_F(MonitorHelpGuiTest, TheMenusHelpAndF1OpenTheMonitorPage) {
  testenv::TUrlRecorder recorder("file");
  const fs::path docs = testenv::SourceDir() / "documentation";
  // The folder is given with a trailing slash, and the opened file is expected under its Vellx
  // folder.
  SetDocumentationFolder(docs.string() + "/");
  const std::string page = (docs / "Vellx" / "monitor.htm").string();

  main->Help1->trigger();
  ASSERT_EQ(recorder.urls.size(), 1);
  EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), page);
  EXPECT_EQ(recorder.urls[0].fragment().toStdString(), "preferences");

  TPreferenceForm& form = *main->PreferenceForm;
  form.show();
  // F1 goes to the focused control, so the form is made active and the priority box is focused.
  // That box's own context gives the download_priority anchor.
  QApplication::setActiveWindow(&form);
  form.DownLoadPriorityEdt->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  ASSERT_EQ(recorder.urls.size(), 2);
  EXPECT_EQ(recorder.urls[1].toLocalFile().toStdString(), page);
  EXPECT_EQ(recorder.urls[1].fragment().toStdString(), "download_priority");
}

}  // namespace
