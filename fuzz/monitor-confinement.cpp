// The monitor's confinement against the file system itself: whatever
// folder, file name and script the host names, a file is only ever put in
// the report folder or an allowed folder (symbolic links and ".." resolved,
// folders made on the way included), nothing appears anywhere else, and a
// script runs only from the script folder; a folder that only steps into
// the allowed folders (or new ones there) and a plain name are taken.
//
// The folders may come from the settings as a user or another program left
// them (ReadFolderSettings through TWorkerFolders::Read): lists or ";"
// texts whose entries have blanks around them, map entries without "=",
// maps to folders that are not allowed, relative folders. What is read is
// trimmed, a map entry is read only from an entry with "=", reading what
// was written gives the same settings, and the confinement holds for the
// allowed folders as read.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/Runquill.h"
#include "monitor/WorkerPaths.h"
#include "platform/Registry.h"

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

void Executable(const fs::path& Path) {
  WriteFuzzFile(Path.lexically_relative(FuzzFolder()).string(), "#!/bin/sh\n");
  ::chmod(Path.c_str(), 0755);
}

// Writes FolderMap and AllowedFolders of the input's choosing to the
// settings, with the report and script folders, and reads the worker's
// folders back; checks what ReadFolderSettings reads.
TWorkerFolders FoldersFromSettings(TFuzzInput& In, const fs::path& Root) {
  const std::string folders[] = {(Root / "allowed").string(), (Root / "outside").string(),
                                 (Root / "reports" / "sub").string(), "relative/folder", "", (Root / "allowed/").string()};
  auto folder = [&] {
    std::string f = folders[In.Byte() % (sizeof folders / sizeof *folders)];
    if (In.Flag()) f = " " + f + "  ";
    return f;
  };
  std::vector<std::string> allowed, map;
  std::size_t withEqual = 0;
  for (unsigned n = In.Number(3); n > 0; --n) allowed.push_back(folder());
  for (unsigned n = In.Number(3); n > 0; --n) {
    static const char* const kHosts[] = {"C:", "c:\\", "D:", "\\\\server\\share", "//server/share", " C: ", "a=b"};
    std::string entry = kHosts[In.Byte() % (sizeof kHosts / sizeof *kHosts)];
    if (In.Byte() % 4 != 0) entry += "=" + folder();
    withEqual += entry.find('=') != std::string::npos;
    map.push_back(entry);
  }
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  Require(reg.OpenKey(MonitorSettingsKey, true), "the monitor's key opens");
  // A list of texts holds no empty one (the store refuses it); a ";"
  // text may.
  auto put = [&](const std::string& Name, const std::vector<std::string>& List) {
    const bool list = In.Flag();
    if (list && std::none_of(List.begin(), List.end(), [](const std::string& E) { return E.empty(); }))
      return reg.WriteMultiString(Name, List);
    std::string text;
    for (const std::string& e : List) text += (text.empty() ? "" : ";") + e;
    return reg.WriteString(Name, text);
  };
  Require(put("AllowedFolders", allowed) && put("FolderMap", map), "the folder settings are written");
  reg.CloseKey();
  Require(reg.OpenKey(cfgkey::Download, true) && reg.WriteString("ReportDir", (Root / "reports").string()),
          "the report folder is written");
  reg.CloseKey();
  Require(reg.OpenKey(cfgkey::Gth, true) && reg.WriteString(kScriptFolderValue, (Root / "scripts").string()),
          "the script folder is written");
  reg.CloseKey();

  const TFolderSettings read = ReadFolderSettings(reg);
  auto trimmed = [](const std::string& T) { return T.empty() || (T.front() != ' ' && T.back() != ' '); };
  for (const std::string& a : read.AllowedFolders) Require(trimmed(a), "an allowed folder is read trimmed");
  for (const auto& [host, local] : read.FolderMap) {
    Require(trimmed(host) && trimmed(local), "a map entry is read trimmed");
    Require(host.find('=') == std::string::npos, "a map entry's host folder ends at its first =");
  }
  Require(read.FolderMap.size() == withEqual, "a map entry is read from every entry with =, and only from those");
  const bool anyEmpty =
      std::any_of(read.AllowedFolders.begin(), read.AllowedFolders.end(), [](const std::string& A) { return A.empty(); }) ||
      std::any_of(read.FolderMap.begin(), read.FolderMap.end(),
                  [](const auto& M) { return M.first.empty() || M.second.empty(); });
  if (!anyEmpty) {
    Require(WriteFolderSettings(reg, read) == 0, "the folder settings can be written back");
    Require(ReadFolderSettings(reg) == read, "folder settings written read back the same");
  }
  return TWorkerFolders::Read(reg, FuzzFolder().string() + "/");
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
  const std::vector<std::string> outsideBefore = ListTree(outside);

  // The first byte: how many folders the host names (0 to 4), and with
  // 0x80 the folders come from the settings.
  const std::uint8_t first = in.Byte();
  TWorkerFolders folders;
  if (first & 0x80) {
    folders = FoldersFromSettings(in, root);
  } else {
    folders.ReportDir = reports.string();
    folders.AllowedFolders = {allowed.string()};
    folders.FolderMap = {{"C:", allowed.string()}, {"//server/share", (reports / "sub").string()}};
    folders.ScriptFolder = scripts.string();
  }
  const std::string realReports = RealPath(reports), realScripts = RealPath(scripts);
  // Where files may go: the report folder and the allowed folders that are
  // full paths.
  std::vector<std::string> roots = {realReports};
  for (const std::string& a : folders.AllowedFolders)
    if (fs::path(a).is_absolute()) roots.push_back(RealPath(a));
  auto allowedPlace = [&](const std::string& Path) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return Inside(Path, r); });
  };
  const bool outsideAllowed = allowedPlace(RealPath(outside));

  for (unsigned n = first % 5; n > 0 && !in.Empty(); --n) {
    // Folder names made of the steps that matter: links, "..", drive
    // letters and server names, both kinds of slash.
    const char* const kSteps[] = {"sub", "out", "up", "ok", "..", ".", "new", "C:", "c:", "\\\\server\\share",
                                         "//server/share", "/", "\\", root.c_str(), "deep", " ", "x\x01"};
    std::string folder;
    // Whether every step stays inside: a mapped prefix first, then steps
    // into the folders or new ones, never up or out through a link.
    bool inside = true;
    for (unsigned k = in.Number(6), firstStep = 1; k > 0; --k, firstStep = 0) {
      const std::string step = kSteps[in.Byte() % (sizeof kSteps / sizeof *kSteps)];
      const bool mapped = step == "C:" || step == "c:" || step == "//server/share" || step == "\\\\server\\share";
      inside = inside && !(first & 0x80) &&
               ((firstStep && mapped) || step == "sub" || step == "ok" || step == "." || step == "new");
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
    Require(allowedPlace(real), "a folder the host names stays inside: " + folder + " -> " + real);
    Require(!plain || WorkerFileNameProblem(name).empty(), "a plain name is taken: " + name);
    if (!WorkerFileNameProblem(name).empty()) continue;
    TWorkerTarget placed = target;
    placed.Path = (fs::path(target.Folder) / name).string();
    const std::string source = WriteFuzzFile("download", folder);
    std::string error;
    if (PlaceWorkerFile(source, placed, folders, error, false)) {
      const std::string file = RealPath(placed.Path);
      Require(allowedPlace(file), "a file is put inside: " + file);
      Require(ReadFuzzFile(placed.Path) == folder, "the file placed is the download");
      struct stat st {};
      Require(::stat(placed.Path.c_str(), &st) == 0 && (st.st_mode & 0111) == 0, "a file placed is no program");
    } else {
      Require(!error.empty(), "a refusal says why");
      Require(!inside, "a file for a folder inside is placed: " + placed.Path + ": " + error);
    }
    if (!outsideAllowed) Require(ListTree(outside) == outsideBefore, "nothing appears outside: " + folder);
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
