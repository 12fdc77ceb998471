#include "monitor/WorkerPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

std::string Slashes(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\\', '/');
  return Text;
}

std::string Lower(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

std::vector<std::string> ReadList(TRegistry& Reg, const std::string& Name) {
  return ReadRegList(Reg, HKEY_CURRENT_USER, MonitorSettingsKey, Name);
}

// The path with its symbolic links and ".." resolved as far as it exists.
// Step by step: a ".." after a folder still to be made leads back to where
// existing folders (and their links) count again, which resolving only the
// existing start of the path would miss ("new/../link"). What is resolved
// so far has no link in it, so only a name that is a link itself needs
// resolving; any other name is looked at once.
fs::path Resolved(const fs::path& Path) {
  std::error_code ec;
  fs::path r = Path.root_path();
  for (const fs::path& part : Path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      r = r.parent_path();
      continue;
    }
    fs::path next = r / part;
    if (fs::is_symlink(fs::symlink_status(next, ec))) {
      fs::path real = fs::canonical(next, ec);
      // A link that leads nowhere is kept as it is: the folder checks refuse it.
      next = ec ? next : real;
    }
    r = next;
  }
  return r;
}

bool Within(const fs::path& Path, const fs::path& Root) {
  auto p = Path.begin();
  for (auto r = Root.begin(); r != Root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing slash of a folder
    if (p == Path.end() || *p != *r) return false;
  }
  return true;
}

// The allowed root Path lies in (empty when none).
fs::path AllowedRoot(const fs::path& Path, const TWorkerFolders& Folders) {
  std::vector<std::string> roots = Folders.AllowedFolders;
  roots.insert(roots.begin(), Folders.ReportDir);
  for (const std::string& root : roots) {
    if (root.empty() || !fs::path(root).is_absolute()) continue;
    const fs::path r = Resolved(root);
    if (Within(Path, r)) return r;
  }
  return {};
}

// Why Path is no folder to file into, as the system says it: a file at its
// name or above it is "Not a directory" (mkdir would say "File exists" of
// the file itself); a link at its name that leads to no folder is told with
// where it points; otherwise the error at hand.
std::string FolderFailure(const fs::path& Path, const std::error_code& Error) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code unread;
    const fs::path to = fs::read_symlink(Path, unread);
    const std::string link = "it is a symbolic link to " + (unread ? std::string("a place that cannot be read") : to.string());
    if (::stat(Path.c_str(), &st) != 0) {
      const int why = errno;
      return link + (why == ENOENT ? std::string(", which does not exist")
                                   : ", which cannot be reached: " + std::string(std::strerror(why)));
    }
    if (!S_ISDIR(st.st_mode)) return link + ", which is not a folder";
  }
  const int error = ::stat(Path.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) ? 0 : ENOTDIR) : errno;
  if (error == ENOTDIR || !Error) return std::strerror(error ? error : EIO);
  return Error.message();
}

}  // namespace

TFolderSettings ReadFolderSettings(TRegistry& Reg) {
  TFolderSettings s;
  for (const std::string& a : ReadList(Reg, "AllowedFolders")) s.AllowedFolders.emplace_back(TrimBlanks(a));
  for (const std::string& m : ReadList(Reg, "FolderMap")) {
    const std::size_t eq = m.find('=');
    if (eq != std::string::npos)
      s.FolderMap.emplace_back(std::string(TrimBlanks(m.substr(0, eq))), std::string(TrimBlanks(m.substr(eq + 1))));
  }
  return s;
}

int WriteFolderSettings(TRegistry& Reg, const TFolderSettings& Settings) {
  std::vector<std::string> map;
  for (const auto& [host, local] : Settings.FolderMap) map.push_back(host + "=" + local);
  Reg.SetRootKey(HKEY_CURRENT_USER);
  Reg.SetAccess(KEY_ALL_ACCESS);
  if (!Reg.OpenKey(MonitorSettingsKey, true)) return 2;
  const bool written = Reg.WriteMultiString("FolderMap", map) && Reg.WriteMultiString("AllowedFolders", Settings.AllowedFolders);
  Reg.CloseKey();
  return written ? 0 : 1;
}

