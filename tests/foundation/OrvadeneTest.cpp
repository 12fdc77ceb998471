/*
 * Exercises the host-conversation client against an in-process host simulator on loopback, and
 * against a scripted in-memory socket. Before each fixture test the registry settings are reset,
 * the trace file is removed and the simulator is started with one user. Tests then script replies
 * per request word, inject faults such as cuts, closes, delays, NUL bytes and slow pieces, and
 * check the client's return codes, the questions it puts through the scripted prompts, and the
 * trace log. Many tests swap the client's clock for a counter that jumps a fixed step on every
 * read, so deadlines pass after a known number of polls rather than in real time. The blob tests
 * read framed records into a file, and the send tests count the chunk sizes a recording socket was
 * handed.
 */
#include "foundation/host/Orvadene1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "foundation/settings/BlockCiphers.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Socket.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hostsim::TFault;

namespace {

// The client announces the same version the simulator reports by default, so sign-on passes the
// version comparison unless a test sets another server version.
const std::string kVersion(hostsim::kDefaultServerVersion);
const std::string kUser = "QUSER";
// The only user the fixture adds, so any other password, such as "wrong", is refused by the
// simulator.
const std::string kPassword = "s3cret!pw";

// A failed ASSERT here returns from this helper only, not from the calling test, as gtest fatal
// assertions do in a void function.
void SetGeneral(const std::string& name, int value) {
  TRegistry reg;
  ASSERT_EQ(WriteRegInteger(reg, HKEY_LOCAL_MACHINE, kPellarGeneralKey, name, value), 0);
}

// Faults for one reply.
TFault CutAfter(std::size_t n) {
  // Each helper sets one field on a default fault; the request word it applies to is filled in
  // later by ScriptFaulty or by the test.
  TFault f;
  // Only the first n bytes of the reply go out; the rest stays unsent until a test pushes it, as
  // the retry test does after CutAfter(4).
  f.CutAfter = n;
  return f;
}
TFault CloseAfter(std::size_t n) {
  TFault f;
  // After n bytes the host closes the connection; with 12 the client sees "SECURITY  00" and then
  // PeerClosed.
  f.CloseAfter = n;
  return f;
}
TFault Delayed(std::chrono::milliseconds time) {
  TFault f;
  // The whole reply is held back for this long, long enough for the client's pump to run while
  // Receive waits.
  f.Delay = time;
  return f;
}
TFault NulsAt(std::vector<std::size_t> at) {
  TFault f;
  // Bytes at these offsets are sent as NUL; the client turns them into blanks.
  f.NulAt = std::move(at);
  return f;
}

// The search resumes one past each match, so overlapping matches count: "aa" in "aaa" gives 2. An
// empty part matches at every position up to the end, giving the text length plus one.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A client against the simulator on loopback, timeout 1 second, error
// reports shown and logged.
class OrvadeneTest : public ::testing::Test {
 protected:
  // The registry is reset first so every setting starts from its default. The one-second timeout
  // keeps timeout tests short. Reporting and logging errors makes a failure both ask a question
  // and write a trace line.
  void SetUp() override {
    testenv::ResetRegistry();
    // Trace() then shows only lines written by this test.
    fs::remove(PellarTraceFile());
    SetGeneral("AS400Timeout", 1);
    SetGeneral("ReportErrors", 1);
    SetGeneral("LogErrors", 1);
    sim.AddUser(kUser, kPassword);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
  }

  // Every client shares the fixture's prompts. The connection name is the prefix of each expected
  // box text and trace line, e.g. "Pellar1:Error: ...".
  std::unique_ptr<TOrvadene> NewClient() {
    auto client = std::make_unique<TOrvadene>(&prompts);
    client->ConnectionName = "Pellar1";
    return client;
  }

  // Priority "*SAME" is what the simulator later records as "**".
  int SignOn(TOrvadene& client, const std::string& password = kPassword, const std::string& program = "VL_FSRV") {
    return client.Connect("127.0.0.1", sim.Port(), program, "QZ_PCVLX4", "*SAME", kVersion, kUser, password);
  }

  // Scripts the reply to a request word and plans a fault for it.
  void ScriptFaulty(const std::string& word, std::size_t requestLength, const std::string& reply, TFault fault) {
    // The fault gets the script's word so the simulator applies it to that reply.
    sim.Script(word, requestLength, reply);
    fault.Word = word;
    sim.InjectFault(std::move(fault));
  }

  // Matches the address-and-port tail of the timeout and close messages.
  std::string Where() const { return "127.0.0.1 on port " + std::to_string(sim.Port()); }
  std::string Trace() const { return testenv::ReadFile(PellarTraceFile()); }
  // Id of the newest session, the one a test pushes bytes into while the client reads.
  int LastSession() const { return sim.Sessions().back().Id; }

