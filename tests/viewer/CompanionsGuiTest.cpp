/*
 * Runs the viewer's launches of its companion programs through the main window: the console, the
 * extraction program, the monitor, the user buttons, a document tab's hand-off, the script
 * conversion step and the About box's host query. Each launched program is a small shell script
 * made by Recorder that writes its arguments one a line to a log, so a test compares the exact
 * argument list, spaces and quotes included. Recorded waits only for the log to exist, which is
 * why Recorder moves a finished temporary file into place and why tests remove a log before a
 * second launch. Tests that change PATH put it back before they end.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "controls/FileEditor.h"
#include "foundation/forms/About1.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/Paths.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"

namespace fs = std::filesystem;
using namespace viewertest;

namespace {

// A program that writes its arguments, one a line, into Log.
fs::path Recorder(const fs::path& Dir, const std::string& Name, const fs::path& Log) {
  const fs::path p = Dir / Name;
  // Name may hold folders, as the console's nested path does, so they are made first.
  fs::create_directories(p.parent_path());
  // Writing to Log.tmp and then moving it means Log appears only whole; the > truncates, so each
  // run leaves just its own arguments, and printf '%s' writes each one as it came.
  testenv::WriteFile(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + Log.string() +
                            ".tmp'\nmv '" + Log.string() + ".tmp' '" + Log.string() + "'\n");
  // Owner read, write and execute, so the viewer can start the script directly.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// The lines a detached recorder wrote (waits a few seconds for them).
std::vector<std::string> Recorded(const fs::path& Log) {
  // Launched programs run detached, so this polls up to ten seconds for the log to appear and then
  // reads it once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(Log) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> lines;
  std::string text = testenv::ReadFile(Log), line;
  // Splits only at newlines and drops any text after the last one; a program started with no
  // arguments leaves an empty file and so an empty list, which is why tests check both the list
  // and that the log exists.
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Gives each test a fresh programs folder for its recorder scripts.
class CompanionsTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    dir = testenv::MakeDir("programs");
  }
  fs::path dir;
};

TEST_F(CompanionsTest, ConsoleExtractionAndMonitorGetTheirArgumentsWhole) {
  TMain& m = Show();
  TRegistry reg;
  // The registry key whose Path value names the folder the console is looked up in.
  const std::string appPath = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Bramwick.exe";

  // Not installed: the console's message.
  m.BramwickConsoleBtnClick();
  // With no such key the launch only reports this message.
  EXPECT_TRUE(Asked("Error executing Bramwick Console."));

  ASSERT_EQ(WriteRegString(reg, HKEY_LOCAL_MACHINE, appPath, "Path", (dir / "bw").string()), 0);
  // With Path set to dir/bw the console is taken from Bramwick/Console/Bramwick under it, the
  // place BramwickConsoleProgram returns when no program lies directly in that folder.
  Recorder(dir / "bw", "Bramwick/Console/Bramwick", dir / "console.log");
  m.BramwickConsoleBtnClick();
  // The console is started with no arguments: its log exists but is empty.
  EXPECT_TRUE(Recorded(dir / "console.log").empty());
  EXPECT_TRUE(fs::exists(dir / "console.log"));

  // The extraction program: a missing one is named, nothing starts.
  prompts.asked.clear();
  PutString(cfgkey::Gth, "Path", (dir / "missing").string());
  // A configured path with no program behind it gives the message and nothing starts.
  m.LaunchGth("/tmp/x.prn", "*NONE");
  EXPECT_TRUE(Asked("Path to Gathra is not valid."));
  PutString(cfgkey::Gth, "Path", Recorder(dir, "gathra", dir / "gth.log").string());
  // A space, an apostrophe and double quotes in the report path, and a space in the model path,
  // check that each reaches the program as one argument, unchanged.
  const std::string report = "/srv/my reports/it's \"Q1\".prn", model = "/srv/models/a b.mdl";
  // A model of " *none ", padded and lower-case, counts as none: only the report is passed.
  m.LaunchGth(report, " *none ");
  EXPECT_EQ(Recorded(dir / "gth.log"), (std::vector<std::string>{report}));
  // Removed so the next Recorded waits for the new run rather than reading this one.
  fs::remove(dir / "gth.log");
  m.LaunchGth(report, model);
  EXPECT_EQ(Recorded(dir / "gth.log"), (std::vector<std::string>{report, model}));
  // With OLE chosen the program is started all the same.
  PutString(cfgkey::Gth, "UseOle", "1");
  fs::remove(dir / "gth.log");
  // With the UseOle setting on, the launch still starts the program with the report alone.
  m.LaunchGth(report, "*NONE");
  EXPECT_EQ(Recorded(dir / "gth.log"), (std::vector<std::string>{report}));

  // The monitor: not beside the viewer, so the one on PATH.
  prompts.asked.clear();
  Recorder(dir, "VellMon", dir / "mon.log");
  const std::string path = std::getenv("PATH");
  // The recorder named VellMon lies only in dir, so prepending dir to PATH is how the launch finds
  // it.
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  m.LaunchPolCmd1Click();
  // The monitor too gets no arguments, and no error is asked.
  EXPECT_TRUE(Recorded(dir / "mon.log").empty());
  EXPECT_TRUE(fs::exists(dir / "mon.log"));
  EXPECT_FALSE(Asked("Error executing Vellicor Monitor"));
  // And none at all.
  fs::remove(dir / "VellMon");
  // PATH narrowed to dir, which no longer holds the program, so no monitor can be found; it is
  // restored right after the call so the rest of the run keeps the original PATH.
  setenv("PATH", dir.string().c_str(), 1);
  m.LaunchPolCmd1Click();
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(Asked("Error executing Vellicor Monitor  Check the path and executable name"));
}

TEST_F(CompanionsTest, UserButtonsFillInOrderAndRunTheirOwnPrograms) {
  const std::string key = std::string(cfgkey::UserButtons) + "\\Button";
  // Only slots 2 and 4 are configured, leaving gaps at 1 and 3.
  PutString(key + "2", "Path", Recorder(dir, "two", dir / "two.log").string());
  PutString(key + "2", "Description", "Second program");
  PutString(key + "4", "Path", Recorder(dir, "four", dir / "four.log").string());
  PutString(key + "4", "Description", "Fourth program");
  TMain& m = Show();
  // The buttons are filled in slot order with no gaps: UserBtn[0] takes Button2 and UserBtn[1]
  // Button4, and the unused third and fourth buttons stay hidden.
  EXPECT_EQ(m.UserButtonPaths, (std::vector<std::string>{(dir / "two").string(), (dir / "four").string()}));
  EXPECT_EQ(m.UserBtn[0]->toolTip(), "Second program");
  EXPECT_EQ(m.UserBtn[1]->toolTip(), "Fourth program");
  EXPECT_TRUE(m.UserBtn[0]->isVisible());
  EXPECT_FALSE(m.UserBtn[2]->isVisible());
  EXPECT_FALSE(m.UserBtn[3]->isVisible());
  EXPECT_EQ(m.UserBar->width(), 50);

  const std::string file = "/srv/out dir/it's (1).txt";
  // StartUserProgram counts the filled buttons from 1, so 1 runs two and 2 runs four, each getting
  // the file name whole.
  m.StartUserProgram(1, file);
  m.StartUserProgram(2, file);
  EXPECT_EQ(Recorded(dir / "two.log"), (std::vector<std::string>{file}));
  EXPECT_EQ(Recorded(dir / "four.log"), (std::vector<std::string>{file}));

  // A program that is gone: its message, and nothing else happens.
  fs::remove(dir / "four");
  // With four removed the same call only reports the missing path.
  m.StartUserProgram(2, file);
  EXPECT_TRUE(Asked("Error executing " + (dir / "four").string() + "  Check the path and executable name"));

  // The files they get lie in Vellicor/Temp, named plainly and uniquely.
  const std::string first = TMain::UserProgramFileName("../QSYSPRT");
  EXPECT_EQ(first, PersonalFolder() + "Vellicor/Temp/.._QSYSPRT.txt");
  // Once that file exists the next name gets (1) before the extension.
  testenv::WriteFile(first, "x");
  EXPECT_EQ(TMain::UserProgramFileName("../QSYSPRT"), PersonalFolder() + "Vellicor/Temp/.._QSYSPRT(1).txt");
}

// The console as a Linux package installs it: "Bramwick" on PATH enables
// its button, and the button starts it.
TEST_F(CompanionsTest, TheConsoleOnPathEnablesItsButton) {
  const std::string path = std::getenv("PATH");
  // dir goes on PATH before the window is shown, while it still holds no console.
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  TMain& m = Show();
  m.SetButtons(true);
  EXPECT_FALSE(m.BramwickConsoleInstalled);
  // With no console on PATH its flag and button are off.
  EXPECT_FALSE(m.BramwickConsoleBtn->isEnabled());
  Recorder(dir, "Bramwick", dir / "console.log");
  // After the recorder is placed, FormShow is run again and then SetButtons before the flag and
  // the button are expected on.
  m.FormShow();
  m.SetButtons(true);
  EXPECT_TRUE(m.BramwickConsoleInstalled);
  EXPECT_TRUE(m.BramwickConsoleBtn->isEnabled());
  m.BramwickConsoleBtn->trigger();
  // PATH is put back as soon as the console is triggered.
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(Recorded(dir / "console.log").empty());
  EXPECT_TRUE(fs::exists(dir / "console.log"));
  EXPECT_FALSE(Asked("Error executing Bramwick Console."));
}

// On a document tab the extraction program and the user programs get the
// text as it stands in the editor, in a file of the temporary folder: for a
// tab of a download (whose file is gone once loaded), a local file that was
// edited, and a new print area.
TEST_F(CompanionsTest, ATabHandsItsTextAsTheEditorHoldsIt) {
  PutString(cfgkey::Gth, "Path", Recorder(dir, "gathra", dir / "gth.log").string());
  PutString(std::string(cfgkey::UserButtons) + "\\Button1", "Path", Recorder(dir, "prog", dir / "prog.log").string());
  // TSelectingMain lets the test set Selected keys in place of picking rows in the list.
  auto* m = new TSelectingMain(&prompts);
  Show(std::unique_ptr<TMain>(m));
  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  // Reads what one launch received and removes the log so the next launch is waited for afresh;
  // anything but one argument gives an empty string, which fails the checks after it.
  auto handed = [](const fs::path& Log) {
    const std::vector<std::string> args = Recorded(Log);
    fs::remove(Log);
    return args.size() == 1 ? args[0] : std::string();
  };

  m->Selected = {kPayRegKey};
  // Opens the selected download in a tab; the checks below show the hand-off still carries the
  // report's text after loading.
  m->OpenListPopMnuClick();
  ASSERT_NE(m->ActiveEditor(), nullptr);
  // The extraction program gets a .prn file named after the report and holding its text.
  m->GthBtnClick();
  const std::string report = handed(dir / "gth.log");
  EXPECT_EQ(fs::path(report).filename(), "PAYREG.prn");
  EXPECT_NE(testenv::ReadFile(report).find("PAYROLL REGISTER"), std::string::npos);
  // A user program gets the same text under a .txt name.
  m->RunUserBtn(1);
  const std::string text = handed(dir / "prog.log");
  EXPECT_EQ(fs::path(text).filename(), "PAYREG.txt");
  EXPECT_EQ(testenv::ReadFile(text), testenv::ReadFile(report));

  const fs::path local = dir / "notes.txt";
  testenv::WriteFile(local, "original\n");
  // A local file opened from the recent list, then typed into at its start.
  m->rlkMRU1Click(nullptr, local.string());
  m->ActiveEditor()->TypeText("edited ");
  m->RunUserBtn(1);
  const std::string edited = handed(dir / "prog.log");
  // The program gets a different file carrying the edit, while the local file on disk keeps its
  // old text.
  EXPECT_NE(edited, local.string());
  EXPECT_EQ(testenv::ReadFile(edited).rfind("edited original", 0), 0u);
  EXPECT_EQ(testenv::ReadFile(local), "original\n");

  // A new print area with no file of its own still hands over what was typed.
  m->NewFileBtnClick();
  m->ActiveEditor()->TypeText("a note");
  m->GthBtnClick();
  EXPECT_EQ(testenv::ReadFile(handed(dir / "gth.log")).rfind("a note", 0), 0u);
  // No error was asked anywhere in the test.
  EXPECT_FALSE(Asked("Error"));
}

// Adds a script folder registered as the ScriptFolder setting and a reports folder for the saved
// files; Script writes an executable convert.sh into whichever folder it is given, so the same
// script can lie inside or outside the registered one.
class RunquillGuiTest : public CompanionsTest {
 protected:
  void SetUp() override {
    CompanionsTest::SetUp();
    scripts = testenv::MakeDir("rq");
    fs::permissions(scripts, fs::perms::owner_all);
    reports = testenv::MakeDir("reports");
    PutString(cfgkey::Gth, "ScriptFolder", scripts.string());
  }
  std::string Script(const fs::path& Dir, const std::string& Body) {
    const fs::path p = Dir / "convert.sh";
    testenv::WriteFile(p, "#!/bin/sh\n" + Body);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  fs::path scripts, reports;
};

TEST_F(RunquillGuiTest, ScriptsRunFromTheFolderAndEachFileKeepsItsOutput) {
  TMain& m = Show();
  const std::string out = (reports / "result.txt").string();
  // The :SPLOUTPUT and :SPLINPUT lines name the script's output and input, and the body reverses
  // each line of the input into the output.
  const std::string script =
      Script(scripts, ":SPLOUTPUT=" + out + "\n:SPLINPUT=in.txt\nrev in.txt > '" + out + "'\n");
  testenv::WriteFile(reports / "A.txt", "abc\n");
  testenv::WriteFile(reports / "B.txt", "xyz\n");
  std::vector<std::string> saved{(reports / "A.txt").string(), (reports / "B.txt").string()};
  m.RunRunquill(saved, script, 3);  // PDF output: no script
  // The saved list is left as it was.
  EXPECT_EQ(saved[0], (reports / "A.txt").string());
  // With format 2 the script runs for each file: each saved name is replaced by the output under
  // the saved file's name made unique beside it, so A.txt becomes A(1).txt, holding cba for abc.
  m.RunRunquill(saved, script, 2);
  EXPECT_EQ(saved, (std::vector<std::string>{(reports / "A(1).txt").string(), (reports / "B(1).txt").string()}));
  EXPECT_EQ(testenv::ReadFile(saved[0]), "cba\n");
  EXPECT_EQ(testenv::ReadFile(saved[1]), "zyx\n");
  EXPECT_EQ(m.StatusText(0), "Converted spool file using Runquill.");
  EXPECT_TRUE(prompts.asked.empty());

  // A script elsewhere is refused, naming the folder.
  const fs::path other = testenv::MakeDir("other");
  std::vector<std::string> one{(reports / "A.txt").string()};
  // With a script in another folder the message names the script folder in canonical form, and the
  // saved name stays.
  m.RunRunquill(one, Script(other, "touch ran\n"), 1);
  EXPECT_TRUE(Asked("is not in the script folder " + fs::canonical(scripts).string()));
  EXPECT_FALSE(fs::exists(other / "ran"));
  EXPECT_EQ(one[0], (reports / "A.txt").string());
}

TEST_F(RunquillGuiTest, TheStatusWindowsCancelStopsAHangingScript) {
  TMain& m = Show();
  // exec makes the sleep the script's own process, so stopping the script stops the sleep.
  const std::string script = Script(scripts, "exec sleep 30\n");
  testenv::WriteFile(reports / "A.txt", "abc\n");
  std::vector<std::string> saved{(reports / "A.txt").string()};
  // Cancel once the status window offers it while the script runs.
  QTimer cancel;
  // The timer fires on the event loop while RunRunquill is running and clicks Cancel once, as soon
  // as the status window shows it.
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (!m.StatusForm || !m.StatusForm->CancelBtn->isVisible()) return;
    cancel.stop();
    m.StatusForm->CancelBtn->click();
  });
  cancel.start(10);
  const auto start = std::chrono::steady_clock::now();
  m.RunRunquill(saved, script, 1);
  // Returning well before the thirty-second sleep ends shows the script was stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(m.StatusText(0), "Runquill script cancelled.");
  EXPECT_EQ(saved[0], (reports / "A.txt").string());
  // The status window is gone once the run ends.
  EXPECT_FALSE(m.StatusForm);
}

TEST_F(CompanionsTest, AboutAsksTheHostWhenSignedOn) {
  TMain& m = Show();
  WhenShown(m.AboutBox, [&] {
    EXPECT_EQ(m.AboutBox->AS400Version->text(), "Server Version: *UNKNOWN*");
    m.AboutBox->DetailsBtnClick();
    EXPECT_FALSE(m.AboutBox->AS400ListView->isVisible());
    m.AboutBox->OkBtn->click();
  });
  m.About1Click();
  // Signed off, the box shows an unknown server version and no module list, and the host is never
  // asked.
  EXPECT_EQ(sim->Count("VerInfo"), 0);

  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  WhenShown(m.AboutBox, [&] {
    EXPECT_EQ(m.AboutBox->AS400Version->text(), "Server version: V5R1 Update: A");
    m.AboutBox->DetailsBtnClick();
    EXPECT_TRUE(m.AboutBox->AS400ListView->isVisible());
    EXPECT_EQ(m.AboutBox->AS400ListView->topLevelItemCount(), 4);
    EXPECT_EQ(m.AboutBox->AS400ListView->topLevelItem(3)->text(1), "");
    testenv::SaveScreenshot(m.AboutBox, "ViewerAbout");
    m.AboutBox->OkBtn->click();
  });
  m.About1Click();
  // Signed on, each opening of the box sends one VerInfo request.
  EXPECT_EQ(sim->WaitCount("VerInfo", 1), 1);
  EXPECT_TRUE(m.Connected);

  // A version reply with a code of no module block ends the blocks, not the
  // session: the box shows no host modules and the viewer stays signed on.
  sim->ScriptOnce("VerInfo   ", 10, "NoModules ");
  WhenShown(m.AboutBox, [&] {
    EXPECT_EQ(m.AboutBox->AS400ListView->topLevelItemCount(), 0);
    m.AboutBox->OkBtn->click();
  });
  m.About1Click();
  EXPECT_EQ(sim->WaitCount("VerInfo", 2), 2);
  EXPECT_TRUE(m.Connected);
  // The scripted reply applies once: the next opening works as before and the session stays up.
  WhenShown(m.AboutBox, [&] { m.AboutBox->OkBtn->click(); });
  m.About1Click();
  EXPECT_EQ(sim->WaitCount("VerInfo", 3), 3);
  EXPECT_TRUE(m.Connected);
}

}  // namespace
