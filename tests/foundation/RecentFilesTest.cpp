#include <gtest/gtest.h>

#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string kKey = "\\Software\\HGSD\\Vellicor\\Explorer\\MRU";
using List = std::vector<std::string>;

class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
  void Put(const std::string& name, const std::string& value) {
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, name, value), 0);
  }
  std::string Get(const std::string& name) { return ReadRegString(reg, HKEY_CURRENT_USER, kKey, name, "<none>"); }
  TRegistry reg;
  TMRUList mru;
};

TEST_F(RecentFilesTest, NewestFirstWithoutDuplicatesUpToMaxItems) {
  // A new list holds at most four entries.
  EXPECT_EQ(mru.MaxItems(), 4u);
  for (const char* f : {"/r/a.txt", "/r/b.txt", "/r/c.txt", "/r/d.txt"}) mru.AddItem(f);
  EXPECT_EQ(mru.Items(), (List{"/r/d.txt", "/r/c.txt", "/r/b.txt", "/r/a.txt"}));
  mru.AddItem("/r/b.txt");  // listed: moves to the top
  EXPECT_EQ(mru.Items(), (List{"/r/b.txt", "/r/d.txt", "/r/c.txt", "/r/a.txt"}));
  mru.AddItem("/r/e.txt");  // a fifth file drops the oldest
  EXPECT_EQ(mru.Items(), (List{"/r/e.txt", "/r/b.txt", "/r/d.txt", "/r/c.txt"}));
  // An empty name is ignored.
  mru.AddItem("");
  EXPECT_EQ(mru.Count(), 4);
  // RemoveItem reports whether anything was removed.
  EXPECT_TRUE(mru.RemoveItem("/r/d.txt"));
  EXPECT_FALSE(mru.RemoveItem("/r/d.txt"));
  EXPECT_EQ(mru.Items(), (List{"/r/e.txt", "/r/b.txt", "/r/c.txt"}));
}

TEST_F(RecentFilesTest, SettingMaxItems) {
  for (const char* f : {"a", "b", "c", "d"}) mru.AddItem(f);
  // Lowering the maximum drops the oldest entries.
  mru.SetMaxItems(2);
  EXPECT_EQ(mru.Items(), (List{"d", "c"}));
  // Zero is raised to one. Values from 0x80000000 up are held at 2147483646, while 0x7FFFFFFF
  // itself is kept.
  mru.SetMaxItems(0);
  EXPECT_EQ(mru.MaxItems(), 1u);
  EXPECT_EQ(mru.Items(), (List{"d"}));  // never more entries than the maximum
  mru.SetMaxItems(0x80000000u);
  EXPECT_EQ(mru.MaxItems(), 2147483646u);
  mru.SetMaxItems(0xFFFFFFFFu);
  EXPECT_EQ(mru.MaxItems(), 2147483646u);
  mru.SetMaxItems(0x7FFFFFFFu);
  EXPECT_EQ(mru.MaxItems(), 0x7FFFFFFFu);
}

TEST_F(RecentFilesTest, LoadSkipsMissingNumbersAndStopsAtMaxItems) {
  Put("MRU1", "/r/one");
  Put("MRU3", "/r/three");
  Put("MRU5", "/r/five");
  Put("Other", "/r/other");
  // Loading reads MRU1 up to MRU4, the numbers up to MaxItems. It skips the missing MRU2 and
  // ignores unnumbered names.
  ASSERT_TRUE(mru.LoadFromRegistry(reg, kKey));
  EXPECT_EQ(mru.Items(), (List{"/r/one", "/r/three"}));  // MRU5 is beyond MaxItems 4

  // A key that does not exist leaves the list as it was; so does a blank path.
  EXPECT_FALSE(mru.LoadFromRegistry(reg, kKey + "\\Missing"));
  EXPECT_FALSE(mru.LoadFromRegistry(reg, " "));
  EXPECT_EQ(mru.Count(), 2);
  // A failed load creates no key.
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, kKey + "\\Missing"));
}

// Saving replaces every numbered value: one left behind a gap would come
// back at the next load.
TEST_F(RecentFilesTest, SaveLeavesNoStaleNumberedValue) {
  Put("MRU1", "/r/old1");
  Put("MRU3", "/r/old3");
  // Names ignore case, so this lowercase value counts as numbered and is removed too.
  Put("mru4", "/r/old4");
  Put("Other", "/r/other");
  mru.AddItem("/r/new");
  ASSERT_TRUE(mru.SaveToRegistry(reg, kKey));
  EXPECT_EQ(Get("MRU1"), "/r/new");
  EXPECT_EQ(Get("MRU3"), "<none>");
  EXPECT_EQ(Get("MRU4"), "<none>");
  // Unnumbered values are left alone.
  EXPECT_EQ(Get("Other"), "/r/other");

  TMRUList again;
  ASSERT_TRUE(again.LoadFromRegistry(reg, kKey));
  EXPECT_EQ(again.Items(), (List{"/r/new"}));

  again.Clear();
  // Saving an empty list still clears MRU1, and an empty path makes saving fail.
  ASSERT_TRUE(again.SaveToRegistry(reg, kKey));
  EXPECT_EQ(Get("MRU1"), "<none>");
  EXPECT_FALSE(mru.SaveToRegistry(reg, ""));
}

}  // namespace
