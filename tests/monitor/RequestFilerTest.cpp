#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "monitor/MonitorRequest.h"
#include "monitor/MyThread.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/RequestFiler.h"
#include "tests/monitor/MonitorRequests.h"
#include "tests/monitor/SharedFolder.h"
#include "tests/support/TestEnv.h"

// The filing half of the monitor's worker on the file system, without a
// host: what it does when a folder cannot be looked at or a document cannot
// be made.

namespace {

namespace fs = std::filesystem;
using monitortest::Request;

// Hooks that keep a failed request as the worker does; what is told goes
// to Told.
TFilerHooks KeepingHooks(TPendingRequestMap& Queue, std::vector<std::string>& Told) {
  TFilerHooks hooks;
  hooks.Log = [](const std::string&) {};
  hooks.Fail = [&Told](const std::string& Text, const std::string&) { Told.push_back(Text); };
  hooks.Failed = [&Queue, &Told](const TPreparedRequest& P) {
    Told.push_back(P.Outcome.Error);
    if (P.Outcome.Mendable)
      Queue.Failed(P.Ticket, P.Outcome.Error);
    else
      Queue.Done(P.Ticket);
  };
  hooks.Filed = [](const std::string&) {};
  hooks.Terminated = [] { return false; };
  return hooks;
}

// The queue's request at Index downloaded into a file of Work holding
// Content, to be filed as Target.
TPreparedRequest Downloaded(TPendingRequestMap& Queue, std::size_t Index, const fs::path& Work,
                            const fs::path& Target, const std::string& Content) {
  TPendingRequestMap::TEntry entry;
  if (!Queue.At(Index, entry)) return {};
  TPreparedRequest p;
  p.Ticket = entry.Ticket;
  p.Request = entry.Request;
  p.Downloaded = (Work / ("download" + std::to_string(Index))).string();
  testenv::WriteFile(p.Downloaded, Content);
  p.Target.Folder = Target.parent_path().string();
  p.Target.Path = Target.string();
  return p;
}

// A queue in a folder of its own holding requests A and B, and a worker's
// context that files into its reports folder.
struct TTwoQueued {
  fs::path Work, Reports;
  TPendingRequestMap Queue;
  TWorkerContext Context;
  bool Queued = false;
  explicit TTwoQueued(const std::string& Name)
      : Work(testenv::MakeDir(Name)), Reports(Work / "reports"), Queue((Work / "VellMon.queue").string()) {
    fs::create_directories(Reports);
    Queued = Queue.Append(Request("A")) == TPendingRequestMap::TAppend::Queued &&
             Queue.Append(Request("B")) == TPendingRequestMap::TAppend::Queued;
    Context.BaseFolder = Work.string() + "/";
    Context.Folders.ReportDir = Reports.string();
    Context.FlushLater = true;
  }
};

// Files the requests on a thread of its own, so that a filer that never
// ends is told: false when it did not end within 30 s. The end is told
// once the filer is gone (its helpers joined, its hold on the queue let
// go), so that the test may then destroy the queue.
bool FileAll(TPendingRequestMap& Queue, const TWorkerContext& Context, const TFilerHooks& Hooks,
             std::vector<TPreparedRequest>& Prepared) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([&, ended] {
    {
      TRequestFiler filer(Queue, Context, Hooks, 8, false);
      for (TPreparedRequest& p : Prepared) filer.Hand(std::move(p));
      filer.Finish();
    }
    ended->set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return false;
  done.get();
  return true;
}

// A report folder below a folder this user may not search (another user's
// 0700 folder, as an ordinary user): the request filed there is kept as
// failed with the system's reason, the filing gives back the hand-over,
// and the next request, for a folder it may use, is filed.
TEST(RequestFilerTest, AFolderThatCannotBeSearchedKeepsItsRequestAsFailedAndTheQueueGoesOn) {
  const monitortest::TSharedFolder shared("filer");
  ASSERT_TRUE(shared.Made());
  const fs::path top = shared.Dir(), closed = top / "closed", ok = top / "ok", work = top / "work";
  fs::create_directories(closed / "reports");
  fs::create_directories(ok);
  fs::create_directories(work);
  // Another user's folder for the one who runs the filer; an ordinary
  // user's own folder that not even its owner may search.
  fs::permissions(closed, testenv::RunningAsRoot() ? fs::perms(0700) : fs::perms::none, fs::perm_options::replace);
  if (const passwd* nobody = testenv::RunningAsRoot() ? ::getpwnam("nobody") : nullptr) {
    for (const fs::path& p : {ok, work}) {
      ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  }

  const std::string a = Request("A"), b = Request("B");
  auto run = testenv::RunUnprivileged([&]() -> std::string {
    TPendingRequestMap queue((work / "VellMon.queue").string());
    if (queue.Append(a) != TPendingRequestMap::TAppend::Queued || queue.Append(b) != TPendingRequestMap::TAppend::Queued)
      return "not queued";
    TWorkerContext context;
    context.BaseFolder = work.string() + "/";
    context.Folders.ReportDir = (closed / "reports").string();
    context.Folders.AllowedFolders = {ok.string()};
    context.FlushLater = true;
    std::vector<std::string> told;
    const TFilerHooks hooks = KeepingHooks(queue, told);
    std::vector<TPreparedRequest> prepared;
    prepared.push_back(Downloaded(queue, 0, work, closed / "reports" / "A.PDF", "report 0"));
    prepared.push_back(Downloaded(queue, 1, work, ok / "B.PDF", "report 1"));
    if (!FileAll(queue, context, hooks, prepared)) return "the filer did not end";
    std::string bad;
    const auto failed = queue.FailedRequests();
    if (failed.size() != 1 || failed.front().first != a ||
        failed.front().second.find(std::strerror(EACCES)) == std::string::npos)
      bad += "A is not kept as failed with the reason: " + (failed.empty() ? "" : failed.front().second) + "; ";
    if (testenv::ReadFile(ok / "B.PDF") != "report 1") bad += "B is not filed; ";
    if (!queue.Empty()) bad += "the queue is not empty; ";
    if (fs::exists(work / "download0")) bad += "A's download is left; ";
    return bad;
  });
  if (!run.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
}

// A file whose target waits for an earlier request's done record that
// never comes (a target left unsettled by a worker that is gone) waits no
// longer than SettleWait: its request is kept as failed with the reason,
// which names the target, and the queue goes on.
TEST(RequestFilerTest, AWaitForAnEarlierReportOfTheTargetEndsAndIsTold) {
  struct TWait {
    std::chrono::milliseconds Was = TRequestFiler::SettleWait;
    TWait() { TRequestFiler::SettleWait = std::chrono::milliseconds(300); }
    ~TWait() { TRequestFiler::SettleWait = Was; }
  } wait;
  TTwoQueued two("filer-settle");
  ASSERT_TRUE(two.Queued);
  const fs::path &work = two.Work, &reports = two.Reports;
  TPendingRequestMap& queue = two.Queue;
  {
    std::lock_guard<std::mutex> lock(queue.Filing().Lock);
    queue.Filing().Unsettled.push_back({999, (reports / "DAILY.TXT").string()});
  }
  const TWorkerContext& context = two.Context;
  std::vector<std::string> told;
  const TFilerHooks hooks = KeepingHooks(queue, told);
  std::vector<TPreparedRequest> prepared;
  prepared.push_back(Downloaded(queue, 0, work, reports / "DAILY.TXT", "newer"));
  prepared.push_back(Downloaded(queue, 1, work, reports / "OTHER.TXT", "other"));
  ASSERT_TRUE(FileAll(queue, context, hooks, prepared));
  const auto failed = queue.FailedRequests();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed.front().first, Request("A"));
  EXPECT_NE(failed.front().second.find((reports / "DAILY.TXT").string() + " was not known to be on disk"),
            std::string::npos)
      << failed.front().second;
  EXPECT_FALSE(fs::exists(reports / "DAILY.TXT"));
  EXPECT_EQ(testenv::ReadFile(reports / "OTHER.TXT"), "other");
  EXPECT_TRUE(queue.Empty());
}

// The filer converts each download into the document its request asks for
// before placing it (beside the worker's next download): a document that
// cannot be made fails its request with the writer's reason and removes
// the download, and the next request is converted and filed.
TEST(RequestFilerTest, EachDownloadIsConvertedBeforeItIsPlacedAndAFailedConversionFailsOnlyItsRequest) {
  TTwoQueued two("filer-convert");
  ASSERT_TRUE(two.Queued);
  const fs::path &work = two.Work, &reports = two.Reports;
  TPendingRequestMap& queue = two.Queue;
  const TWorkerContext& context = two.Context;
  std::vector<std::string> told;
  const TFilerHooks hooks = KeepingHooks(queue, told);
  std::vector<TPreparedRequest> prepared;
  prepared.push_back(Downloaded(queue, 0, work, reports / "A.HTML", "report A"));
  prepared.push_back(Downloaded(queue, 1, work, reports / "B.HTML", "TOTALS OF REPORT B\r\n"));
  for (TPreparedRequest& p : prepared) {
    p.ConvertTo = TConvertFormat::Html;
    p.Conversion.FileName = p.Downloaded;
    p.Conversion.Profile = TProfileRef::FromName("GLOBAL", "");
    p.Conversion.Reader = TProfileReader::Worker;
  }
  // A's report is gone by the time it is to be converted.
  prepared[0].Conversion.FileName = (work / "gone").string();
  const std::string downloadA = prepared[0].Downloaded;
  ASSERT_TRUE(FileAll(queue, context, hooks, prepared));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told.front().find("The HTML document was not written"), std::string::npos) << told.front();
  EXPECT_FALSE(fs::exists(reports / "A.HTML"));
  EXPECT_FALSE(fs::exists(downloadA));
  const std::string b = testenv::ReadFile(reports / "B.HTML");
  EXPECT_NE(b.find("<"), std::string::npos) << b;
  EXPECT_NE(b.find("TOTALS OF REPORT B"), std::string::npos) << b;
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
