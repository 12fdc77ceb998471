#pragma once

// The steps of a request's life in the monitor, named for a test that stops
// the program at one of them: "taken" (in the journal and answered),
// "offered again" (offered by the host once more and known, not answered
// yet), "downloading" (its data arriving), "copying" (the name of the file
// its move to another file system copies into is in the journal; the file
// is not made yet), "filed" (its file moved into its folder), "script
// starting" (its script about to start, its start not noted yet), "script
// noted" (the journal names the proof of its start, on disk; the script is
// not started yet), "script run" (its script ended) and "journal written"
// (its last record written). The programs set no hook.

#include <atomic>
#include <string>

using TRequestStepHook = void (*)(const char* Step, const std::string& Request);
inline std::atomic<TRequestStepHook> RequestStepHook{nullptr};

inline void RequestStep(const char* Step, const std::string& Request) {
  if (TRequestStepHook hook = RequestStepHook.load()) hook(Step, Request);
}
