/*
 * Drives the two configuration programs' dialogs in-process against an empty settings store and
 * checks what they create, show and write. The fixture resets the store and removes the Vellicor
 * documents folder before each test, so folder and value checks see only the forms' own work. A
 * scripted prompts object answers every message with mrOk and records what was asked. Snapshots of
 * the user store taken before and after showing or cancelling prove that nothing was written.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "config-programs/ConfigPrograms.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Paths.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Saves under HGSD_SCREENSHOT_DIR when that variable is set and non-empty, otherwise under
// "screenshots" in the build directory; a failed save fails the test.
void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* env = std::getenv("HGSD_SCREENSHOT_DIR");
  const fs::path dir = env && *env ? fs::path(env) : testenv::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(widget->grab().save(QString::fromStdString((dir / name).string())));
}

class ConfigProgramsGuiTest : public ::testing::Test {
 protected:
  // Removing the Vellicor folder lets the test below prove that building the forms creates its
  // subfolders.
  void SetUp() override {
    testenv::ResetRegistry();
    fs::remove_all(PersonalFolder() + "Vellicor");
  }
  TScriptedPrompts prompts{{}, mrOk};
  TRegistry reg;
};

TEST_F(ConfigProgramsGuiTest, Vellx32CfgOpensOnCommunicationsWithoutArchiveSites) {
  // An archive site stored by the viewer is neither shown nor written here.
  WriteRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Quarn", "DefaultSite", 17);
  // The snapshot is taken before the forms are constructed, so any write made during construction,
  // showing or cancelling would show up as a difference.
  const std::string before = cfgtest::SnapshotUserStore();

  TVellx32CfgForms forms(&prompts);
  TConfiguration& dlg = *forms.Configuration;
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"})
    EXPECT_TRUE(fs::is_directory(PersonalFolder() + "Vellicor/" + sub)) << sub;
  dlg.show();
  EXPECT_EQ(dlg.TreeView1->currentItem()->text(0), "Communications");
  EXPECT_EQ(dlg.TabbedDlg->currentWidget(), dlg.CommsPage);
  EXPECT_FALSE(dlg.QnSitesCombo->isEnabled());
  EXPECT_EQ(dlg.QnSitesCombo->count(), 0);
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
  SaveScreenshot(&dlg, "vellx32cfg.png");

  // Cancel must hide the dialog and leave the store exactly as the snapshot recorded it.
  QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);

  dlg.show();
  // OK may write settings, but it must keep the site value written above and must not ask any
  // question.
  QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Quarn", "DefaultSite", 0), 17);
  // The column layout written is the built-in one.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\Columns\\Defaults\\User\\9",
                          "Name", ""),
            "Time");
}

// The machine-wide value alone is set; finding it under the current user right after construction
// shows that the copy happens when the forms are built, before anything is shown.
TEST_F(ConfigProgramsGuiTest, Vellx32CfgMigratesMachineSettingsAtStart) {
  WriteRegString(reg, HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Vellicor\\Explorer\\Comms", "InitialList", "Job");
  TVellx32CfgForms forms(&prompts);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\Comms", "InitialList", ""),
            "Job");
  forms.Configuration->show();
  EXPECT_EQ(forms.Configuration->InitialListBox->currentText(), "Job");
  EXPECT_EQ(forms.Configuration->TabbedDlg->currentWidget(), forms.Configuration->CommsPage);
}

// Closing the window after an edit counts as Cancel: no user store file is created.
TEST_F(ConfigProgramsGuiTest, VellMonCfgIsANormalWindowWhoseCloseIsCancel) {
  TVellMonCfgForms forms(&prompts);
  TPreferenceForm& f = *forms.PreferenceForm;
  f.show();
  EXPECT_EQ(f.windowType(), Qt::Window);
  EXPECT_EQ(f.windowTitle(), "Vellicor Monitor Preferences");
  f.PCNameEdt->setEditText("CHANGED");
  f.close();
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));
}

}  // namespace
