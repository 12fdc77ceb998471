#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PendingRequestMap.h"
#include "platform/AtomicFile.h"
#include "tests/monitor/MonitorRequests.h"
#include "tests/monitor/SharedFolder.h"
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

// The script of a request starts: the journal names its proof file, which
// the started process marks (as the launcher does) and lets go.
bool ScriptStarted(TPendingRequestMap& Map, std::uint64_t Ticket) {
  TOpenFile proof;
  return Map.ScriptStarting(Ticket, proof) && ::pwrite(proof.Fd(), "1", 1, 0) == 1;
}

// Request R taken, answered, and its file Target filed with a script to run
// on it: its ticket (0 when a step failed).
std::uint64_t FiledWithScript(TPendingRequestMap& Map, const std::string& Target) {
  TPendingRequestMap::TEntry e;
  if (Map.Append(Request("R")) != TPendingRequestMap::TAppend::Queued) return 0;
  Map.Answered();
  if (!Map.At(Map.Count() - 1, e) || !Map.Placing(e.Ticket, Target, 5, 0, true) || !Map.Filed({e.Ticket})) return 0;
  return e.Ticket;
}

// The proof file the S record of a journal's first request names.
std::string ProofNamed(const std::string& Journal) {
  const std::string text = testenv::ReadFile(Journal);
  const std::size_t at = text.find("\tS 1 ");
  return at == std::string::npos ? std::string() : text.substr(at + 5, text.find("\r\n", at) - at - 5);
}

// What a restart would find in a journal still in use (read from a copy:
// reading rewrites it).
std::size_t RestartFinds(const std::string& path) {
  const std::string copy = Journal("journal-copy");
  testenv::WriteFile(copy, testenv::ReadFile(path));
  TPendingRequestMap restarted(copy);
  return restarted.Load(IsMonitorRequest).Loaded;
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

// Each request is answered "Pong" here, as the session does once the host
// has it, so that none is remembered as perhaps unanswered.
TEST(PendingRequestMapTest, JournalHoldsEveryChangeAndIsReadBackAtStart) {
  const std::string path = Journal("journal1");
  {
    TPendingRequestMap map(path);
    for (const char* r : {"A", "B", "C"}) {
      ASSERT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Queued);
      map.Answered();
    }
    EXPECT_EQ(testenv::ReadFile(path), Request("A") + "\r\n\tA 1\r\n" + Request("B") + "\r\n\tA 2\r\n" +
                                           Request("C") + "\r\n\tA 3\r\n");
    ASSERT_TRUE(map.RemoveHead());
    EXPECT_EQ(map.Requests(), (Strings{Request("B"), Request("C")}));
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TPendingRequestMap again(path);
  const auto loaded = again.Load(IsMonitorRequest);
  EXPECT_TRUE(loaded.Read);
  EXPECT_EQ(loaded.Loaded, 2u);
  EXPECT_EQ(again.Requests(), (Strings{Request("B"), Request("C")}));
  // Read back, the journal holds only what is left.
  EXPECT_EQ(testenv::ReadFile(path), Request("B") + "\r\n\tA 1\r\n" + Request("C") + "\r\n\tA 2\r\n");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A long run keeps the journal small, and it is empty once every request
  // is done.
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(again.Append(Request("R" + std::to_string(i))), TPendingRequestMap::TAppend::Queued);
    again.Answered();
    ASSERT_TRUE(again.RemoveHead());
  }
  EXPECT_LT(testenv::ReadFile(path).size(), 300000u);
  EXPECT_EQ(again.Requests(), (Strings{Request("R598"), Request("R599")}));
  EXPECT_EQ(RestartFinds(path), 2u);
  ASSERT_TRUE(again.RemoveHead());
  ASSERT_TRUE(again.RemoveHead());
  ASSERT_TRUE(again.SyncJournal());
  EXPECT_EQ(testenv::ReadFile(path), "");
}