  hostsim::THostSim sim;
  // Answers every question with mrOk and records each one, so a test checks asked to see whether a
  // box would have appeared.
  TScriptedPrompts prompts{{}, mrOk};
};

// --- Sign-on ------------------------------------------------------------------

TEST(LogonRecordTest, FieldsAndPasswordBlock) {
  // Checks the fixed layout of the logon record. The first 20 bytes hold library and program,
  // "*NONE" sits at 20, a two-byte priority at 30, "A*LIBL" at 32, and at 42 the user padded or
  // cut to ten bytes, then a blank.
  const std::string key(kDefaultLogonKey);
  struct Case {
    std::string priority, user, expectPriority, expectUser;
  } cases[] = {
      {"*SAME", "QUSER", "**", "QUSER     "},
      {"  ", "QUSER", "**", "QUSER     "},
      {"5", "ABCDEFGHIJKL", "5 ", "ABCDEFGHIJ"},
      {"20", "X", "20", "X         "},
  };
  // "*SAME" and a blank priority both become "**", "5" is padded to "5 ", and ABCDEFGHIJKL is cut
  // to ABCDEFGHIJ.
  for (const auto& c : cases) {
    const std::string record = BuildLogonRecord("QZ_PCVLX4", "VL_FSRV", c.priority, c.user, "pw", key);
    ASSERT_EQ(record.size(), kLogonRecordSize);
    EXPECT_EQ(record.substr(0, 20), "QZ_PCVLX4 VL_FSRV   ");
    EXPECT_EQ(record.substr(20, 10), "*NONE     ");
    EXPECT_EQ(record.substr(30, 2), c.expectPriority);
    EXPECT_EQ(record.substr(32, 10), "A*LIBL    ");
    EXPECT_EQ(record.substr(42, 11), c.expectUser + " ");
  }

  // The block deciphers (big-endian words) to the length, the password and
  // filler from 32 to 125; the longest password fills it exactly.
  for (const std::string& password : {std::string(), std::string("pw"), std::string(261, 'p')}) {
    const std::string block = EncipherPasswordBlock(password, key);
    ASSERT_EQ(block.size(), kPasswordBlockSize);
    auto cipher = TBlowfishCipher::Create(key, TWordOrder::BigEndian);
    std::string plain = block;
    // Deciphers in place eight bytes at a time, the Blowfish block size, with big-endian words as
    // the block was enciphered.
    for (std::size_t i = 0; i < plain.size(); i += 8) cipher->DecryptBlock(reinterpret_cast<std::uint8_t*>(&plain[i]));
    // The first three bytes are the length, zero-padded: "pw" gives "002pw", the empty password
    // "000", and the 261-byte one "261" and then the password.
    EXPECT_EQ(plain.substr(0, 3 + password.size()), ZeroPadNumber(static_cast<long long>(password.size()), 3) + password);
    EXPECT_TRUE(std::all_of(plain.begin() + 3 + static_cast<long>(password.size()), plain.end(),
                            [](char c) { return c >= 32 && c <= 125; }));
    // The library's own decipher gives back the same password, including the empty one.
    std::string back;
    ASSERT_TRUE(DecipherPasswordBlock(block, key, back));
    EXPECT_EQ(back, password);
  }
  // 262 is one past the longest: both the block and the whole logon record come back empty instead
  // of truncated.
  EXPECT_TRUE(EncipherPasswordBlock(std::string(262, 'p'), key).empty());
  EXPECT_TRUE(BuildLogonRecord("L", "P", "*SAME", "U", std::string(262, 'p'), key).empty());
}

TEST_F(OrvadeneTest, SignOnSendsTheLogonRecordAndSignsOn) {
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  EXPECT_TRUE(client->Connected);
  EXPECT_EQ(client->HostAddress, "127.0.0.1");
  EXPECT_EQ(client->HostPort, sim.Port());
  EXPECT_EQ(client->UserID, kUser);
  EXPECT_EQ(client->Password, kPassword);

  // Polled for up to 5 seconds, so the check does not depend on when the simulator finishes
  // recording the session.
  ASSERT_TRUE(sim.WaitUntil([](auto& s) { return !s.empty() && s.back().SignedOn; }, 5s));
  const auto session = sim.Sessions().back();
  EXPECT_EQ(session.ServerProgram, "VL_FSRV");
  EXPECT_EQ(session.Library, "QZ_PCVLX4");
  EXPECT_EQ(session.JobPriority, "**");
  EXPECT_EQ(session.UserID, kUser);
  // The simulator could only recover the password by deciphering the block, and the clear text
  // never appears in the received bytes.
  EXPECT_EQ(session.Password, kPassword);  // deciphered with the LogonKey setting
  // What the simulator received is exactly the logon record as sent on the wire plus one
  // blank-filled block the size of a reply.
  ASSERT_EQ(session.Received.size(), kLogonWireSize + kLogonReplySize);
  EXPECT_EQ(session.Received[63], ' ');
  EXPECT_EQ(session.Received.substr(kLogonWireSize), std::string(kLogonReplySize, ' '));
  EXPECT_EQ(session.Received.find(kPassword), std::string::npos);
  EXPECT_TRUE(prompts.asked.empty());

  // EXIT ends the session on the host side; Disconnect then clears Connected.
  ASSERT_EQ(client->Send("EXIT      ", 10), 0);
  EXPECT_TRUE(sim.WaitUntil([](auto& s) { return s.back().Ended; }, 5s));
  client->Disconnect();
  EXPECT_FALSE(client->Connected);

  // A name goes through the system resolver.
  auto byName = NewClient();
  EXPECT_EQ(byName->Connect("localhost", sim.Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", kVersion, kUser, kPassword), 0);
  // HostAddress keeps the name as given, not the address it resolved to.
  EXPECT_EQ(byName->HostAddress, "localhost");
}

// A 16-byte binary LogonKey under the machine key replaces the default. One too short, such as
// "short", makes LogonKey fall back to kDefaultLogonKey.
TEST_F(OrvadeneTest, LogonKeyComesFromTheMachineSetting) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kPellarGeneralKey, true));
  const std::string key = "0123456789abcdef";
  ASSERT_TRUE(reg.WriteBinaryData("LogonKey", key));
  reg.CloseKey();
  EXPECT_EQ(LogonKey(), key);
  auto client = NewClient();
  EXPECT_EQ(SignOn(*client), 0);  // the simulator reads the same setting

  ASSERT_TRUE(reg.OpenKey(kPellarGeneralKey, false));
  ASSERT_TRUE(reg.WriteBinaryData("LogonKey", "short"));
  EXPECT_EQ(LogonKey(), std::string(kDefaultLogonKey));
}

