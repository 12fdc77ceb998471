// The monitor's confinement against the file system itself: whatever
// folder, file name and script the host names, a file is only ever put in
// the report folder or an allowed folder (symbolic links and ".." resolved,
// folders made on the way included), nothing appears anywhere else, and a
// script runs only from the script folder; a folder that only steps into
// the allowed folders (or new ones there) and a plain name are taken.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "monitor/WorkerPaths.h"

namespace fs = std::filesystem;

namespace {

// The real path of the deepest existing folder of Path with the rest
// appended, ".." of the rest taken as a step up.
std::string RealPath(const fs::path& Path) {
  fs::path existing = Path, rest;
  while (!existing.empty() && !fs::exists(existing)) {
    rest = existing.filename() / rest;
    existing = existing.parent_path();
  }
  char buf[PATH_MAX];
  if (!::realpath(existing.c_str(), buf)) return {};
  return (fs::path(buf) / rest).lexically_normal().string();
}

bool Inside(const std::string& Path, const std::string& Root) {
  return Path == Root || (Path.size() > Root.size() && Path.compare(0, Root.size(), Root) == 0 &&
                          (Root.back() == '/' || Path[Root.size()] == '/'));
}

// Every entry below Folder (symbolic links not followed).
std::vector<std::string> Listing(const fs::path& Folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

void Executable(const fs::path& Path) {
  WriteFuzzFile(Path.lexically_relative(FuzzFolder()).string(), "#!/bin/sh\n");
  ::chmod(Path.c_str(), 0755);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  const fs::path root = FuzzFolder() / "confine";
  fs::remove_all(root);
  const fs::path reports = root / "reports", allowed = root / "allowed", outside = root / "outside",
                 scripts = root / "scripts";
  for (const fs::path& p : {reports / "sub", allowed, outside / "deep", scripts}) fs::create_directories(p);
  fs::create_directory_symlink(outside, reports / "out");
  fs::create_directory_symlink("..", reports / "up");
  fs::create_directory_symlink(allowed, reports / "ok");
  fs::create_symlink(outside / "evil.sh", scripts / "link.sh");
  Executable(scripts / "run.sh");
  Executable(outside / "evil.sh");
  const std::vector<std::string> outsideBefore = Listing(outside);

  TWorkerFolders folders;
  folders.ReportDir = reports.string();
  folders.AllowedFolders = {allowed.string()};
  folders.FolderMap = {{"C:", allowed.string()}, {"//server/share", (reports / "sub").string()}};
  folders.ScriptFolder = scripts.string();
  const std::string realReports = RealPath(reports), realAllowed = RealPath(allowed), realScripts = RealPath(scripts);

  for (unsigned n = in.Number(4); n > 0 && !in.Empty(); --n) {
    // Folder names made of the steps that matter: links, "..", drive
    // letters and server names, both kinds of slash.
    const char* const kSteps[] = {"sub", "out", "up", "ok", "..", ".", "new", "C:", "c:", "\\\\server\\share",
                                         "//server/share", "/", "\\", root.c_str(), "deep", " ", "x\x01"};
    std::string folder;
    // Whether every step stays inside: a mapped prefix first, then steps
    // into the folders or new ones, never up or out through a link.
    bool inside = true;
    for (unsigned k = in.Number(6), first = 1; k > 0; --k, first = 0) {
      const std::string step = kSteps[in.Byte() % (sizeof kSteps / sizeof *kSteps)];
      const bool mapped = step == "C:" || step == "c:" || step == "//server/share" || step == "\\\\server\\share";
      inside = inside && ((first && mapped) || step == "sub" || step == "ok" || step == "." || step == "new");
      folder += step;
      folder += in.Flag() ? "/" : "\\";
    }
    const std::string name = in.TextOf("ab.\\/ \x01", 6);
    // A name of letters with an extension of letters, or none.
    const bool plain = !name.empty() && name.find_first_not_of("ab.") == std::string::npos &&
                       name.front() != '.' && name.back() != '.' && name.find('.') == name.rfind('.');
    const TWorkerTarget target = ConfineWorkerFolder(folder, folders);
    Require(target.Ok() || !inside, "a folder inside what is allowed is taken: " + folder + ": " + target.Error);
    if (!target.Ok()) continue;
    const std::string real = RealPath(target.Folder);
    Require(Inside(real, realReports) || Inside(real, realAllowed), "a folder the host names stays inside: " + folder +
                                                                        " -> " + real);
    Require(!plain || WorkerFileNameProblem(name).empty(), "a plain name is taken: " + name);
    if (!WorkerFileNameProblem(name).empty()) continue;
    TWorkerTarget placed = target;
    placed.Path = (fs::path(target.Folder) / name).string();
    const std::string source = WriteFuzzFile("download", folder);
    std::string error;
    if (PlaceWorkerFile(source, placed, folders, error, false)) {
      const std::string file = RealPath(placed.Path);
      Require(Inside(file, realReports) || Inside(file, realAllowed), "a file is put inside: " + file);
      Require(ReadFuzzFile(placed.Path) == folder, "the file placed is the download");
    } else {
      Require(!error.empty(), "a refusal says why");
      Require(!inside, "a file for a folder inside is placed: " + placed.Path + ": " + error);
    }
    Require(Listing(outside) == outsideBefore, "nothing appears outside: " + folder);
  }

  // Scripts.
  static const char* const kScripts[] = {"run.sh", "link.sh", "../outside/evil.sh", "missing.sh", "sub/../run.sh",
                                         "\\run.sh", ""};
  std::string script = kScripts[in.Byte() % (sizeof kScripts / sizeof *kScripts)];
  if (in.Flag()) script = (in.Flag() ? scripts : outside).string() + "/" + script;
  std::string error;
  const std::string resolved = ConfineWorkerScript(script, folders, error);
  if (!resolved.empty()) {
    Require(Inside(RealPath(resolved), realScripts), "a script runs only from the script folder: " + resolved);
    Require(::access(resolved.c_str(), X_OK) == 0, "a script that runs is executable");
  }
  return 0;
}
