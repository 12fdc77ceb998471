/*
 * Tests the steps around running a user's conversion script on a saved report. These are reading
 * the :SPLINPUT= and :SPLOUTPUT= marker lines from the script text, reading the script folder
 * setting, and checking that a script lies in that folder and that only its owner may change it. A
 * run copies the report over the marked input, starts the script, and saves the marked output
 * under the report's name in the output's own folder, made unique. The run can be cancelled while
 * events are pumped. Tests of the FileNames helpers that clean host names and make names unique
 * close the file.
 */
#include "foundation/settings/Runquill.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// A script in Dir, writable by its owner only.
std::string Script(const fs::path& Dir, const std::string& Name, const std::string& Body) {
  // Owner-only permissions, 0700, so the script passes the check that no one else may change it.
  const fs::path p = Dir / Name;
  testenv::WriteFile(p, "#!/bin/sh\n" + Body);
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

// A folder that only its owner may write, for the same check.
fs::path Folder(const std::string& Name) {
  fs::path dir = testenv::MakeDir(Name);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

// The marker prefix ignores case, trailing blanks and CRs are cut, and a later marker replaces an
// earlier one. An indented line, a marker with no '=' and an empty value give no name.
TEST(RunquillTest, MarkerLinesGiveTheInputAndOutputTheLastOneCounting) {
  struct Case {
    const char* text;
    TRunquillMarkers markers;
  } cases[] = {
      {"echo hi\n", {"", ""}},
      {":SPLINPUT=/tmp/in.txt\n:SPLOUTPUT=/tmp/out.txt\n", {"/tmp/in.txt", "/tmp/out.txt"}},
      {":splinput=a\r\n:SplOutput=b  \r\n", {"a", "b"}},
      {":SPLINPUT=first\n:SPLINPUT=second\n", {"second", ""}},
      {"  :SPLINPUT=indented\n:SPLINPUT\n", {"", ""}},
      {":SPLOUTPUT=", {"", ""}},
      // A line may end with a lone CR too: no name holds a line end.
      {":SPLINPUT=in\r:SPLOUTPUT=out\r", {"in", "out"}},
      {":SPLINPUT=a\rb\n", {"a", ""}},
  };
  // After a lone CR the next line starts, so the "b" in the last case is no part of the name.
  for (const Case& c : cases) EXPECT_EQ(ParseRunquillMarkers(c.text), c.markers) << c.text;
}

TEST(RunquillTest, ScriptFolderIsOneSettingOfTheGathraKey) {
  testenv::ResetRegistry();
  TRegistry reg;
  // When unset, the folder is empty.
  EXPECT_EQ(ReadScriptFolder(reg), "");
  // Stored under the cfgkey::Gth key, and the blanks around it are trimmed on reading.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ScriptFolder", " /srv/scripts "), 0);
  EXPECT_EQ(ReadScriptFolder(reg), "/srv/scripts");
}

TEST(RunquillTest, OnlyScriptsInTheFolderThatOnlyTheirOwnerMayChangeRun) {
  const fs::path folder = Folder("scripts");
  const fs::path elsewhere = Folder("elsewhere");
  const std::string good = Script(folder, "good.sh", "exit 0\n");
  const std::string outside = Script(elsewhere, "outside.sh", "exit 0\n");
  const std::string shared = Script(folder, "shared.sh", "exit 0\n");
  // Group write makes this a script that others may change.
  fs::permissions(shared, fs::perms::group_write, fs::perm_options::add);
  // Both links lead out of the folder: one through a linked directory, one as a file link.
  fs::create_directory_symlink(elsewhere, folder / "link");
  fs::create_symlink(outside, folder / "alias.sh");

  std::string resolved;
  EXPECT_EQ(CheckRunquillScript(good, folder.string(), resolved), "");
  // On success, resolved holds the canonical path.
  EXPECT_EQ(resolved, fs::canonical(good).string());

  struct Case {
    std::string script, folder, says;
  } refused[] = {
      {good, "", "no script folder is set"},
      {outside, folder.string(), "is not in the script folder " + fs::canonical(folder).string()},
      {(folder / "link" / "outside.sh").string(), folder.string(), "is not in the script folder"},
      {(folder / "alias.sh").string(), folder.string(), "is not in the script folder"},
      {(folder / ".." / "elsewhere" / "outside.sh").string(), folder.string(), "is not in the script folder"},
      {shared, folder.string(), "may be changed by other users"},
      {good, (folder / "missing").string(), "does not exist"},
  };
  // Each refusal gives a reason and empties resolved, even though the successful check above had
  // filled it.
  for (const Case& c : refused) {
    const std::string why = CheckRunquillScript(c.script, c.folder, resolved);
    EXPECT_NE(why.find(c.says), std::string::npos) << c.script << ": " << why;
    EXPECT_EQ(resolved, "") << c.script;
  }

  // A folder others may write to lets them swap the script.
  const fs::path open = Folder("open");
  const std::string inOpen = Script(open, "s.sh", "exit 0\n");
  fs::permissions(open, fs::perms::others_write, fs::perm_options::add);
  EXPECT_NE(CheckRunquillScript(inOpen, open.string(), resolved).find("may be changed by other users"),
            std::string::npos);

  // A script that is not there is skipped without a word.
  EXPECT_EQ(CheckRunquillScript((folder / "none.sh").string(), folder.string(), resolved), "");
  // A missing script gives no reason but leaves resolved empty, so a caller has to look at
  // resolved and not only at the reason.
  EXPECT_EQ(resolved, "");
}

// The script copies its input to its output with a marker of the run.
class RunquillRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = Folder("rq-scripts");
    reports = Folder("rq-reports");
    out = Folder("rq-out");
  }
  // Checks the script as a run would, storing the canonical path in step.Script, and takes the
  // markers from the same text.
  TRunquillStep Step(const std::string& Body) {
    TRunquillStep step;
    std::string why;
    const std::string script = Script(folder, "convert.sh", Body);
    EXPECT_EQ(CheckRunquillScript(script, folder.string(), step.Script), "");
    step.Markers = ParseRunquillMarkers(Body);
    return step;
  }
  fs::path folder, reports, out;
};

