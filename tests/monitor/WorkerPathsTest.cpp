#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "foundation/host/SplfAttributes.h"
#include "monitor/MyThread.h"
#include "monitor/WorkerPaths.h"
#include "tests/support/TestEnv.h"

// Where the worker may write and what it may run: host-named folders,
// names and scripts confined to what the user allows.

namespace {

namespace fs = std::filesystem;

class WorkerPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    root = testenv::MakeDir("paths");
    fs::remove_all(root);
    fs::create_directories(root / "reports");
    fs::create_directories(root / "shared/in");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "scripts");
    fs::create_symlink(root / "outside", root / "reports/escape");
    folders.ReportDir = (root / "reports").string();
    folders.AllowedFolders = {(root / "shared").string()};
    folders.FolderMap = {{"D:", (root / "shared").string()}, {"//server/share", (root / "reports/unc").string()}};
    folders.ScriptFolder = (root / "scripts").string();
  }
  std::string Script(const std::string& Name, mode_t Mode = 0755, const fs::path& Folder = {}) {
    const fs::path p = (Folder.empty() ? root / "scripts" : Folder) / Name;
    testenv::WriteFile(p, "#!/bin/sh\nexit 0\n");
    ::chmod(p.c_str(), Mode);
    return p.string();
  }

  // Why a report for the host's folder Host cannot be placed as R.PDF
  // there ("placed" when it can; "refused: ..." when the folder is
  // refused); the report stays where it was when it cannot.
  std::string PlacingProblem(const std::string& Host, const TWorkerFolders& Folders) {
    TWorkerTarget t = ConfineWorkerFolder(Host, Folders);
    if (!t.Ok()) return "refused: " + t.Error;
    t.Path = t.Folder + "/R.PDF";
    testenv::WriteFile(root / "a.tmp", "report");
    std::string error;
    if (PlaceWorkerFile((root / "a.tmp").string(), t, Folders, error)) return "placed";
    EXPECT_EQ(testenv::ReadFile(root / "a.tmp"), "report");
    return error;
  }

  fs::path root;
  TWorkerFolders folders;
};

TEST_F(WorkerPathsTest, HostFoldersLandOnlyInAllowedFolders) {
  const std::string r = (root / "reports").string(), s = (root / "shared").string();
  struct {
    std::string Host;
    std::string Folder;  // empty: refused
  } cases[] = {
      {"", r},
      {"   ", r},
      {"monthly", r + "/monthly"},
      {"monthly\\may", r + "/monthly/may"},
      {r + "/x", r + "/x"},
      {s + "\\in", s + "/in"},
      {"D:\\in\\deep", s + "/in/deep"},
      {"d:/in", s + "/in"},
      {"\\\\SERVER\\share\\q", r + "/unc/q"},
      {"\\\\server\\sharex\\q", ""},  // not at a folder boundary
      {"E:\\reports", ""},            // no FolderMap entry
      {"\\\\other\\share", ""},
      {"..", ""},
      {"..\\outside", ""},
      {"a/../../outside", ""},
      {"escape", ""},  // a link out of the report folder
      {"escape/deeper", ""},
      // A folder still to be made and ".." after it hide no link.
      {"new/../escape", ""},
      {"new\\..\\escape\\deeper", ""},
      {"new/../monthly", r + "/monthly"},
      {(root / "outside").string(), ""},
      {"/etc", ""},
      {std::string("a\nb"), ""},
  };
  for (const auto& c : cases) {
    const TWorkerTarget t = ConfineWorkerFolder(c.Host, folders);
    if (c.Folder.empty()) {
      EXPECT_FALSE(t.Ok()) << c.Host << " -> " << t.Folder;
      EXPECT_NE(t.Error.find("refused"), std::string::npos) << t.Error;
    } else {
      EXPECT_TRUE(t.Ok()) << c.Host << ": " << t.Error;
      EXPECT_EQ(t.Folder, c.Folder) << c.Host;
    }
  }
}

TEST_F(WorkerPathsTest, FileNamesArePlainNames) {
  for (const char* good : {"PAYROLL.PDF", "a b.prn", "x..y.TXT"}) EXPECT_EQ(WorkerFileNameProblem(good), "") << good;
  EXPECT_EQ(WorkerFileNameProblem(std::string(251, 'A') + ".PDF"), "");
  const std::vector<std::string> bad = {"",        " ",         ".",   "..",
                                        "a/b.PDF", "a\\b.PDF", "a\tb", std::string(252, 'A') + ".PDF"};
  for (const std::string& name : bad) EXPECT_NE(WorkerFileNameProblem(name), "") << name;
}