TEST_F(OrvadeneTest, SignOnFailures) {
  // A listener opened on a free port and closed again leaves a port nobody listens on, for the
  // refused-connection row.
  TTcpListener closed;
  ASSERT_TRUE(closed.Listen("127.0.0.1", 0, nullptr));
  const int deadPort = closed.Port();
  closed.Close();

  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string password, program;
    int port;  // 0: the simulator's
    int result;
    std::string message;  // start of the last box text after "Pellar1:"
  } cases[] = {
      {"level check", [&] { sim.SetServerVersion("HOSTSIM 9.99"); }, kPassword, "VL_FSRV", 0, 504,
       "A level check occurred:\rClient version is: " + kVersion + "\rServer version is: HOSTSIM 9.99            \r"},
      {"host error at position 3", [&] { sim.SetSignOnError(hostsim::EvokeProblemText("CPF9999 Broken.")); },
       kPassword, "VL_FSRV", 0, 1007, "Evoke Problem CPF9999 Broken."},
      {"host error at position 1", [&] { sim.SetSignOnError(hostsim::EvokeProblemText("CPF9998 Gone.", false)); },
       kPassword, "VL_FSRV", 0, 1007, "Evoke Problem CPF9998 Gone."},
      {"refused password", [] {}, "wrong", "VL_FSRV", 0, 1007,
       "Evoke Problem CPF22E2 Password not correct for user profile QUSER."},
      {"unknown server program", [] {}, kPassword, "VL_OTHER", 0, 1007, "Evoke Problem CPF1001"},
      {"*ACK without *FIRST", [&] { sim.SetAckWithoutFirst(true); }, kPassword, "VL_FSRV", 0, 1,
       "Connection failed.  Check the Pellar subsystem and joblog for more \rdetailed information."},
      {"nobody listening", [] {}, kPassword, "VL_FSRV", deadPort, 1,
       "Error: Could not initiate socket conversation to 127.0.0.1 on port " + std::to_string(deadPort)},
      {"password too long", [] {}, std::string(262, 'x'), "VL_FSRV", 0, 1,
       "Error: The password is longer than 261 characters."},
  };
  // Each row first restores the simulator's version, sign-on error and *ACK behaviour, so one
  // row's setup does not leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.SetServerVersion(kVersion);
    sim.SetSignOnError("");
    sim.SetAckWithoutFirst(false);
    c.setup();
    prompts.asked.clear();
    const std::size_t sessionsBefore = sim.Sessions().size();
    auto client = NewClient();
    const int port = c.port ? c.port : sim.Port();
    EXPECT_EQ(client->Connect("127.0.0.1", port, c.program, "QZ_PCVLX4", "*SAME", kVersion, kUser, c.password),
              c.result);
    // After any failure the client keeps no connection state, no address, no port and no password.
    EXPECT_FALSE(client->Connected);
    EXPECT_EQ(client->HostAddress, "");
    EXPECT_EQ(client->HostPort, 0);
    EXPECT_EQ(client->Password, "");
    ASSERT_FALSE(prompts.asked.empty());
    // rfind at offset 0 is a starts-with test; the box text may run on past the expected message.
    EXPECT_EQ(prompts.asked.back().Msg.rfind("Pellar1:" + c.message, 0), 0u) << prompts.asked.back().Msg;
    EXPECT_EQ(prompts.asked.back().Type, mtError);
    // A password over the limit is refused before connecting, so the simulator gains no session.
    if (c.password.size() > kMaxPasswordLength) {
      EXPECT_EQ(sim.Sessions().size(), sessionsBefore);
    }
  }
  // The refused connection was reported with its error number first.
  EXPECT_NE(Trace().find("Pellar1Error communicating with " + std::to_string(ECONNREFUSED)), std::string::npos);
}

// A level check gives 504 and leaves Connected false, yet the socket stays usable: a later request
// still gets its scripted reply.
TEST_F(OrvadeneTest, LevelCheckKeepsTheConnectionOpen) {
  sim.SetServerVersion("HOSTSIM 9.99");
  // The reply is the 10-byte code plus 20 padded bytes, the 30 that Receive asks for.
  sim.Script("RTVCURNTVR", 10, "CurVersion" + hostsim::Pad("4.30 20070101", 20));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 504);
  EXPECT_FALSE(client->Connected);
  ASSERT_EQ(client->Send("RTVCURNTVR", 10), 0);
  std::string reply;
  ASSERT_EQ(client->Receive(reply, 30), 0);
  EXPECT_EQ(reply.substr(10), hostsim::Pad("4.30 20070101", 20));
}

// --- Transport against the simulator ------------------------------------------

TEST_F(OrvadeneTest, NulBytesBecomeBlanks) {
  // NULs at 2, 12 and 19 of "SplfAttr  00005ABCDE" come back as blanks: "Sp fAttr  00 05ABCD ".
  ScriptFaulty("GetAttr", 10, "SplfAttr  00005ABCDE", NulsAt({2, 12, 19}));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  ASSERT_EQ(client->Send("GetAttr   ", 10), 0);
  std::string reply;
  ASSERT_EQ(client->Receive(reply, 20), 0);
  EXPECT_EQ(reply, "Sp fAttr  00 05ABCD ");
}

TEST_F(OrvadeneTest, PartialReplyTimesOutWithATraceLineAndNoBox) {
  // With ReportErrors off, the timeout asks nothing and leaves only a trace line.
  SetGeneral("ReportErrors", 0);
  ScriptFaulty("RTVBRAMWCK", 10, "OKBramwick     ", CutAfter(4));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  ASSERT_EQ(client->Send("RTVBRAMWCK", 10), 0);
  std::string reply;
  const auto start = std::chrono::steady_clock::now();
  // Gives 7 with the four bytes that did arrive, "OKBr".
  EXPECT_EQ(client->Receive(reply, 15), 7);
  const auto took = std::chrono::steady_clock::now() - start;
  // Bounds around the one-second timeout from SetUp, with slack for a slow machine.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(reply, "OKBr");
  // The host never closed, which tells this timeout apart from the close case below.
  EXPECT_FALSE(client->PeerClosed());
  EXPECT_TRUE(prompts.asked.empty());
  const std::string trace = Trace();
  // Exactly one newline, so the timeout wrote a single trace line.
  EXPECT_EQ(CountOf(trace, "\n"), 1);
  EXPECT_NE(trace.find(" Pellar1Warning: Receive Message timeout " + Where() + "\n"), std::string::npos) << trace;
}

