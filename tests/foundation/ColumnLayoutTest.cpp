/*
 * Tests loading, sorting, saving and rebuilding of column layouts. A layout holds, for each view,
 * a fixed array of slots, each with a name, caption, visibility, width and order; every slot is
 * stored under its own registry key below its view. Each test starts from an empty registry, and
 * WriteSlot plants values directly where LoadColumnLayout reads them, so odd stored data can be
 * tried. After loading or renumbering, a visible slot at index i has order i + 1 and a hidden one
 * has 99.
 */
#include "foundation/settings/ColumnLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/settings/RegistryUtils.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

class ColumnLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }

  // Stored slots are numbered from 1: stored slot 2 holds the column found at index 1 of the
  // default table.
  static std::string SlotKey(const std::string& view, int slot) {
    return std::string(kColumnDefaultsKey) + "\\" + view + "\\" + std::to_string(slot);
  }
  void WriteSlot(const std::string& view, int slot, const TColumnSlot& s) {
    const std::string key = SlotKey(view, slot);
    WriteRegString(reg, HKEY_CURRENT_USER, key, "Name", s.Name);
    WriteRegString(reg, HKEY_CURRENT_USER, key, "Caption", s.Caption);
    WriteRegBool(reg, HKEY_CURRENT_USER, key, "Visible", s.Visible);
    WriteRegInteger(reg, HKEY_CURRENT_USER, key, "Width", s.Width);
    WriteRegInteger(reg, HKEY_CURRENT_USER, key, "Order", s.Order);
  }
  // Only the used slots are listed, those up to UsedColumnSlots.
  static std::vector<std::string> Captions(const TViewColumns& view) {
    std::vector<std::string> out;
    for (int i = 0; i < UsedColumnSlots(view); ++i) out.push_back(view[static_cast<size_t>(i)].Caption);
    return out;
  }

  TRegistry reg;
};

TEST_F(ColumnLayoutTest, EmptyStoreGivesTheBuiltInTableInEveryView) {
  TColumnLayout layout;
  LoadColumnLayout(reg, layout);
  for (const auto& view : layout) {
    EXPECT_EQ(view, DefaultViewColumns());
    EXPECT_EQ(UsedColumnSlots(view), 18);
    // Only the first nine defaults are visible, ordered 1 to 9.
    for (int i = 0; i < 9; ++i) {
      EXPECT_TRUE(view[static_cast<size_t>(i)].Visible);
      EXPECT_EQ(view[static_cast<size_t>(i)].Order, i + 1);
    }
    EXPECT_EQ(view[0].Caption, "File");
    EXPECT_EQ(view[8].Caption, "Time");
    EXPECT_EQ(view[16].Caption, "Job/User");
    EXPECT_EQ(view[17].Name, "JobandUserandNumber");
  }
}

TEST_F(ColumnLayoutTest, SortIsOnePassAndOrderIsRenumbered) {
  struct Case {
    std::vector<int> orders;
    int n;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{3, 2, 1}, 3, {2, 1, 3}},  // one pass, not a full sort
      {{3, 2, 1}, 1, {3, 2, 1}},
      {{3, 2, 1}, 0, {3, 2, 1}},
      {{1, 5, 2, 4}, 4, {1, 2, 4, 5}},
  };
  for (const auto& c : cases) {
    TViewColumns view{};
    for (size_t i = 0; i < c.orders.size(); ++i) view[i].Order = c.orders[i];
    SortColumnSlots(view, c.n);
    for (size_t i = 0; i < c.orders.size(); ++i) EXPECT_EQ(view[i].Order, c.expected[i]) << i;
  }

  TViewColumns view = DefaultViewColumns();
  view[2].Visible = false;
  // Hiding index 2 sets its order to 99, while index 3 keeps 4, matching its position. The unused
  // index 19 also gets 99.
  MakeUniqueColumnOrder(view);
  EXPECT_EQ(view[1].Order, 2);
  EXPECT_EQ(view[2].Order, 99);
  EXPECT_EQ(view[3].Order, 4);
  EXPECT_EQ(view[19].Order, 99);
}

TEST_F(ColumnLayoutTest, StoredOrdersOutOfRangeLoseNoColumn) {
  // A shown column ordered past the hidden ones, one with a negative order,
  // and an empty slot with a small order: no named column may fall behind
  // the first empty slot.
  TColumnSlot big = DefaultViewColumns()[1];
  big.Order = 5000;
  WriteSlot("User", 2, big);
  TColumnSlot negative = DefaultViewColumns()[4];
  negative.Order = -7;
  WriteSlot("User", 5, negative);
  // An empty slot with order 0 must not sort ahead of the named columns and push one out of the
  // used range.
  WriteSlot("User", 19, TColumnSlot{"", "", false, 0, 0});

  TColumnLayout layout;
  LoadColumnLayout(reg, layout);
  const TViewColumns& view = layout[0];
  ASSERT_EQ(UsedColumnSlots(view), 18);
  std::vector<std::string> captions = Captions(view);
  for (const char* name : {"File", "User", "Status", "Time", "Job/User/Number"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), name), captions.end()) << name;
  EXPECT_EQ(view[0].Caption, "Status");  // the negative order comes first
  // Whatever the stored orders were, they are renumbered by slot position.
  for (int i = 0; i < kColumnSlots; ++i)
    EXPECT_EQ(view[static_cast<size_t>(i)].Order, view[static_cast<size_t>(i)].Visible ? i + 1 : 99);
}