TEST_F(WorkerPathsTest, PlacingReplacesTheTargetAndCreatesFoldersOnlyInside) {
  TWorkerTarget t = ConfineWorkerFolder("new\\sub", folders);
  ASSERT_TRUE(t.Ok()) << t.Error;
  t.Path = t.Folder + "/R.PDF";
  testenv::WriteFile(root / "a.tmp", "first");
  std::string error;
  ASSERT_TRUE(PlaceWorkerFile((root / "a.tmp").string(), t, folders, error)) << error;
  testenv::WriteFile(root / "b.tmp", "second");
  ASSERT_TRUE(PlaceWorkerFile((root / "b.tmp").string(), t, folders, error)) << error;
  EXPECT_EQ(testenv::ReadFile(t.Path), "second");
  EXPECT_FALSE(fs::exists(root / "b.tmp"));

  // A link put in the way after the check is not followed out.
  TWorkerTarget late = ConfineWorkerFolder("later/x", folders);
  ASSERT_TRUE(late.Ok());
  late.Path = late.Folder + "/L.PDF";
  fs::create_symlink(root / "outside", root / "reports/later");
  testenv::WriteFile(root / "c.tmp", "third");
  EXPECT_FALSE(PlaceWorkerFile((root / "c.tmp").string(), late, folders, error));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
  EXPECT_TRUE(fs::exists(root / "c.tmp"));
}

// A folder that cannot be made because a regular file stands in its path is
// refused with the system's reason, not as a folder outside the allowed
// ones: whether the file is in the report folder or above it.
TEST_F(WorkerPathsTest, AFolderBelowARegularFileIsRefusedWithTheSystemsReason) {
  testenv::WriteFile(root / "reports/plain", "a file");
  testenv::WriteFile(root / "notdir", "a file");
  TWorkerFolders below = folders;
  below.ReportDir = (root / "notdir/reports").string();
  const struct {
    const char* Host;
    const TWorkerFolders* Folders;
  } cases[] = {{"plain\\sub", &folders}, {"plain", &folders}, {"", &below}, {"sub", &below}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " in " + c.Folders->ReportDir);
    const std::string error = PlacingProblem(c.Host, *c.Folders);
    EXPECT_NE(error.find(": Not a directory"), std::string::npos) << error;
    EXPECT_EQ(error.find("outside the allowed folders"), std::string::npos) << error;
  }
  EXPECT_EQ(testenv::ReadFile(root / "reports/plain"), "a file");
  EXPECT_EQ(testenv::ReadFile(root / "notdir"), "a file");
}

// A report folder, or a folder below it, that is a link leading nowhere
// is told as such: its name and where it points, not "File exists".
TEST_F(WorkerPathsTest, AFolderThatIsALinkLeadingNowhereIsToldWhereItPoints) {
  fs::create_symlink(root / "gone", root / "reports/sub");
  fs::create_symlink(root / "vanished", root / "dangling");
  TWorkerFolders dangling = folders;
  dangling.ReportDir = (root / "dangling").string();
  const struct {
    const char* Host;
    const TWorkerFolders* Folders;
    fs::path Link, To;
  } cases[] = {{"sub", &folders, root / "reports/sub", root / "gone"},
               {"", &dangling, root / "dangling", root / "vanished"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link.string());
    EXPECT_EQ(PlacingProblem(c.Host, *c.Folders), "Could not create folder " + c.Link.string() +
                                                      ": it is a symbolic link to " + c.To.string() +
                                                      ", which does not exist");
    EXPECT_FALSE(fs::exists(c.To));
  }
}

