/*
 * Drives a TKeyManager through a small table and checks which handlers Dispatch runs for each
 * sequence of presses. Each Table builds a fresh manager whose handlers append a name to ran, so a
 * test compares ran with the expected names and the last Dispatch result with whether a key was
 * handled. The parameterized cases cover modifier fallbacks and the two-key quick prefix; the
 * plain tests cover Lookup, replacing and removing entries, moving the prefix, a handler that
 * edits the table, and the Qt-to-virtual-key mapping.
 */
#include "controls/KeyManager.h"

#include <gtest/gtest.h>

#include <Qt>
#include <string>
#include <vector>

namespace {

// A table with Left, Ctrl+C, the QuickKey Ctrl+Q and QuickKey-then-D;
// every handler records its name.
struct Table {
  TKeyManager keys;
  std::vector<std::string> ran;
  Table() {
    keys.SetQuickKey(kKeyCtrl | 'Q');
    // 37 is the code that QtKeyToVirtualKey gives Qt::Key_Left, as its test below checks.
    keys.SetKey(37, [this] { ran.push_back("Left"); });
    keys.SetKey(kKeyCtrl | 'C', [this] { ran.push_back("Copy"); });
    keys.SetKey(kKeyQuick | 'D', [this] { ran.push_back("DelLineEnd"); });
  }
};

struct DispatchCase {
  const char* name;
  std::vector<std::pair<int, TShiftState>> presses;  // virtual key, modifiers
  std::vector<std::string> ran;
  bool lastHandled;
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, RunsTheHandlerOfTheCode) {
  Table t;
  bool handled = false;
  // Only the result of the last press is kept; earlier presses, such as the quick key itself, show
  // up only through ran.
  for (auto [key, shift] : GetParam().presses) handled = t.keys.Dispatch(static_cast<TKeyDefinition>(key), shift);
  EXPECT_EQ(t.ran, GetParam().ran);
  EXPECT_EQ(handled, GetParam().lastHandled);
  // Every case ends with the prefix cleared: whatever key follows the quick key uses it up, even a
  // key with no entry.
  EXPECT_FALSE(t.keys.QuickPending);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DispatchTest,
    ::testing::Values(
        DispatchCase{"Plain", {{37, 0}}, {"Left"}, true},
        DispatchCase{"ShiftFallsBackToPlain", {{37, ssShift}}, {"Left"}, true},
        DispatchCase{"AltFallsBackToPlain", {{37, ssAlt}}, {"Left"}, true},
        DispatchCase{"ShiftAltFallsBackToPlain", {{37, ssShift | ssAlt}}, {"Left"}, true},
        DispatchCase{"CtrlHasNoFallback", {{37, ssCtrl}}, {}, false},
        DispatchCase{"CtrlShiftFallsBackToCtrl", {{'C', ssCtrl | ssShift}}, {"Copy"}, true},
        DispatchCase{"Unknown", {{'X', 0}}, {}, false},
        DispatchCase{"QuickKeyThenD", {{'Q', ssCtrl}, {'D', 0}}, {"DelLineEnd"}, true},
        DispatchCase{"QuickKeyThenShiftD", {{'Q', ssCtrl}, {'D', ssShift}}, {"DelLineEnd"}, true},
        DispatchCase{"DWithoutQuickKey", {{'D', 0}}, {}, false},
        DispatchCase{"QuickKeyUsedUpByAnyKey", {{'Q', ssCtrl}, {'X', 0}, {'D', 0}}, {}, false},
        DispatchCase{"QuickKeyThenLeftIsNotLeft", {{'Q', ssCtrl}, {37, 0}}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyManagerTest, QuickKeySetsThePrefixOnly) {
  Table t;
  EXPECT_TRUE(t.keys.Dispatch('Q', ssCtrl));
  EXPECT_TRUE(t.keys.QuickPending);
  // Lookup sees the prefixed code and leaves the prefix pending.
  EXPECT_NE(t.keys.Lookup('D', 0), nullptr);
  EXPECT_TRUE(t.keys.QuickPending);
  EXPECT_TRUE(t.ran.empty());
}

TEST(KeyManagerTest, SetKeyReplacesAndRemoves) {
  Table t;
  t.keys.SetKey(37, [&t] { t.ran.push_back("Other"); });
  // Setting a code that already exists replaces its handler, so the count stays at the 4 of Table;
  // a null handler then removes the entry, leaving 3.
  EXPECT_EQ(t.keys.Count(), 4);
  t.keys.Dispatch(37, 0);
  EXPECT_EQ(t.ran, std::vector<std::string>{"Other"});
  t.keys.SetKey(37, nullptr);
  EXPECT_FALSE(t.keys.Dispatch(37, 0));
  EXPECT_EQ(t.keys.Count(), 3);
}

TEST(KeyManagerTest, NewQuickKeyTakesOverThePrefix) {
  Table t;
  t.keys.SetQuickKey(kKeyCtrl | 'K');
  // After SetQuickKey(Ctrl+K), Ctrl+Q is no longer handled, and the existing kKeyQuick|'D' entry
  // is reached through Ctrl+K instead.
  EXPECT_FALSE(t.keys.Dispatch('Q', ssCtrl));
  EXPECT_TRUE(t.keys.Dispatch('K', ssCtrl));
  EXPECT_TRUE(t.keys.Dispatch('D', 0));
  EXPECT_EQ(t.ran, std::vector<std::string>{"DelLineEnd"});
}

TEST(KeyManagerTest, HandlerMayChangeTheTable) {
  TKeyManager keys;
  int runs = 0;
  keys.SetKey(13, [&] {
    ++runs;
    // The handler adds 199 entries while Dispatch is still running it; the test expects one run
    // and a true result.
    for (int k = 1; k < 200; ++k) keys.SetKey(static_cast<TKeyDefinition>(k), [] {});
  });
  EXPECT_TRUE(keys.Dispatch(13, 0));
  EXPECT_EQ(runs, 1);
}

TEST(KeyManagerTest, QtKeysMapToVirtualKeys) {
  struct Case {
    int qt;
    bool keypad;
    int vk;
  };
  const Case cases[] = {
      {Qt::Key_Left, false, 37},   {Qt::Key_Left, true, 37},   {Qt::Key_Home, false, 36},
      {Qt::Key_End, false, 35},    {Qt::Key_PageUp, false, 33}, {Qt::Key_Escape, false, 27},
      {Qt::Key_Return, false, 13}, {Qt::Key_Enter, true, 13},  {Qt::Key_Backspace, false, 8},
      {Qt::Key_Backtab, false, 9}, {Qt::Key_Insert, false, 45}, {Qt::Key_Delete, false, 46},
      {Qt::Key_A, false, 65},      {Qt::Key_Q, false, 81},     {Qt::Key_5, false, 53},
      {Qt::Key_5, true, 101},      {Qt::Key_Exclam, false, 49}, {Qt::Key_F1, false, 112},
      {Qt::Key_F12, false, 123},   {Qt::Key_Minus, false, 189}, {Qt::Key_Minus, true, 109},
      {Qt::Key_Control, false, 17}, {Qt::Key_unknown, false, 0}, {Qt::Key_VolumeUp, false, 0},
  };
  // Keypad digits and keypad minus give codes that differ from the main keys (53 and 101, 189 and
  // 109), keypad Enter gives the same 13 as Return, and keys with no mapping give 0.
  for (const Case& c : cases) EXPECT_EQ(QtKeyToVirtualKey(c.qt, c.keypad), c.vk) << std::hex << c.qt;
}

}  // namespace
