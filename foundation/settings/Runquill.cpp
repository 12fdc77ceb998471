/*
 * Checks and runs user scripts over saved files. ScriptFolderOverlap refuses a script folder that
 * overlaps the folders where the monitor files what the host sends. CheckRunquillScript accepts a
 * script only when its canonical path lies under the canonical script folder, and no file or
 * folder from it up to that folder is group- or other-writable or owned by another user.
 * RunRunquillScript takes an accepted script: it copies the saved file to the input marker, starts
 * the script through TAppExec, and moves the output to a name derived from the saved file.
 */
#include "foundation/settings/Runquill.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/appexec.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string_view Text) { return TrimText(Text); }

// Only Line is upper-cased, so Marker must be given in capitals. For example, ":splinput=x"
// matches ":SPLINPUT=".
bool StartsWithUpper(std::string_view Line, std::string_view Marker) {
  if (Line.size() < Marker.size()) return false;
  for (std::size_t i = 0; i < Marker.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Line[i])) != Marker[i]) return false;
  return true;
}

// A file or folder only its owner (the user, or the system) may change.
bool OnlyOwnerMayChange(const struct stat& St) {
  // A group or other write bit refuses the file. The owner must be the current user or uid 0.
  if (St.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return St.st_uid == ::getuid() || St.st_uid == 0;
}

// Copies Source over Target whole: readers of Target see the old or the
// whole new content, and a failure leaves Target as it was.
bool CopyFileOver(const std::string& Source, const std::string& Target) {
  std::ifstream in(Source, std::ios::binary);
  if (!in) return false;
  TAtomicFileWriter out;
  if (!out.Open(Target)) return false;
  std::string buffer(1 << 16, '\0');
  // The file is read in 64 KiB chunks, and a short last read still writes its gcount bytes. Every
  // failure returns before Commit.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && !out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()))))
      return false;
  }
  // The loop ends on either end of file or a failed read, and bad() tells a read error apart from
  // end of file.
  if (in.bad()) return false;
  return out.Commit();
}

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  // Any error, such as either path not existing, gives false, so a missing input file counts as
  // different and is written.
  return fs::equivalent(A, B, ec) && !ec;
}

}  // namespace

std::string ReadScriptFolder(TRegistry& Reg) {
  return Trim(ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Gth, kScriptFolderValue, ""));
}

std::string ScriptFolderOverlap(const std::string& Folder, const std::string& ReportDir,
                                const std::vector<std::string>& AllowedFolders) {
  auto real = [](const std::string& Path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(Path), ec);
    if (ec) p = fs::path(Path).lexically_normal();
    // weakly_canonical resolves the parts that exist, with a lexical fallback on error. For
    // "/a/b/" the filename is empty, so the parent "/a/b" is used, and the result compares equal
    // to "/a/b".
    return p.filename().empty() && p.has_relative_path() ? p.parent_path() : p;
  };
  // Whether Path is Root or lies below it.
  auto inside = [](const fs::path& Path, const fs::path& Root) {
    const fs::path relative = Path.lexically_relative(Root);
    // The relative path is empty when none exists, for example under different roots. A leading
    // ".." means Path is above Root. Equal paths give ".", which counts as inside.
    return !relative.empty() && *relative.begin() != "..";
  };
  const std::string folder = Trim(Folder);
  if (folder.empty()) return {};
  const fs::path scripts = real(folder);
  std::vector<std::pair<std::string, std::string>> hosts{{"the report folder", Trim(ReportDir)}};
  for (const std::string& a : AllowedFolders) hosts.emplace_back("the allowed folder", Trim(a));
  for (const auto& [kind, path] : hosts) {
    // Blank and relative host folders are skipped, as the monitor skips them.
    if (path.empty() || !fs::path(path).is_absolute()) continue;
    const fs::path host = real(path);
    // Equality is tested first, so the same folder is reported as " is " rather than " lies inside
    // ".
    const char* relation = scripts == host             ? " is "
                           : inside(scripts, host)     ? " lies inside "
                           : inside(host, scripts)     ? " holds "
                                                       : nullptr;
    if (relation)
      return "The script folder \"" + folder + "\"" + relation + kind + " \"" + path +
             "\", where the monitor files what the host sends: the host could put a script there.";
  }
  return {};
}

TRunquillMarkers ParseRunquillMarkers(std::string_view Text) {
  TRunquillMarkers m;
  // A line ends at LF, CR or CR LF, as in any text file: a name never
  // holds a line end.
  while (!Text.empty()) {
    // For a last line with no line end, npos makes substr take the rest and remove_prefix clear
    // the text. For example, "A\r\nB" yields "A" (3 bytes removed) and then "B".
    const std::size_t end = Text.find_first_of("\r\n");
    std::string_view line = Text.substr(0, end);
    const bool crlf = end != std::string_view::npos && Text.substr(end, 2) == "\r\n";
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + (crlf ? 2 : 1));
    // 10 and 11 are the marker lengths. A later marker line overwrites an earlier one, so the last
    // one counts.
    if (StartsWithUpper(line, ":SPLINPUT=")) m.Input = Trim(line.substr(10));
    else if (StartsWithUpper(line, ":SPLOUTPUT=")) m.Output = Trim(line.substr(11));
  }
  return m;
}