TEST_F(ColumnLayoutTest, AViewWithAllSlotsNamedKeepsItsStoredOrder) {
  for (int s = 1; s <= kColumnSlots; ++s)
    WriteSlot("Queue", s, TColumnSlot{"C" + std::to_string(s), "C" + std::to_string(s), true, 40, kColumnSlots - s + 1});
  TColumnLayout layout;
  LoadColumnLayout(reg, layout);
  for (int s = 0; s < kColumnSlots; ++s) {
    EXPECT_EQ(layout[1][static_cast<size_t>(s)].Name, "C" + std::to_string(s + 1));
    EXPECT_EQ(layout[1][static_cast<size_t>(s)].Order, s + 1);
  }
}

TEST_F(ColumnLayoutTest, TextsAreCutToTwentyCharacters) {
  // The caption's characters take more than one byte each in UTF-8. The cut keeps 20 characters,
  // not 20 bytes.
  WriteSlot("Job name", 1, TColumnSlot{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüß€€", true, 10, 1});
  TColumnLayout layout;
  LoadColumnLayout(reg, layout);
  EXPECT_EQ(layout[5][0].Name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(layout[5][0].Caption, "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöü");
}

TEST_F(ColumnLayoutTest, SaveReplacesTheStoredLayoutWholeOrNotAtAll) {
  // Stored slot 21 lies past the last slot, so saving must delete it.
  WriteSlot("User", 21, TColumnSlot{"Stray", "Stray", true, 1, 1});  // a slot the layout does not have
  TColumnLayout layout = DefaultColumnLayout();
  layout[3][0].Caption = "First";
  ASSERT_TRUE(SaveColumnLayout(layout));
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, SlotKey("User", 21)));
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, SlotKey("User data", 1), "Caption", ""), "First");
  // Index 3 is the "User data" view and index 5 is "Job name". Slot 18 keeps its default width of
  // 100.
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, SlotKey("Job name", 18), "Width", 0), 100);

  // A save that fails half way (in the last view) leaves the stored layout
  // as it was.
  const std::string before = cfgtest::SnapshotUserStore();
  TColumnLayout next = DefaultColumnLayout();
  next[5][4].Caption = "Boom";
  // Every write of the text "Boom" fails, and that caption lies in the last view written.
  cfgtest::FailWritesOfText("Boom");
  EXPECT_FALSE(SaveColumnLayout(next));
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
  TColumnLayout reread;
  LoadColumnLayout(reg, reread);
  EXPECT_EQ(reread[3][0].Caption, "First");
}

TEST_F(ColumnLayoutTest, RebuildKeepsEveryColumnOnce) {
  TViewColumns view = DefaultViewColumns();
  // Slots are picked by index, so a duplicated caption does not merge two columns.
  view[9].Caption = "File";  // two columns with one caption
  // Shown: Time, the second "File", File; available: the rest in list order.
  std::vector<int> shown = {8, 9, 0};
  std::vector<int> available;
  for (int i = 1; i < 18; ++i)
    if (i != 8 && i != 9) available.push_back(i);
  RebuildViewColumns(view, shown, available);
  EXPECT_EQ(view[0].Name, "Time");
  EXPECT_EQ(view[1].Name, "Job");
  EXPECT_EQ(view[2].Name, "File");
  EXPECT_TRUE(view[1].Visible);
  EXPECT_EQ(view[1].Order, 1);
  EXPECT_EQ(view[3].Name, "User");
  EXPECT_FALSE(view[3].Visible);
  EXPECT_EQ(view[3].Order, 99);
  EXPECT_EQ(UsedColumnSlots(view), 18);

  // Lists that miss or repeat a slot still leave a permutation.
  TViewColumns other = DefaultViewColumns();
  // The repeated 2 and the out-of-range 40 are skipped, and 0 comes next. Slot 1, named in neither
  // list, is kept after them.
  RebuildViewColumns(other, {2, 2, 40}, {0});
  EXPECT_EQ(other[0].Name, "User data");
  EXPECT_EQ(other[1].Name, "File");
  EXPECT_EQ(other[2].Name, "User");
  EXPECT_EQ(UsedColumnSlots(other), 18);
}

}  // namespace
