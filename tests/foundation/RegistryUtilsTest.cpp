/*
 * Exercises the registry helpers, each of which opens one key, reads, writes or deletes one value,
 * and closes the key again. Writes and deletes return 0 on success, 2 when the key cannot be
 * opened, and some other positive code on other failures. Reads return the given default for
 * anything they cannot use. Later tests cover copying a key tree between roots, migrating machine
 * settings into the user's store, reading those settings as an ordinary user, and the small text
 * and number helpers.
 */
#include "foundation/settings/RegistryUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/Helpers1.h"
#include "foundation/host/Orvadene1.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string kKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Comms";

class RegistryUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
  TRegistry reg;
};

TEST_F(RegistryUtilsTest, WriteResultCodes) {
  // CanCreate false into a missing key: 2, and nothing is written.
  EXPECT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "InitialList", "Queue", false), 2);
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, kKey));
  // The integer write gives 2 for the same reason.
  EXPECT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kKey, "LoadQsListWhen", 3, false), 2);

  EXPECT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "InitialList", "Queue", true), 0);
  // Once the key exists, CanCreate false no longer matters.
  EXPECT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kKey, "LoadQsListWhen", 3, false), 0);
  EXPECT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kKey, "ConnectAtStartup", false), 0);
  EXPECT_EQ(WriteRegFloat(reg, HKEY_CURRENT_USER, kKey, "Left", 0.5), 0);
  // The classes root is read-only: the key cannot be opened for writing.
  EXPECT_EQ(WriteRegString(reg, HKEY_CLASSES_ROOT, "\\.pdf", "", "x"), 2);

  // Each kind reads back what was written, not the default.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "InitialList", "User"), "Queue");
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kKey, "LoadQsListWhen", 1), 3);
  EXPECT_FALSE(ReadRegBool(reg, HKEY_CURRENT_USER, kKey, "ConnectAtStartup", true));
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, kKey, "Left", 1.0), 0.5);
  // The helper leaves no key open.
  EXPECT_FALSE(reg.HasOpenKey());
}

TEST_F(RegistryUtilsTest, ReadsFallBackToTheDefault) {
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "Empty", ""), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "Text", "12"), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kKey, "Number", 7), 0);
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kKey, "Flag", 2), 0);

  // An empty string reads as missing and gives the default.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "Empty", "User"), "User");
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "Missing", "User"), "User");
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, "\\No\\Such\\Key", "X", "d"), "d");
  // A value of another kind is not converted: an integer read as text, text read as an integer and
  // an integer read as a float all give the default.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "Number", "d"), "d");
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kKey, "Text", 42), 42);
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, kKey, "Number", 2.5), 2.5);
  EXPECT_TRUE(ReadRegBool(reg, HKEY_CURRENT_USER, kKey, "Flag", false));  // any non-zero
  EXPECT_TRUE(ReadRegBool(reg, HKEY_CURRENT_USER, kKey, "Text", true));
  // Names ignore case.
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\software\\hgsd\\vellicor\\EXPLORER\\comms", "NUMBER", 0), 7);
}

TEST_F(RegistryUtilsTest, DeleteResultCodes) {
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey + "\\Sub", "v", "x"), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "v", "x"), 0);
  // Value names ignore case: "V" removes "v".
  EXPECT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, kKey, "V"), 0);
  EXPECT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, kKey, "v"), 0);  // already absent
  EXPECT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, "\\Missing", "v"), 2);
  // Deleting a key takes its whole subtree and leaves the parent. A second delete finds no key and
  // gives 2.
  EXPECT_EQ(DeleteRegKey(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor"), 0);
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, kKey + "\\Sub"));
  EXPECT_TRUE(RegKeyExists(reg, HKEY_CURRENT_USER, "\\Software\\HGSD"));
  EXPECT_EQ(DeleteRegKey(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor"), 2);
}

TEST_F(RegistryUtilsTest, CorruptStoreGivesDefaultsAndFailureCodes) {
  // The store file is overwritten with 5000 bytes that do not form a store.
  testenv::WriteFile(TRegistry::StoreFile(HKEY_CURRENT_USER), std::string(5000, 'x'));
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kKey, "InitialList", "User"), "User");
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kKey, "LoadQsListWhen", 1), 1);
  // Writes and deletes report failure with a positive code, and the key still does not exist
  // afterwards.
  EXPECT_GT(WriteRegString(reg, HKEY_CURRENT_USER, kKey, "InitialList", "Queue"), 0);
  EXPECT_GT(DeleteRegKey(reg, HKEY_CURRENT_USER, kKey), 0);
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, kKey));
}