TEST_F(RunquillRunTest, EachSavedFileKeepsItsOwnOutput) {
  const std::string in = (out / "in.txt").string(), result = (out / "result.txt").string();
  // The script upper-cases its input into its output, both of which lie in out.
  TRunquillStep step = Step(":SPLINPUT=" + in + "\n:SPLOUTPUT=" + result + "\n" + "tr a-z A-Z < '" + in + "' > '" +
                            result + "'\n");
  testenv::WriteFile(reports / "one.txt", "first report\n");
  testenv::WriteFile(reports / "two.txt", "second report\n");
  testenv::WriteFile(out / "one.txt", "already here\n");

  const TRunquillResult a = RunRunquillScript(step, (reports / "one.txt").string());
  const TRunquillResult b = RunRunquillScript(step, (reports / "two.txt").string());
  ASSERT_EQ(a.Status, rqConverted) << a.Message;
  ASSERT_EQ(b.Status, rqConverted) << b.Message;
  // out/one.txt already exists, so the result becomes one(1).txt, and the second run's result does
  // not overwrite the first.
  EXPECT_EQ(a.Name, (out / "one(1).txt").string());  // nothing replaced
  EXPECT_EQ(b.Name, (out / "two.txt").string());
  EXPECT_EQ(testenv::ReadFile(a.Name), "FIRST REPORT\n");
  EXPECT_EQ(testenv::ReadFile(b.Name), "SECOND REPORT\n");
  EXPECT_EQ(testenv::ReadFile(out / "one.txt"), "already here\n");
  // The saved files are untouched.
  EXPECT_EQ(testenv::ReadFile(reports / "one.txt"), "first report\n");
}

TEST_F(RunquillRunTest, TheInputIsReplacedWholeAndNeverTheSavedFile) {
  const std::string in = (out / "in.txt").string();
  // The old input is longer than the report, so any tail left behind would show up in seen.
  testenv::WriteFile(in, "old input that is longer than the report\n");
  ::chmod(in.c_str(), 0640);
  // The script sees the report; the input keeps its mode.
  TRunquillStep step = Step(":SPLINPUT=" + in + "\ncat '" + in + "' > '" + (out / "seen").string() + "'\n");
  testenv::WriteFile(reports / "r.txt", "report\n");
  ASSERT_EQ(RunRunquillScript(step, (reports / "r.txt").string()).Status, rqConverted);
  EXPECT_EQ(testenv::ReadFile(out / "seen"), "report\n");
  struct stat st {};
  ASSERT_EQ(::stat(in.c_str(), &st), 0);
  // Replacing the content kept the input's 0640 mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A script whose input is the saved file itself reads it as it is.
  TRunquillStep self = Step(":SPLINPUT=" + (reports / "r.txt").string() + "\ncat '" + (reports / "r.txt").string() +
                            "' > '" + (out / "seen").string() + "'\n");
  ASSERT_EQ(RunRunquillScript(self, (reports / "r.txt").string()).Status, rqConverted);
  // The saved file is neither truncated nor changed when it is its own input.
  EXPECT_EQ(testenv::ReadFile(reports / "r.txt"), "report\n");
}