// After a crash each request is worked from the step it had reached: a file
// found in place whole is not filed again, a script that was started is not
// started again, a failed request is queued again, a done one is gone.
TEST(PendingRequestMapTest, ARestartWorksEachRequestFromTheStepItReached) {
  const std::string path = Journal("journal6");
  const auto folder = testenv::MakeDir("journal6-files");
  auto file = [&](const std::string& Name, const std::string& Content) {
    testenv::WriteFile(folder / Name, Content);
    return (folder / Name).string();
  };
  // The download of each request: its size and CRC-32.
  auto digest = [](const std::string& Content) {
    const auto f = testenv::MakeDir("journal6-digest") / "f";
    testenv::WriteFile(f, Content);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    EXPECT_TRUE(TPendingRequestMap::FileDigest(f.string(), size, crc));
    return std::make_pair(size, crc);
  };
  enum { kWaiting, kPlacingMissing, kPlacingWhole, kPlacingWholeScript, kPlacingOther, kFiledScript,
         kScriptStarted, kFailed, kDone, kCount };
  std::vector<std::uint64_t> ticket(kCount);
  {
    TPendingRequestMap map(path);
    for (int i = 0; i < kCount; ++i) {
      // Past the budget of waiting requests: each leaves the queue as it
      // would in a run.
      ASSERT_EQ(map.Append(Request("R" + std::to_string(i))), TPendingRequestMap::TAppend::Queued) << i;
      TPendingRequestMap::TEntry e;
      ASSERT_TRUE(map.At(map.Count() - 1, e));
      ticket[i] = e.Ticket;
      const auto [size, crc] = digest("content " + std::to_string(i));
      const std::string target = (folder / ("R" + std::to_string(i) + ".PDF")).string();
      // Each leaves the queue as it would in a run (those with a script
      // later than here), so that the budget takes the next.
      switch (i) {
        case kWaiting: break;
        case kPlacingMissing:
          map.Placing(e.Ticket, target, size, crc, false);
          map.Placed(e.Ticket);
          break;
        case kPlacingWhole:
          map.Placing(e.Ticket, file("R2.PDF", "content 2"), size, crc, false);
          map.Placed(e.Ticket);
          break;
        case kPlacingWholeScript:
          map.Placing(e.Ticket, file("R3.PDF", "content 3"), size, crc, true);
          map.Placed(e.Ticket);
          break;
        case kPlacingOther:
          map.Placing(e.Ticket, file("R4.PDF", "an older file of that name"), size, crc, false);
          map.Placed(e.Ticket);
          break;
        case kFiledScript:
          map.Placing(e.Ticket, file("R5.PDF", "content 5"), size, crc, true);
          map.Filed({e.Ticket});
          map.Placed(e.Ticket);
          break;
        case kScriptStarted:
          map.Placing(e.Ticket, file("R6.PDF", "content 6"), size, crc, true);
          map.Filed({e.Ticket});
          ScriptStarted(map, e.Ticket);
          map.Placed(e.Ticket);
          break;
        case kFailed: map.Failed(e.Ticket, "Could not move the file to x: No space left on device"); break;
        case kDone:
          map.Placing(e.Ticket, file("R8.PDF", "content 8"), size, crc, false);
          map.Placed(e.Ticket);
          map.Filed({e.Ticket});
          break;
      }
      EXPECT_EQ(map.Requests(), (Strings{Request("R0")}));
    }
    EXPECT_EQ(map.FailedCount(), 1u);
    EXPECT_EQ(map.FailedRequests().front().second, "Could not move the file to x: No space left on device");
    // No SyncJournal: the program is killed here.
  }
  TPendingRequestMap restarted(path);
  const auto loaded = restarted.Load(IsMonitorRequest);
  EXPECT_TRUE(loaded.Dropped.empty());
  EXPECT_EQ(loaded.Retried, 1u);
  EXPECT_EQ(loaded.AlreadyFiled, (Strings{Request("R2"), Request("R3")}));
  EXPECT_EQ(loaded.ScriptStarted, (Strings{Request("R6")}));
  const Strings queued = {Request("R0"), Request("R1"), Request("R3"), Request("R4"), Request("R5"), Request("R7")};
  EXPECT_EQ(restarted.Requests(), queued);
  // The filed ones with a script left to run come with their file.
  Strings filed;
  for (std::size_t i = 0; i < queued.size(); ++i) {
    TPendingRequestMap::TEntry e;
    ASSERT_TRUE(restarted.At(i, e));
    filed.push_back(e.Filed.empty() ? "" : std::filesystem::path(e.Filed).filename().string());
  }
  EXPECT_EQ(filed, (Strings{"", "", "R3.PDF", "", "R5.PDF", ""}));
  EXPECT_EQ(testenv::ReadFile(folder / "R4.PDF"), "an older file of that name");
  // The journal was rewritten with what is left: read again, it gives the
  // same.
  TPendingRequestMap again(path);
  const auto reread = again.Load(IsMonitorRequest);
  EXPECT_EQ(again.Requests(), queued);
  EXPECT_TRUE(reread.AlreadyFiled.empty());
  EXPECT_EQ(reread.Retried, 0u);
}

// A move to another file system copies into a new file beside the target,
// named in the journal before it is made. A start removes exactly the
// files so named, however new (a restart in the second of the kill), and
// nothing else beside them: not a backup, not a file of another program of
// the same look, not a file a record names that no such copy would make. A
// look at the journal that is no start removes nothing.
TEST(PendingRequestMapTest, AStartRemovesExactlyThePartialFilesTheJournalNames) {
  namespace fs = std::filesystem;
  const std::string path = Journal("partials");
  const fs::path folder = testenv::MakeDir("partials-files");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string target = (folder / "REPORT.pdf").string();
  const std::string partial = NewPartialName(target);
  {
    TPendingRequestMap map(path);
    ASSERT_EQ(map.Append(Request("R1")), TPendingRequestMap::TAppend::Queued);
    TPendingRequestMap::TEntry e;
    ASSERT_TRUE(map.At(0, e));
    ASSERT_TRUE(map.Placing(e.Ticket, target, 4, 1, false));
    ASSERT_TRUE(map.PartialFile(e.Ticket, partial));
    ASSERT_TRUE(map.PartialFile(e.Ticket, (folder / "REPORT.pdf.keep").string()));
    // Killed here, the copy begun.
  }
  const auto now = fs::file_time_type::clock::now();
  testenv::WriteFile(partial, "part");
  fs::last_write_time(partial, now + std::chrono::hours(1));
  const Strings others = {".REPORT.pdf.backup", ".REPORT.pdf.Ab12cD", "REPORT.pdf.keep",
                          fs::path(NewPartialName(target)).filename().string()};
  for (const std::string& o : others) {
    testenv::WriteFile(folder / o, "kept " + o);
    fs::last_write_time(folder / o, now - std::chrono::hours(1));
  }

  const std::string copy = Journal("partials-copy");
  testenv::WriteFile(copy, testenv::ReadFile(path));
  TPendingRequestMap looked(copy);
  EXPECT_EQ(looked.Load(IsMonitorRequest).PartialFiles, (Strings{partial}));
  EXPECT_TRUE(fs::exists(partial));

  TPendingRequestMap started(path);
  const auto loaded = started.Load(IsMonitorRequest, true);
  EXPECT_EQ(loaded.PartialFiles, (Strings{partial}));
  EXPECT_FALSE(fs::exists(partial));
  for (const std::string& o : others) EXPECT_EQ(testenv::ReadFile(folder / o), "kept " + o) << o;
  EXPECT_EQ(started.Requests(), (Strings{Request("R1")}));
  // The journal, rewritten, names it no more.
  EXPECT_EQ(testenv::ReadFile(path).find("\tT "), std::string::npos);
}

