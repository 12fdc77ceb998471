// The configuration programs' help: every help context that the window of
// each program carries (every page of the settings dialog included) leads to
// a page and anchor of the help.

#include <gtest/gtest.h>

#include "config-programs/ConfigPrograms.h"
#include "foundation/Prompts.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(ConfigProgramsHelpGuiTest, EveryHelpContextOfTheProgramsWindowsLeadsToAPageAndAnchor) {
  testenv::ResetRegistry();
  TScriptedPrompts prompts{{}, mrOk};
  TVellx32CfgForms vellx32cfg(&prompts);
  TVellMonCfgForms vellmoncfg(&prompts);
  // The system description dialog is the settings dialog's child and is
  // walked with it.
  const std::pair<const char*, QWidget*> windows[] = {{"Vellx32Cfg", vellx32cfg.Configuration.get()},
                                                      {"VellMonCfg", vellmoncfg.PreferenceForm.get()}};
  for (const auto& [name, window] : windows) {
    const std::vector<HelpUse> uses = CollectHelpContexts(window);
    EXPECT_FALSE(uses.empty()) << name << " carries no help context";
    for (const HelpUse& use : uses) EXPECT_EQ(HelpTopicProblem(use.Context), "") << name << ": " << use.Where;
  }
}

}  // namespace