// A folder or file name the file system cannot hold can never be placed:
// the host's folder is refused before anything is downloaded, and a name
// refused by the system itself (ENAMETOOLONG) is told apart from a failure
// the user can mend.
TEST_F(WorkerPathsTest, NamesTheFileSystemCannotHoldCanNeverBePlaced) {
  const std::string tooLong(256, 'd');
  for (const std::string& host : {tooLong, "sub\\" + tooLong + "\\x", "D:\\" + tooLong}) {
    TWorkerFolders mapped = folders;
    mapped.FolderMap = {{"D:", (root / "reports").string()}};
    const TWorkerTarget t = ConfineWorkerFolder(host, mapped);
    EXPECT_NE(t.Error.find("Folder refused (a name longer than 255 bytes): "), std::string::npos) << t.Error;
    EXPECT_FALSE(t.Mendable);
  }
  EXPECT_TRUE(ConfineWorkerFolder(std::string(255, 'd'), folders).Ok());

  const struct {
    std::string Folder, Name;
    bool Impossible;
  } cases[] = {
      {(root / "reports" / tooLong).string(), "R.PDF", true},
      {(root / "reports").string(), std::string(256, 'n') + ".PDF", true},
      {(root / "reports").string(), "dir.PDF", false},
  };
  fs::create_directories(root / "reports/dir.PDF/inside");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkerTarget t;
    t.Folder = c.Folder;
    t.Path = c.Folder + "/" + c.Name;
    testenv::WriteFile(root / "a.tmp", "report");
    std::string error;
    bool impossible = !c.Impossible;
    EXPECT_FALSE(PlaceWorkerFile((root / "a.tmp").string(), t, folders, error, true, {}, &impossible));
    EXPECT_EQ(impossible, c.Impossible) << error;
    EXPECT_EQ(testenv::ReadFile(root / "a.tmp"), "report");
  }
}

// What the host sends is filed without an execute bit whatever stood at
// its name (a program, a setuid program, a plain file; the umask as for any
// new file), whether it is moved or copied from another file system, so
// that no program of the user is replaced by a program of the host.
TEST_F(WorkerPathsTest, FiledFilesNeverCarryAnExecuteBit) {
  const mode_t mask = ::umask(022);
  const struct {
    const char* Name;
    mode_t Before;  // 0: no file there
    mode_t After;
  } cases[] = {
      {"backup.sh", 0755, 0644}, {"setuid.sh", 04755, 0644}, {"plain.txt", 0644, 0644},
      {"own.sh", 0700, 0600},    {"new.sh", 0, 0644},
  };
  // /dev/shm is another file system on most machines: there the move copies.
  struct stat shm {}, here {};
  const bool otherFs =
      ::stat("/dev/shm", &shm) == 0 && ::stat(root.c_str(), &here) == 0 && shm.st_dev != here.st_dev;
  const fs::path copied = fs::path("/dev/shm") / ("hgsd-filed-" + std::to_string(::getpid()));
  for (const bool copy : {false, true}) {
    if (copy && !otherFs) continue;
    const fs::path sources = copy ? copied : root / "downloads";
    fs::create_directories(sources);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (copy ? " copied" : " moved"));
      TWorkerTarget t = ConfineWorkerFolder(copy ? "copied" : "moved", folders);
      ASSERT_TRUE(t.Ok()) << t.Error;
      fs::create_directories(t.Folder);
      t.Path = t.Folder + "/" + c.Name;
      if (c.Before != 0) {
        testenv::WriteFile(t.Path, "#!/bin/sh\necho the user's own\n");
        ASSERT_EQ(::chmod(t.Path.c_str(), c.Before), 0);
      }
      const fs::path source = sources / c.Name;
      testenv::WriteFile(source, "#!/bin/sh\necho the host's\n");
      ::chmod(source.c_str(), 0600);  // as a private temporary file is made
      std::string error;
      ASSERT_TRUE(PlaceWorkerFile(source.string(), t, folders, error)) << error;
      EXPECT_EQ(testenv::ReadFile(t.Path), "#!/bin/sh\necho the host's\n");
      struct stat st {};
      ASSERT_EQ(::stat(t.Path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.After);
    }
  }
  std::error_code ec;
  fs::remove_all(copied, ec);
  ::umask(mask);
}

