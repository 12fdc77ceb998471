/*
 * Tests the reader that turns settings-store keys into a tree of TRegNode captions and writes that
 * tree as text. Small cases check how one value becomes text, how control bytes and malformed
 * UTF-8 are escaped, how typed path text becomes a key path and a dump file name, and which values
 * are hidden as secrets. The store cases plant stores through the support helpers, load roots with
 * LoadFromRoot and compare child captions. They check that missing, damaged or read-only stores
 * show as their root alone or with one error caption, and that loading never changes the store
 * files.
 */
#include "regscope/RegReader.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "tests/regscope/RegscopeTestSupport.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace regscope_test;

namespace {

// The captions of a node's children.
std::vector<std::string> Captions(const TRegNode& Node) {
  std::vector<std::string> out;
  for (const auto& child : Node.Children) out.push_back(child.Caption);
  return out;
}

// Returns the first child with exactly this caption, or nullptr; the pointer points into Node and
// lives only as long as it.
const TRegNode* Child(const TRegNode& Node, const std::string& Caption) {
  for (const auto& child : Node.Children)
    if (child.Caption == Caption) return &child;
  return nullptr;
}

}  // namespace

// Strings are escaped as by VisibleText, and DWORDs are read as signed little-endian 32-bit
// numbers, so 00 00 00 80 gives -2147483648. Other sizes give kErrorInValue, binary becomes
// lower-case hex pairs, and other types give kUnknownDataType.
TEST(RegReaderTest, ValueTexts) {
  struct Case {
    TRegDataType Type;
    std::string Data;
    std::string Text;
  } cases[] = {
      {REG_SZ, "plain text", "plain text"},
      {REG_SZ, "", ""},
      {REG_SZ, "a\r\nb\tc\x01\x7f", "a\\r\\nb\\tc\\x01\\x7f"},
      {REG_DWORD, std::string("\xff\xff\xff\xff", 4), "-1"},
      {REG_DWORD, std::string("\x2a\0\0\0", 4), "42"},
      {REG_DWORD, std::string("\x00\x00\x00\x80", 4), "-2147483648"},
      {REG_DWORD, "\x01\x02", std::string(kErrorInValue)},
      {REG_BINARY, "\x0a\xff", "0a ff"},
      {REG_BINARY, std::string("\0", 1), "00"},
      {REG_BINARY, "", ""},
      {REG_EXPAND_SZ, "%HOME%", std::string(kUnknownDataType)},
      {REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string(kUnknownDataType)},
      {REG_QWORD, std::string(8, '\1'), std::string(kUnknownDataType)},
      {REG_NONE, "", std::string(kUnknownDataType)},
  };
  // TRegRawValue is built as name, type and data.
  for (const auto& c : cases) EXPECT_EQ(RegValueText({"Name", c.Type, c.Data}), c.Text) << c.Type << " " << c.Text;

  // Byte data of any size: every byte, one blank between.
  std::string big(100000, '\x5a');
  const std::string text = RegValueText({"Big", REG_BINARY, big});
  // 100000 bytes give two hex digits each plus 99999 blanks between: 100000 * 3 - 1 = 299999
  // characters.
  EXPECT_EQ(text.size(), big.size() * 3 - 1);
  EXPECT_EQ(text.substr(0, 6), "5a 5a ");
}

