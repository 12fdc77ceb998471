/*
 * Tests the monitor's preference rules and how they are stored. CheckPollInterval and CheckPcName
 * give an empty string when they accept a value and a message when they refuse it. NormalizePcName
 * trims and upper-cases a name before it is checked. LoadMonitorPreferences and
 * SaveMonitorPreferences move a TMonitorPreferences between it and the user store's Comms and Gth
 * keys. Load holds out-of-range integers at the nearer limit and reads values of another type as
 * the defaults, and it writes nothing back. Save returns 0 on success and 1 when a write fails.
 */
#include <gtest/gtest.h>

#include "foundation/settings/RegistryUtils.h"
#include "monitor/MonitorSettings.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

class MonitorSettingsTest : public ::testing::Test {
 protected:
  // Each test starts from an empty store, so the first load sees no keys at all.
  void SetUp() override { testenv::ResetRegistry(); }
  TRegistry reg;
};

TEST(MonitorSettingsChecks, PollIntervalFitsFiveDigitsOfSeconds) {
  // 1666 is the top value: 1666 × 60 = 99960 s, which is still five digits.
  for (int ok : {1, 2, 60, 1666}) EXPECT_EQ(CheckPollInterval(ok), "") << ok;
  // 0 would have the host poll without pause; 1667 minutes are 100020 s,
  // six digits, of which the host would read "00020".
  for (int bad : {0, -1, -5, 1667, 2000})
    EXPECT_EQ(CheckPollInterval(bad), "The polling interval must be from 1 to 1666 minutes.") << bad;
}

TEST(MonitorSettingsChecks, PcNameFitsTheTenCharacterField) {
  struct Case {
    const char* typed;
    const char* stored;  // after NormalizePcName
    bool accepted;
  };
  // Length is counted in characters, not bytes: the ten-character name of eleven UTF-8 bytes is
  // accepted, but eleven plain letters are refused.
  const Case cases[] = {
      {"pc01", "PC01", true},
      {"  pc01  ", "PC01", true},
      {"   ", "", true},  // blank: the monitor signs on as *USER
      {"*USER", "*USER", true},
      {"abcdefghij", "ABCDEFGHIJ", true},
      {"\xC3\xA4" "bcdefghij", "\xC3\xA4" "BCDEFGHIJ", true},  // ten characters, eleven bytes of UTF-8
      {"\xE2\x82\xAC" "uro", "\xE2\x82\xAC" "URO", true},      // the euro sign is one byte on the wire
      {"abcdefghijk", "ABCDEFGHIJK", false},
      {"pc 01", "PC 01", false},
      {"pc\t01", "PC\t01", false},
      {"\xD0\x96" "pc", "\xD0\x96" "PC", false},  // Cyrillic: not in the host's character set
  };
  for (const Case& c : cases) {
    const std::string name = NormalizePcName(c.typed);
    EXPECT_EQ(name, c.stored) << c.typed;
    // On a mismatch the check's own message is printed, so the failure shows which rule refused
    // the name.
    EXPECT_EQ(CheckPcName(name).empty(), c.accepted) << c.typed << ": " << CheckPcName(name);
  }
}

TEST_F(MonitorSettingsTest, DefaultsOnAnEmptyStoreAndWhatIsWritten) {
  EXPECT_EQ(LoadMonitorPreferences(reg), TMonitorPreferences{});
  EXPECT_EQ(LoadMonitorPreferences(reg).PCName, "*USER");

  TMonitorPreferences p;
  p.PCName = "PC7";
  p.ConnectAtStartup = false;
  p.PollInterval = 1666;
  p.Priority = 6;
  p.WaitForGth = true;
  p.WaitForAS = false;
  ASSERT_EQ(SaveMonitorPreferences(reg, p), 0);
  EXPECT_EQ(LoadMonitorPreferences(reg), p);
  // The raw read goes around LoadMonitorPreferences, so a clamp in the loader cannot hide a wrong
  // stored value.
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Monitor\\Comms", "PollInterval", 0),
            1666);
  EXPECT_TRUE(ReadRegBool(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Shared\\Gth", "WaitForGth", false));
}

TEST_F(MonitorSettingsTest, StoredValuesOutOfRangeOrOfAnotherTypeReadHeldOrAsDefaults) {
  // Priority 9 and PollInterval -5 are integers outside their ranges. The two strings sit where a
  // bool is read, and they read as the default true rather than being parsed.
  WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "Priority", 9);
  WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "PollInterval", -5);
  WriteRegString(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", "no");
  WriteRegString(reg, HKEY_CURRENT_USER, GathraSettings, "WaitForAS", "0");
  const std::string before = cfgtest::SnapshotUserStore();

  TMonitorPreferences p = LoadMonitorPreferences(reg);
  // 9 is held at the top limit, 6, and -5 at the bottom limit, 1.
  EXPECT_EQ(p.Priority, 6);
  EXPECT_EQ(p.PollInterval, 1);
  EXPECT_TRUE(p.ConnectAtStartup);
  EXPECT_TRUE(p.WaitForAS);
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);  // reading corrects nothing in the store

  // These values test the other ends: 0 reads as 1 and 2000 reads as 1666.
  WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "Priority", 0);
  WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "PollInterval", 2000);
  p = LoadMonitorPreferences(reg);
  EXPECT_EQ(p.Priority, 1);
  EXPECT_EQ(p.PollInterval, 1666);
}

TEST_F(MonitorSettingsTest, AFailedWriteIsReportedAndStopsTheRest) {
  ASSERT_EQ(SaveMonitorPreferences(reg, TMonitorPreferences{}), 0);
  cfgtest::FailWritesOfText("NEWPC");
  TMonitorPreferences p;
  p.PCName = "NEWPC";
  p.Priority = 5;
  // Afterwards the store still loads as the defaults saved first, so Priority 5 did not reach it
  // either.
  EXPECT_EQ(SaveMonitorPreferences(reg, p), 1);
  EXPECT_EQ(LoadMonitorPreferences(reg), TMonitorPreferences{});
}

}  // namespace