std::string CheckFolderSettings(const TFolderSettings& Settings, const std::string& ReportDir, bool* Map) {
  auto problem = [&](bool InMap, std::string Text) {
    if (Map) *Map = InMap;
    return Text;
  };
  auto controls = [](const std::string& Text) {
    return std::any_of(Text.begin(), Text.end(), IsControlByte);
  };
  auto existingFolder = [](const std::string& Path) {
    std::error_code ec;
    return fs::path(Path).is_absolute() && fs::is_directory(Path, ec);
  };
  for (const std::string& a : Settings.AllowedFolders) {
    if (controls(a)) return problem(false, "The allowed folder \"" + a + "\" holds a control character.");
    if (!existingFolder(a))
      return problem(false, "The allowed folder \"" + a + "\" is not the full path of an existing folder.");
  }
  TWorkerFolders folders;
  folders.ReportDir = ReportDir;
  folders.AllowedFolders = Settings.AllowedFolders;
  std::vector<std::string> seen;
  for (const auto& [host, local] : Settings.FolderMap) {
    if (TrimBlanks(host).empty()) return problem(true, "Enter the host folder that \"" + local + "\" stands for.");
    if (controls(host) || host.find('=') != std::string::npos)
      return problem(true, "The host folder \"" + host + "\" cannot hold \"=\" or a control character.");
    if (!IsHostStyleFolder(host))
      return problem(true, "The host folder \"" + host +
                               "\" must start with a drive letter (D:) or a server name (\\\\server\\share).");
    std::string key = Lower(Slashes(std::string(TrimBlanks(host))));
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return problem(true, "The host folder \"" + host + "\" is mapped twice.");
    seen.push_back(key);
    if (TrimBlanks(local).empty()) return problem(true, "Enter the local folder for the host folder \"" + host + "\".");
    if (controls(local) || !existingFolder(local))
      return problem(true, "The local folder \"" + local + "\" of the host folder \"" + host +
                               "\" is not the full path of an existing folder.");
    if (AllowedRoot(Resolved(local), folders).empty())
      return problem(true, "The local folder \"" + local + "\" of the host folder \"" + host +
                               "\" is neither the report folder nor an allowed folder, nor inside one: add it to the "
                               "allowed folders.");
  }
  return {};
}

TWorkerFolders TWorkerFolders::Read(TRegistry& Reg, const std::string& BaseFolder) {
  TWorkerFolders f;
  f.ReportDir = ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", BaseFolder + "Vellicor/Reports");
  const TFolderSettings settings = ReadFolderSettings(Reg);
  f.AllowedFolders = settings.AllowedFolders;
  for (const auto& [host, local] : settings.FolderMap) {
    std::string prefix = Slashes(host);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty()) f.FolderMap.emplace_back(prefix, local);
  }
  f.ScriptFolder = ReadScriptFolder(Reg);
  return f;
}

bool IsHostStyleFolder(const std::string& Folder) {
  const std::string folder = Slashes(std::string(TrimBlanks(Folder)));
  const bool drive = folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
  return drive || folder.rfind("//", 0) == 0;
}

TWorkerTarget ConfineWorkerFolder(const std::string& HostFolder, const TWorkerFolders& Folders) {
  TWorkerTarget t;
  std::string folder = Slashes(std::string(TrimBlanks(HostFolder)));
  for (char c : folder)
    if (IsControlByte(c)) {
      t.Error = "Folder refused (control character): " + HostFolder;
      return t;
    }
  fs::path path;
  if (IsHostStyleFolder(folder)) {
    // The longest FolderMap prefix that ends at a folder boundary.
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& m : Folders.FolderMap) {
      const std::string& p = m.first;
      if (folder.size() < p.size() || Lower(folder.substr(0, p.size())) != Lower(p)) continue;
      if (folder.size() > p.size() && folder[p.size()] != '/' && p.back() != '/') continue;
      if (!best || p.size() > best->first.size()) best = &m;
    }
    if (!best || !fs::path(best->second).is_absolute()) {
      t.Error = "Folder refused (no FolderMap entry): " + HostFolder;
      t.Mendable = true;
      return t;
    }
    std::string rest = folder.substr(best->first.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    path = fs::path(best->second) / rest;
  } else if (folder.empty()) {
    path = Folders.ReportDir;
  } else if (folder.front() == '/') {
    path = folder;
  } else {
    path = fs::path(Folders.ReportDir) / folder;
  }
  if (!path.is_absolute()) {
    t.Error = "Folder refused (no report folder): " + HostFolder;
    t.Mendable = true;
    return t;
  }
  for (const fs::path& part : fs::path(folder))
    if (part.native().size() > kMaxFileNameBytes) {
      t.Error = "Folder refused (a name longer than 255 bytes): " + HostFolder;
      return t;
    }
  const fs::path resolved = Resolved(path);
  if (AllowedRoot(resolved, Folders).empty()) {
    t.Error = "Folder refused (outside the allowed folders): " + HostFolder;
    t.Mendable = true;
    return t;
  }
  t.Folder = resolved.string();
  return t;
}