// A script about to start when the program ended: its proof file tells a
// restart whether it started (marked: done, never started again) or not
// (empty: it runs, on its filed file). Where nothing can be told (the proof
// is missing, still held by a process past the wait, or the record names
// none) the request is kept as failed with the reason, across restarts,
// until the user retries it: then only its script runs. The proofs a start
// needs no more go once the journal no longer names them.
TEST(PendingRequestMapTest, AScriptsProofTellsARestartWhetherItStarted) {
  namespace fs = std::filesystem;
  struct TWait {
    std::chrono::milliseconds Was = TPendingRequestMap::ProofWait;
    TWait() { TPendingRequestMap::ProofWait = std::chrono::milliseconds(200); }
    ~TWait() { TPendingRequestMap::ProofWait = Was; }
  } wait;
  enum class TProof { Marked, Empty, Missing, Held, Unnamed };
  const struct {
    TProof Proof;
    const char* Name;
    bool Queued, Started, Kept;
    const char* Why;
  } cases[] = {
      {TProof::Marked, "marked", false, true, false, ""},
      {TProof::Empty, "empty", true, false, false, ""},
      {TProof::Missing, "missing", false, false, true, "is missing"},
      {TProof::Held, "held", false, false, true, "is still held by another process"},
      {TProof::Unnamed, "unnamed", false, false, true, "no proof of its start was kept"},
  };
  const auto folder = testenv::MakeDir("proofs-files");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Journal(std::string("proofs-") + c.Name);
    std::error_code ec;
    fs::remove_all(path + ".scripts", ec);
    const std::string target = (folder / (std::string(c.Name) + ".PDF")).string();
    testenv::WriteFile(target, "filed");
    std::string proofPath;
    {
      TPendingRequestMap map(path);
      const std::uint64_t ticket = FiledWithScript(map, target);
      ASSERT_NE(ticket, 0u);
      TOpenFile proof;
      ASSERT_TRUE(map.ScriptStarting(ticket, proof));
      proofPath = ProofNamed(path);
      ASSERT_NE(proofPath, "") << testenv::ReadFile(path);
      EXPECT_EQ(fs::path(proofPath).parent_path(), fs::path(map.ProofFolder()));
      struct stat st {};
      ASSERT_EQ(::lstat(proofPath.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      if (c.Proof == TProof::Marked) {
        ASSERT_EQ(::pwrite(proof.Fd(), "1", 1, 0), 1);
      }
      if (c.Proof == TProof::Missing) fs::remove(proofPath);
      if (c.Proof == TProof::Unnamed) {
        // A journal of a run that kept no proof.
        testenv::WriteFile(path, Request("R") + "\r\n\tA 1\r\n\tF 1 " + target + "\r\n\tS 1\r\n");
      }
      // Killed here, before the launch let the proof go.
    }
    // Another process, between its start and the script, holds it.
    TOpenFile holder;
    if (c.Proof == TProof::Held) {
      holder = TOpenFile(::open(proofPath.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(::flock(holder.Fd(), LOCK_EX | LOCK_NB), 0);
    }

    TPendingRequestMap map(path);
    const auto loaded = map.Load(IsMonitorRequest, true);
    holder = TOpenFile();
    EXPECT_EQ(loaded.ScriptStarted, c.Started ? Strings{Request("R")} : Strings{});
    EXPECT_EQ(loaded.ScriptNotStarted, c.Queued ? Strings{Request("R")} : Strings{});
    TPendingRequestMap::TEntry e;
    EXPECT_EQ(map.At(0, e), c.Queued);
    if (c.Queued) {
      EXPECT_EQ(e.Filed, target);
    }
    ASSERT_EQ(map.FailedCount(), c.Kept ? 1u : 0u);
    ASSERT_EQ(loaded.Undecided.size(), c.Kept ? 1u : 0u);
    // The proof is no longer named: it goes, as does one the journal
    // never named.
    EXPECT_FALSE(fs::exists(proofPath));
    if (!c.Kept) continue;
    const std::string reason = map.FailedRequests().front().second;
    EXPECT_EQ(loaded.Undecided.front().second, reason);
    EXPECT_NE(reason.find("whether the script ran cannot be told"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.Why), std::string::npos) << reason;
    // Kept as failed at the next start too, not worked again.
    TPendingRequestMap::TLoadResult again;
    {
      const std::string copy = Journal(std::string("proofs-copy-") + c.Name);
      testenv::WriteFile(copy, testenv::ReadFile(path));
      TPendingRequestMap restarted(copy);
      again = restarted.Load(IsMonitorRequest);
      EXPECT_TRUE(restarted.Empty());
      EXPECT_EQ(restarted.FailedRequests(), map.FailedRequests());
    }
    EXPECT_EQ(again.Retried, 0u);
    EXPECT_TRUE(again.Undecided.empty());
    // The user's retry runs its script, on the file in place, also after a
    // restart.
    EXPECT_EQ(map.RetryFailed(), 1u);
    ASSERT_TRUE(map.At(0, e));
    EXPECT_EQ(e.Filed, target);
    TPendingRequestMap restarted(path);
    restarted.Load(IsMonitorRequest);
    ASSERT_TRUE(restarted.At(0, e));
    EXPECT_EQ(e.Filed, target);
    EXPECT_EQ(restarted.FailedCount(), 0u);
  }
}

// Proof files that no record names (a kill between making one and writing
// its S record): a start removes them, only the names of its own proof
// folder shaped as its proofs (a link among them is removed, not what it
// leads to), and nothing when that folder is a link. A look at the journal
// that is no start removes nothing.
TEST(PendingRequestMapTest, AStartRemovesTheProofsNoRecordNames) {
  namespace fs = std::filesystem;
  for (const bool journalLeft : {false, true}) {
    SCOPED_TRACE(journalLeft ? "a journal with a request" : "no journal");
    const std::string path = Journal(journalLeft ? "unnamed-proofs-1" : "unnamed-proofs-0");
    const fs::path proofs = path + ".scripts", outside = testenv::MakeDir("unnamed-proofs-outside");
    std::error_code ec;
    fs::remove_all(proofs, ec);
    fs::create_directories(proofs);
    fs::permissions(proofs, fs::perms::owner_all, fs::perm_options::replace);
    testenv::WriteFile(proofs / "script-Ab12Cd", "");
    testenv::WriteFile(proofs / "notes.txt", "the user's");
    testenv::WriteFile(outside / "kept", "kept");
    fs::create_symlink(outside / "kept", proofs / "script-Lk34Mn");
    if (journalLeft) testenv::WriteFile(path, Request("R") + "\r\n");

    TPendingRequestMap looked(path);
    looked.Load(IsMonitorRequest);
    EXPECT_EQ(testenv::FileNamesIn(proofs), (Strings{"notes.txt", "script-Ab12Cd", "script-Lk34Mn"}));
    TPendingRequestMap started(path);
    started.Load(IsMonitorRequest, true);
    EXPECT_EQ(testenv::FileNamesIn(proofs), (Strings{"notes.txt"}));
    EXPECT_EQ(testenv::ReadFile(outside / "kept"), "kept");
    EXPECT_EQ(started.Count(), journalLeft ? 1u : 0u);
  }
  // The proof folder a link to another folder: nothing there is touched.
  const std::string path = Journal("unnamed-proofs-link");
  const fs::path elsewhere = testenv::MakeDir("unnamed-proofs-elsewhere");
  testenv::WriteFile(elsewhere / "script-Ab12Cd", "");
  std::error_code ec;
  fs::remove_all(path + ".scripts", ec);
  fs::create_directory_symlink(elsewhere, path + ".scripts");
  TPendingRequestMap map(path);
  map.Load(IsMonitorRequest, true);
  EXPECT_EQ(testenv::FileNamesIn(elsewhere), Strings{"script-Ab12Cd"});
}

// A request that failed after its script's start was recorded keeps the
// record of the start: a retry reads the proof as a restart does. Marked:
// done, not worked again; empty: its script only; missing: kept, with the
// reason, and the next retry runs its script only.
TEST(PendingRequestMapTest, ARetryAfterAFailureOnceAScriptStartedReadsItsProof) {
  namespace fs = std::filesystem;
  enum class TProof { Marked, Empty, Missing };
  const struct {
    TProof Proof;
    const char* Name;
  } cases[] = {{TProof::Marked, "marked"}, {TProof::Empty, "empty"}, {TProof::Missing, "missing"}};
  const auto folder = testenv::MakeDir("retry-proofs-files");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Journal(std::string("retry-proofs-") + c.Name);
    const std::string target = (folder / (std::string(c.Name) + ".PDF")).string();
    testenv::WriteFile(target, "filed");
    TPendingRequestMap map(path);
    const std::uint64_t ticket = FiledWithScript(map, target);
    ASSERT_NE(ticket, 0u);
    {
      // The launch marks it, or fails before, and lets it go.
      TOpenFile proof;
      ASSERT_TRUE(map.ScriptStarting(ticket, proof));
      if (c.Proof == TProof::Marked) {
        ASSERT_EQ(::pwrite(proof.Fd(), "1", 1, 0), 1);
      }
    }
    const std::string proofPath = ProofNamed(path);
    ASSERT_NE(proofPath, "") << testenv::ReadFile(path);
    if (c.Proof == TProof::Missing) fs::remove(proofPath);
    ASSERT_TRUE(map.Failed(ticket, "The request could not be filed: out of memory"));
    TPendingRequestMap::TEntry e;
    // A restart would read the proof too.
    const std::string copy = Journal(std::string("retry-proofs-copy-") + c.Name);
    testenv::WriteFile(copy, testenv::ReadFile(path));
    TPendingRequestMap restarted(copy);
    const auto loaded = restarted.Load(IsMonitorRequest);
    EXPECT_EQ(loaded.ScriptStarted.size(), c.Proof == TProof::Marked ? 1u : 0u);
    EXPECT_EQ(loaded.ScriptNotStarted.size(), c.Proof == TProof::Empty ? 1u : 0u);
    EXPECT_EQ(loaded.Undecided.size(), c.Proof == TProof::Missing ? 1u : 0u);

    TPendingRequestMap::TLoadResult found;
    EXPECT_EQ(map.RetryFailed(&found), c.Proof == TProof::Empty ? 1u : 0u);
    EXPECT_EQ(found.ScriptStarted.size(), c.Proof == TProof::Marked ? 1u : 0u);
    EXPECT_EQ(found.ScriptNotStarted.size(), c.Proof == TProof::Empty ? 1u : 0u);
    ASSERT_EQ(map.FailedCount(), c.Proof == TProof::Missing ? 1u : 0u);
    if (c.Proof == TProof::Empty) {
      ASSERT_TRUE(map.At(0, e));
      EXPECT_EQ(e.Filed, target);
    }
    if (c.Proof == TProof::Missing) {
      const std::string reason = map.FailedRequests().front().second;
      EXPECT_NE(reason.find("whether the script ran cannot be told (the proof of its start " + proofPath + " is missing)"),
                std::string::npos)
          << reason;
      EXPECT_EQ(map.RetryFailed(), 1u);
      ASSERT_TRUE(map.At(0, e));
      EXPECT_EQ(e.Filed, target);
    }
    EXPECT_EQ(map.Empty(), c.Proof == TProof::Marked);
  }
}

// A copy into another file system under way (its T record written) while
// the journal is rewritten (it has grown large: a failed request keeps it
// from being emptied), then a kill: the next start still knows the partial
// file and removes it. One it cannot remove stays named, is told, and goes
// at the start after.
TEST(PendingRequestMapTest, APartialFileStaysNamedUntilItIsGone) {
  namespace fs = std::filesystem;
  // Below /tmp, so that an ordinary user reaches them: the journal's
  // folder is that user's, the partial file's folder is not.
  const monitortest::TSharedFolder sharedFolder("partial");
  ASSERT_TRUE(sharedFolder.Made());
  const fs::path shared = sharedFolder.Dir();
  const fs::path folder = shared / "files";
  fs::create_directories(shared / "journal");
  fs::create_directories(folder);
  const std::string path = (shared / "journal" / "VellMon.queue").string();
  const std::string partial = NewPartialName((folder / "BIG.PDF").string());
  {
    TPendingRequestMap map(path);
    ASSERT_EQ(map.Append(Request("KEPT")), TPendingRequestMap::TAppend::Queued);
    TPendingRequestMap::TEntry kept, copying;
    ASSERT_TRUE(map.At(0, kept));
    ASSERT_TRUE(map.Failed(kept.Ticket, "No space left on device"));
    ASSERT_EQ(map.Append(Request("BIG")), TPendingRequestMap::TAppend::Queued);
    ASSERT_TRUE(map.At(0, copying));
    ASSERT_TRUE(map.Placing(copying.Ticket, (folder / "BIG.PDF").string(), 4, 1, false));
    ASSERT_TRUE(map.PartialFile(copying.Ticket, partial));
    testenv::WriteFile(partial, "part");
    // The session takes requests meanwhile until the journal is rewritten.
    bool rewritten = false;
    for (int i = 0; !rewritten && i < 1000; ++i) {
      const std::uintmax_t before = fs::file_size(path);
      ASSERT_EQ(map.Append(Request("R" + std::to_string(i))), TPendingRequestMap::TAppend::Queued);
      rewritten = fs::file_size(path) < before;
      map.Answered();
      TPendingRequestMap::TEntry e;
      ASSERT_TRUE(map.At(1, e));
      ASSERT_TRUE(map.Done(e.Ticket));
    }
    ASSERT_TRUE(rewritten);
    // Killed here.
  }
  const std::string text = testenv::ReadFile(path);
  EXPECT_NE(text.find("\tT 0 " + partial + "\r\n"), std::string::npos) << text.substr(0, 2000);

  // The folder cannot be written by the one who starts: the file stays,
  // and so does its record.
  fs::permissions(folder, fs::perms(0555), fs::perm_options::replace);
  if (const passwd* nobody = testenv::RunningAsRoot() ? ::getpwnam("nobody") : nullptr) {
    for (const fs::path& p : {shared / "journal", fs::path(path)})
      ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  auto run = testenv::RunUnprivileged([&] {
    TPendingRequestMap map(path);
    const auto loaded = map.Load(IsMonitorRequest, true);
    std::string bad;
    if (!loaded.PartialFiles.empty()) bad += "removed; ";
    if (loaded.PartialFilesKept.size() != 1 || loaded.PartialFilesKept.front().first != partial ||
        loaded.PartialFilesKept.front().second != std::strerror(EACCES))
      bad += "not told as kept; ";
    return bad;
  });
  if (run.Ran) {
    EXPECT_EQ(run.Failures, "");
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_NE(testenv::ReadFile(path).find("\tT 0 " + partial + "\r\n"), std::string::npos);
  }
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  TPendingRequestMap map(path);
  const auto loaded = map.Load(IsMonitorRequest, true);
  EXPECT_EQ(loaded.PartialFiles, (Strings{partial}));
  EXPECT_TRUE(loaded.PartialFilesKept.empty());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(testenv::ReadFile(path).find("\tT "), std::string::npos);
  // In the order they were taken: the failed one first.
  EXPECT_EQ(map.Requests(), (Strings{Request("KEPT"), Request("BIG")}));
  if (!run.Ran) GTEST_SKIP() << "a removal that fails was not tried as an ordinary user: " << run.Why;
}

// A request on disk when the program ended whose "Pong" the host may not
// have heard: offered again, it is known and not taken twice, whether it is
// still waiting or already done, until the "Pong" of that offer goes out
// (should it not, a restart knows it still); one the host heard was taken,
// and any request offered after its answer, is taken as new.
TEST(PendingRequestMapTest, ARequestTheHostMayNotHaveHeardWasTakenIsNotTakenTwice) {
  const std::string path = Journal("journal8");
  {
    TPendingRequestMap map(path);
    for (const char* r : {"HEARD", "UNHEARD", "UNHEARD-DONE"}) {
      ASSERT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Queued);
      if (std::string(r) == "HEARD") map.Answered();
    }
  }
  TPendingRequestMap map(path);
  EXPECT_EQ(map.Load(IsMonitorRequest).Loaded, 3u);
  TPendingRequestMap::TEntry done;
  ASSERT_TRUE(map.At(2, done));
  ASSERT_TRUE(map.Done(done.Ticket));
  EXPECT_EQ(map.Append(Request("HEARD")), TPendingRequestMap::TAppend::Queued);
  map.Answered();
  // Offered again, and the "Pong" could not be sent: still known, also to a
  // restart.
  for (const char* r : {"UNHEARD", "UNHEARD-DONE"}) {
    EXPECT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Known) << r;
    EXPECT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Known) << r;
  }
  {
    const std::string copy = Journal("journal8-copy");
    testenv::WriteFile(copy, testenv::ReadFile(path));
    TPendingRequestMap restarted(copy);
    restarted.Load(IsMonitorRequest);
    for (const char* r : {"UNHEARD", "UNHEARD-DONE"})
      EXPECT_EQ(restarted.Append(Request(r)), TPendingRequestMap::TAppend::Known) << r;
  }
  // The "Pong" of each goes out.
  for (const char* r : {"UNHEARD", "UNHEARD-DONE"}) {
    EXPECT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Known) << r;
    map.Answered();
  }
  EXPECT_EQ(map.Append(Request("UNHEARD")), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(map.Requests(), (Strings{Request("HEARD"), Request("UNHEARD"), Request("HEARD"), Request("UNHEARD")}));
}