TEST_F(OrvadeneTest, RetryAtTheTimeoutThenTheRestGivesZero) {
  ScriptFaulty("RTVBRAMWCK", 10, "OKBramwick     ", CutAfter(4));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  // The host sends the rest while the question is open; the answer is Retry.
  TScriptedPrompts retry({}, mrRetry);
  // On the first question the simulator pushes the rest of the reply. Retry then continues the
  // same receive, which completes with 0 and the whole 15 bytes.
  retry.onAsk = [&](const TScriptedPrompts::Question&) {
    if (retry.asked.size() == 1) sim.Push(LastSession(), "amwick     ");
  };
  client->SetPrompts(&retry);
  // A clock that runs fast: the one-second deadline passes after a few polls.
  auto base = std::chrono::steady_clock::now();
  int ticks = 0;
  // Each read of the clock moves it 300 ms, so the one-second deadline is passed after a few
  // reads, whatever the real time.
  client->SetClock([&] { return base + (++ticks) * 300ms; });
  ASSERT_EQ(client->Send("RTVBRAMWCK", 10), 0);
  std::string reply;
  EXPECT_EQ(client->Receive(reply, 15), 0);
  EXPECT_EQ(reply, "OKBramwick     ");
  ASSERT_GE(retry.asked.size(), 1u);  // more when the rest is slow to come
  for (const auto& q : retry.asked) {
    EXPECT_EQ(q.Msg, "Pellar1:Warning: Receive Message timeout " + Where());
    // The timeout question offers Retry and Ignore only.
    EXPECT_EQ(q.Buttons, unsigned{mbRetry | mbIgnore});
    EXPECT_EQ(q.Type, mtWarning);
  }
}

TEST_F(OrvadeneTest, ReceiveTimeoutQuestions) {
  // Each row: answers to the questions, the expected result, and which
  // question each was ("T" the timeout question, "D" the detail question).
  struct Case {
    std::vector<int> answers;
    int result;
    std::string asked;
  } cases[] = {
      {{mrIgnore}, 7, "T"},
      {{mrCancel, mrCancel}, 7, "TD"},
      {{mrRetry, mrCancel, mrRetry, mrIgnore}, 7, "TTDT"},
  };
  const std::string timeout = "Pellar1:Warning: Receive Message timeout " + Where();
  // No request was sent, so nothing arrives: the detail shows an empty text and 0 bytes against
  // the 10 asked for.
  const std::string detail = "Pellar1:Msg received so far: \rByte count (so far): 0\rExpected length: 10";
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  auto base = std::chrono::steady_clock::now();
  int ticks = 0;
  // 500 ms per clock read, so two reads pass the one-second deadline. The same client and clock
  // carry on across the rows.
  client->SetClock([&] { return base + (++ticks) * 500ms; });
  for (const auto& c : cases) {
    // Answers run out to mrIgnore, which ends any row that asks more than its answers cover.
    TScriptedPrompts answers(c.answers, mrIgnore);
    client->SetPrompts(&answers);
    std::string reply;
    EXPECT_EQ(client->Receive(reply, 10), c.result);
    ASSERT_EQ(answers.asked.size(), c.asked.size());
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      const auto& q = answers.asked[i];
      if (c.asked[i] == 'T') {
        EXPECT_EQ(q.Msg, timeout);
        EXPECT_EQ(q.Buttons, unsigned{mbRetry | mbIgnore});
      } else {
        EXPECT_EQ(q.Msg, detail);
        EXPECT_EQ(q.Type, mtInformation);
        EXPECT_EQ(q.Buttons, unsigned{mbCancel | mbRetry});
      }
    }
  }
}

// ReceiveImmediate waits only its window. Bytes short of the length asked for are handed back with
// 7 and also kept, so the next call starts from "SplL" and completes "SplLstStrt".
TEST_F(OrvadeneTest, ReceiveImmediateKeepsShortBytesForTheNextReceive) {
  ScriptFaulty("SPLFLIST", 60, "SplLstStrt00000", CutAfter(4));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  client->SetImmediateWindow(300ms);
  ASSERT_EQ(client->Send(hostsim::Pad("SPLFLIST  QUSER", 60), 60), 0);
  std::string code;
  // Waits until the simulator has the request, so the cut reply has gone out before the short
  // window starts.
  ASSERT_TRUE(sim.WaitUntil([](auto& s) { return s.back().Requests.size() == 1; }, 5s));
  EXPECT_EQ(client->ReceiveImmediate(code, 10), 7);
  EXPECT_EQ(code, "SplL");
  sim.Push(LastSession(), "stStrt00000");
  client->SetImmediateWindow(3000ms);
  EXPECT_EQ(client->ReceiveImmediate(code, 10), 0);
  EXPECT_EQ(code, "SplLstStrt");
  // The reply's last five bytes are still buffered for a plain Receive.
  EXPECT_EQ(client->Receive(code, 5), 0);
  EXPECT_EQ(code, "00000");

  // Nothing arriving: 7 and an empty text after the window, no question, no trace.
  client->SetImmediateWindow(200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->ReceiveImmediate(code, 10), 7);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(code, "");
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(Trace(), "");
}

