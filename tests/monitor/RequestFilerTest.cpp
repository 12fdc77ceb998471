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
// host: what it does when a folder cannot be looked at.

namespace {

namespace fs = std::filesystem;
using monitortest::Request;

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
    TFilerHooks hooks;
    hooks.Log = [](const std::string&) {};
    hooks.Fail = [&](const std::string& Text, const std::string&) { told.push_back(Text); };
    hooks.Failed = [&](const TPreparedRequest& P) {
      if (P.Outcome.Mendable)
        queue.Failed(P.Ticket, P.Outcome.Error);
      else
        queue.Done(P.Ticket);
    };
    hooks.Filed = [](const std::string&) {};
    hooks.Terminated = [] { return false; };
    std::vector<TPreparedRequest> prepared;
    for (std::size_t i = 0; i < 2; ++i) {
      TPendingRequestMap::TEntry entry;
      if (!queue.At(i, entry)) return "no entry";
      TPreparedRequest p;
      p.Ticket = entry.Ticket;
      p.Request = entry.Request;
      p.Downloaded = (work / ("download" + std::to_string(i))).string();
      testenv::WriteFile(p.Downloaded, "report " + std::to_string(i));
      const fs::path folder = i == 0 ? closed / "reports" : ok;
      p.Target.Folder = folder.string();
      p.Target.Path = (folder / (i == 0 ? "A.PDF" : "B.PDF")).string();
      prepared.push_back(std::move(p));
    }
    // On a thread of its own, so that a filer that never ends is told.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([&, ended] {
      TRequestFiler filer(queue, context, hooks, 8, false);
      for (TPreparedRequest& p : prepared) filer.Hand(std::move(p));
      filer.Finish();
      ended->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "the filer did not end";
    done.get();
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

}  // namespace
