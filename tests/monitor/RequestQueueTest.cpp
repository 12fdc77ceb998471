#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <thread>

#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PendingRequestMap.h"
#include "tests/monitor/MonitorRequests.h"
#include "tests/support/TestEnv.h"

// The monitor's request queue and its journal, the check of a pushed
// request, the PC name the host gets and the log line.

namespace {

using monitortest::Request;
using Strings = std::vector<std::string>;

std::string Journal(const std::string& name) {
  const std::string path = testenv::MakeDir(name).string() + "/VellMon.queue";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return path;
}

TEST(PendingRequestMapTest, KeepsTheBudgetOfTheSharedText) {
  // Four requests of 851 with their line ends hold 3412 characters: a fifth
  // needs 3412 + 851 + 3 > 4096 and is refused; the queue stays as it was.
  TPendingRequestMap map;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(map.Append(Request("R" + std::to_string(i))), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(map.TextLength(), 3412u);
  EXPECT_EQ(map.Append(Request("R4")), TPendingRequestMap::TAppend::Full);
  EXPECT_EQ(map.Count(), 4u);

  // The test is t + n + 3 <= 4096, exactly at the edge.
  struct {
    std::size_t Held, Length;
    bool Fits;
  } cases[] = {{0, 4093, true}, {0, 4094, false}, {1, 4090, true}, {1, 4091, false}};
  for (const auto& c : cases) {
    TPendingRequestMap edge;
    if (c.Held) {
      ASSERT_EQ(edge.Append(std::string(c.Held, 'x')), TPendingRequestMap::TAppend::Queued);
    }
    EXPECT_EQ(edge.Fits(c.Length), c.Fits) << c.Held << " " << c.Length;
    EXPECT_EQ(edge.Append(std::string(c.Length, 'y')) == TPendingRequestMap::TAppend::Queued, c.Fits);
  }
}

TEST(PendingRequestMapTest, JournalHoldsEveryChangeAndIsReadBackAtStart) {
  const std::string path = Journal("journal1");
  {
    TPendingRequestMap map(path);
    ASSERT_EQ(map.Append(Request("A")), TPendingRequestMap::TAppend::Queued);
    ASSERT_EQ(map.Append(Request("B")), TPendingRequestMap::TAppend::Queued);
    ASSERT_EQ(map.Append(Request("C")), TPendingRequestMap::TAppend::Queued);
    EXPECT_EQ(testenv::ReadFile(path), Request("A") + "\r\n" + Request("B") + "\r\n" + Request("C") + "\r\n");
    ASSERT_TRUE(map.RemoveHead());
    EXPECT_EQ(testenv::ReadFile(path), Request("B") + "\r\n" + Request("C") + "\r\n");
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TPendingRequestMap again(path);
  const auto loaded = again.Load(IsMonitorRequest);
  EXPECT_TRUE(loaded.Read);
  EXPECT_EQ(loaded.Loaded, 2u);
  EXPECT_EQ(again.Requests(), (Strings{Request("B"), Request("C")}));

  // A removal left for later stays in the journal (a crash then works the
  // request again, never loses one) until the journal's next write.
  again.RemoveHeadLater();
  EXPECT_EQ(again.Requests(), (Strings{Request("C")}));
  EXPECT_EQ(testenv::ReadFile(path), Request("B") + "\r\n" + Request("C") + "\r\n");
  ASSERT_EQ(again.Append(Request("D")), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(testenv::ReadFile(path), Request("C") + "\r\n" + Request("D") + "\r\n");
  again.RemoveHeadLater();
  ASSERT_TRUE(again.SyncJournal());
  EXPECT_EQ(testenv::ReadFile(path), Request("D") + "\r\n");

  // A filed request whose file is not on disk yet leaves the queue and its
  // budget at once but stays in the journal, ahead of the waiting ones,
  // through later writes, until it is forgotten; forgetting a later one
  // keeps an earlier one.
  ASSERT_EQ(again.Append(Request("E")), TPendingRequestMap::TAppend::Queued);
  ASSERT_EQ(again.Append(Request("F")), TPendingRequestMap::TAppend::Queued);
  const std::uint64_t d = again.RemoveHeadFiled(), e = again.RemoveHeadFiled();
  EXPECT_EQ(again.Requests(), (Strings{Request("F")}));
  EXPECT_EQ(again.TextLength(), Request("F").size() + 2);
  ASSERT_EQ(again.Append(Request("G")), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(testenv::ReadFile(path), Request("D") + "\r\n" + Request("E") + "\r\n" + Request("F") + "\r\n" +
                                         Request("G") + "\r\n");
  again.ForgetFiled({e});
  ASSERT_TRUE(again.SyncJournal());
  EXPECT_EQ(testenv::ReadFile(path), Request("D") + "\r\n" + Request("F") + "\r\n" + Request("G") + "\r\n");
  again.ForgetFiled({d});
  ASSERT_TRUE(again.SyncJournal());
  EXPECT_EQ(testenv::ReadFile(path), Request("F") + "\r\n" + Request("G") + "\r\n");
}

TEST(PendingRequestMapTest, LoadDropsWhatIsNoRequestAndKeepsEveryRequest) {
  const std::string path = Journal("journal2");
  std::string text = Request("A") + "\r\n" + "short line\r\n" + Request("B") + "\r\n";
  for (int i = 0; i < 4; ++i) text += Request("X" + std::to_string(i)) + "\r\n";
  text += Request("CUT");  // no line end
  testenv::WriteFile(path, text);

  TPendingRequestMap map(path);
  std::size_t counted = 0;
  map.SetCountCallback([&](std::size_t n) { counted = n; });
  const auto loaded = map.Load(IsMonitorRequest);
  // Every request was acknowledged to the host, so none is dropped, even
  // past the budget (a journal also holds requests filed just before a
  // crash); the queue takes no new one until it is within the budget again.
  EXPECT_EQ(loaded.Loaded, 6u);
  EXPECT_EQ(loaded.Dropped, (Strings{"short line", Request("CUT")}));
  EXPECT_EQ(counted, 6u);
  EXPECT_EQ(map.Requests(), (Strings{Request("A"), Request("B"), Request("X0"), Request("X1"), Request("X2"),
                                     Request("X3")}));
  EXPECT_EQ(map.Append(Request("Y")), TPendingRequestMap::TAppend::Full);
  for (int i = 0; i < 3; ++i) map.RemoveHead();
  EXPECT_EQ(map.Append(Request("Y")), TPendingRequestMap::TAppend::Queued);
  // The journal no longer holds what was dropped.
  TPendingRequestMap reread(path);
  EXPECT_EQ(reread.Load(IsMonitorRequest).Loaded, 4u);
  EXPECT_TRUE(reread.Load(IsMonitorRequest).Dropped.empty());

  // A missing journal is an empty queue.
  TPendingRequestMap none(Journal("journal3"));
  EXPECT_FALSE(none.Load(IsMonitorRequest).Read);
  EXPECT_TRUE(none.Empty());
}

TEST(PendingRequestMapTest, AJournalThatCannotBeWrittenRefusesTheRequest) {
  const auto dir = testenv::MakeDir("journal4");
  testenv::WriteFile(dir / "file", "x");
  TPendingRequestMap map((dir / "file" / "VellMon.queue").string());
  EXPECT_EQ(map.Append(Request("A")), TPendingRequestMap::TAppend::JournalFailed);
  EXPECT_TRUE(map.Empty());
}

TEST(PendingRequestMapTest, RequestsAppendedWhileTheHeadIsWorkedAreWorkedOnceInOrder) {
  // One thread appends while another works the head, removes it and looks
  // again; the budget refuses some appends, which are offered again.
  TPendingRequestMap map(Journal("journal5"));
  constexpr int kRequests = 60;
  Strings worked;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::string head;
    while (!done || !map.Empty()) {
      if (!map.Head(head)) {
        std::this_thread::yield();
        continue;
      }
      worked.push_back(head);
      map.RemoveHead();
    }
  });
  Strings sent;
  for (int i = 0; i < kRequests; ++i) {
    const std::string r = Request("R" + std::to_string(i));
    while (map.Append(r) != TPendingRequestMap::TAppend::Queued) std::this_thread::yield();
    sent.push_back(r);
  }
  done = true;
  worker.join();
  EXPECT_EQ(worked, sent);
}

TEST(MonitorRequestTest, OnlyWholeRequestsWithoutControlCharactersAreQueued) {
  std::string withLineEnd = Request("A");
  withLineEnd[400] = '\n';
  std::string withTab = Request("A");
  withTab[12] = '\t';
  struct {
    std::string Text;
    std::string Problem;
  } cases[] = {
      {Request("A"), ""},
      {Request("A").substr(0, 850), "a request of 850 characters (851 expected)"},
      {Request("A") + " ", "a request of 852 characters (851 expected)"},
      {"", "a request of 0 characters (851 expected)"},
      {withLineEnd, "a control character at position 401"},
      {withTab, "a control character at position 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckMonitorRequest(c.Text), c.Problem);
}

TEST(HostPcNameTest, TrimmedDefaultedAndCutToTen) {
  struct {
    std::string Name, Sent;
  } cases[] = {
      {"MYPC", "MYPC"},          {"  lab pc  ", "lab pc"},  {"", "*USER"},
      {"   ", "*USER"},          {"ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
      {"Caf\xC3\xA9", "Caf\xE9"},  // Windows-1252 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(HostPcName(c.Name), c.Sent) << c.Name;
  std::string why;
  EXPECT_EQ(HostPcName("PC\xE2\x82\xAC\xE4\xB8\x80", &why), "");  // a character Windows-1252 lacks
  EXPECT_NE(why.find("Windows-1252"), std::string::npos);
}

TEST(MonitorLogTest, LineIsTextDateAndTimeWithControlsVisible) {
  std::tm when{};
  when.tm_year = 2004 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 31;
  when.tm_hour = 12;
  when.tm_min = 30;
  when.tm_sec = 5;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  char date[64], time[64];
  std::strftime(date, sizeof date, "%x", &when);
  std::strftime(time, sizeof time, "%X", &when);
  EXPECT_EQ(MonitorLogLine("Started: A\r\nB", t),
            std::string("Started: A\\r\\nB : ") + date + " : " + time + "\r\n");
}

}  // namespace
