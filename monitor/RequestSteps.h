#pragma once

// The steps of a request's life in the monitor, named for a test that stops
// the program at one of them: "taken" (in the journal and answered),
// "downloading" (its data arriving), "filed" (its file moved into its
// folder), "script run" (its script ended) and "journal written" (its last
// record written). The programs set no hook.

#include <atomic>
#include <string>

using TRequestStepHook = void (*)(const char* Step, const std::string& Request);
inline std::atomic<TRequestStepHook> RequestStepHook{nullptr};

inline void RequestStep(const char* Step, const std::string& Request) {
  if (TRequestStepHook hook = RequestStepHook.load()) hook(Step, Request);
}
