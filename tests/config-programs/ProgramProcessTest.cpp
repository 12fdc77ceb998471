// The configuration programs run as the user starts them: their own
// processes on the offscreen platform, with this test's empty settings.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program {
 public:
  explicit Program(const std::string& path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // True while the process runs; polls for up to `within`.
  bool RunsAfter(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (Ended()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return !Ended();
  }
  // Waits for the end (up to a deadline); the wait status.
  std::optional<int> WaitEnd(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!Ended() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return status_;
  }
  void Terminate() { ::kill(pid_, SIGTERM); }
  // True once the program catches SIGTERM (its handler is installed at the
  // start of main): a request sent earlier, while a loaded machine is still
  // starting the process, would end it by the signal's default action.
  bool CatchesTerminate() {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
  }

 private:
  bool Ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }
  pid_t pid_ = -1;
  std::optional<int> status_;
};

template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    fs::remove_all(PersonalFolder() + "Vellicor");
  }
  // Runs the program until it has been up a while, asks it to close, and
  // expects it to end by itself with exit code 0, writing no settings.
  void RunAndClose(const std::string& path, bool makesFolders) {
    Program program(path);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(Eventually([&] { return program.CatchesTerminate(); }, 20s));
    if (makesFolders) {
      EXPECT_TRUE(Eventually([] { return fs::is_directory(PersonalFolder() + "Vellicor/Temp"); }, 20s));
      for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"})
        EXPECT_TRUE(fs::is_directory(PersonalFolder() + "Vellicor/" + sub)) << sub;
    }
    // The window stays up until it is closed.
    EXPECT_TRUE(program.RunsAfter(500ms));
    program.Terminate();
    const std::optional<int> status = program.WaitEnd(20s);
    ASSERT_TRUE(status.has_value()) << "did not close";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Closing is Cancel: nothing was written, not even an empty store.
    EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));
  }
};

TEST_F(ProgramProcessTest, Vellx32CfgShowsTheSettingsUntilClosedAndWritesNothing) {
  RunAndClose(HGSD_VELLX32CFG, true);
}

TEST_F(ProgramProcessTest, VellMonCfgShowsThePreferencesUntilClosedAndWritesNothing) {
  RunAndClose(HGSD_VELLMONCFG, false);
  EXPECT_FALSE(fs::exists(PersonalFolder() + "Vellicor"));
}

}  // namespace