std::string CheckRunquillScript(const std::string& Script, const std::string& Folder, std::string& Resolved) {
  Resolved.clear();
  const std::string script = Trim(Script);
  std::error_code ec;
  // A missing script returns an empty reason with Resolved empty, which callers read as "skip".
  if (script.empty() || !fs::exists(script, ec)) return {};
  if (Trim(Folder).empty())
    return "The script " + script +
           " was not run: no script folder is set. Scripts run only from the script folder set under "
           "Options|Configuration,Gathra.";
  const fs::path folder = fs::canonical(Trim(Folder), ec);
  if (ec) return "The script " + script + " was not run: the script folder " + Folder + " does not exist.";
  const fs::path file = fs::canonical(script, ec);
  // The trailing separator stops "/s" from accepting "/s2/x". For "/", the prefix stays "/" rather
  // than "//".
  const std::string inside = folder.string() == "/" ? "/" : folder.string() + "/";
  if (ec || file.string().rfind(inside, 0) != 0)
    return "The script " + script + " is not in the script folder " + folder.string() + " and was not run.";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "The script " + script + " is not a file and was not run.";
  bool safe = OnlyOwnerMayChange(st);
  // Every folder from the script's own up to the script folder.
  for (fs::path dir = file.parent_path(); safe; dir = dir.parent_path()) {
    struct stat ds {};
    safe = ::stat(dir.c_str(), &ds) == 0 && OnlyOwnerMayChange(ds);
    if (dir == folder || dir == dir.parent_path()) break;
  }
  if (!safe)
    return "The script " + script + " may be changed by other users and was not run. Scripts in the script folder " +
           folder.string() + " must be writable by their owner only.";
  Resolved = file.string();
  return {};
}

TRunquillResult RunRunquillScript(const TRunquillStep& Step, const std::string& SavedFile) {
  TRunquillResult result;
  result.Name = SavedFile;
  const fs::path scriptDir = fs::path(Step.Script).parent_path();
  auto inScriptDir = [&](const std::string& Name) {
    // Relative marker names are taken in the script's folder; absolute ones stay as they are.
    return fs::path(Name).is_absolute() ? Name : (scriptDir / Name).string();
  };

  if (!Step.Markers.Input.empty()) {
    const std::string input = inScriptDir(Step.Markers.Input);
    // When the input marker names the saved file itself, nothing is copied.
    if (!SameFile(input, SavedFile) && !CopyFileOver(SavedFile, input)) {
      result.Status = rqInputFailed;
      result.Message = "The script's input file " + input + " could not be written.";
      return result;
    }
  }

  TAppExec exec;
  exec.ExeName = Step.Script;
  exec.SetExePath(scriptDir.string());
  exec.SetWindowState(wsMinimized);
  exec.Wait = Step.Wait;
  exec.Pump = Step.Pump;
  exec.Cancelled = Step.Cancelled;
  exec.Deadline = Step.Deadline;
  bool left = false;  // the wait was ended with the script still running
  // left holds the last answer of StopWaiting, so it is true only when the wait was ended that
  // way.
  if (Step.StopWaiting) exec.StopWaiting = [&] { return left = Step.StopWaiting(); };
  if (Step.Starting && !Step.Starting(exec.ProofFd)) {
    // Starting may already have opened the proof file, so it is closed here when the start is
    // refused.
    if (exec.ProofFd >= 0) ::close(exec.ProofFd);
    result.Status = rqNotStarted;
    result.Message = "its start could not be noted";
    return result;
  }
  const int rc = exec.Execute();
  if (rc == aeCancelled) {
    result.Status = rqCancelled;
    result.Message = exec.ErrorMessage();
    return result;
  }
  if (rc != aeOk) {
    result.Status = rqStartFailed;
    result.Message = exec.ErrorMessage();
    return result;
  }

  // The result stays rqConverted with the saved file's name when the script was not waited for,
  // the wait was left, or there is no output marker.
  if (!Step.Wait || left || Step.Markers.Output.empty()) return result;
  const std::string output = inScriptDir(Step.Markers.Output);
  std::error_code ec;
  if (!fs::is_regular_file(output, ec)) {
    result.Status = rqNoOutput;
    result.Message = "The script wrote no output file " + output + ".";
    return result;
  }
  // The result takes the saved file's name with the output's extension, in
  // the output's folder, so that the next run's output does not replace it.
  const fs::path out(output);
  // For example, saved "/r/report.txt" and output "/s/out.pdf" give the target "/s/report.pdf".
  std::string target = (out.parent_path() / fs::path(SavedFile).stem()).string() + out.extension().string();
  // When the output already has that name, it is kept as it is and not renamed.
  if (SameFile(target, output)) {
    result.Name = output;
    return result;
  }
  target = CreateUniqueName(target);
  fs::rename(output, target, ec);
  // On a failed rename, Name stays the saved file, as rqOutputFailed documents.
  if (ec) {
    result.Status = rqOutputFailed;
    result.Message = "The script's output " + output + " could not be renamed to " + target + ".";
    return result;
  }
  result.Name = target;
  return result;
}