// Valid UTF-8 and backslashes pass through; tab, CR and LF become \\t, \\r and \\n; other control
// bytes, the C1 control U+0085 and every byte of a malformed, overlong or surrogate sequence
// become \\xNN.
TEST(RegReaderTest, VisibleTextEscapesWhatCouldBreakALine) {
  struct Case {
    std::string In;
    std::string Out;
  } cases[] = {
      {"abc", "abc"},
      {"tab\there", "tab\\there"},
      {"cr\rlf\n", "cr\\rlf\\n"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x1b[31m", "\\x1b[31m"},
      {"back\\slash", "back\\slash"},
      {"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac"},  // UTF-8 kept
      {"next\xc2\x85line", "next\\x85line"},                                           // C1 control
      {"bad\xff\xc3", "bad\\xff\\xc3"},                                                // not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},                                                      // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                             // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.In), c.Out);
}

// Forward slashes become backslashes and one trailing separator is dropped, so a doubled one
// leaves one behind and an empty last component. ".." stays as text, and "\\" and "" both give the
// empty path.
TEST(RegReaderTest, PathsAndFileNames) {
  struct Case {
    std::string Text;
    std::string Path;
    std::string File;
  } cases[] = {
      {"\\Software\\HGSD\\Vellicor", "\\Software\\HGSD\\Vellicor", "Vellicor Registry.txt"},
      {"\\Software\\HGSD\\Vellicor\\", "\\Software\\HGSD\\Vellicor", "Vellicor Registry.txt"},
      {"\\Software\\HGSD\\Vellicor\\\\", "\\Software\\HGSD\\Vellicor\\", " Registry.txt"},
      {"/Software/HGSD/Pellar/", "\\Software\\HGSD\\Pellar", "Pellar Registry.txt"},
      {"\\Software\\HGSD/../../x", "\\Software\\HGSD\\..\\..\\x", "x Registry.txt"},
      {"\\Software\\..", "\\Software\\..", ".. Registry.txt"},
      {"\\Software\\a\tb\nc", "\\Software\\a\tb\nc", "a_b_c Registry.txt"},
      {"\\", "", " Registry.txt"},
      {"", "", " Registry.txt"},
  };
  for (const auto& c : cases) {
    const std::string path = KeyPathOfText(c.Text);
    EXPECT_EQ(path, c.Path) << c.Text;
    // The file name is the last path component plus " Registry.txt", with tab and newline turned
    // into underscores; an empty last component leaves just " Registry.txt".
    EXPECT_EQ(DumpFileName(path), c.File) << c.Text;
    EXPECT_EQ(DumpFileName(path).find('/'), std::string::npos);
  }
  // The subject is built from the last component of the path.
  EXPECT_EQ(DumpMailSubject("\\Software\\HGSD\\Vellicor"), "Registry Settings for Vellicor");
}

// Values are hidden either by layout (binary data opening with one of the 8-byte headers shown,
// followed by at least 16 bytes in whole blocks) or by whole name, matched without regard to case.
// So UserPassHint, which only starts with a hidden name, is shown.
TEST(RegReaderTest, SecretsByLayoutAndByName) {
  const std::string header = std::string("\x01\0\0\0\x09\0\0\0", 8);
  struct Case {
    std::string Name;
    TRegDataType Type;
    std::string Data;
    bool Secret;
  } cases[] = {
      {"Anything", REG_BINARY, header + std::string(16, 'x'), true},                          // enciphered text
      {"Anything", REG_BINARY, std::string("\x04\0\0\0\x08\0\0\0", 8) + std::string(16, 'x'), true},  // a date
      {"Anything", REG_BINARY, header + std::string(24, 'x'), true},                          // trailing block
      {"Anything", REG_BINARY, header + std::string(8, 'x'), false},                          // too short
      {"Anything", REG_BINARY, header + std::string(17, 'x'), false},                         // not whole blocks
      {"Anything", REG_BINARY, std::string("\x03\0\0\0\x09\0\0\0", 8) + std::string(16, 'x'), false},  // type
      {"Anything", REG_BINARY, std::string(8, '\x11'), false},                                // a double
      {"Anything", REG_SZ, header + std::string(16, 'x'), false},
      {"logonkey", REG_BINARY, std::string(16, '\x11'), true},
      {"ProfileKey", REG_SZ, "passphrase", true},
      {"UserPass", REG_SZ, "clear", true},
      {"UserPassHint", REG_SZ, "clear", false},
  };
  for (const auto& c : cases) {
    const TRegRawValue value{c.Name, c.Type, c.Data};
    EXPECT_EQ(IsSecretValue(value), c.Secret) << c.Name << " " << c.Data.size();
    if (c.Secret) {
      // A hidden value's text gives only its byte count.
      EXPECT_EQ(RegValueText(value), "<not shown: " + std::to_string(c.Data.size()) + " bytes>");
    }
  }
}

TEST(RegReaderTest, KeyValuesThenSubkeysInStoredOrderWithSharedSibling) {
  // PlantStores returns the secret texts it wrote; the snapshot of the databases is compared at
  // the end to prove loading changed nothing.
  const auto secrets = PlantStores();
  const auto before = StoreDatabases();

  // The root node holds the key named by the path, then its parent's subkey "Shared" when there is
  // one.
  const TRegNode user = TRegReader(HKEY_CURRENT_USER).LoadFromRoot("\\Software\\HGSD\\Vellicor");
  EXPECT_EQ(user.Caption, "HKey_Current_User");
  ASSERT_EQ(Captions(user), (std::vector<std::string>{"Vellicor", "Shared"}));
  // A key lists its values first, in stored order, as name=text (the default value as "=text",
  // names holding "=" unescaped), then its subkeys.
  EXPECT_EQ(Captions(user.Children[0]),
            (std::vector<std::string>{"=Vellicor IV", "AS400UserID=QSECOFR", "AS400Password=<not shown: 24 bytes>",
                                      "AS400Date=<not shown: 24 bytes>", "Count=-1", "Bytes=0a ff", "Nothing=",
                                      "Short=**Error in value**", "Home=**Unknown data type**",
                                      "Lines=**Unknown data type**", "Wide=**Unknown data type**",
                                      "Odd\\tName=one\\r\\ntwo\\x01", "a=b=c=d", "Monitor", "Explorer", "Shared"}));
  EXPECT_EQ(Captions(user.Children[1]), std::vector<std::string>{"PDFWriter"});

  // Pellar has a sibling "Shared" too; the machine root has none.
  const TRegNode machine = TRegReader(HKEY_LOCAL_MACHINE).LoadFromRoot("\\Software\\HGSD\\Pellar");
  ASSERT_EQ(Captions(machine), std::vector<std::string>{"Pellar"});
  // Looked up by caption because General sits among other children.
  const TRegNode* general = Child(machine.Children[0], "General");
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(Captions(*general), (std::vector<std::string>{"LogonKey=<not shown: 16 bytes>", "AS400Timeout=30"}));

  // A key missing under a root: the root alone. The classes root is empty.
  EXPECT_TRUE(TRegReader(HKEY_LOCAL_MACHINE).LoadFromRoot("\\Software\\HGSD\\Bramwick").Children.empty());
  EXPECT_TRUE(TRegReader(HKEY_CLASSES_ROOT).LoadFromRoot("\\Software\\HGSD\\Vellicor").Children.empty());

  // An empty path is the whole root, under a key node with an empty caption.
  const TRegNode whole = TRegReader(HKEY_CURRENT_USER).LoadFromRoot("");
  ASSERT_FALSE(whole.Children.empty());
  EXPECT_EQ(whole.Children[0].Caption, "");
  EXPECT_EQ(Captions(whole.Children[0]), std::vector<std::string>{"Software"});
  // FindGiveaway returns the first planted secret found in the dump of both whole roots; empty
  // means none appears.
  EXPECT_EQ(FindGiveaway(secrets, DumpText({whole, TRegReader(HKEY_LOCAL_MACHINE).LoadFromRoot("")})), "");

  EXPECT_EQ(StoreDatabases(), before);
}

TEST(RegReaderTest, DumpIsOneCrLfLinePerNodeWithATabPerLevel) {
  const std::vector<TRegNode> roots = {
      {"HKey_Current_User", {{"Key", {{"a=1", {}}, {"Sub", {{"b=2", {}}}}}}}},
      {"HKey_Local_Machine", {}},
  };
  // Each node is one CRLF-ended line indented by one tab per level, roots at none.
  EXPECT_EQ(DumpText(roots),
            "HKey_Current_User\r\n\tKey\r\n\t\ta=1\r\n\t\tSub\r\n\t\t\tb=2\r\nHKey_Local_Machine\r\n");
}

TEST(RegReaderTest, MissingStoresShowTheirRootsAndAreNotCreated) {
  testenv::ResetRegistry();
  // An empty file holds nothing yet and stays empty.
  testenv::WriteFile(TRegistry::StoreFile(HKEY_LOCAL_MACHINE), "");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const char* path : {"\\Software\\HGSD\\Vellicor", ""}) {
      const TRegNode node = TRegReader(root).LoadFromRoot(path);
      EXPECT_EQ(node.Caption, RootCaption(root));
      EXPECT_TRUE(node.Children.empty()) << node.Caption << " " << path;
    }
  }
  // Loading left the user store uncreated and the machine file still empty.
  EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));
  EXPECT_EQ(fs::file_size(TRegistry::StoreFile(HKEY_LOCAL_MACHINE)), 0u);
}

