/*
 * Exercises the host simulator from both sides: an in-process THostSim that the fixture starts
 * with one user, QUSER, and TOrvadene clients that sign on to it over the loopback address. Tests
 * register handlers, scripted replies and faults before the clients send anything. They then wait
 * on the simulator's session records (program, requests, bytes received, ended) to check what it
 * saw. The later tests run the hostsim program itself as a child process, learn its port from the
 * first line it prints and end it with SIGTERM, checking sign-on, the command-line fault options
 * and the usage output.
 */
#include "tools/hostsim/HostSim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "platform/Socket.h"
#include "tests/support/TestEnv.h"

extern char** environ;

using namespace std::chrono_literals;
using hostsim::Pad;

namespace {

const std::string kVersion(hostsim::kDefaultServerVersion);

class HostSimTest : public ::testing::Test {
 protected:
  // The registry is reset before the user is added and the simulator started; an assertion failure
  // here skips the test body, so no client ever connects to a simulator that did not start.
  void SetUp() override {
    testenv::ResetRegistry();
    sim.AddUser("QUSER", "pw");
    ASSERT_TRUE(sim.Start());
  }

  // A signed-on client of `program`, with no message boxes.
  std::unique_ptr<TOrvadene> SignOn(const std::string& program = "VL_FSRV") {
    // Connect is expected, not asserted, to return 0, so a failed sign-on is reported but the
    // client is still returned and the test goes on.
    auto client = std::make_unique<TOrvadene>();
    EXPECT_EQ(client->Connect("127.0.0.1", sim.Port(), program, "QZ_PCVLX4", "*SAME", kVersion, "QUSER", "pw"), 0);
    return client;
  }