TEST_F(OrvadeneTest, PeerClosingMidReplyEndsTheReceiveAtOnce) {
  // The timeout is raised to 30 seconds, so ending in under 5 proves the close ended the receive,
  // not the deadline.
  SetGeneral("AS400Timeout", 30);
  // The host closes after 12 bytes, at "SECURITY  00".
  ScriptFaulty("RTVSECURTY", 10, "SECURITY  00148" + std::string(148, 'Y'), CloseAfter(12));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  ASSERT_EQ(client->Send("RTVSECURTY", 10), 0);
  std::string reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->Receive(reply, 15), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(reply, "SECURITY  00");
  EXPECT_TRUE(client->PeerClosed());
  // Exactly one box, the close error, and no timeout question.
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Pellar1:Error: Connection closed by " + Where());
  // Polling a closed connection does not wait out its window either.
  const auto poll = std::chrono::steady_clock::now();
  EXPECT_EQ(client->ReceiveImmediate(reply, 10), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - poll, 500ms);
  // Sending on the closed connection gives 11.
  EXPECT_EQ(client->Send("EXIT      ", 10), 11);
}

TEST_F(OrvadeneTest, ReEnteredCallsAreRefused) {
  // The delayed reply keeps Receive waiting, so the pump runs inside it. Every client call made
  // from the pump gives kBusy, and Disconnect from there does nothing.
  ScriptFaulty("RTVBRAMWCK", 10, "OKBramwick     ", Delayed(200ms));
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  std::vector<int> inner;
  std::string scratch;
  client->SetPump([&] {
    // Only the first pump step makes the calls, so each is tried once.
    if (inner.empty()) {
      EXPECT_TRUE(client->Busy());
      inner.push_back(client->Send("EXIT      ", 10));
      inner.push_back(client->Receive(scratch, 5));
      inner.push_back(client->ReceiveImmediate(scratch, 5));
      inner.push_back(client->ReceiveBlobToFile((testenv::Root() / "x").string()));
      client->Disconnect();
    }
  });
  ASSERT_EQ(client->Send("RTVBRAMWCK", 10), 0);
  std::string reply;
  EXPECT_EQ(client->Receive(reply, 15), 0);
  EXPECT_EQ(reply, "OKBramwick     ");
  EXPECT_EQ(inner, (std::vector<int>{TOrvadene::kBusy, TOrvadene::kBusy, TOrvadene::kBusy, TOrvadene::kBusy}));
  EXPECT_FALSE(client->Busy());
  EXPECT_TRUE(client->Connected);  // the Disconnect from the pump was refused
}

TEST_F(OrvadeneTest, TraceLogShowsHostLineBreaks) {
  // Host text holding a CR LF break is written with the break escaped as backslash-r backslash-n.
  // The line stays whole, and the host's text cannot begin a line that looks like a trace entry of
  // its own.
  sim.SetSignOnError(hostsim::EvokeProblemText("CPF22E2 refused\r\n01/01/24 00:00:00 Pellar1forged"));
  SetGeneral("ReportErrors", 0);
  auto client = NewClient();
  ASSERT_EQ(SignOn(*client), 1007);
  const std::string trace = Trace();
  EXPECT_EQ(CountOf(trace, "\n"), 1) << trace;
  EXPECT_NE(trace.find("Pellar1Evoke Problem CPF22E2 refused\\r\\n01/01/24 00:00:00 Pellar1forged\n"), std::string::npos)
      << trace;
}

TEST_F(OrvadeneTest, TraceLinesAreNotGarbledByThePassword) {
  // The password is part of no message, so no text that happens to hold it
  // is changed: not the port, not the address.
  SetGeneral("ReportErrors", 0);
  // Short passwords that occur in the port, the address or the fixed text: the trace line must
  // come out whole, with no "*" anywhere.
  for (const std::string password : {"port", "0", "1", "."}) {
    SCOPED_TRACE(password);
    fs::remove(PellarTraceFile());
    sim.AddUser("PWUSER", password);
    auto client = NewClient();
    ASSERT_EQ(client->Connect("127.0.0.1", sim.Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", kVersion, "PWUSER", password),
              0);
    auto base = std::chrono::steady_clock::now();
    int ticks = 0;
    // 2 seconds per clock read: the first read after the start is already past the deadline.
    client->SetClock([&] { return base + (++ticks) * 2s; });
    std::string reply;
    EXPECT_EQ(client->Receive(reply, 10), 7);
    const std::string trace = Trace();
    EXPECT_NE(trace.find(" Pellar1Warning: Receive Message timeout 127.0.0.1 on port " + std::to_string(sim.Port()) +
                         "\n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("*"), std::string::npos) << trace;
  }
}

TEST_F(OrvadeneTest, SettingsComeFromTheUserThenTheMachineThenTheDefaults) {
  testenv::ResetRegistry();
  // Each fresh client reads its settings as it is built. MaxTransferBytes is shifted right by 20
  // to compare it in megabytes with the MaxTransferMB setting, so 4096 is the default of 4096 MB.
  auto settings = [] {
    TOrvadene c;
    return std::vector<long long>{c.TimeoutSeconds, c.ReportWarnings, c.LogWarnings,
                                  c.ReportErrors,   c.LogErrors,      c.MinTransferRate,
                                  static_cast<long long>(c.MaxTransferBytes >> 20), c.MaxListRows};
  };
  EXPECT_EQ(settings(), (std::vector<long long>{30, false, true, true, false, 1024, 4096, 1000000}));
  TRegistry reg;
  const std::vector<std::string> names = {"AS400Timeout", "ReportWarnings", "LogWarnings",  "ReportErrors",
                                          "LogErrors",    "MinTransferRate", "MaxTransferMB", "MaxListRows"};
  // Each machine value differs from its default, so the result shows which source was used.
  const std::vector<long long> machine = {45, true, false, false, true, 2048, 100, 5000};
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_EQ(WriteRegInteger(reg, HKEY_LOCAL_MACHINE, kPellarGeneralKey, names[i], static_cast<int>(machine[i])), 0);
  EXPECT_EQ(settings(), machine);
  // The user's values (what the settings dialog edits) come first, each on
  // its own: the ones the user lacks still come from the machine.
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kPellarGeneralKey, "AS400Timeout", 12), 0);
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kPellarGeneralKey, "ReportErrors", true), 0);
  // Only the two user values change, AS400Timeout from 45 to 12 and ReportErrors from false to
  // true; the other six still come from the machine.
  EXPECT_EQ(settings(), (std::vector<long long>{12, true, false, true, true, 2048, 100, 5000}));
}