std::string WorkerFileNameProblem(const std::string& Name) {
  if (TrimBlanks(Name).empty() || Name == "." || Name == "..") return "File name refused: " + Name;
  if (Name.size() > kMaxFileNameBytes) return "File name refused (longer than 255 bytes): " + Name;
  for (char c : Name)
    if (c == '/' || c == '\\' || IsControlByte(c))
      return "File name refused: " + Name;
  return {};
}

bool PlaceWorkerFile(const std::string& Source, const TWorkerTarget& Target, const TWorkerFolders& Folders,
                     std::string& Error, bool Flush, const TPartialFile& Partial, bool* Impossible) {
  if (Impossible) *Impossible = false;
  auto unholdable = [&](int Code) {
    if (Impossible && Code == ENAMETOOLONG) *Impossible = true;
  };
  if (!Target.Ok()) {
    Error = Target.Error;
    return false;
  }
  const fs::path folder(Target.Folder);
  const fs::path root = AllowedRoot(folder, Folders);
  if (root.empty()) {
    Error = "Folder refused (outside the allowed folders): " + Target.Folder;
    return false;
  }
  // Create the missing folders one by one from the allowed root down, each
  // checked once it exists, so a link put in the way is not followed out.
  // Where a folder cannot be, the system's reason is told (a file standing
  // in the path: "Not a directory"; a folder that cannot be searched:
  // "Permission denied"); no look at these paths (from the settings and
  // the host) raises.
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    // Only a root that is not there is made; any other failure to look at
    // it is told as it is.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      Error = "Could not use folder " + root.string() + ": " + FolderFailure(root, ec);
      return false;
    }
    fs::create_directories(root, ec);
    if (ec) {
      Error = "Could not create folder " + root.string() + ": " + FolderFailure(root, ec);
      return false;
    }
  }
  fs::path at = root;
  for (const fs::path& part : folder.lexically_relative(root)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    fs::create_directory(at, ec);
    if (ec) unholdable(ec.value());
    std::error_code look;
    if (ec || AllowedRoot(Resolved(at), Folders).empty() || !fs::is_directory(at, look)) {
      if (!ec) ec = look;
      Error = "Could not create folder " + at.string() +
              (ec ? ": " + FolderFailure(at, ec) : std::string(": it is not a folder inside the allowed folders"));
      return false;
    }
  }
  if (AllowedRoot(Resolved(folder), Folders).empty()) {
    Error = "Folder refused (outside the allowed folders): " + Target.Folder;
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    Error = "Could not use folder " + Target.Folder + ": " + FolderFailure(folder, ec);
    return false;
  }
  // A link at the target's name would be replaced itself, never followed.
  // What the host sends never becomes a program, not even over one.
  errno = 0;
  if (!MoveFileOver(Source, Target.Path, Flush, Partial, kNotExecutable)) {
    const int error = errno;
    unholdable(error);
    Error = "Could not move the file to " + Target.Path + (error ? ": " + std::string(std::strerror(error)) : "");
    return false;
  }
  return true;
}

std::string ConfineWorkerScript(const std::string& HostScript, const TWorkerFolders& Folders, std::string& Error) {
  Error.clear();
  if (Folders.ScriptFolder.empty()) {
    Error = "Script refused (no script folder set): " + HostScript;
    return {};
  }
  // A script folder the host can write into runs nothing.
  if (std::string why = ScriptFolderOverlap(Folders.ScriptFolder, Folders.ReportDir, Folders.AllowedFolders);
      !why.empty()) {
    Error = "Script refused: " + why;
    return {};
  }
  const std::string script = Slashes(std::string(TrimBlanks(HostScript)));
  for (char c : script)
    if (IsControlByte(c)) {
      Error = "Script refused: " + HostScript;
      return {};
    }
  // A relative name is one of the script folder's, never one of the
  // program's working folder.
  fs::path path(script);
  if (!path.is_absolute()) path = fs::path(Folders.ScriptFolder) / path;
  std::string resolved;
  if (std::string why = CheckRunquillScript(path.string(), Folders.ScriptFolder, resolved); !why.empty()) {
    Error = "Script refused: " + why;
    return {};
  }
  // A script that is not there runs no script, and the request is filed as
  // it would be without one; the user is told, as of a script that cannot
  // start.
  if (resolved.empty()) {
    Error = "Script not found: " + path.string();
    return {};
  }
  if (::access(resolved.c_str(), X_OK) != 0) {
    Error = "Script refused: " + resolved + " is not an executable file";
    return {};
  }
  return resolved;
}