// A request taken whose "Pong" never reached the host (the connection broke
// as it went out) and that the worker finished since: the host offers it
// again, in the same run, after a restart with the journal as the worker
// left it, after a restart following SyncJournal (which empties the queue),
// or after a second restart. It is known each time: not queued, so neither
// filed nor its script run a second time. Offered again it has its answer,
// and is forgotten for good: the next offer is a new request.
TEST(PendingRequestMapTest, ARequestDoneWithoutItsAnswerStaysKnownAcrossSyncAndRestarts) {
  const auto folder = testenv::MakeDir("unanswered-files");
  enum class TWay { Dropped, Filed, ScriptRun, KilledInScript, KilledAfterPlacing };
  enum class TWhen { SameRun, Restart, AfterSync, SecondRestart };
  const std::pair<TWay, const char*> ways[] = {{TWay::Dropped, "dropped"},
                                               {TWay::Filed, "filed"},
                                               {TWay::ScriptRun, "script-run"},
                                               {TWay::KilledInScript, "killed-in-script"},
                                               {TWay::KilledAfterPlacing, "killed-after-placing"}};
  const std::pair<TWhen, const char*> whens[] = {{TWhen::SameRun, "same-run"},
                                                 {TWhen::Restart, "restart"},
                                                 {TWhen::AfterSync, "after-sync"},
                                                 {TWhen::SecondRestart, "second-restart"}};
  // What a restart takes from the journal at Path (a copy of it: Path
  // stays as it is), in a queue of its own at Copy.
  auto restart = [](const std::string& Path, const std::string& Copy, TPendingRequestMap::TLoadResult* Loaded) {
    testenv::WriteFile(Copy, testenv::ReadFile(Path));
    auto map = std::make_unique<TPendingRequestMap>(Copy);
    *Loaded = map->Load(IsMonitorRequest);
    return map;
  };
  for (const auto& [way, wayName] : ways)
    for (const auto& [when, whenName] : whens) {
      SCOPED_TRACE(std::string(wayName) + " " + whenName);
      const std::string name = std::string("unanswered-") + wayName + "-" + whenName;
      const std::string path = Journal(name);
      const std::string r = Request("LOST");
      auto map = std::make_unique<TPendingRequestMap>(path);
      ASSERT_EQ(map->Append(r), TPendingRequestMap::TAppend::Queued);  // no Answered: the Pong was lost
      // The host hears the next one's Pong.
      ASSERT_EQ(map->Append(Request("HEARD")), TPendingRequestMap::TAppend::Queued);
      map->Answered();
      TPendingRequestMap::TEntry e, heard;
      ASSERT_TRUE(map->At(0, e));
      ASSERT_TRUE(map->At(1, heard));
      const std::string target = (folder / (name + ".PDF")).string();
      testenv::WriteFile(target, "filed");
      std::uint64_t size = 0;
      std::uint32_t crc = 0;
      ASSERT_TRUE(TPendingRequestMap::FileDigest(target, size, crc));
      const bool script = way == TWay::ScriptRun || way == TWay::KilledInScript;
      if (way == TWay::Dropped) {
        ASSERT_TRUE(map->RemoveHead());
      } else {
        ASSERT_TRUE(map->Placing(e.Ticket, target, size, crc, script));
        if (!script) map->Placed(e.Ticket);
        if (way != TWay::KilledAfterPlacing) ASSERT_TRUE(map->Filed({e.Ticket}));
        if (script) ASSERT_TRUE(ScriptStarted(*map, e.Ticket));
        if (way == TWay::ScriptRun) ASSERT_TRUE(map->Done(e.Ticket));
      }
      ASSERT_TRUE(map->Done(heard.Ticket));
      if (when == TWhen::AfterSync || when == TWhen::SecondRestart) ASSERT_TRUE(map->SyncJournal());

      TPendingRequestMap::TLoadResult loaded;
      if (when != TWhen::SameRun) {
        map = restart(path, Journal(name + "-1"), &loaded);
        if (when == TWhen::SecondRestart) {
          // The first restart rewrote its journal; the second reads that.
          map = restart(map->JournalPath(), Journal(name + "-2"), &loaded);
        }
        // Nothing to work again: its file is not filed again, and a script
        // found started is not started again.
        EXPECT_TRUE(map->Empty());
        EXPECT_TRUE(loaded.Dropped.empty());
        EXPECT_EQ(loaded.ScriptStarted.size(),
                  way == TWay::KilledInScript && (when == TWhen::Restart || when == TWhen::AfterSync) ? 1u : 0u);
      }
      const Strings before = map->Requests();
      EXPECT_EQ(map->Append(r), TPendingRequestMap::TAppend::Known);
      EXPECT_EQ(map->Requests(), before);
      map->Answered();  // its "Pong" goes out

      // It has its answer now, also for the next start.
      TPendingRequestMap::TLoadResult reloaded;
      auto next = restart(map->JournalPath(), Journal(name + "-3"), &reloaded);
      EXPECT_EQ(next->Append(r), TPendingRequestMap::TAppend::Queued);
      EXPECT_EQ(map->Append(r), TPendingRequestMap::TAppend::Queued);
    }
}

