#include "foundation/appexec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Launcher.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Writes an executable shell script.
fs::path Script(const fs::path& path, const std::string& body) {
  testenv::WriteFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string Cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

// Polls for a file that a detached program writes.
bool WaitForFile(const fs::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path) && !testenv::ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(AppExecTest, ExePathDropsATrailingSlashExceptFromTheRoot) {
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {{"/work/", "/work"}, {"/", "/"}, {"/a/b", "/a/b"}, {"", ""}, {"rel/", "rel"}};
  for (const auto& c : cases) {
    TAppExec exec;
    exec.SetExePath(c.given);
    EXPECT_EQ(exec.ExePath(), c.kept) << c.given;
  }
}

TEST(AppExecTest, WindowStateChoosesTheShowCommand) {
  TAppExec exec;
  EXPECT_EQ(exec.ShowCommand(), 1);
  exec.SetWindowState(wsMinimized);
  EXPECT_EQ(exec.ShowCommand(), 2);
  exec.SetWindowState(wsMaximized);
  EXPECT_EQ(exec.ShowCommand(), 3);
}

TEST(AppExecTest, ErrorTexts) {
  TAppExec exec;
  EXPECT_EQ(exec.ErrNo, -1);
  EXPECT_EQ(exec.GetErrorText(), "No execution");
  exec.ErrNo = 3;
  EXPECT_EQ(exec.GetErrorText(), "Path was not found");
  exec.ErrNo = 32;
  EXPECT_EQ(exec.GetErrorText(), "No error");
  exec.ErrNo = 1;
  EXPECT_EQ(exec.GetErrorText(), "");
  EXPECT_EQ(TAppExec::ErrNoFromErrno(ENOENT), 2);
  EXPECT_EQ(TAppExec::ErrNoFromErrno(ENOTDIR), 3);
  EXPECT_EQ(TAppExec::ErrNoFromErrno(EACCES), 5);
  EXPECT_EQ(TAppExec::ErrNoFromErrno(ENOEXEC), 11);
}

TEST(AppExecTest, AMissingProgramIsNotFound) {
  for (const char* name : {"/no/such/folder/prog", "hgsd-no-such-program"}) {
    TAppExec exec;
    exec.ExeName = name;
    EXPECT_EQ(exec.Execute(), aeStartFailed) << name;
    EXPECT_EQ(exec.ErrNo, 2);
    EXPECT_EQ(exec.ErrorMessage(), "File was not found");
    EXPECT_EQ(exec.GetErrorText(), "File was not found");
  }
}

TEST(AppExecTest, AFileThatCannotBeRunIsRefused) {
  fs::path dir = testenv::MakeDir("noexec");
  testenv::WriteFile(dir / "data.txt", "not a program\n");
  fs::permissions(dir / "data.txt", fs::perms::owner_read | fs::perms::owner_write);
  TAppExec exec;
  exec.ExeName = (dir / "data.txt").string();
  EXPECT_EQ(exec.Execute(), aeStartFailed);
  EXPECT_EQ(exec.ErrNo, 5);
}

// A program in a folder with blanks gets every parameter as one argument,
// whatever blanks, quotes or shell characters it holds.
TEST(AppExecTest, ParametersArriveWhole) {
  fs::path dir = testenv::MakeDir("with blanks 'and' \"quotes\"");
  fs::path out = dir / "args.txt";
  fs::path prog = Script(dir / "my prog.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$1\"\n");
  TAppExec exec;
  exec.ExeName = prog.string();
  exec.ExeParams = {out.string(), "a b", "it's \"quoted\"", "$HOME; touch pwned", "", "*"};
  exec.Wait = true;
  ASSERT_EQ(exec.Execute(), aeOk) << exec.ErrorMessage();
  EXPECT_EQ(exec.ErrNo, 0);
  EXPECT_EQ(exec.ExitCode, 0);
  EXPECT_EQ(testenv::ReadFile(out),
            "[" + out.string() + "]\n[a b]\n[it's \"quoted\"]\n[$HOME; touch pwned]\n[]\n[*]\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(AppExecTest, TheWorkingFolderIsTheProgramsOnly) {
  fs::path dir = testenv::MakeDir("work folder");
  fs::path out = testenv::MakeDir("out") / "pwd.txt";
  fs::path prog = Script(testenv::MakeDir("bin") / "where.sh", "pwd > \"$1\"\n");
  const std::string before = Cwd();

  TAppExec exec;
  exec.ExeName = prog.string();
  exec.ExeParams = {out.string()};
  exec.SetExePath(dir.string() + "/");
  exec.Wait = true;
  ASSERT_EQ(exec.Execute(), aeOk) << exec.ErrorMessage();
  EXPECT_EQ(testenv::ReadFile(out), fs::canonical(dir).string() + "\n");
  EXPECT_EQ(Cwd(), before);

  // Without ChangeDir the program starts in the caller's folder.
  exec.ChangeDir = false;
  ASSERT_EQ(exec.Execute(), aeOk);
  EXPECT_EQ(testenv::ReadFile(out), fs::canonical(before).string() + "\n");
}

TEST(AppExecTest, AFolderThatCannotBeEnteredFailsWithTheSystemsMessage) {
  fs::path prog = Script(testenv::MakeDir("bin") / "true.sh", "exit 0\n");
  const std::string before = Cwd();
  TAppExec exec;
  exec.ExeName = prog.string();
  exec.SetExePath("/no/such/folder");
  EXPECT_EQ(exec.Execute(), aeChDirFailed);
  EXPECT_EQ(exec.ErrorMessage(), "No such file or directory");
  EXPECT_EQ(exec.ErrNo, -1);
  EXPECT_EQ(Cwd(), before);
}

TEST(AppExecTest, WaitingGivesTheExitStatus) {
  fs::path bin = testenv::MakeDir("bin");
  TAppExec exec;
  exec.Wait = true;
  exec.ExeName = Script(bin / "seven.sh", "exit 7\n").string();
  ASSERT_EQ(exec.Execute(), aeOk);
  EXPECT_EQ(exec.ExitCode, 7);
  EXPECT_EQ(exec.ErrNo, 0);
  exec.ExeName = Script(bin / "killed.sh", "kill -TERM $$\n").string();
  ASSERT_EQ(exec.Execute(), aeOk);
  EXPECT_EQ(exec.ExitCode, 128 + SIGTERM);
}

// Without Wait the program runs on its own: the caller returns at once and
// has no child left to collect.
TEST(AppExecTest, ADetachedProgramLeavesNoChild) {
  fs::path dir = testenv::MakeDir("detached");
  TAppExec exec;
  exec.ExeName = Script(dir / "late.sh", "echo done > \"$1\"\n").string();
  exec.ExeParams = {(dir / "done.txt").string()};
  ASSERT_EQ(exec.Execute(), aeOk);
  EXPECT_EQ(exec.ErrNo, -1);
  EXPECT_EQ(exec.ExitCode, -1);
  EXPECT_TRUE(WaitForFile(dir / "done.txt"));
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LauncherTest, TheProgramInheritsNoOtherOpenFile) {
  fs::path dir = testenv::MakeDir("fds");
  int fd = ::open((dir / "secret").c_str(), O_CREAT | O_WRONLY, 0600);  // deliberately not close-on-exec
  ASSERT_GE(fd, 3);
  fs::path prog = Script(dir / "fds.sh",
                         "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi > \"$1\"\n");
  TLaunchRequest request{prog.string(), {(dir / "out.txt").string()}, {}};
  pid_t pid = -1;
  ASSERT_EQ(LaunchProgram(request, &pid), 0);
  int code = -1;
  ASSERT_EQ(WaitForExit(pid, &code, std::chrono::seconds(30)), TWaitResult::Ended);
  EXPECT_EQ(testenv::ReadFile(dir / "out.txt"), "closed\n");
  ::close(fd);
}

TEST(LauncherTest, WaitingHasADeadlineAndRunsThePump) {
  fs::path prog = Script(testenv::MakeDir("slow") / "slow.sh", "exec sleep 30\n");
  pid_t pid = -1;
  ASSERT_EQ(LaunchProgram({prog.string(), {}, {}}, &pid), 0);
  int pumped = 0;
  int code = -1;
  EXPECT_EQ(WaitForExit(pid, &code, std::chrono::milliseconds(50), [&] { ++pumped; }, std::chrono::milliseconds(5)),
            TWaitResult::TimedOut);
  EXPECT_GT(pumped, 0);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForExit(pid, &code), TWaitResult::Ended);
  EXPECT_EQ(code, 128 + SIGKILL);
}

}  // namespace
