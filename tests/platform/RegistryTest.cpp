/*
 * Exercises TRegistry, a settings store kept in one SQLite database file per root key, through its
 * key and value calls and its static tree and store-state calls. Each test starts from a store
 * reset by the fixture, opens or creates keys by backslash paths, writes typed values and reads
 * them back. Later tests damage, lock or change the store files directly, run two forked writers
 * at once, and read the machine store as an unprivileged user. Throughout, a refused call must
 * leave the files' bytes as they were.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

// Every test starts from a store emptied by ResetRegistry, so keys written by one test do not show
// up in the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
};

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepIt) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\HGSD\\Vellicor", true));
  ASSERT_TRUE(reg.WriteString("AS400UserID", "JOE"));
  reg.CloseKey();

  // Opening with another case and create=false succeeds only because key lookup ignores case.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\hgsd\\VELLICOR", false));
  EXPECT_EQ(reg.ReadString("as400userid").value_or(""), "JOE");
  // A write under a differently cased name replaces the data of the existing value rather than
  // adding a second one, as the count of one below shows.
  ASSERT_TRUE(reg.WriteString("AS400USERID", "ANN"));  // same value, new data
  auto values = reg.GetValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].Name, "AS400UserID");  // the first spelling stays
  EXPECT_EQ(reg.ReadString("AS400UserID").value_or(""), "ANN");

  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  // The subkey is listed under the spelling it was created with, not the lower-case spelling used
  // by the second OpenKey.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"HGSD"});
  EXPECT_EQ(reg.CurrentPath(), "\\Software");
}

// Each typed writer is read back by its matching reader; a reader given a value of another stored
// type returns an empty optional rather than converting.
TEST_F(RegistryTest, TypedValuesRoundTripAndRefuseOtherTypes) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\K", true));
  ASSERT_TRUE(reg.WriteString("s", "text"));
  ASSERT_TRUE(reg.WriteExpandString("e", "%HOME%"));
  ASSERT_TRUE(reg.WriteInteger("i", -7));
  ASSERT_TRUE(reg.WriteBool("b", true));
  // A float is stored as an 8-byte REG_BINARY value, as GetDataInfo shows below.
  ASSERT_TRUE(reg.WriteFloat("f", 0.75));
  // The length is given explicitly so the embedded NUL bytes stay part of the 3-byte data.
  ASSERT_TRUE(reg.WriteBinaryData("bin", std::string("\0\1\2", 3)));
  ASSERT_TRUE(reg.WriteMultiString("m", {"a", "bc"}));
  ASSERT_TRUE(reg.WriteQWord("q", -5000000000LL));
  // The empty name is the key's default value; it is listed like any other value, last here
  // because it was written last.
  ASSERT_TRUE(reg.WriteString("", "default value"));

  EXPECT_EQ(*reg.ReadString("s"), "text");
  EXPECT_EQ(*reg.ReadString("e"), "%HOME%");
  EXPECT_EQ(*reg.ReadInteger("i"), -7);
  EXPECT_TRUE(*reg.ReadBool("b"));
  EXPECT_DOUBLE_EQ(*reg.ReadFloat("f"), 0.75);
  EXPECT_EQ(*reg.ReadBinaryData("bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(*reg.ReadMultiString("m"), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(*reg.ReadQWord("q"), -5000000000LL);
  EXPECT_EQ(*reg.ReadString(""), "default value");

  EXPECT_FALSE(reg.ReadInteger("s"));
  EXPECT_FALSE(reg.ReadString("i"));
  // ReadFloat takes binary data only when it is exactly 8 bytes; "bin" holds 3.
  EXPECT_FALSE(reg.ReadFloat("bin"));  // binary, but not 8 bytes
  EXPECT_FALSE(reg.ReadString("missing"));

  // GetDataInfo reports the stored type and byte size, so a float shows as binary of a double's 8
  // bytes.
  auto info = reg.GetDataInfo("f");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Type, REG_BINARY);
  EXPECT_EQ(info->Size, 8u);

  // Values enumerate in creation order.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"s", "e", "i", "b", "f", "bin", "m", "q", ""}));
}

TEST_F(RegistryTest, SubkeysEnumerateInCreationOrderAndDeleteRecursively) {
  TRegistry reg;
  // Creating "\\T\\alpha\\deep\\deeper" also makes the missing alpha and deep keys, so T's
  // children are zeta, alpha, Mid in creation order, not sorted.
  for (const char* k : {"\\T\\zeta", "\\T\\alpha\\deep\\deeper", "\\T\\Mid"}) ASSERT_TRUE(reg.CreateKey(k));
  ASSERT_TRUE(reg.OpenKey("\\T\\alpha\\deep", false));
  ASSERT_TRUE(reg.WriteString("v", "x"));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"zeta", "alpha", "Mid"}));

  // The upper-case path still matches, and the whole subtree goes, including deep's value and
  // deeper.
  EXPECT_TRUE(reg.DeleteKey("\\T\\ALPHA"));
  EXPECT_FALSE(reg.KeyExists("\\T\\alpha\\deep\\deeper"));
  EXPECT_FALSE(reg.KeyExists("\\T\\alpha"));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"zeta", "Mid"}));
  // Recreated keys come last.
  ASSERT_TRUE(reg.CreateKey("\\T\\alpha"));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"zeta", "Mid", "alpha"}));
  // A relative path opens below the open key.
  ASSERT_TRUE(reg.OpenKey("Mid", false));
  EXPECT_EQ(reg.CurrentPath(), "\\T\\Mid");
}

TEST_F(RegistryTest, ReadOnlyAccessAndClassesRootRefuseWrites) {
  // KEY_READ makes this instance read-only for every call below.
  TRegistry reg(KEY_READ);
  // Under read access create=true does not make the key; OpenKey fails instead.
  EXPECT_FALSE(reg.OpenKey("\\New", true));  // read access does not create
  TRegistry writer;
  ASSERT_TRUE(writer.CreateKey("\\New"));
  // Instances share the store, so the key made by writer now opens for reading.
  ASSERT_TRUE(reg.OpenKey("\\New", false));
  EXPECT_FALSE(reg.WriteString("v", "x"));
  EXPECT_FALSE(reg.DeleteKey("\\New"));

  TRegistry classes;
  // HKEY_CLASSES_ROOT refuses to create keys, and nothing is left that KeyExists could find.
  classes.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(classes.OpenKey("\\.pdf", true));
  EXPECT_FALSE(classes.KeyExists("\\.pdf"));
}

TEST_F(RegistryTest, StoreFilesArePrivate) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\K", true));
  ASSERT_TRUE(reg.WriteString("v", "x"));
  struct stat st {};
  // StoreFile gives the path of a root's database file; stat must succeed, so the first write
  // created it.
  ASSERT_EQ(::stat(TRegistry::StoreFile(HKEY_CURRENT_USER).c_str(), &st), 0);
  // Only the owner may read or write the user store.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, KeyDeletedElsewhereRefusesWrites) {
  TRegistry a, b;
  ASSERT_TRUE(a.OpenKey("\\K\\Sub", true));
  // Deleting \\K through b also removes \\K\\Sub, which a still has open.
  ASSERT_TRUE(b.DeleteKey("\\K"));
  // a's write fails rather than recreating the key deleted under it.
  EXPECT_FALSE(a.WriteString("v", "x"));
  EXPECT_FALSE(b.KeyExists("\\K\\Sub"));
}

TEST_F(RegistryTest, CorruptOrUnreadableStoreReadsEmptyAndRefusesWrites) {
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // Two kinds of junk: plain text, and a file whose first bytes are the SQLite header text
  // followed by 4096 bytes of 0xff.
  for (const std::string& junk : {std::string("this is not a database at all, just text"),
                                  std::string("SQLite format 3\0garbage", 23) + std::string(4096, '\xff')}) {
    testenv::ResetRegistry();
    testenv::WriteFile(file, junk);
    TRegistry reg;
    // Creating, checking and writing a tree all fail on a store that is not a readable database.
    EXPECT_FALSE(reg.OpenKey("\\K", true));
    EXPECT_FALSE(reg.KeyExists("\\K"));
    EXPECT_FALSE(TRegistry::WriteTree(HKEY_CURRENT_USER, "\\K", TRegTree{}));
    // The damaged file is left as it was for the user to recover.
    EXPECT_EQ(testenv::ReadFile(file), junk);
  }
  // Skipped as root, who is not held back by file modes.
  if (::geteuid() != 0) {
    testenv::ResetRegistry();
    TRegistry reg;
    ASSERT_TRUE(reg.CreateKey("\\K"));
    ::chmod(file.c_str(), 0);
    // A new instance cannot open the mode-0 file: reads report no key and writes fail.
    TRegistry other;
    EXPECT_FALSE(other.KeyExists("\\K"));
    EXPECT_FALSE(other.CreateKey("\\L"));
    ::chmod(file.c_str(), 0600);
  }
}

// Runs SQL on a database file directly, as another program would.
void RunSql(const std::string& file, const char* sql) {
  // Opens the file with sqlite3 alone, bypassing TRegistry, and closes it before returning so no
  // connection stays open while the store is used.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

// Read access opens a store file read-only: whatever the file holds, its
// bytes stay as they were (no journal mode set, no table made, no file
// created), and StoreState tells an empty store from one that is not a
// store.
TEST_F(RegistryTest, ReadAccessLeavesTheStoreFileAsItIs) {
  // Make changes the file after the writer has filled it; State is the expected StoreState and Why
  // the reason text it should give.
  struct Case {
    const char* What;
    HKEY Root;
    std::function<void(const std::string& file)> Make;
    TRegStoreState State;
    std::string Why;
  } cases[] = {
      {"user store with a rollback journal", HKEY_CURRENT_USER,
       [](const std::string& file) { RunSql(file, "PRAGMA journal_mode=DELETE"); }, TRegStoreState::Readable, ""},
      {"machine store in WAL mode", HKEY_LOCAL_MACHINE,
       [](const std::string& file) { RunSql(file, "PRAGMA journal_mode=WAL"); }, TRegStoreState::Readable, ""},
      {"database without the store's tables", HKEY_LOCAL_MACHINE,
       [](const std::string& file) {
         // The store file is removed first so the new database holds only the foreign table, which
         // StoreState reports as Unreadable.
         fs::remove(file);
         RunSql(file, "CREATE TABLE other(x); INSERT INTO other VALUES(1)");
       },
       TRegStoreState::Unreadable, "not a settings store"},
      {"database without tables", HKEY_CURRENT_USER,
       [](const std::string& file) {
         // A database that has a user_version but no tables counts as Missing, the same as an
         // empty file.
         fs::remove(file);
         RunSql(file, "PRAGMA user_version=7");
       },
       TRegStoreState::Missing, ""},
      {"empty file", HKEY_CURRENT_USER, [](const std::string& file) { testenv::WriteFile(file, ""); },
       TRegStoreState::Missing, ""},
      {"text", HKEY_LOCAL_MACHINE, [](const std::string& file) { testenv::WriteFile(file, "not a database\n"); },
       TRegStoreState::Unreadable, "not a settings store"},
  };
  for (const auto& c : cases) {
    testenv::ResetRegistry();
    {
      // The writer is destroyed at the closing brace, before Make touches the file.
      TRegistry writer;
      writer.SetRootKey(c.Root);
      ASSERT_TRUE(writer.OpenKey("\\K\\Sub", true));
      ASSERT_TRUE(writer.WriteString("v", "x"));
    }
    const std::string file = TRegistry::StoreFile(c.Root);
    c.Make(file);
    // The bytes after Make are kept and compared at the end, so any change made by read access
    // shows up.
    const std::string bytes = testenv::ReadFile(file);
    const bool readable = c.State == TRegStoreState::Readable;

    TRegistry reg(KEY_READ);
    reg.SetRootKey(c.Root);
    EXPECT_EQ(reg.OpenKey("\\K\\Sub", false), readable) << c.What;
    EXPECT_EQ(reg.ReadString("v").value_or(""), readable ? "x" : "") << c.What;
    // The result is ignored: for an unreadable store the root may not open, and GetKeyNames must
    // still give nothing.
    reg.OpenKey("\\", false);
    EXPECT_EQ(reg.GetKeyNames().size(), readable ? 1u : 0u) << c.What;
    EXPECT_EQ(TRegistry::ReadTree(c.Root, "\\K").has_value(), readable) << c.What;
    // Preset to "?" so the check below proves StoreState overwrote it, even with an empty reason.
    std::string why = "?";
    EXPECT_EQ(TRegistry::StoreState(c.Root, &why), c.State) << c.What;
    EXPECT_EQ(why, c.Why) << c.What;
    EXPECT_EQ(testenv::ReadFile(file), bytes) << c.What;
  }

  // A store that is not there stays so.
  testenv::ResetRegistry();
  // With no store file, read access finds no key, still opens the root, reports Missing and does
  // not create the file.
  TRegistry reg(KEY_READ);
  EXPECT_FALSE(reg.KeyExists("\\K"));
  EXPECT_TRUE(reg.OpenKey("\\", false));
  EXPECT_EQ(TRegistry::StoreState(HKEY_CURRENT_USER), TRegStoreState::Missing);
  EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));
  // The classes root reports Missing as well.
  EXPECT_EQ(TRegistry::StoreState(HKEY_CLASSES_ROOT), TRegStoreState::Missing);
}

TEST_F(RegistryTest, TreeReadAndWriteInOneTransaction) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Src\\A", true));
  ASSERT_TRUE(reg.WriteInteger("n", 5));
  ASSERT_TRUE(reg.OpenKey("\\Src\\B\\C", true));
  ASSERT_TRUE(reg.WriteString("s", "x"));

  // ReadTree returns the subtree as nested TRegTree values, subkeys in creation order, so B is at
  // index 1 with C below it.
  auto tree = TRegistry::ReadTree(HKEY_LOCAL_MACHINE, "\\Src");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->SubKeys.size(), 2u);
  EXPECT_EQ(tree->SubKeys[1].SubKeys[0].Name, "C");
  // The tree read from the machine root is written under the user root.
  ASSERT_TRUE(TRegistry::WriteTree(HKEY_CURRENT_USER, "\\Dst", *tree));

  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Dst\\B\\C", false));
  EXPECT_EQ(*user.ReadString("s"), "x");

  // A tree that cannot be written whole leaves nothing behind.
  TRegTree bad;
  // TRegTree is built as name, values (name, type, data) and subkeys.
  bad.SubKeys.push_back(TRegTree{"Good", {{"v", REG_SZ, "1"}}, {}});
  // A name holding a backslash is refused, and since the whole tree is one transaction the Good
  // key written before it is not kept either.
  bad.SubKeys.push_back(TRegTree{"bad\\name", {}, {}});
  EXPECT_FALSE(TRegistry::WriteTree(HKEY_CURRENT_USER, "\\Partial", bad));
  EXPECT_FALSE(user.KeyExists("\\Partial"));
}

TEST_F(RegistryTest, ReplaceTreeSwapsASubtreeWholeOrNotAtAll) {
  TRegistry reg;
  // Layout gets a value and the subtree Old\\Deep; Sibling stands beside it and must survive every
  // replace.
  ASSERT_TRUE(reg.OpenKey("\\Top\\Layout\\Old\\Deep", true));
  ASSERT_TRUE(reg.WriteString("keep", "old"));
  ASSERT_TRUE(reg.OpenKey("\\Top\\Layout", false));
  ASSERT_TRUE(reg.WriteInteger("n", 1));
  ASSERT_TRUE(reg.OpenKey("\\Top\\Sibling", true));
  reg.CloseKey();

  // A tree that fails half way leaves the old subtree exactly as it was.
  TRegTree bad;
  bad.SubKeys.push_back(TRegTree{"New", {{"v", REG_SZ, "1"}}, {}});
  bad.SubKeys.push_back(TRegTree{"bad\\name", {}, {}});
  EXPECT_FALSE(TRegistry::ReplaceTree(HKEY_CURRENT_USER, "\\Top\\Layout", bad));
  auto before = TRegistry::ReadTree(HKEY_CURRENT_USER, "\\Top\\Layout");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->SubKeys.size(), 1u);
  EXPECT_EQ(before->SubKeys[0].Name, "Old");
  EXPECT_EQ(before->SubKeys[0].SubKeys[0].Values[0].Data, "old");
  // Layout's own value survives the failed replace as well.
  ASSERT_EQ(before->Values.size(), 1u);

  // A good tree replaces everything below the key, and nothing beside it.
  TRegTree good;
  good.SubKeys.push_back(TRegTree{"New", {{"v", REG_SZ, "1"}}, {}});
  ASSERT_TRUE(TRegistry::ReplaceTree(HKEY_CURRENT_USER, "\\Top\\Layout", good));
  auto after = TRegistry::ReadTree(HKEY_CURRENT_USER, "\\Top\\Layout");
  ASSERT_TRUE(after);
  // The replacement clears the key's own values too, since the good tree has none at its top.
  EXPECT_TRUE(after->Values.empty());
  ASSERT_EQ(after->SubKeys.size(), 1u);
  EXPECT_EQ(after->SubKeys[0].Name, "New");
  EXPECT_FALSE(reg.KeyExists("\\Top\\Layout\\Old\\Deep"));
  EXPECT_TRUE(reg.KeyExists("\\Top\\Sibling"));

  // A whole root is never cleared this way.
  EXPECT_FALSE(TRegistry::ReplaceTree(HKEY_CURRENT_USER, "\\", good));
  EXPECT_TRUE(reg.KeyExists("\\Top\\Sibling"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  // 150 writes per child into its own subkey and 150 into the shared key, interleaved with the
  // other child.
  constexpr int kEach = 150;
  TRegistry setup;
  ASSERT_TRUE(setup.CreateKey("\\Shared"));
  pid_t kids[2];
  for (int p = 0; p < 2; ++p) {
    // Each child builds its own TRegistry after the fork and ends with _exit, status 1 if any call
    // failed.
    kids[p] = ::fork();
    ASSERT_GE(kids[p], 0);
    if (kids[p] == 0) {
      TRegistry reg;
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        // The call comes before `&& ok` so every step runs even after an earlier failure, while ok
        // keeps any failure.
        ok = reg.OpenKey("\\Shared\\P" + std::to_string(p), true) && ok;
        ok = reg.WriteInteger("v" + std::to_string(i), i) && ok;
        ok = reg.OpenKey("\\Shared", false) && ok;
        ok = reg.WriteInteger("p" + std::to_string(p) + "_" + std::to_string(i), i) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ::waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Shared", false));
  // The names p0_0 to p1_149 are all distinct, so 2 * 150 = 300 values in Shared means no write
  // was lost.
  EXPECT_EQ(reg.GetValues().size(), 2u * kEach);
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(reg.OpenKey("\\Shared\\P" + std::to_string(p), false));
    EXPECT_EQ(reg.GetValues().size(), static_cast<size_t>(kEach));
  }
}

TEST_F(RegistryTest, MachineStoreIsReadByOrdinaryUsersWhoCannotWriteIt) {
  // The folder is made with mode 0755; an empty Dir means it could not be made.
  testenv::TSharedStoreFolder folder(0755);
  ASSERT_FALSE(folder.Dir().empty());
  const std::string key = "0123456789abcdef";
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\HGSD\\Pellar\\General", true));
    ASSERT_TRUE(reg.WriteBinaryData("LogonKey", key));
    ASSERT_TRUE(reg.WriteInteger("AS400Timeout", 45));
    ASSERT_TRUE(reg.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\Comms", true));
    ASSERT_TRUE(reg.WriteString("DefaultSys", "host1"));
  }
  const std::string file = TRegistry::StoreFile(HKEY_LOCAL_MACHINE);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Unlike the 0600 user store, the machine store is readable by everyone and writable by its
  // owner.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the database stays in the folder after writing, with no journal file beside it.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"machine.db"});  // no journal files stay
  // When the owner is not root, the write bits are taken off file and folder too, so the writes
  // below would fail for the owner as well.
  if (!testenv::RunningAsRoot()) {
    // The owner is an ordinary user too: take away the write access.
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.Dir().c_str(), 0555);
  }

  // RunUnprivileged runs the lambda as another user and reports whether it ran, why not, and the
  // failure text the lambda returned.
  auto run = testenv::RunUnprivileged([&] {
    std::string bad;
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey("\\Software\\HGSD\\Pellar\\General", false)) return std::string("the key does not open");
    if (reg.ReadBinaryData("LogonKey").value_or("") != key) bad += "LogonKey not read; ";
    if (reg.ReadInteger("AS400Timeout").value_or(0) != 45) bad += "AS400Timeout not read; ";
    if (reg.GetValueNames().size() != 2) bad += "values not listed; ";
    auto tree = TRegistry::ReadTree(HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Vellicor");
    if (!tree || tree->SubKeys.size() != 1) bad += "tree not read; ";
    // Writes are refused and change nothing.
    TRegistry writer;
    writer.SetRootKey(HKEY_LOCAL_MACHINE);
    // A write counts as taken only if both opening with create and writing succeed.
    if (writer.OpenKey("\\Software\\HGSD\\Pellar\\General", true) && writer.WriteInteger("AS400Timeout", 1))
      bad += "a write was taken; ";
    if (writer.CreateKey("\\Software\\New")) bad += "a key was created; ";
    if (TRegistry::WriteTree(HKEY_LOCAL_MACHINE, "\\Software\\Tree", TRegTree{})) bad += "a tree was written; ";
    if (reg.ReadInteger("AS400Timeout").value_or(0) != 45) bad += "the value changed; ";
    return bad;
  });
  // If the lambda could not run as another user, the test is skipped rather than passed.
  if (!run.Ran) GTEST_SKIP() << "the machine store was not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
  // Reading created nothing beside the store (no WAL or shared-memory file).
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"machine.db"});

  // Whoever may write the store still writes it.
  ::chmod(file.c_str(), 0644);
  ::chmod(folder.Dir().c_str(), 0755);
  // With the modes given back, the owner reads and writes again, still leaving no extra files.
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\HGSD\\Pellar\\General", false));
  EXPECT_EQ(reg.ReadInteger("AS400Timeout").value_or(0), 45);
  EXPECT_TRUE(reg.WriteInteger("AS400Timeout", 50));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"machine.db"});
}