// A script folder the host can write into (the report folder, an allowed
// folder, inside one, or one that holds one, also through a link) runs no
// script: the worker refuses each with the reason.
TEST_F(WorkerPathsTest, AScriptFolderTheHostCanWriteIntoRunsNothing) {
  const std::string r = (root / "reports").string(), s = (root / "shared").string();
  fs::create_directories(root / "shared/scripts");
  fs::create_directories(root / "reports/scripts");
  fs::create_symlink(root / "shared/scripts", root / "linked");
  const struct {
    std::string Folder;
    std::string Says;  // empty: scripts may run from it
  } cases[] = {
      {(root / "scripts").string(), ""},
      {"", ""},
      {r, "The script folder \"" + r + "\" is the report folder \"" + r + "\""},
      {r + "/scripts", "The script folder \"" + r + "/scripts\" lies inside the report folder \"" + r + "\""},
      {s + "/", "The script folder \"" + s + "/\" is the allowed folder \"" + s + "\""},
      {s + "/scripts", "The script folder \"" + s + "/scripts\" lies inside the allowed folder \"" + s + "\""},
      {s + "/in/../scripts", "lies inside the allowed folder"},
      {(root / "linked").string(), "lies inside the allowed folder \"" + s + "\""},
      {root.string(), "The script folder \"" + root.string() + "\" holds the report folder \"" + r + "\""},
      {(root / "missing").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    const std::string why = ScriptFolderOverlap(c.Folder, folders.ReportDir, folders.AllowedFolders);
    if (c.Says.empty()) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.Says), std::string::npos) << why;
    EXPECT_NE(why.find("where the monitor files what the host sends"), std::string::npos) << why;
    // The worker runs nothing from it, not even a script that is in order.
    TWorkerFolders f = folders;
    f.ScriptFolder = c.Folder;
    const std::string script = Script("post.sh", 0755, fs::path(c.Folder).lexically_normal());
    std::string error;
    EXPECT_EQ(ConfineWorkerScript(script, f, error), "");
    EXPECT_EQ(error, "Script refused: " + why);
  }
  // Relative and blank allowed folders are none (the worker files nowhere
  // by them).
  EXPECT_EQ(ScriptFolderOverlap((root / "scripts").string(), "", {"scripts", " ", ""}), "");
}

TEST_F(WorkerPathsTest, ScriptsRunOnlyFromTheScriptFolder) {
  std::string error;
  const std::string good = Script("post.sh");
  EXPECT_EQ(ConfineWorkerScript("post.sh", folders, error), good);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ConfineWorkerScript(good, folders, error), good);
  // Missing: no script runs, and the reason names the script looked for.
  EXPECT_EQ(ConfineWorkerScript("none.sh", folders, error), "");
  EXPECT_EQ(error, "Script not found: " + (fs::path(folders.ScriptFolder) / "none.sh").string());

  const std::string outside = Script("evil.sh", 0755, root / "outside");
  fs::create_symlink(outside, root / "scripts/link.sh");
  Script("shared.sh", 0777);
  Script("plain.txt", 0644);
  for (const std::string& bad : {outside, std::string("link.sh"), std::string("../outside/evil.sh"),
                                 std::string("shared.sh"), std::string("plain.txt")}) {
    EXPECT_EQ(ConfineWorkerScript(bad, folders, error), "") << bad;
    EXPECT_NE(error, "") << bad;
  }
  folders.ScriptFolder.clear();
  EXPECT_EQ(ConfineWorkerScript(good, folders, error), "");
  EXPECT_NE(error.find("no script folder"), std::string::npos);
}

TEST_F(WorkerPathsTest, SettingsAreReadWithTheirDefaults) {
  TRegistry reg;
  TWorkerFolders f = TWorkerFolders::Read(reg, "/home/u/");
  EXPECT_EQ(f.ReportDir, "/home/u/Vellicor/Reports");
  EXPECT_TRUE(f.AllowedFolders.empty());
  EXPECT_TRUE(f.FolderMap.empty());
  EXPECT_EQ(f.ScriptFolder, "");

  reg.SetRootKey(HKEY_CURRENT_USER);
  reg.SetAccess(KEY_ALL_ACCESS);
  ASSERT_TRUE(reg.OpenKey(MonitorSettingsKey, true));
  ASSERT_TRUE(reg.WriteMultiString("AllowedFolders", {"/srv/a", " ", "/srv/b"}));
  ASSERT_TRUE(reg.WriteString("FolderMap", "R:\\=/srv/r;\\\\host\\s\\ = /srv/s;bad"));
  reg.CloseKey();
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ScriptFolder", " /srv/scripts ");
  f = TWorkerFolders::Read(reg, "/home/u/");
  EXPECT_EQ(f.AllowedFolders, (std::vector<std::string>{"/srv/a", "/srv/b"}));
  ASSERT_EQ(f.FolderMap.size(), 2u);
  EXPECT_EQ(f.FolderMap[0], (std::pair<std::string, std::string>{"R:", "/srv/r"}));
  EXPECT_EQ(f.FolderMap[1], (std::pair<std::string, std::string>{"//host/s", "/srv/s"}));
  EXPECT_EQ(f.ScriptFolder, "/srv/scripts");
}

