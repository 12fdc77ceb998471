#pragma once

// Where the monitor's worker may put what the host asks it to download, and
// which scripts it may run. The host names the folder, the file name and the
// script of each request; none of them may reach outside what the user
// allows:
//
//  - Backslashes count as "/". A folder that starts with a drive letter
//    ("D:") or a server name ("\\server\share") is looked up in FolderMap
//    (entries "prefix=local folder", the longest matching prefix wins, case
//    ignored); without an entry it is refused. A relative folder lies
//    below ReportDir; a blank one is ReportDir.
//  - The folder, with its symbolic links and ".." resolved as far as it
//    exists, must be ReportDir, a folder of AllowedFolders, or lie below one
//    of them. Missing folders are created only there, and the folder is
//    checked again once it exists.
//  - No name of the folder is longer than 255 bytes, which no file system
//    holds.
//  - The file name is one plain name (no "/", not "." or "..", no control
//    characters); its extension letters and digits only.
//  - A script runs only when it is an executable file inside the folder
//    of ScriptFolder (unset: no script runs) that only its owner may
//    change, as the viewer's scripts (CheckRunquillScript); a relative name
//    is taken in that folder. No script runs while that folder is, lies
//    inside or holds ReportDir or an allowed folder (ScriptFolderOverlap),
//    where the host could put one.
//
// Settings: FolderMap and AllowedFolders (lists of texts) and LogRequests
// under \Software\HGSD\Vellicor\Monitor; ReportDir under
// \Software\HGSD\Vellicor\Shared\Download; ScriptFolder under
// \Software\HGSD\Vellicor\Shared\Gth.

#include <string>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Registry.h"

inline constexpr const char* MonitorSettingsKey = "\\Software\\HGSD\\Vellicor\\Monitor";

struct TWorkerFolders {
  std::string ReportDir;
  std::vector<std::string> AllowedFolders;
  std::vector<std::pair<std::string, std::string>> FolderMap;  // prefix (with "/"), local folder
  std::string ScriptFolder;                                    // empty: no script runs

  // The settings, with ReportDir defaulting to BaseFolder + "Vellicor/Reports".
  static TWorkerFolders Read(TRegistry& Reg, const std::string& BaseFolder);
};

// A target the worker may write: the folder (absolute, symbolic links
// resolved as far as it exists) and the full path. Error says why not;
// Mendable when the user can mend that here (the folder is refused by the
// settings, or the disk refused: no space, no permission, a folder
// missing), as against a folder the host named that can never be used.
struct TWorkerTarget {
  std::string Folder;
  std::string Path;
  std::string Error;
  bool Mendable = false;
  bool Ok() const { return Error.empty(); }
};

// The folder of a request (trimmed, as the host sent it) confined as above.
TWorkerTarget ConfineWorkerFolder(const std::string& HostFolder, const TWorkerFolders& Folders);

// Whether a folder the host names is of another system's form, starting
// with a drive letter ("D:") or a server name ("\\server"): only FolderMap
// translates it.
bool IsHostStyleFolder(const std::string& Folder);

// FolderMap and AllowedFolders as the user edits them: each map entry's
// host folder as typed and its local folder.
struct TFolderSettings {
  std::vector<std::pair<std::string, std::string>> FolderMap;
  std::vector<std::string> AllowedFolders;
  bool operator==(const TFolderSettings&) const = default;
};
TFolderSettings ReadFolderSettings(TRegistry& Reg);
// Writes both as lists ("host folder=local folder" for the map). 0 when
// both were written, else the failing write's result (1 the write failed, 2
// the key could not be opened or created).
int WriteFolderSettings(TRegistry& Reg, const TFolderSettings& Settings);
// Why the settings cannot be saved, as the message the user is shown (empty
// when they can), and which list it is about (Map true: FolderMap): every
// folder a full path of an existing folder, every host folder of the host's
// form and mapped once, and every local folder one the worker may file into
// (ReportDir, an allowed folder, or inside one).
std::string CheckFolderSettings(const TFolderSettings& Settings, const std::string& ReportDir, bool* Map = nullptr);

// Why Name cannot be the plain name of a file in a folder; empty when it can.
std::string WorkerFileNameProblem(const std::string& Name);

// Creates Target's folder (and missing parents, all inside an allowed
// folder), checks it again now that it exists, and moves Source over
// Target.Path (replacing it whole, never deleting it first, and never
// keeping the execute bits of a file replaced), its content
// flushed to disk first unless Flush is off (the caller flushes it later).
// A move to another file system copies into Partial's file (its name
// announced first; see TPartialFile). Error says why it failed, with the
// system's reason; Source then stays where it was. Such a failure is one
// the user can mend, except one that Impossible (when given) is set for:
// the file system cannot hold a name of the folder or the file
// (ENAMETOOLONG), which no mending here changes.
bool PlaceWorkerFile(const std::string& Source, const TWorkerTarget& Target, const TWorkerFolders& Folders,
                     std::string& Error, bool Flush = true, const TPartialFile& Partial = {},
                     bool* Impossible = nullptr);

// The script of a request: the absolute path when it may run, else empty
// with Error set (a script that does not exist: "Script not found: " and
// the path looked at).
std::string ConfineWorkerScript(const std::string& HostScript, const TWorkerFolders& Folders, std::string& Error);
