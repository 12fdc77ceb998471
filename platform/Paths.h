#pragma once

// Folders of the suite on this system.

#include <string>

// The user's personal (documents) folder, with a trailing slash.
std::string PersonalFolder();
// PersonalFolder() + "Vellicor/" + sub + "/" (sub empty: the Vellicor folder
// itself). Created when missing when `create` is set.
std::string VellicorFolder(const std::string& sub, bool create = true);
// Folder for logs ($XDG_STATE_HOME/HGSD/), created when missing.
std::string StateFolder();
// Folder for per-user private data such as key files
// ($XDG_DATA_HOME/HGSD/, mode 0700), created when missing.
std::string PrivateDataFolder();
// Folder of the running program's executable, with a trailing slash.
std::string ProgramFolder();
