/*
 * Gives the monitor's worker its own file naming and script step. WorkerResolveName replaces
 * &-tokens in a name template with spooled-file attributes or the current local date and time.
 * WorkerRunScript copies the saved file to the input file the script names, then launches the
 * script and may wait for it. OwnWorkerServices wraps both in a TWorkerServices and binds the wait
 * choice and deadline into the script function.
 */
#include "monitor/WorkerServices.h"

#include <signal.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "foundation/Helpers1.h"
#include "platform/AtomicFile.h"
#include "platform/Launcher.h"

namespace fs = std::filesystem;
using F = TSplfAttrField;

namespace {

// Turning "/", "\" and control characters into "_" keeps a token's value from adding a folder or a
// control byte to the name.
std::string SafeValue(std::string_view Value) {
  std::string v(TrimBlanks(Value));
  for (char& c : v)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (v == "." || v == "..") v = "_";
  return v;
}

std::string Digits(const char* Format, const std::tm& When) {
  char buf[16];
  std::strftime(buf, sizeof buf, Format, &When);
  return buf;
}

// Example: "1240315" gives "20240315", and "0991231" gives "19991231". A leading '1' picks "20";
// any other first character picks "19". A value shorter than 7 characters is only made safe.
std::string FileDate(std::string_view D) {
  if (D.size() < 7) return SafeValue(D);
  return std::string(D[0] == '1' ? "20" : "19") + std::string(D.substr(1, 6));
}

}  // namespace

std::string WorkerResolveName(const std::string& Name, const TSplfAttributes& Attr) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string out;
  bool token = false;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    // A '&' at the end of the name, or before a letter that is no token (the default case below),
    // stays in the name as written.
    if (Name[i] != '&' || i + 1 == Name.size()) {
      out += Name[i];
      continue;
    }
    std::string value;
    switch (std::toupper(static_cast<unsigned char>(Name[i + 1]))) {
      case 'N': value = SafeValue(Attr.Field(F::FileName)); break;
      case 'U': value = SafeValue(Attr.Field(F::JobUser)); break;
      case 'J': value = SafeValue(Attr.Field(F::JobName)); break;
      case 'R': value = std::to_string(Attr.Number(F::JobNumber)); break;
      case 'S': value = std::to_string(Attr.Number(F::FileNumber)); break;
      case 'D': value = SafeValue(Attr.Field(F::UserData)); break;
      case 'M': value = Digits("%Y%m%d", local); break;
      case 'H': value = Digits("%H%M%S", local); break;
      case 'Y': value = SafeValue(FileDate(Attr.Field(F::OpenDate))); break;
      case 'T': value = SafeValue(Attr.Field(F::OpenTime)); break;
      default: out += Name[i]; continue;
    }
    out += value;
    token = true;
    // Skips the token's letter, which has now been consumed.
    ++i;
  }
  // The whole result is upper-cased, literal text included, but only when a token was replaced.
  // Example: "rep&n.txt" with file name "abc" gives "REPABC.TXT".
  if (token)
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string WorkerRunScript(const std::string& Script, const std::string& SavedFile, bool Wait,
                            std::chrono::milliseconds Deadline) {
  const fs::path folder = fs::path(Script).parent_path();
  std::string input;
  {
    std::ifstream in(Script, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Each matching line overwrites input, so the last one counts. The key is matched ignoring
      // case.
      if (line.size() >= 10 && SameText(line.substr(0, 10), ":SPLINPUT=")) input = std::string(TrimBlanks(line.substr(10)));
    }
  }
  if (!input.empty()) {
    fs::path target(input);
    if (target.is_relative()) target = folder / target;
    std::error_code ec;
    // No copy is made when the input file is the saved file itself. If the target does not exist
    // yet, equivalent fails with ec set and returns false, so the copy goes ahead.
    if (!fs::equivalent(target, SavedFile, ec)) {
      TAtomicFileWriter out;
      std::ifstream in(SavedFile, std::ios::binary);
      // Writing through TAtomicFileWriter replaces an existing input file whole, and only on
      // Commit.
      bool ok = in && out.Open(target.string());
      char buf[65536];
      while (ok && in) {
        in.read(buf, sizeof buf);
        ok = out.Write(std::string_view(buf, static_cast<std::size_t>(in.gcount())));
      }
      if (!ok || !out.Commit()) return "Could not write the script's input file " + target.string();
    }
  }
  TLaunchRequest request;
  request.Program = Script;
  request.WorkDir = folder.string();
  pid_t pid = 0;
  // A pid is asked for only when the worker will wait for the script.
  if (const int error = LaunchProgram(request, Wait ? &pid : nullptr); error != 0)
    return "Could not start the script " + Script + ": " + std::strerror(error);
  if (!Wait) return {};
  int code = 0;
  // A script that times out is killed and then waited for again, so it is reaped. Any exit code
  // counts as having run.
  if (WaitForExit(pid, &code, Deadline) == TWaitResult::TimedOut) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, &code);
    return "The script " + Script + " did not end in time and was stopped";
  }
  return {};
}

TWorkerServices OwnWorkerServices(bool WaitForScript, std::chrono::milliseconds ScriptDeadline) {
  TWorkerServices s;
  s.ResolveName = WorkerResolveName;
  // Wait and deadline are captured by value, so the function stays usable after this call returns.
  s.RunScript = [WaitForScript, ScriptDeadline](const std::string& Script, const std::string& Saved) {
    return WorkerRunScript(Script, Saved, WaitForScript, ScriptDeadline);
  };
  return s;
}
