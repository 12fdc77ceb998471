#include "foundation/host/HostSystems.h"

#include <gtest/gtest.h>

#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"

namespace {

using Items = std::vector<THostSystemItem>;
using Names = std::vector<std::string>;

class HostSystemsTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
  // Stores a system the way the settings dialog writes it, under entry n.
  void PutSystem(int n, const std::string& name, int port) {
    // Writes three values: the numbered entry names the subkey, and the subkey holds the address
    // and the port. The address is the name itself, so a read returns the name.
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, std::to_string(n), name), 0);
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey + "\\" + name, "IPAddress", name), 0);
    ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kTcpKey + "\\" + name, "PellarPort", port), 0);
  }
  std::string Entry(int n) { return ReadRegString(reg, HKEY_CURRENT_USER, kTcpKey, std::to_string(n), "<none>"); }
  bool HasKey(const std::string& sub) { return RegKeyExists(reg, HKEY_CURRENT_USER, kTcpKey + "\\" + sub); }
  TRegistry reg;
};

TEST_F(HostSystemsTest, AnEmptyListOffersTheFallbackSystem) {
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"127.0.0.1"}));
  EXPECT_TRUE(ReadHostSystems(reg).empty());
  TSystemAddresses both = ReadSystemAddressesAndPorts(reg);
  EXPECT_EQ(both.Addresses, (Names{"127.0.0.1"}));
  // Ports come back as text, so the default port appears as the string "2015".
  EXPECT_EQ(both.Ports, (Names{"2015"}));

  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, "DftIp", "as400.example"), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kTcpKey, "DftPort", 3000), 0);
  // With DftIp and DftPort set, the single fallback system takes them instead: address
  // as400.example and port 3000.
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"as400.example"}));
  EXPECT_EQ(ReadSystemAddressesAndPorts(reg).Ports, (Names{"3000"}));
}

TEST_F(HostSystemsTest, AGapEndsTheListAndARewriteNumbersItDensely) {
  PutSystem(1, "alpha", 2015);
  PutSystem(2, "beta", 3001);
  PutSystem(4, "delta", 4004);
  // The subkey of the second system has no address: the default shows.
  ASSERT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, kTcpKey + "\\beta", "IPAddress"), 0);
  // Entry 3 is missing, so reading stops after entry 2 and delta under entry 4 is never offered.
  // Beta's port 3001 is still read from its subkey.
  EXPECT_EQ(ReadHostSystems(reg), (Items{{"alpha", "2015"}, {"127.0.0.1", "3001"}}));
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"alpha", "127.0.0.1"}));

  ASSERT_EQ(WriteHostSystems(reg, {{"alpha", "2015"}, {"gamma", "x"}}), 0);
  EXPECT_EQ(Entry(1), "alpha");
  EXPECT_EQ(Entry(2), "gamma");
  // No stale entry survives to come back once the list grows again.
  EXPECT_EQ(Entry(4), "<none>");
  EXPECT_FALSE(HasKey("beta"));
  EXPECT_FALSE(HasKey("delta"));
  // SysCount records how many entries the rewrite stored.
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kTcpKey, "SysCount", 0), 2);
  EXPECT_EQ(ReadHostSystems(reg), (Items{{"alpha", "2015"}, {"gamma", "2015"}}));  // "x" is no number

  // Growing the list from two entries to four shows that the old entry 4 removed above does not
  // return.
  ASSERT_EQ(WriteHostSystems(reg, {{"alpha", "1"}, {"gamma", "2"}, {"eta", "3"}, {"theta", "5"}}), 0);
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"alpha", "gamma", "eta", "theta"}));
  // Writing an empty list removes every entry and every subkey, so the fallback is offered again.
  ASSERT_EQ(WriteHostSystems(reg, {}), 0);
  EXPECT_EQ(Entry(1), "<none>");
  EXPECT_FALSE(HasKey("alpha"));
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"127.0.0.1"}));
}

// A name with a backslash would make nested keys, and deleting by such a
// name could reach other keys: it is never used as a key name.
TEST_F(HostSystemsTest, NamesThatAreNoKeyNamesCannotReachOtherKeys) {
  PutSystem(1, "alpha", 2015);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, "2", "\\"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, "3", "alpha\\..\\x"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, "DftIp", "fallback"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Other", "Keep", "yes"), 0);

  // Of the four names, a\b contains a backslash and " " is blank, so only beta and gamma are
  // stored, as entries 1 and 2. The old entry 3, alpha\..\x, is removed.
  ASSERT_EQ(WriteHostSystems(reg, {{"beta", "2015"}, {"a\\b", "2015"}, {" ", "2015"}, {"gamma", "2015"}}), 0);
  // Removing the old entries named "\" and alpha\..\x must leave keys outside the list untouched.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Other", "Keep", ""), "yes");
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kTcpKey, "DftIp", ""), "fallback");  // "\" named the list's own key
  EXPECT_EQ(ReadHostSystemAddresses(reg), (Names{"beta", "gamma"}));
  EXPECT_FALSE(HasKey("a"));
  EXPECT_EQ(Entry(3), "<none>");
}

TEST_F(HostSystemsTest, CheckingAnEnteredSystem) {
  EXPECT_EQ(CheckSystemName("as400.example"), "");
  EXPECT_EQ(CheckSystemName("10.0.0.1"), "");
  EXPECT_NE(CheckSystemName(""), "");
  EXPECT_NE(CheckSystemName("   "), "");
  EXPECT_NE(CheckSystemName("a\\b"), "");
  // The check functions return an empty string for valid input and a message otherwise. A port
  // must be a whole number from 1 to 65535 with no other characters.
  for (const char* port : {"1", "2015", "65535"}) EXPECT_EQ(CheckPortText(port), "") << port;
  for (const char* port : {"", "0", "65536", "99999", "-1", "20 15", "x"}) EXPECT_NE(CheckPortText(port), "") << port;

  EXPECT_EQ(PortFromText("3000"), 3000);
  EXPECT_EQ(PortFromText(" 3000 "), 3000);
  // PortFromText trims spaces. For empty or partly numeric text it returns 2015 instead of
  // reporting an error.
  EXPECT_EQ(PortFromText(""), 2015);
  EXPECT_EQ(PortFromText("30x"), 2015);

  Items items{{"Alpha", "1"}, {"beta", "2"}};
  // Matching ignores case. With 0 as the third argument, the match at index 0 is not reported, so
  // the result is -1.
  EXPECT_EQ(FindHostSystem(items, "ALPHA"), 0);
  EXPECT_EQ(FindHostSystem(items, "alpha", 0), -1);
  EXPECT_EQ(FindHostSystem(items, "Beta"), 1);
  EXPECT_EQ(FindHostSystem(items, "gamma"), -1);
  EXPECT_EQ(AlreadyDefinedText("Alpha"), "The system name Alpha is already defined.");
}

}  // namespace