TEST_F(RegistryUtilsTest, CopyKeepsNamesAndKindsAndSkipsOthers) {
  TRegistry m;
  m.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(m.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", true));
  ASSERT_TRUE(m.WriteString("FontName", "Courier New"));
  ASSERT_TRUE(m.WriteExpandString("Path", "%HOME%\\x"));
  ASSERT_TRUE(m.WriteInteger("FontSize", 9));
  ASSERT_TRUE(m.WriteBinaryData("Blob", std::string("\x01\x00\x02", 3)));
  ASSERT_TRUE(m.WriteMultiString("Multi", {"a", "b"}));
  ASSERT_TRUE(m.WriteQWord("Big", 1));
  ASSERT_TRUE(m.WriteString("", "unnamed"));
  ASSERT_TRUE(m.OpenKey("\\Software\\HGSD\\Vellicor\\Shared\\Email", true));
  ASSERT_TRUE(m.WriteInteger("SMTPPort", 587));

  // The tree is named without a leading backslash and with a trailing one. Everything beneath it
  // is copied, the Shared\Email subtree included.
  ASSERT_TRUE(CopyRegKeyTree(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "Software\\HGSD\\Vellicor\\"));

  TRegistry u;
  ASSERT_TRUE(u.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", false));
  auto values = u.GetValues();
  // Of the seven values only four arrive, in their original order: text, expandable text, integer
  // and binary. The multi-string, the 64-bit value and the unnamed value are skipped.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].Name, "FontName");
  EXPECT_EQ(values[1].Name, "Path");
  EXPECT_EQ(values[1].Type, REG_SZ);  // expandable text arrives as text
  // The expandable text is copied unexpanded.
  EXPECT_EQ(*u.ReadString("Path"), "%HOME%\\x");
  EXPECT_EQ(*u.ReadInteger("FontSize"), 9);
  EXPECT_EQ(*u.ReadBinaryData("Blob"), std::string("\x01\x00\x02", 3));
  EXPECT_FALSE(u.ValueExists("Multi"));
  EXPECT_FALSE(u.ValueExists(""));
  EXPECT_EQ(ReadRegInteger(u, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Shared\\Email", "SMTPPort", 25), 587);
  EXPECT_EQ(ReadRegString(u, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", "Multi", "dflt"),
            "dflt");

  // A source tree that does not exist gives false.
  EXPECT_FALSE(CopyRegKeyTree(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "Software\\Nothing\\"));
}

TEST_F(RegistryUtilsTest, MigrationRunsOnceAndOnlyForPresentTrees) {
  TRegistry m;
  m.SetRootKey(HKEY_LOCAL_MACHINE);
  // The machine tree has the product but not its Comms key, and no
  // communications tree.
  ASSERT_TRUE(m.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", true));
  ASSERT_TRUE(m.WriteInteger("FontSize", 12));
  ASSERT_TRUE(m.OpenKey("\\Software\\HGSD\\Pellar\\General", true));
  ASSERT_TRUE(m.WriteInteger("AS400Timeout", 99));

  std::vector<std::string> shown;
  // The result counts the trees copied, here the product tree alone. The progress callback gets
  // the message and then an empty string.
  EXPECT_EQ(MigrateMachineSettings([&](const std::string& s) { shown.push_back(s); }), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"Migrating Registry settings...", ""}));
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", "FontSize", 10),
            12);
  // The communications tree is judged by its TCP key, so a machine tree that holds only General is
  // not copied.
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Pellar"));

  // The user's own change survives the next start.
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", "FontSize", 8),
            0);
  shown.clear();
  // A tree the user already has is not copied again, so the user's 8 survives and nothing is
  // shown.
  EXPECT_EQ(MigrateMachineSettings([&](const std::string& s) { shown.push_back(s); }), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay", "FontSize", 10),
            8);

  // The communications tree migrates once it exists for the machine and not
  // for the user.
  ASSERT_TRUE(m.OpenKey("\\Software\\HGSD\\Pellar\\TCP", true));
  ASSERT_TRUE(m.WriteString("DftIp", "10.1.1.1"));
  EXPECT_EQ(MigrateMachineSettings(), 1);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Pellar\\TCP", "DftIp", ""), "10.1.1.1");
  // Once TCP exists, the whole tree moves, General with it.
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Pellar\\General", "AS400Timeout", 30), 99);
  EXPECT_EQ(MigrateMachineSettings(), 0);
}

TEST_F(RegistryUtilsTest, OrdinaryUsersReadTheMachineSettingsAndMigrateThem) {
  // The machine store belongs to root (or, for an ordinary test user, is
  // made read-only); the folder lets every user keep a store of its own.
  testenv::TSharedStoreFolder folder(testenv::RunningAsRoot() ? 01777 : 0755);
  ASSERT_FALSE(folder.Dir().empty());
  const std::string logonKey = "fedcba9876543210";
  {
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(kPellarGeneralKey, true));
    ASSERT_TRUE(machine.WriteBinaryData("LogonKey", logonKey));
    ASSERT_TRUE(machine.WriteInteger("AS400Timeout", 75));
    ASSERT_TRUE(machine.OpenKey("\\Software\\HGSD\\Pellar\\TCP", true));
    ASSERT_TRUE(machine.WriteString("1", "host1"));
    ASSERT_TRUE(machine.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\Comms", true));
    ASSERT_TRUE(machine.WriteString("DefaultSys", "host1"));
  }
  // Without root, the test makes the machine store read-only itself, so a machine write has to
  // fail either way.
  if (!testenv::RunningAsRoot()) ::chmod(TRegistry::StoreFile(HKEY_LOCAL_MACHINE).c_str(), 0444);

  // The lambda runs as an unprivileged user and returns its failures as one string, which is empty
  // when every check held.
  auto run = testenv::RunUnprivileged([&] {
    std::string bad;
    TRegistry r;
    if (LogonKey() != logonKey) bad += "LogonKey not read; ";
    if (TOrvadene().TimeoutSeconds != 75) bad += "the conversation's timeout not read; ";
    if (ReadRegString(r, HKEY_LOCAL_MACHINE, kKey, "DefaultSys", "") != "host1") bad += "DefaultSys not read; ";
    if (WriteRegString(r, HKEY_LOCAL_MACHINE, kKey, "DefaultSys", "other") == 0) bad += "a machine write was taken; ";
    // This user has neither tree, so both are copied and the count is 2.
    if (MigrateMachineSettings() != 2) bad += "the migration did not copy both trees; ";
    if (ReadRegString(r, HKEY_CURRENT_USER, kKey, "DefaultSys", "") != "host1") bad += "DefaultSys not migrated; ";
    if (ReadRegString(r, HKEY_CURRENT_USER, "\\Software\\HGSD\\Pellar\\TCP", "1", "") != "host1")
      bad += "the system list not migrated; ";
    return bad;
  });
  // When no unprivileged run could be made, the test is skipped rather than failed.
  if (!run.Ran) GTEST_SKIP() << "the machine settings were not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
  // The refused write left the machine value as it was.
  EXPECT_EQ(ReadRegString(reg, HKEY_LOCAL_MACHINE, kKey, "DefaultSys", ""), "host1");
}

// Keeps the last width digits and pads on the left with zeros. For example, 12345 at width 3 gives
// "345", 7 gives "007", and width 0 gives the empty string.
TEST(Helpers1Test, ZeroPadNumber) {
  struct Case {
    long long value;
    int width;
    const char* expected;
  } cases[] = {{42, 5, "00042"}, {12345, 3, "345"}, {7, 3, "007"}, {123456, 5, "23456"}, {9, 0, ""}, {0, 2, "00"}};
  for (const auto& c : cases) EXPECT_EQ(ZeroPadNumber(c.value, c.width), c.expected) << c.value << "/" << c.width;
}

TEST(Helpers1Test, RepeatTextAndFlags) {
  // The text is repeated end minus start times, 4 − 1 = 3 here, and not at all when end is not
  // above start.
  EXPECT_EQ(RepeatText(1, 4, "ab"), "ababab");
  EXPECT_EQ(RepeatText(5, 5, "ab"), "");
  EXPECT_EQ(RepeatText(6, 2, "ab"), "");
  // 0x21 is 32 + 1, so bits 5 and 0 are set and bit 1 is clear.
  auto flags = ByteToFlags(0x21);
  EXPECT_TRUE(flags.test(0));
  EXPECT_TRUE(flags.test(5));
  EXPECT_FALSE(flags.test(1));
}

// Gives the text after the opening quote up to the closing one, with a doubled quote standing for
// one quote. With no quote the result is empty, and an unclosed "'abc" loses its last character.
TEST(Helpers1Test, ExtractQuotedText) {
  struct Case {
    const char* in;
    const char* expected;
  } cases[] = {{"'x'", "x"},         {"''", ""},      {"'it''s'", "it's"}, {"'abc", "ab"},
               {"no quote", ""},     {"", ""},        {"'", ""},           {"'x' tail", "x"},
               {"'a''", "a'"}};  // a doubled quote at the end is one quote, then no close
  for (const auto& c : cases) EXPECT_EQ(ExtractQuotedText(c.in, '\''), c.expected) << c.in;
}

TEST(Helpers1Test, TrimmingAndCase) {
  // Host fields lose only blanks; other text loses all white space and
  // control characters.
  EXPECT_EQ(TrimBlanks("  QGPL\t "), "QGPL\t");
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(TrimText("\t\r\n QGPL \f"), "QGPL");
  // PadText both pads and cuts to the exact width.
  EXPECT_EQ(PadText("PRT01", 8), "PRT01   ");
  EXPECT_EQ(PadText("PRINTER01", 4), "PRIN");
  EXPECT_TRUE(SameText("Courier New", "COURIER new"));
  // A trailing blank makes two texts differ.
  EXPECT_FALSE(SameText("Courier", "Courier "));
  EXPECT_FALSE(SameText("\xE9", "\xC9"));  // only ASCII letters fold
  EXPECT_TRUE(LessIgnoringCase("abc", "ABD"));
  EXPECT_TRUE(LessIgnoringCase("AB", "abc"));
  EXPECT_FALSE(LessIgnoringCase("ABC", "abc"));
  // '_' is 0x5F, above 'B' (0x42) but below 'b' (0x62), so "A_1" sorts first only because letters
  // are compared in lower case.
  EXPECT_TRUE(LessIgnoringCase("A_1", "AB"));  // "_" before the letters, as in sorted lists
}

}  // namespace
