#include "foundation/appexec.h"

#include <fcntl.h>
#include <sys/file.h>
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

// A script that is there but whose "#!" line names an interpreter that is
// not: the system says "not found" of it, and the reason names the
// interpreter rather than the script. One relative to the working folder is
// looked for there.
TEST(AppExecTest, AScriptWhoseInterpreterIsMissingNamesTheInterpreter) {
  const fs::path dir = testenv::MakeDir("interpreter");
  const std::string crlf = ": the line ends with a carriage return (a Windows line end), which is read as part of "
                           "the name";
  const struct {
    const char* Script;
    const char* Line;
    const char* Interpreter;
    std::string More;
  } cases[] = {{"abs.sh", "#!/no/such/shell -e\n", "/no/such/shell", ""},
               {"blank.sh", "#! /no/such/other\r\n", "/no/such/other", ""},
               {"rel.sh", "#!bin/gone\n", "bin/gone", ""},
               {"crlf.sh", "#!/bin/sh\r\n", "/bin/sh", crlf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    testenv::WriteFile(dir / c.Script, std::string(c.Line) + "exit 0\n");
    fs::permissions(dir / c.Script, fs::perms::owner_all);
    TAppExec exec;
    exec.ExeName = (dir / c.Script).string();
    exec.SetExePath(dir.string());
    EXPECT_EQ(exec.Execute(), aeStartFailed);
    EXPECT_EQ(exec.ErrNo, 2);
    EXPECT_EQ(exec.ErrorMessage(), std::string("The interpreter ") + c.Interpreter + " that the first line (#!) of " +
                                       exec.ExeName + " names was not found" + c.More);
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

// The file that proves a start: the started process marks it (flushed)
// just before the program replaces it, waited for or not, and the lock the
// caller took on it ends with the start (the program holds nothing of it
// while it runs); a program image that cannot replace the process leaves
// it empty, as does a program that is never found.
TEST(LauncherTest, AStartMarksItsProofAndAFailedOneLeavesItEmpty) {
  const fs::path dir = testenv::MakeDir("proof");
  const fs::path running = Script(dir / "running.sh", "touch \"$1\"\nexec sleep 1\n");
  const fs::path bad = dir / "not-a-program";
  testenv::WriteFile(bad, "no program image\n");
  fs::permissions(bad, fs::perms::owner_all);
  const struct {
    const char* Name;
    std::string Program;
    bool Wait;
    int Result;
    std::size_t Marked;
  } cases[] = {
      {"detached", running.string(), false, aeOk, 1},
      {"waited", running.string(), true, aeOk, 1},
      {"no image", bad.string(), false, aeStartFailed, 0},
      {"not found", "hgsd-no-such-program", true, aeStartFailed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path proof = dir / (std::string(c.Name) + ".proof"), ran = dir / (std::string(c.Name) + ".ran");
    const int fd = ::open(proof.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    TAppExec exec;
    exec.ExeName = c.Program;
    exec.ExeParams = {ran.string()};
    exec.Wait = c.Wait;
    exec.ProofFd = fd;
    bool lockFree = false;
    // While the program runs, the proof is marked and its lock free.
    exec.Pump = [&] {
      const int look = ::open(proof.c_str(), O_RDONLY | O_CLOEXEC);
      lockFree = lockFree || (look >= 0 && ::flock(look, LOCK_SH | LOCK_NB) == 0 && fs::file_size(proof) == 1);
      ::close(look);
    };
    EXPECT_EQ(exec.Execute(), c.Result);
    EXPECT_EQ(exec.ProofFd, -1);
    // Let go at once, or (a failed start of a program not waited for) as
    // soon as the process that failed has ended.
    const int look = ::open(proof.c_str(), O_RDONLY | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(look, LOCK_SH | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(::flock(look, LOCK_SH | LOCK_NB), 0);
    ::close(look);
    EXPECT_EQ(fs::file_size(proof), c.Marked);
    if (c.Wait && c.Result == aeOk) {
      EXPECT_TRUE(lockFree);
    }
    if (c.Result == aeOk) {
      while (!fs::exists(ran) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(fs::exists(ran));
    }
  }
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
