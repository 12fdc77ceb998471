#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/host/HostSystems.h"
#include "foundation/settings/StoredLogon.h"
#include "tests/support/TestEnv.h"

// demo-settings, which scripts/demo runs: the password is read from
// standard input, never taken from the arguments (which every local user
// can read in /proc/PID/cmdline).

namespace {

// Runs demo-settings with Input as its standard input; its exit status.
int RunDemoSettings(const std::vector<std::string>& Args, const std::string& Input, std::string* Output) {
  const auto folder = testenv::MakeDir("demo-settings-input");
  const auto file = folder / "stdin";
  testenv::WriteFile(file, Input);
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int saved = ::dup(0);
  if (in < 0 || saved < 0 || ::dup2(in, 0) < 0) return -1;
  std::vector<std::string> argv{DEMO_SETTINGS_PROGRAM};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const int status = testenv::RunV(argv, Output, true);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(in);
  return status;
}

TEST(DemoSettingsTest, ThePasswordComesFromStandardInputOnly) {
  const std::vector<std::string> base{"--system", "localhost", "--port", "2015", "--user", "JSMITH"};
  struct {
    std::vector<std::string> More;
    std::string Input;
    int Status;
    std::optional<std::string> Stored;  // the password kept afterwards
  } cases[] = {
      {{"--password"}, "secret9\n", 0, "secret9"},
      {{"--password"}, "crlf7\r\n", 0, "crlf7"},
      {{}, "", 0, std::nullopt},
      // The old form, with the password as an argument, is refused.
      {{"--password", "secret9"}, "", 2, std::nullopt},
      {{"--password"}, "", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& a : c.More) args += a + " ";
    SCOPED_TRACE(args + "< " + c.Input);
    testenv::ResetRegistry();
    std::vector<std::string> argv = base;
    argv.insert(argv.end(), c.More.begin(), c.More.end());
    std::string out;
    EXPECT_EQ(RunDemoSettings(argv, c.Input, &out), c.Status) << out;
    EXPECT_EQ(DefaultStoredLogon().ReadPassword(), c.Stored);
    if (c.Status == 0) {
      TRegistry reg;
      const auto systems = ReadHostSystems(reg);
      ASSERT_EQ(systems.size(), 1u);
      EXPECT_EQ(systems.front().Caption, "localhost");
    }
  }
}

}  // namespace
