/*
 * Drives the menu-bound recent-files list against real Qt menus and the test registry. TrlkMRU
 * keeps its entries as TMRUMenuItem actions in whichever menu it is attached to, and reports a
 * chosen entry through OnClick. It forgets a destroyed menu, reads its list from a registry key
 * when given one, and writes the list back when destroyed.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <memory>

#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string kKey = "\\Software\\HGSD\\Vellicor\\Explorer\\MRU";

// Collects only the list's own items, so other actions in the menu are ignored.
QStringList MruCaptions(QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions())
    if (qobject_cast<TMRUMenuItem*>(a)) out << a->text();
  return out;
}

class RecentFilesGuiTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
  TRegistry reg;
};

TEST_F(RecentFilesGuiTest, MenuMirrorsTheListAndReportsTheChosenFile) {
  QMenu file;
  QAction* exit = file.addAction("E&xit");
  TrlkMRU mru;
  mru.SetParentMenuItem(&file);
  mru.AddItem("/reports/Q&A.txt");
  mru.AddItem("/reports/b.txt");
  // Newest entry first. '&' is doubled in the caption so that Qt shows it rather than taking it as
  // a shortcut marker.
  EXPECT_EQ(MruCaptions(file), (QStringList{"/reports/b.txt", "/reports/Q&&A.txt"}));
  EXPECT_TRUE(file.actions().contains(exit));  // other items stay

  mru.SetShowFullPath(false);
  // Without full paths, the captions show only the file name.
  EXPECT_EQ(MruCaptions(file), (QStringList{"b.txt", "Q&&A.txt"}));

  std::string chosen;
  mru.OnClick = [&](QObject* sender, const std::string& name) {
    EXPECT_EQ(sender, &mru);
    chosen = name;
  };
  for (QAction* a : file.actions())
    if (a->text() == "Q&&A.txt") a->trigger();
  // The handler gets the list itself as sender, and the stored full path rather than the caption.
  EXPECT_EQ(chosen, "/reports/Q&A.txt");

  // Another parent takes the items; the old one keeps only its own.
  QMenu other;
  mru.SetParentMenuItem(&other);
  EXPECT_TRUE(MruCaptions(file).isEmpty());
  EXPECT_EQ(MruCaptions(other).size(), 2);
}

TEST_F(RecentFilesGuiTest, ForgetsADestroyedParent) {
  TrlkMRU mru;
  {
    auto menu = std::make_unique<QMenu>();
    mru.SetParentMenuItem(menu.get());
    mru.AddItem("/r/a");
  }
  // The list stops pointing at a menu once that menu is destroyed.
  EXPECT_EQ(mru.ParentMenuItem(), nullptr);
  mru.AddItem("/r/b");  // no menu to update, nothing breaks
  EXPECT_EQ(mru.Items().size(), 2u);
}

TEST_F(RecentFilesGuiTest, LoadsWhenPointedAtAKeyAndSavesWhenDestroyed) {
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "MRU1", "/r/kept"), 0);
  {
    QMenu menu;
    TrlkMRU mru;
    mru.SetParentMenuItem(&menu);
    mru.SetRegistryPath(kKey);
    EXPECT_EQ(MruCaptions(menu), (QStringList{"/r/kept"}));
    mru.AddItem("/r/new");
  }
  // Destruction saves newest first: the added file takes MRU1 and the loaded one moves to MRU2.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "MRU1", ""), "/r/new");
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "MRU2", ""), "/r/kept");
}

TEST_F(RecentFilesGuiTest, FollowsTheRecentFilesSettings) {
  for (int n = 1; n <= 3; ++n)
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "MRU" + std::to_string(n), "/r/" + std::to_string(n)), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kKey, "AutoSaveCount", 2), 0);
  TrlkMRU kept;
  ApplyRecentFilesSettings(kept);
  EXPECT_EQ(kept.MaxItems(), 2u);
  EXPECT_EQ(kept.RegistryPath(), kKey);
  // AutoSaveCount sets the maximum, and loading stops at it, so MRU3 is left out.
  EXPECT_EQ(kept.Items(), (std::vector<std::string>{"/r/1", "/r/2"}));

  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kKey, "AutoSave", false), 0);
  TrlkMRU untracked;
  ApplyRecentFilesSettings(untracked);
  // With AutoSave off, no key is set and nothing is loaded.
  EXPECT_EQ(untracked.RegistryPath(), "");
  EXPECT_TRUE(untracked.Items().empty());
}

}  // namespace