TEST(RegReaderTest, AStoreThatCannotBeReadSaysSoAndTheOtherRootLoads) {
  PlantStores();
  const std::string machine = TRegistry::StoreFile(HKEY_LOCAL_MACHINE);
  std::string damaged = testenv::ReadFile(machine);
  // The store must span more than two 4096-byte pages, so overwriting all but the first keeps the
  // SQLite header while damaging the data pages.
  ASSERT_GT(damaged.size(), 4096u * 2);
  // Every page after the first overwritten: the header still says SQLite.
  for (std::size_t at = 4096; at < damaged.size(); ++at) damaged[at] = static_cast<char>(0xA5 ^ (at & 0xFF));
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"text", "this is not a settings store\n", "not a settings store"},
      {"short", "SQLite", "not a settings store"},
      {"damaged", damaged, "damaged or cannot be opened"},
  };
  for (const auto& c : cases) {
    testenv::WriteFile(machine, c.Bytes);
    const TRegNode node = TRegReader(HKEY_LOCAL_MACHINE).LoadFromRoot("\\Software\\HGSD\\Vellicor");
    ASSERT_EQ(node.Children.size(), 1u) << c.What;
    // The unreadable root gets a single error child naming the file and the reason, with nothing
    // below it.
    EXPECT_EQ(node.Children[0].Caption, "**Cannot read the settings store " + machine + ": " + c.Reason + "**");
    EXPECT_TRUE(node.Children[0].Children.empty());
    // The damaged file is left byte for byte as written, and the user root beside it still loads.
    EXPECT_EQ(testenv::ReadFile(machine), c.Bytes) << c.What;
    EXPECT_EQ(Captions(TRegReader(HKEY_CURRENT_USER).LoadFromRoot("\\Software\\HGSD\\Vellicor")),
              (std::vector<std::string>{"Vellicor", "Shared"}));
  }
}

