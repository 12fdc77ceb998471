/*
 * Builds the suite's folder paths from XDG variables and HOME, falling back to "/tmp" when HOME is
 * unset or empty, and always ends them with a slash. Folder creation ignores errors, so every path
 * is returned even when its folder could not be made.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/tmp"); }

std::string WithSlash(std::string p) {
  // An empty path becomes "/".
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

}  // namespace

std::string PersonalFolder() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  std::string dir = docs.isEmpty() ? Home() + "/Documents" : docs.toStdString();
  return WithSlash(dir);
}

std::string VellicorFolder(const std::string& sub, bool create) {
  std::string dir = PersonalFolder() + "Vellicor/";
  if (!sub.empty()) dir += sub + "/";
  if (create) {
    std::error_code ec;
    // Errors are left in ec and ignored; the path is returned whether or not the folder now
    // exists.
    fs::create_directories(dir, ec);
  }
  return dir;
}

std::string StateFolder() {
  std::string dir = WithSlash(EnvOr("XDG_STATE_HOME", Home() + "/.local/state")) + "HGSD/";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

std::string PrivateDataFolder() {
  std::string dir = WithSlash(EnvOr("XDG_DATA_HOME", Home() + "/.local/share")) + "HGSD/";
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the executable's link cannot be read, the relative "./" is returned.
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}
