#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/FindDialog.h"
#include "foundation/forms/ColumnCfg1.h"
#include "foundation/forms/StartupForm1.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/Preview1.h"

using namespace viewertest;

namespace {

class HelpTopicsGuiTest : public ViewerFixture {};

// Every help context that a control, page or dialog of the viewer carries
// leads through the help table to a page and anchor that exist: the main
// window with every dialog it makes (the settings dialog with all its pages,
// the logon, system description, attributes, tables, distribution, data
// values, mail, save, download options and model prompt), the profile
// editor with its pages and its text preview, and the smaller windows that
// are made when needed.
TEST_F(HelpTopicsGuiTest, EveryHelpContextOfTheViewersFormsHasAPage) {
  TMain& window = Show();
  TPreview preview;
  TPDFProfileOptions profiles(testenv::MakeDir("profiles").string() + "/", &preview);
  TColumnCfg column;
  TStartupForm status;
  TFindDialog find;
  // A document tab: its editor carries the tabs' context.
  window.NewFileBtnClick();

  std::map<int, std::string> contexts;  // each context with the first control that carries it
  for (QWidget* root : std::vector<QWidget*>{&window, &profiles, &preview, &column, &status, &find})
    for (const HelpUse& use : CollectHelpContexts(root)) contexts.emplace(use.Context, use.Where);
  // The Help Topics menu item carries 4; page setup carries 157.
  contexts.emplace(4, "Help Topics");
  contexts.emplace(157, "page setup");

  for (const auto& [context, where] : contexts) EXPECT_EQ(HelpTopicProblem(context), "") << where;

  // The walk reached pages that are not shown: every page of the settings
  // dialog, of the data values and of the profile editor; the save form
  // (86) and the document tab (5) each with their own.
  for (int context : {28, 73, 85, 90, 97, 98, 100, 101, 105, 110, 185, 188, 196, 201, 208, 217, 29, 31, 32, 68, 112,
                      130, 5, 86})
    EXPECT_TRUE(contexts.count(context)) << "no control carries help context " << context;
}

}  // namespace
