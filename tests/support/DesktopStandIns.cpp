/*
 * Puts a shell script named xdg-email in its own directory at the front of PATH, so code that
 * starts xdg-email by name runs it instead. The script writes each argument on its own line to an
 * args file, then obeys optional control files there: sleep gives a delay, hold is polled every
 * 0.05 s up to 1200 times, and status gives its exit code. TUrlRecorder handles a URL scheme
 * through QDesktopServices until destroyed.
 */
#include "tests/support/DesktopStandIns.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QDesktopServices>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace testenv {

// The old PATH is kept so the destructor can restore it.
TStandInMailer::TStandInMailer(const std::string& Name) : dir_(MakeDir(Name)), path_(::getenv("PATH")) {
  WriteFile(dir_ / "xdg-email",
            "#!/bin/sh\n"
            "exec >/dev/null 2>&1\n"
            "d='" + dir_.string() + "'\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
            "[ -f \"$d/sleep\" ] && sleep \"$(cat \"$d/sleep\")\"\n"
            "n=0; while [ -f \"$d/hold\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
            "[ -f \"$d/status\" ] && exit \"$(cat \"$d/status\")\"\n"
            "exit 0\n");
  ::chmod((dir_ / "xdg-email").c_str(), 0755);
  ::setenv("PATH", (dir_.string() + ":" + path_).c_str(), 1);
}

// Releasing first lets a held script end on its own.
TStandInMailer::~TStandInMailer() {
  Release();
  ::setenv("PATH", path_.c_str(), 1);
}
void TStandInMailer::ExitWith(int Status) { WriteFile(dir_ / "status", std::to_string(Status)); }
void TStandInMailer::SleepFor(int Seconds) { WriteFile(dir_ / "sleep", std::to_string(Seconds)); }
void TStandInMailer::Hold() { WriteFile(dir_ / "hold", ""); }
void TStandInMailer::Release() {
  std::error_code ec;
  fs::remove(dir_ / "hold", ec);
}
bool TStandInMailer::Ran() const { return fs::exists(dir_ / "args"); }
std::string TStandInMailer::Args() const { return ReadFile(dir_ / "args"); }

TUrlRecorder::TUrlRecorder(const QString& Scheme) : scheme_(Scheme) {
  QDesktopServices::setUrlHandler(scheme_, this, "open");
}

TUrlRecorder::~TUrlRecorder() { QDesktopServices::unsetUrlHandler(scheme_); }

}  // namespace testenv