TEST_F(RunquillRunTest, WithoutItsOutputTheSavedNameStays) {
  // The relative output path is taken from the script folder, as the message naming
  // folder/never.txt shows. The script makes no such file, so the status is rqNoOutput.
  TRunquillStep step = Step(":SPLOUTPUT=never.txt\nexit 0\n");
  testenv::WriteFile(reports / "r.txt", "report\n");
  const TRunquillResult r = RunRunquillScript(step, (reports / "r.txt").string());
  EXPECT_EQ(r.Status, rqNoOutput);
  EXPECT_EQ(r.Name, (reports / "r.txt").string());
  EXPECT_NE(r.Message.find((folder / "never.txt").string()), std::string::npos);

  // No output marker: nothing to replace, the saved name stays.
  TRunquillStep plain = Step("exit 3\n");
  const TRunquillResult p = RunRunquillScript(plain, (reports / "r.txt").string());
  // Exit status 3 still counts as converted.
  EXPECT_EQ(p.Status, rqConverted);
  EXPECT_EQ(p.Name, (reports / "r.txt").string());
}

TEST_F(RunquillRunTest, AHangingScriptIsStoppedByCancelWhileEventsRun) {
  // With exec, the sleep replaces the shell process itself.
  TRunquillStep step = Step("exec sleep 30\n");
  std::atomic<int> pumped{0};
  step.Pump = [&] { ++pumped; };
  // Pump is called while the script runs, and Cancelled turns true after its sixth call, so the
  // run ends long before the 30-second sleep.
  step.Cancelled = [&] { return pumped > 5; };
  testenv::WriteFile(reports / "r.txt", "report\n");
  const auto start = std::chrono::steady_clock::now();
  const TRunquillResult r = RunRunquillScript(step, (reports / "r.txt").string());
  EXPECT_EQ(r.Status, rqCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.Name, (reports / "r.txt").string());

  TRunquillStep late = Step("exec sleep 30\n");
  // A 100 ms deadline ends the run with the same status as a cancel.
  late.Deadline = std::chrono::milliseconds(100);
  EXPECT_EQ(RunRunquillScript(late, (reports / "r.txt").string()).Status, rqCancelled);
}

TEST_F(RunquillRunTest, AScriptThatCannotBeStartedSaysSo) {
  TRunquillStep step = Step("exit 0\n");
  // Without the execute bit the script cannot be started.
  fs::permissions(step.Script, fs::perms::owner_read | fs::perms::owner_write);
  testenv::WriteFile(reports / "r.txt", "report\n");
  const TRunquillResult r = RunRunquillScript(step, (reports / "r.txt").string());
  EXPECT_EQ(r.Status, rqStartFailed);
  EXPECT_FALSE(r.Message.empty());
}

// Blanks around the name are cut. '/', control characters and DEL become '_', and a name that
// would be empty, "." or ".." becomes "_", so "../etc/passwd" keeps its dots but loses its
// slashes.
TEST(FileNamesTest, HostNamesBecomePlainFileNames) {
  struct Case {
    const char* given;
    const char* clean;
  } cases[] = {{"QSYSPRT", "QSYSPRT"}, {" PAY ROLL ", "PAY ROLL"}, {"../etc/passwd", ".._etc_passwd"},
               {"..", "_"},          {".", "_"},               {"", "_"},
               {"a\nb", "a_b"},      {"/", "_"},              {"x\x7f\x1by", "x__y"}};
  for (const Case& c : cases) EXPECT_EQ(CleanHostFileName(c.given), c.clean) << c.given;
}

// The count goes before the last extension and takes the first free number: report(1).txt exists,
// so report.txt gives report(2).txt. A leading dot is not an extension, and a free name stays as
// it is.
TEST(FileNamesTest, UniqueNamesCountInFrontOfTheExtension) {
  const fs::path dir = testenv::MakeDir("unique");
  for (const char* name : {"report.txt", "report(1).txt", "report.2024.txt", "plain", ".hidden"})
    testenv::WriteFile(dir / name, "x");
  struct Case {
    const char* name;
    const char* unique;
  } cases[] = {{"report.txt", "report(2).txt"},
               {"report.2024.txt", "report.2024(1).txt"},
               {"plain", "plain(1)"},
               {".hidden", ".hidden(1)"},
               {"free.txt", "free.txt"}};
  for (const Case& c : cases) EXPECT_EQ(CreateUniqueName((dir / c.name).string()), (dir / c.unique).string());
}

}  // namespace