// --- File transfer ------------------------------------------------------------

class BlobTest : public OrvadeneTest {
 protected:
  // RTVPCINST answers with the given records.
  void Serve(const std::vector<std::string>& records) {
    // All records joined into one scripted reply.
    std::string reply;
    for (const auto& r : records) reply += r;
    sim.Script("RTVPCINST", 10, reply);
  }
  // Header is an eight-digit zero-padded length, a flag that is 1 while more records follow and 0
  // on the last, then a blank. "tail" as the last record gives "000000040 tail".
  static std::string Record(const std::string& payload, bool more) {
    return ZeroPadNumber(static_cast<long long>(payload.size()), 8) + (more ? "1" : "0") + " " + payload;
  }
  // Signs on once per client and reuses it. An announced size of 0 means none was given.
  int Fetch(const fs::path& target, std::uint64_t announced = 0) {
    if (!client) {
      client = NewClient();
      EXPECT_EQ(SignOn(*client), 0);
    }
    EXPECT_EQ(client->Send("RTVPCINST ", 10), 0);
    return client->ReceiveBlobToFile(target.string(), announced);
  }
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Ends the client's conversation and waits until the simulator has
  // handled all it was sent, so that no later script or fault goes to it.
  void Drop() {
    // Destroying the client ends its conversation with the simulator.
    client.reset();
    ASSERT_TRUE(sim.WaitUntil(
        [](auto& s) { return std::all_of(s.begin(), s.end(), [](auto& r) { return r.Ended; }); }, 5s));
  }
  std::unique_ptr<TOrvadene> client;
};

TEST_F(BlobTest, ThreeRecordsWithAnEmptyOneAreJoinedInTheFile) {
  const fs::path dir = testenv::MakeDir("blob");
  // Starts with a NUL and 0x01, so the file has to hold binary bytes unchanged.
  const std::string payload1 = std::string("MZ\0\x01", 4) + std::string(150000, 'a');
  Serve({Record(payload1, true), Record("", true), Record("tail", false)});
  TFault pieces;
  pieces.Word = "RTVPCINST";
  pieces.PieceSize = 7;  // headers and payloads arrive split across reads
  pieces.CutAfter = 40;
  sim.InjectFault(pieces);
  // The first 40 bytes come in pieces; the rest follows through a push.
  std::thread feeder([&] {
    // Waits for the request before pushing, so the push goes to the session being read.
    sim.WaitUntil([](auto& s) { return !s.empty() && s.back().Requests.size() == 1; }, 5s);
    const std::string all = Record(payload1, true) + Record("", true) + Record("tail", false);
    sim.Push(sim.Sessions().back().Id, all.substr(40));
  });
  EXPECT_EQ(Fetch(dir / "VellSetup.exe"), 0);
  feeder.join();
  EXPECT_EQ(testenv::ReadFile(dir / "VellSetup.exe"), payload1 + "tail");  // bytes kept as sent, NULs too
  // Only the target is left in the folder, with no other file beside it.
  EXPECT_EQ(Names(dir), std::vector<std::string>{"VellSetup.exe"});
}

TEST_F(BlobTest, BadHeadersCloseAndWriteFailuresLeaveNoFile) {
  const fs::path dir = testenv::MakeDir("bad");
  // A file already at the target must survive every failure unchanged.
  testenv::WriteFile(dir / "target", "old");
  struct Case {
    const char* what;
    std::string reply;
    std::string message;
  } cases[] = {
      {"length not a number", "0000x0051 hello", "Pellar1:Error: Invalid file record header \"0000x0051 \""},
      {"negative length", "-00000051 hello", "Pellar1:Error: Invalid file record header"},
      {"blank length", "        0 ", "Pellar1:Error: Invalid file record header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompts.asked.clear();
    sim.Script("RTVPCINST", 10, c.reply);
    EXPECT_EQ(Fetch(dir / "target"), 7);
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().Msg.rfind(c.message, 0), 0u) << prompts.asked.back().Msg;
    EXPECT_EQ(testenv::ReadFile(dir / "target"), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"target"});
    Drop();  // the rest of the bad reply is still in the connection
  }

  // A folder that does not exist: a write failure, reported.
  prompts.asked.clear();
  Serve({Record("data", false)});
  // The parent folder does not exist, so the write fails, and the message names the full path.
  EXPECT_EQ(Fetch(dir / "missing" / "target"), 7);
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().Msg.rfind("Pellar1:Error: Cannot write " + (dir / "missing" / "target").string(), 0),
            0u);
  Drop();

  // The host closing in the middle of a record.
  Serve({Record(std::string(100, 'z'), false)});
  TFault close;
  close.Word = "RTVPCINST";
  // The host closes after 50 bytes: the 10-byte header and 40 bytes of the 100-byte payload.
  close.CloseAfter = 50;
  sim.InjectFault(close);
  EXPECT_EQ(Fetch(dir / "target"), 7);
  EXPECT_EQ(testenv::ReadFile(dir / "target"), "old");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"target"});
}