// What the preferences refuse to save: each folder must exist, each host
// folder be of the host's form and mapped once, each local folder lie
// where the worker may file.
TEST_F(WorkerPathsTest, FolderSettingsAreCheckedBeforeTheyAreSaved) {
  const std::string r = (root / "reports").string(), s = (root / "shared").string(), o = (root / "outside").string();
  using TMap = std::vector<std::pair<std::string, std::string>>;
  const struct {
    TMap Map;
    std::vector<std::string> Allowed;
    std::string Problem;  // empty: can be saved
    bool InMap;
  } cases[] = {
      {{{"D:\\Reports", s + "/in"}, {"\\\\srv\\share", r}}, {s}, "", false},
      {{{"d:", s}}, {s, o}, "", false},
      {{}, {"shared"}, "The allowed folder \"shared\" is not the full path of an existing folder.", false},
      {{}, {s + "/missing"}, "The allowed folder \"" + s + "/missing\" is not the full path of an existing folder.", false},
      {{{"Reports", s}}, {s},
       "The host folder \"Reports\" must start with a drive letter (D:) or a server name (\\\\server\\share).", true},
      {{{"D:\\X=Y", s}}, {s}, "The host folder \"D:\\X=Y\" cannot hold \"=\" or a control character.", true},
      {{{"D:\\Reports", s}, {"d:/reports/", r}}, {s}, "The host folder \"d:/reports/\" is mapped twice.", true},
      {{{"", s}}, {s}, "Enter the host folder that \"" + s + "\" stands for.", true},
      {{{"E:", ""}}, {s}, "Enter the local folder for the host folder \"E:\".", true},
      {{{"E:", "relative"}}, {s}, "The local folder \"relative\" of the host folder \"E:\" is not the full path of an "
                                  "existing folder.", true},
      {{{"E:", o}}, {s},
       "The local folder \"" + o + "\" of the host folder \"E:\" is neither the report folder nor an allowed folder, "
       "nor inside one: add it to the allowed folders.", true},
      // A link out of an allowed folder is no way in.
      {{{"E:", r + "/escape"}}, {s},
       "The local folder \"" + r + "/escape\" of the host folder \"E:\" is neither the report folder nor an allowed "
       "folder, nor inside one: add it to the allowed folders.", true},
  };
  for (const auto& c : cases) {
    bool inMap = !c.InMap;
    EXPECT_EQ(CheckFolderSettings({c.Map, c.Allowed}, r, &inMap), c.Problem);
    if (!c.Problem.empty()) {
      EXPECT_EQ(inMap, c.InMap) << c.Problem;
    }
  }
  // Saved and read back as typed, and the worker maps by them.
  TRegistry reg;
  const TFolderSettings saved{{{"D:\\Reports", s + "/in"}}, {s}};
  ASSERT_EQ(WriteFolderSettings(reg, saved), 0);
  EXPECT_EQ(ReadFolderSettings(reg), saved);
  TWorkerFolders read = TWorkerFolders::Read(reg, (root / "base/").string());
  read.ReportDir = r;
  const TWorkerTarget t = ConfineWorkerFolder("d:\\reports\\2024", read);
  EXPECT_EQ(t.Error, "");
  EXPECT_EQ(t.Folder, s + "/in/2024");
}

TEST(WorkerRequestTest, KeyAndFormat) {
  const std::string job = "MONTHEND  ACCTG     123480";
  struct {
    std::string Number, KeyNumber;
  } numbers[] = {{"*LAST ", "-00001"}, {"*ONLY ", "000001"}, {"000007", "000007"}};
  for (const auto& n : numbers) {
    std::string text = job + "TRIALBAL  " + n.Number + "*PRT " + std::string(548, ' ');
    auto r = TWorkerRequest::Parse(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->SplfKey(), "TRIALBAL  " + n.KeyNumber + job);
    EXPECT_EQ(r->ReportFormat(), 1);
  }
  EXPECT_FALSE(TWorkerRequest::Parse(std::string(594, ' ')));
}

}  // namespace