  hostsim::THostSim sim;
};

TEST_F(HostSimTest, SignsOnForEachServerProgram) {
  for (const auto program : hostsim::kServerPrograms) {
    auto client = SignOn(std::string(program));
    EXPECT_TRUE(client->Connected);
    // WaitUntil polls the session list for up to 5 s; back() is the newest session, which is the
    // one this iteration just opened.
    ASSERT_TRUE(sim.WaitUntil([](auto& s) { return s.back().SignedOn; }, 5s));
    EXPECT_EQ(sim.Sessions().back().ServerProgram, program);
  }
}

TEST_F(HostSimTest, HandlersReadRequestsByByteCountAndAreRecorded) {
  // The administration program's handler wins over the one for all programs.
  sim.Handle("RTVUSER", [](hostsim::TSession& s, const std::string&) {
    // The 10-character word has already been taken before the handler runs, so Read(11) gets the
    // name field; prefixed with ALL and padding, the reply is 10 + 11 = 21 characters.
    const std::string name = s.Read(11);
    return s.Ok() && s.Reply("ALL       " + name);
  });
  // Registered for VL_VELLUSR only, so for that program it takes precedence over the handler
  // above; the viewer's reply below shows the general one still serves other programs.
  sim.Handle(
      "RTVUSER",
      [](hostsim::TSession& s, const std::string& word) {
        const std::string name = s.Read(11);
        // For the name "UQSECOFR   " this gives the padded word, "QSECOFR   " (the name without
        // its first character) and a bar: 10 + 10 + 1 = 21 characters, the count Receive waits
        // for.
        return s.Ok() && s.Reply(Pad(word, 10) + name.substr(1) + "|");
      },
      "VL_VELLUSR");

  auto admin = SignOn("VL_VELLUSR");
  // The request arrives one byte at a time.
  const std::string request = "RTVUSER   UQSECOFR   ";
  // Each byte goes out in its own Send, so the simulator has to gather both the word and the
  // handler's 11-byte Read across many separate arrivals.
  for (char c : request) ASSERT_EQ(admin->Send(std::string(1, c), 1), 0);
  std::string reply;
  ASSERT_EQ(admin->Receive(reply, 21), 0);
  EXPECT_EQ(reply, "RTVUSER   QSECOFR   |");
  // VL_FSRV has no handler of its own for RTVUSER, so the same request reaches the handler
  // registered for all programs.
  auto viewer = SignOn("VL_FSRV");
  ASSERT_EQ(viewer->Send(request, 21), 0);
  ASSERT_EQ(viewer->Receive(reply, 21), 0);
  EXPECT_EQ(reply, "ALL       UQSECOFR   ");

  // An unknown word is recorded and ends the conversation; so does EXIT.
  ASSERT_EQ(viewer->Send("NOSUCHWORD", 10), 0);
  // EXIT ends the admin session, yet it is still recorded as a request, just as the unknown word
  // is.
  ASSERT_EQ(admin->Send("EXIT      ", 10), 0);
  ASSERT_TRUE(sim.WaitUntil([](auto& s) { return s.size() == 2 && s[0].Ended && s[1].Ended; }, 5s));
  const auto sessions = sim.Sessions();
  // Sessions are listed in sign-on order: index 0 is the admin client and index 1 the viewer. Each
  // request keeps its word and every byte it carried.
  ASSERT_EQ(sessions[0].Requests.size(), 2u);
  EXPECT_EQ(sessions[0].Requests[0].Word, "RTVUSER   ");
  EXPECT_EQ(sessions[0].Requests[0].Bytes, request);
  EXPECT_EQ(sessions[0].Requests[1].Word, "EXIT      ");
  ASSERT_EQ(sessions[1].Requests.size(), 2u);
  EXPECT_FALSE(sessions[1].Requests[1].Handled);
  // Received holds every byte the client sent; skipping the sign-on and its reply leaves just the
  // two requests, in the order they were sent.
  EXPECT_EQ(sessions[1].Received.substr(kLogonWireSize + kLogonReplySize), request + "NOSUCHWORD");
  std::string rest;
  // The unknown word closed the connection: Receive returns a nonzero status instead of data, and
  // the client sees that its peer has closed.
  EXPECT_EQ(viewer->Receive(rest, 1), 7);
  EXPECT_TRUE(viewer->PeerClosed());
}

TEST_F(HostSimTest, ScriptedRepliesQueueAndPushedWordsReachAnIdleClient) {
  // Two scripts for the same word queue up, and each RTVCURNTVR takes the next one in order: a
  // 10-character word followed by a 20-character version field, 30 characters in all.
  sim.Script("RTVCURNTVR", 10, "CurVersion" + Pad("4.29", 20));
  sim.Script("RTVCURNTVR", 10, "CurVersion" + Pad("4.30", 20));
  auto monitor = SignOn("VL_VELLMON");
  std::string reply;
  for (const char* version : {"4.29", "4.30"}) {
    ASSERT_EQ(monitor->Send("RTVCURNTVR", 10), 0);
    ASSERT_EQ(monitor->Receive(reply, 30), 0);
    EXPECT_EQ(reply.substr(10), Pad(version, 20));
  }
  // The host pushes a word unasked; the client's answer is recorded as a request.
  sim.Handle("Pong", [](hostsim::TSession&, const std::string&) { return true; }, "VL_VELLMON");
  sim.Push(sim.Sessions().back().Id, Pad("Ping", 10));
  ASSERT_EQ(monitor->Receive(reply, 10), 0);
  EXPECT_EQ(reply, Pad("Ping", 10));
  ASSERT_EQ(monitor->Send(Pad("Pong", 10), 10), 0);
  // Three requests in all: the two RTVCURNTVR and the Pong.
  EXPECT_TRUE(sim.WaitUntil([](auto& s) { return s.back().Requests.size() == 3; }, 5s));
}

TEST_F(HostSimTest, FaultsShapeTheNextMatchingReply) {
  sim.Script("GetAttr", 10, "SplfAttr  00004DATA");
  sim.Script("GetAttr", 10, "SplfAttr  00004MORE");
  // One fault for GetAttr: a 150 ms wait before the reply, then the reply sent in pieces of 5
  // bytes with 50 ms between them.
  hostsim::TFault slow;
  slow.Word = "GetAttr";
  slow.Delay = 150ms;
  slow.PieceSize = 5;
  slow.PiecePause = 50ms;
  sim.InjectFault(slow);
  auto client = SignOn();
  std::string reply;
  ASSERT_EQ(client->Send("GetAttr   ", 10), 0);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(client->Receive(reply, 19), 0);
  // The 19 bytes in pieces of 5 make four pieces and three pauses; with the delay that adds up to
  // 300 ms, and the check asks for at least 250 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);  // the delay and three pauses
  EXPECT_EQ(reply, "SplfAttr  00004DATA");
  // The fault was used up: the next reply comes whole and at once.
  ASSERT_EQ(client->Send("GetAttr   ", 10), 0);
  // Scripts are consumed in order, so this request gets the second one.
  ASSERT_EQ(client->Receive(reply, 19), 0);
  EXPECT_EQ(reply, "SplfAttr  00004MORE");
}

TEST_F(HostSimTest, StopEndsBlockedConnectionsPromptly) {
  sim.Handle("WAITLONG", [](hostsim::TSession& s, const std::string&) {
    std::string never;
    // The handler blocks waiting for 100 bytes that never come; Stop still has to end it.
    return s.Read(100, never);  // the client never sends these
  });
  // A 60 s pause, far longer than the 2 s that Stop is allowed below.
  sim.Handle("SLEEP", [](hostsim::TSession& s, const std::string&) { return s.Pause(60s); });
  auto a = SignOn();
  auto b = SignOn();
  // A third client sends nothing, so Stop also meets a session that is idle between requests.
  auto idle = SignOn();
  ASSERT_EQ(a->Send(Pad("WAITLONG", 10), 10), 0);
  ASSERT_EQ(b->Send(Pad("SLEEP", 10), 10), 0);
  // Stop is timed only after all three sessions exist and the second has taken in more than 458
  // bytes.
  ASSERT_TRUE(sim.WaitUntil([](auto& s) { return s.size() == 3 && s[1].Received.size() > 458; }, 5s));
  const auto start = std::chrono::steady_clock::now();
  sim.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Every session, whether blocked or idle, is marked ended once Stop returns.
  for (const auto& s : sim.Sessions()) EXPECT_TRUE(s.Ended);
}

// The hostsim program with Args after "--port 0": its process and the port
// it listens on (0 when it did not say).
struct THostSimProcess {
  // Args is taken by value because argv needs non-const pointers into its strings. The child's
  // standard output goes to a pipe whose read end the child does not keep. A failed pipe or spawn
  // leaves pid and port at 0.
  explicit THostSimProcess(std::vector<std::string> Args) {
    const std::string program = HOSTSIM_PROGRAM;
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The program path becomes argv[0], followed by --port 0, ahead of the caller's own arguments.
    Args.insert(Args.begin(), {program, "--port", "0"});
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child inherits this process's environment.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // "hostsim listening on 127.0.0.1 port N"
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line.push_back(c);
    ::close(out[0]);
    // For a line ending in "port 40123\n", the digits after the last "port " are parsed; atoi
    // stops at the newline and gives 40123.
    if (const auto at = line.rfind("port "); at != std::string::npos) port = std::atoi(line.c_str() + at + 5);
  }
  // Ends it with SIGTERM; its exit status (-1 when it did not exit).
  int Stop() {
    // pid is 0 after a failed start or an earlier Stop, so the destructor's call does nothing in
    // those cases.
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, 0);
    pid = 0;
    // Only a normal exit counts: a child killed by the signal, or a failed waitpid, gives -1. A
    // test that expects 0 therefore checks that the program exits by itself with status 0 on
    // SIGTERM.
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~THostSimProcess() { Stop(); }
  pid_t pid = 0;
  int port = 0;
};

TEST(HostSimProgramTest, ServesSignOnsUntilTerminated) {
  testenv::ResetRegistry();
  const auto data = testenv::MakeDir("hostsim-data");
  // The users file holds a comment line and a lowercase entry, and the sign-on below as QUSER
  // succeeds with it.
  testenv::WriteFile(data / "users.txt", "# demo users\nquser pw\n");
  THostSimProcess host({"--data", data.string()});
  // A port of 0 means no port line was read, either because the program did not start or because
  // it did not print one.
  ASSERT_GT(host.port, 0);

  TOrvadene client;
  // Started without a server version, it answers the suite's client version.
  const std::string version(kClientVersion);
  EXPECT_EQ(client.Connect("127.0.0.1", host.port, "VL_FSRV", "QZ_PCVLX4", "*SAME", version, "QUSER", "pw"), 0);
  // The same user with a wrong password is refused with a nonzero code instead of 0.
  EXPECT_EQ(client.Connect("127.0.0.1", host.port, "VL_FSRV", "QZ_PCVLX4", "*SAME", version, "QUSER", "bad"), 1007);
  client.Disconnect();
  EXPECT_EQ(host.Stop(), 0);
}

// The fault options of the command line reach the replies: a list without
// end is cut at the client's ceiling, a download that goes silent after
// its first bytes ends at the client's timeout, and the host's error comes
// in place of the part named. Bad values are refused with the usage.
TEST(HostSimProgramTest, FaultOptionsOfTheCommandLine) {
  testenv::ResetRegistry();
  const auto data = testenv::MakeDir("hostsim-faults");
  std::string out;
  ASSERT_EQ(testenv::Run({HOSTSIM_PROGRAM, "--make-sample", data.string()}, &out, true), 0) << out;
  THostSimProcess host({"--data", data.string(), "--endless-list", "--silent-after", "5"});
  ASSERT_GT(host.port, 0);

  TOrvadene client;
  // The one-second timeout is the figure the download's error text reports below; MaxListRows of
  // 30 is the ceiling at which the endless list is cut.
  client.TimeoutSeconds = 1;
  client.ReportErrors = false;
  client.MaxListRows = 30;
  ASSERT_EQ(client.Connect("127.0.0.1", host.port, "VL_FSRV", "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                           "JSMITH", "secret1"),
            0);
  TOrvadeneChannel channel(client);
  std::size_t rows = 0;
  THostReply r = RetrieveSplfList(channel, SplfListRequest(TListKind::User, "JSMITH"), TPollControl::Within(5s),
                                  [&](const std::vector<TSplfListEntry>& e) { rows += e.size(); });
  EXPECT_EQ(r.Status, THostStatus::Cut) << r.Detail;
  EXPECT_EQ(rows, 30u);

  ASSERT_EQ(client.Connect("127.0.0.1", host.port, "VL_FSRV", "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                           "JSMITH", "secret1"),
            0);
  const auto dir = testenv::MakeDir("hostsim-faults-download");
  TDownloadParts parts;
  int made = 0;
  r = DownloadSpoolFile(channel, MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456"), dmText,
                        TPollControl::Within(5s), [&] { return (dir / std::to_string(++made)).string(); }, parts);
  EXPECT_EQ(r.Detail, "download part not received: no data arrived within 1 seconds");
  EXPECT_EQ(host.Stop(), 0);

  // The host's error in place of a part, with the code asked for.
  THostSimProcess refusing({"--data", data.string(), "--error-at-part", "1", "--error-code", "SplListErr",
                            "--slow-sign-on", "10", "--part-size-field", "XYZ"});
  ASSERT_GT(refusing.port, 0);
  ASSERT_EQ(client.Connect("127.0.0.1", refusing.port, "VL_FSRV", "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                           "JSMITH", "secret1"),
            0);
  r = DownloadSpoolFile(channel, MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456"), dmText,
                        TPollControl::Within(5s), [&] { return (dir / std::to_string(++made)).string(); }, parts);
  EXPECT_EQ(r.Status, THostStatus::HostError) << r.Detail;
  EXPECT_EQ(r.Code, "SplListErr");
  EXPECT_EQ(ShownHostText(r), "CPF3394 Spooled file data could not be read.");
  EXPECT_EQ(refusing.Stop(), 0);

  // Each bad option is tried alone, added to valid port and data arguments; every one must end
  // with status 2 and output that begins with the usage.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--drip", "0"}, {"--drip", "x"}, {"--silent-after", "-1"}, {"--drip"},
        {"--endless-parts", "0"}, {"--slow-sign-on", "x"}, {"--error-at-part", "0"}, {"--error-code", "ERR"}}) {
    std::vector<std::string> args = {HOSTSIM_PROGRAM, "--port", "0", "--data", data.string()};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(testenv::RunV(args, &out, true), 2) << bad.front();
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(out.rfind("usage: hostsim", 0), 0u) << out;
  }
}

TEST(HostSimProgramTest, HelpPrintsTheUsageAndEndsWell) {
  std::string out;
  EXPECT_EQ(testenv::Run({HOSTSIM_PROGRAM, "--help"}, &out), 0);
  EXPECT_EQ(out.rfind("usage: hostsim --port N --data DIR", 0), 0u) << out;
  // The usage also names the sample-making form of the command.
  EXPECT_NE(out.find("hostsim --make-sample DIR"), std::string::npos) << out;
  // A wrong call still ends with the usage on the error output and status 2.
  EXPECT_EQ(testenv::Run({HOSTSIM_PROGRAM, "--bogus"}, &out, true), 2);
  EXPECT_EQ(out.rfind("usage: hostsim", 0), 0u) << out;
}

}  // namespace