TEST_F(BlobTest, TimeoutWithoutABoxCancelsTheTransfer) {
  SetGeneral("ReportErrors", 0);
  // The jumping clock makes any transfer slow: only the silence counts here.
  SetGeneral("MinTransferRate", 0);
  const fs::path dir = testenv::MakeDir("timeout");
  Serve({Record("abcdef", false)});
  TFault cut;
  cut.Word = "RTVPCINST";
  // 12 bytes are the 10-byte header plus two payload bytes, hence "Read: 2 Expected: 6" in the
  // trace.
  cut.CutAfter = 12;
  sim.InjectFault(cut);
  client = NewClient();
  ASSERT_EQ(SignOn(*client), 0);
  ASSERT_EQ(client->Send("RTVPCINST ", 10), 0);
  ASSERT_TRUE(sim.WaitUntil([](auto& s) { return s.back().Requests.size() == 1; }, 5s));
  // The cut reply is there; a clock that jumps lets the deadline pass at once.
  auto base = std::chrono::steady_clock::now();
  int ticks = 0;
  // Two seconds per clock read passes the one-second deadline at once.
  client->SetClock([&] { return base + (++ticks) * 2s; });
  EXPECT_EQ(client->ReceiveBlobToFile((dir / "file").string()), 7);
  // ReportErrors is 0, so there is no box, only the trace line.
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_NE(Trace().find("Pellar1Warning: Blob Read Message timeout " + Where() + " Read: 2 Expected: 6"),
            std::string::npos)
      << Trace();
  EXPECT_TRUE(Names(dir).empty());
}

// A drip of one byte every 20 ms against a floor of 1000 bytes a second
// over the timeout (1 s): the transfer ends once a whole second has brought
// too little, says why, leaves no file, and the pump runs all along.
TEST_F(BlobTest, ADripEndsAtTheRateFloorWhileThePumpRuns) {
  SetGeneral("MinTransferRate", 1000);
  const fs::path dir = testenv::MakeDir("drip");
  Serve({Record(std::string(5000, 'd'), false)});
  TFault drip;
  drip.Word = "RTVPCINST";
  drip.PieceSize = 1;
  drip.PiecePause = 20ms;
  sim.InjectFault(drip);
  int pumped = 0;
  // The second constructor argument is the pump, counted to show it kept running through the slow
  // transfer.
  client = std::make_unique<TOrvadene>(&prompts, [&] { ++pumped; });
  client->ConnectionName = "Pellar1";
  ASSERT_EQ(SignOn(*client), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(dir / "file"), 7);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1s);   // a whole stretch of the timeout is measured
  EXPECT_LT(took, 10s);  // and the drip does not keep it alive
  // TransferError holds just the reason. The box adds the connection name and "Error: File
  // transfer from ... stopped: " before it.
  EXPECT_NE(client->TransferError().find(" bytes arrived in 1 seconds, below 1000 bytes a second"), std::string::npos)
      << client->TransferError();
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().Msg.rfind("Pellar1:Error: File transfer from " + Where() + " stopped: only ", 0), 0u)
      << prompts.asked.back().Msg;
  EXPECT_GT(pumped, 10);
  EXPECT_TRUE(Names(dir).empty());
}

// A file may not grow past the size the host announced for it, nor past
// the ceiling (MaxTransferBytes) whatever was announced: the transfer stops
// at the record that would pass it, and nothing is left.
TEST_F(BlobTest, AFileStopsAtItsAnnouncedSizeOrTheCeiling) {
  const fs::path dir = testenv::MakeDir("bounds");
  struct Case {
    const char* what;
    std::uint64_t announced;
    std::uint64_t ceiling;
    int result;
    std::string why;
  } cases[] = {
      {"the announced size", 150, 1 << 20, 0, ""},
      {"one byte past the announced size", 149, 1 << 20, 7, "the file grew past the 149 bytes the host announced"},
      {"past the ceiling, nothing announced", 0, 120, 7, "the file grew past the limit of 120 bytes"},
      {"announced beyond the ceiling", 1000, 120, 7, "the file grew past the limit of 120 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompts.asked.clear();
    Serve({Record(std::string(100, 'a'), true), Record(std::string(50, 'b'), false)});
    client = NewClient();
    ASSERT_EQ(SignOn(*client), 0);
    // Set after sign-on, overriding the value read from the settings.
    client->MaxTransferBytes = c.ceiling;
    EXPECT_EQ(Fetch(dir / "file", c.announced), c.result);
    EXPECT_EQ(client->TransferError(), c.why);
    if (c.result == 0) {
      EXPECT_EQ(testenv::ReadFile(dir / "file").size(), 150u);
      fs::remove(dir / "file");
    } else {
      ASSERT_FALSE(prompts.asked.empty());
      EXPECT_EQ(prompts.asked.back().Msg, "Pellar1:Error: File transfer from " + Where() + " stopped: " + c.why);
    }
    // The success row removes its file and failures leave none, so the folder is empty after every
    // row.
    EXPECT_TRUE(Names(dir).empty());
    Drop();
  }
}

// The owner's cancel ends a wait on a silent host within a step of the
// pump, without a question, and leaves no file.
TEST_F(BlobTest, CancelEndsAWaitWithinAPumpStep) {
  const fs::path dir = testenv::MakeDir("cancel");
  SetGeneral("AS400Timeout", 30);
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "a file transfer" : "a receive");
    prompts.asked.clear();
    Serve({Record(std::string(100, 'a'), false)});
    TFault cut;
    cut.Word = "RTVPCINST";
    cut.CutAfter = 30;
    sim.InjectFault(cut);
    client = NewClient();
    ASSERT_EQ(SignOn(*client), 0);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point cancelledAt{};
    // Says no for the first 200 ms, then yes from there on, noting when it first said yes.
    client->SetCancel([&] {
      if (std::chrono::steady_clock::now() - start < 200ms) return false;
      if (cancelledAt == std::chrono::steady_clock::time_point{}) cancelledAt = std::chrono::steady_clock::now();
      return true;
    });
    std::string data;
    // For the plain receive the comma operator sends the request first. Receive then asks for 200
    // bytes while only 30 arrive, so only the cancel can end it.
    const int rc = file ? Fetch(dir / "file") : (client->Send("RTVPCINST ", 10), client->Receive(data, 200));
    EXPECT_EQ(rc, 7);
    EXPECT_TRUE(client->Cancelled());
    // Ends within a second of the first yes, far below the 30-second timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(Names(dir).empty());
    Drop();
  }
}