// The journal remembers the latest unanswered done requests, however often
// it is emptied and rewritten; older ones are forgotten.
TEST(PendingRequestMapTest, TheJournalRemembersTheLatestUnansweredRequestsOnly) {
  const std::string path = Journal("unanswered-bound");
  constexpr std::size_t kMore = 6;
  constexpr std::size_t kTaken = TPendingRequestMap::kRememberedMost + kMore;
  {
    TPendingRequestMap map(path);
    for (std::size_t i = 0; i < kTaken; ++i) {
      ASSERT_EQ(map.Append(Request("R" + std::to_string(i))), TPendingRequestMap::TAppend::Queued);
      ASSERT_TRUE(map.RemoveHead());
      if (i % 10 == 0) ASSERT_TRUE(map.SyncJournal());
    }
    ASSERT_TRUE(map.SyncJournal());
  }
  // Each a request line and its D record.
  const std::string text = testenv::ReadFile(path);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
            2 * TPendingRequestMap::kRememberedMost);
  TPendingRequestMap map(path);
  EXPECT_EQ(map.Load(IsMonitorRequest).Loaded, 0u);
  for (std::size_t i = kTaken; i-- > 0;) {
    const bool known = i >= kMore;
    EXPECT_EQ(map.Append(Request("R" + std::to_string(i))),
              known ? TPendingRequestMap::TAppend::Known : TPendingRequestMap::TAppend::Queued)
        << i;
    if (!known) map.RemoveHead();
  }
}