TEST(RegReaderTest, DeepTreesAndNamesHoldingEqualsLoad) {
  testenv::ResetRegistry();
  std::string path = "\\Deep";
  // 300 nested keys k0 to k299 below \\Deep.
  for (int i = 0; i < 300; ++i) path += "\\k" + std::to_string(i);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(path, true));
    ASSERT_TRUE(reg.WriteString("x=y", "=z"));
    ASSERT_TRUE(reg.WriteBinaryData("Big", std::string(1 << 20, '\x01')));
  }
  const TRegNode node = TRegReader(HKEY_CURRENT_USER).LoadFromRoot("\\Deep");
  ASSERT_EQ(node.Children.size(), 1u);
  const TRegNode* at = &node.Children[0];
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(at->Children.size(), 1u) << i;
    // Each level has exactly one child, so back() is the next key down.
    at = &at->Children.back();
    ASSERT_EQ(at->Caption, "k" + std::to_string(i));
  }
  ASSERT_EQ(at->Children.size(), 2u);
  // Name, "=" and text join without escaping: "x=y" + "=" + "=z".
  EXPECT_EQ(at->Children[0].Caption, "x=y==z");
  // "Big=" is 4 characters, then 1 MiB of bytes at 3 characters each less the last blank.
  EXPECT_EQ(at->Children[1].Caption.size(), 4 + (1u << 20) * 3 - 1);
  const std::string dump = DumpText({node});
  // The root is at depth 0 and Deep at 1, so k299 sits at depth 299 + 2 = 301 tabs.
  EXPECT_NE(dump.find(std::string(301, '\t') + "k299\r\n"), std::string::npos);
}

// A machine store installed by root, which the user may read but neither
// the file nor its folder write, is read all the same and left as it was.
TEST(RegReaderTest, AMachineStoreTheUserMayOnlyReadIsRead) {
  // The shared folder is made with mode 0755; an empty Dir means it could not be made.
  testenv::TSharedStoreFolder shared(0755);
  ASSERT_FALSE(shared.Dir().empty());
  PlantStores();
  const std::string machine = TRegistry::StoreFile(HKEY_LOCAL_MACHINE);
  // No user store: its database goes with the files a reader keeps beside it.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(TRegistry::StoreFile(HKEY_CURRENT_USER) + suffix);
  // A store for every user keeps a rollback journal: a reader of a WAL
  // store would need to write beside it.
  sqlite3* db = nullptr;
  // The machine store is switched to a rollback journal before it is made read-only.
  ASSERT_EQ(sqlite3_open(machine.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const bool root = ::geteuid() == 0;
  // Others get read-only modes on file and folder; root keeps write bits.
  fs::permissions(machine, root ? fs::perms(0644) : fs::perms(0444));
  fs::permissions(shared.Dir(), root ? fs::perms(0755) : fs::perms(0555));
  const std::string bytes = testenv::ReadFile(machine);

  // The lambda runs as another user and returns a description of each failure.
  const testenv::TUnprivilegedRun run = testenv::RunUnprivileged([] {
    std::string out;
    const TRegNode pellar = TRegReader(HKEY_LOCAL_MACHINE).LoadFromRoot("\\Software\\HGSD\\Pellar");
    const TRegNode* general = pellar.Children.empty() ? nullptr : Child(pellar.Children[0], "General");
    if (!general ||
        Captions(*general) != std::vector<std::string>{"LogonKey=<not shown: 16 bytes>", "AS400Timeout=30"})
      out += "the machine store was not read: " + DumpText({pellar});
    if (!TRegReader(HKEY_CURRENT_USER).LoadFromRoot("\\Software\\HGSD\\Pellar").Children.empty())
      out += "a missing user store shows children";
    return out;
  });
  // Write access to the folder is given back before any skip, whether or not the run happened.
  fs::permissions(shared.Dir(), fs::perms(0755));
  if (!run.Ran) GTEST_SKIP() << run.Why;
  EXPECT_EQ(run.Failures, "");
  // Reading left no journal, WAL or shared-memory file beside the store, and the store's bytes
  // unchanged.
  EXPECT_EQ(shared.Names(), std::vector<std::string>{"machine.db"});
  EXPECT_EQ(testenv::ReadFile(machine), bytes);
}