// --- Send through a socket that records its writes -------------------------

class RecordingSocket : public TStreamSocket {
 public:
  // Shared with the test: the host and port Connect was given, and the size of each write.
  struct Log {
    std::string host;
    int port = 0;
    std::vector<std::size_t> writes;
    // -1 cast to size_t is the largest value, so by default each write takes everything it is
    // given.
    std::size_t accept = static_cast<std::size_t>(-1);  // bytes a write takes at most
    // Runs after each write; SendTest uses it to move the clock.
    std::function<void()> onWrite;
  };
  explicit RecordingSocket(Log& log) : log_(log) {
    // A preloaded sign-on reply: "*ACK", "*FIRST" and the client version, blank-padded to one
    // reply size, then a second reply-sized block starting "PELLAROK". This lets Connect finish
    // with no host.
    input_ = "*ACK     *FIRST     " + kVersion;
    input_.resize(kLogonReplySize, ' ');
    input_ += hostsim::Pad("PELLAROK", kLogonReplySize);
  }
  bool Connect(const std::string& host, int port, int, std::string*) override {
    log_.host = host;
    log_.port = port;
    open_ = true;
    return true;
  }
  TIoStatus Write(const char*, std::size_t size, int, std::size_t& written) override {
    // A write that takes less than asked reports Timeout, which Send turns into 11.
    written = std::min(size, log_.accept);
    log_.writes.push_back(written);
    if (log_.onWrite) log_.onWrite();
    return written == size ? TIoStatus::Ok : TIoStatus::Timeout;
  }
  TIoStatus Read(char* data, std::size_t size, int, std::size_t& got) override {
    got = std::min(size, input_.size());
    // Running out of input reads as a timeout, never as a close.
    if (got == 0) return TIoStatus::Timeout;
    std::copy_n(input_.data(), got, data);
    input_.erase(0, got);
    return TIoStatus::Ok;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int ErrorNumber() const override { return 0; }
  std::string PeerAddress() const override { return log_.host; }

 private:
  Log& log_;
  std::string input_;
  bool open_ = false;
};

class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    SetGeneral("AS400Timeout", 1);
    client.ConnectionName = "Pellar1";
    client.TimeoutSeconds = 1;
    // Each socket the client creates records into log.
    client.SetSocketFactory([this] { return std::make_unique<RecordingSocket>(log); });
    // The clock returns now, which moves only when a test moves it, so deadlines pass only when
    // writes advance it.
    client.SetClock([this] { return now; });
    // Port 0 is given here; the client uses 2015 instead.
    ASSERT_EQ(client.Connect("10.1.2.3", 0, "VL_FSRV", "QZ_PCVLX4", "*SAME", kVersion, kUser, kPassword), 0);
    // Clears the sign-on writes, so tests count only their own.
    log.writes.clear();
  }
  RecordingSocket::Log log;
  TScriptedPrompts prompts{{}, mrIgnore};
  TOrvadene client{&prompts};
  std::chrono::steady_clock::time_point now{};
};

TEST_F(SendTest, ChunksOfAThousandBytesAndPortZero) {
  EXPECT_EQ(log.host, "10.1.2.3");
  EXPECT_EQ(log.port, 2015);
  EXPECT_EQ(client.HostPort, 2015);
  const std::string data(3000, 'r');
  // 2500 bytes go out in writes of at most 1000: 1000, 1000, 500.
  EXPECT_EQ(client.Send(data, 2500), 0);
  EXPECT_EQ(log.writes, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(client.Send(data, 3001), 11);  // more than there is to send
  log.accept = 600;                         // the write times out part way
  EXPECT_EQ(client.Send(data, 2500), 11);
}

TEST_F(SendTest, TimeoutQuestionsBetweenChunks) {
  // Every chunk takes two seconds, so the one-second deadline has passed
  // after each; the rows give the answers and what follows.
  struct Case {
    std::vector<int> answers;
    int result;
    std::size_t chunks;
    std::vector<std::string> questions;
  } cases[] = {
      {{mrIgnore}, 8, 1, {"Pellar1:Warning: Send Message timeout 10.1.2.3 on port 2015"}},
      {{mrRetry, mrRetry}, 0, 3, {"Pellar1:Warning: Send Message timeout 10.1.2.3 on port 2015",
                                  "Pellar1:Warning: Send Message timeout 10.1.2.3 on port 2015"}},
      {{mrCancel, mrIgnore}, 7, 1,
       {"Pellar1:Warning: Send Message timeout 10.1.2.3 on port 2015", "Pellar1:Bytes written: 1000"}},
      {{mrCancel, mrRetry, mrRetry}, 0, 3, {}},
  };
  log.onWrite = [this] { now += std::chrono::seconds(2); };
  for (const auto& c : cases) {
    TScriptedPrompts answers(c.answers, mrIgnore);
    client.SetPrompts(&answers);
    log.writes.clear();
    EXPECT_EQ(client.Send(std::string(2500, 's'), 2500), c.result);
    EXPECT_EQ(log.writes.size(), c.chunks);
    std::vector<std::string> asked;
    for (const auto& q : answers.asked) asked.push_back(q.Msg);
    // The last row's questions are not compared.
    if (!c.questions.empty()) {
      EXPECT_EQ(asked, c.questions);
    }
  }
  // With error reports off no question is shown: the first timeout gives up.
  client.ReportErrors = false;
  // A Retry is ready but must never be used, because no question is asked.
  TScriptedPrompts none({mrRetry});
  client.SetPrompts(&none);
  EXPECT_EQ(client.Send(std::string(2500, 's'), 2500), 8);
  EXPECT_TRUE(none.asked.empty());
}

}  // namespace