// The worker may finish a request before its "Pong" goes out: the host has
// the answer then, so the same request offered later is a new one, in this
// run and the next, and the journal is emptied.
TEST(PendingRequestMapTest, ARequestDoneBeforeItsAnswerWentOutIsForgotten) {
  const std::string path = Journal("answered-late");
  TPendingRequestMap map(path);
  ASSERT_EQ(map.Append(Request("FAST")), TPendingRequestMap::TAppend::Queued);
  ASSERT_TRUE(map.RemoveHead());
  map.Answered();
  ASSERT_TRUE(map.SyncJournal());
  EXPECT_EQ(testenv::ReadFile(path), "");
  EXPECT_EQ(map.Append(Request("FAST")), TPendingRequestMap::TAppend::Queued);
}

TEST(PendingRequestMapTest, FailedRequestsLeaveTheQueueUntilTheyAreRetried) {
  TPendingRequestMap map(Journal("journal7"));
  for (const char* r : {"A", "B", "C", "D"}) ASSERT_EQ(map.Append(Request(r)), TPendingRequestMap::TAppend::Queued);
  TPendingRequestMap::TEntry a, b;
  ASSERT_TRUE(map.At(0, a));
  ASSERT_TRUE(map.At(1, b));
  EXPECT_EQ(map.Append(Request("E")), TPendingRequestMap::TAppend::Full);
  map.Failed(a.Ticket, "Folder refused (no FolderMap entry): D:\\X");
  map.Failed(b.Ticket, "Could not move the file to y: Permission denied");
  EXPECT_EQ(map.Requests(), (Strings{Request("C"), Request("D")}));
  EXPECT_EQ(map.Append(Request("E")), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(map.FailedCount(), 2u);
  // Requests queued again wake a worker that waits for one, as new ones do.
  int told = 0;
  map.SetAppendListener([&] { ++told; });
  EXPECT_EQ(map.RetryFailed(), 2u);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(map.FailedCount(), 0u);
  EXPECT_EQ(map.Requests(), (Strings{Request("C"), Request("D"), Request("E"), Request("A"), Request("B")}));
}

// A request that failed, and a later one for the same target that filed
// its report and left the journal: the queue tells that the earlier one,
// worked again, must not file over that report, in this run and after
// each restart (the journal rewritten without the later request keeps an
// L record of its report); a request taken after the report is not held to
// it. Once no request older than the report is left, nothing is kept.
TEST(PendingRequestMapTest, ARetriedRequestKnowsTheReportOfALaterOneAcrossRestarts) {
  const std::string path = Journal("later-report");
  const auto folder = testenv::MakeDir("later-report-files");
  const std::string target = (folder / "DAILY.TXT").string(), other = (folder / "OTHER.TXT").string();
  testenv::WriteFile(target, "the later report");
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  ASSERT_TRUE(TPendingRequestMap::FileDigest(target, size, crc));
  {
    TPendingRequestMap map(path);
    ASSERT_EQ(map.Append(Request("A")), TPendingRequestMap::TAppend::Queued);
    ASSERT_EQ(map.Append(Request("B")), TPendingRequestMap::TAppend::Queued);
    map.Answered();  // B's: A stays remembered once done, before the others
    TPendingRequestMap::TEntry a, b;
    ASSERT_TRUE(map.At(0, a));
    ASSERT_TRUE(map.At(1, b));
    map.Failed(a.Ticket, "Could not move the file to DAILY.TXT: Is a directory");
    EXPECT_FALSE(map.FiledByALaterRequest(a.Ticket, target));
    map.Placing(b.Ticket, target, size, crc, false);
    map.Placed(b.Ticket);
    map.Filed({b.Ticket});
    EXPECT_TRUE(map.FiledByALaterRequest(a.Ticket, target));
    EXPECT_FALSE(map.FiledByALaterRequest(b.Ticket, target));
    EXPECT_FALSE(map.FiledByALaterRequest(a.Ticket, other));
    EXPECT_EQ(map.RetryFailed(), 1u);
    ASSERT_TRUE(map.At(0, a));
    EXPECT_TRUE(map.FiledByALaterRequest(a.Ticket, target));
    // Killed here.
  }
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    TPendingRequestMap map(path);
    map.Load(IsMonitorRequest);
    // From the first start on, B has left the journal; its report is an L
    // record.
    EXPECT_NE(testenv::ReadFile(path).find("\tL "), std::string::npos) << testenv::ReadFile(path);
    TPendingRequestMap::TEntry a;
    ASSERT_TRUE(map.At(0, a));
    ASSERT_EQ(a.Request, Request("A"));
    EXPECT_TRUE(map.FiledByALaterRequest(a.Ticket, target));
    EXPECT_FALSE(map.FiledByALaterRequest(a.Ticket, other));
    if (start == 2) {
      ASSERT_EQ(map.Append(Request("C")), TPendingRequestMap::TAppend::Queued);
      map.Answered();
    }
    if (start == 3) {
      TPendingRequestMap::TEntry c;
      ASSERT_TRUE(map.At(1, c));
      ASSERT_EQ(c.Request, Request("C"));
      EXPECT_FALSE(map.FiledByALaterRequest(c.Ticket, target));
      // A filed beside the report, C done: nothing older than the report
      // is left.
      map.Placing(a.Ticket, (folder / "DAILY(1).TXT").string(), size, crc, false);
      map.Placed(a.Ticket);
      map.Filed({a.Ticket});
      map.Done(c.Ticket);
      ASSERT_TRUE(map.SyncJournal());
      EXPECT_EQ(testenv::ReadFile(path).find("\tL "), std::string::npos) << testenv::ReadFile(path);
    }
  }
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
  // again; with the queue empty it waits for the append listener, as the
  // worker does, never for a time. The listener's count is read under the
  // lock it takes, so that no append falls between the look and the wait.
  // The budget refuses some appends, which are offered again.
  TPendingRequestMap map(Journal("journal5"));
  constexpr std::size_t kRequests = 60;
  std::mutex mu;
  std::condition_variable appended;
  std::size_t appends = 0;
  map.SetAppendListener([&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++appends;
    }
    appended.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Strings worked;
  bool waitedOut = false;
  std::thread worker([&] {
    std::string head;
    std::unique_lock<std::mutex> lock(mu);
    while (worked.size() < kRequests) {
      const std::size_t seen = appends;
      if (map.Head(head)) {
        lock.unlock();
        worked.push_back(head);
        map.RemoveHead();
        lock.lock();
        continue;
      }
      if (!appended.wait_until(lock, deadline, [&] { return appends != seen; })) {
        waitedOut = true;
        return;
      }
    }
  });
  Strings sent;
  for (std::size_t i = 0; i < kRequests && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::string r = Request("R" + std::to_string(i));
    while (map.Append(r) != TPendingRequestMap::TAppend::Queued && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    sent.push_back(r);
  }
  worker.join();
  EXPECT_FALSE(waitedOut) << worked.size() << " of " << kRequests << " worked";
  EXPECT_EQ(worked, sent);
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(appends, kRequests);
  }
  // A listener replaced is not called again.
  map.SetAppendListener({});
  ASSERT_EQ(map.Append(Request("AFTER")), TPendingRequestMap::TAppend::Queued);
  EXPECT_EQ(appends, kRequests);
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
