#include "platform/TempFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_folder;
int g_lock = -1;  // the run's lock on its folder
bool g_atexit = false;

constexpr const char* kPrefix = "hgsd-";
constexpr const char* kLockName = ".run";

void RemoveAtExit() { RemovePrivateTempFolder(); }

std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? tmp : "/tmp";
}

}  // namespace

std::string PrivateTempFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_folder.empty()) return g_folder;
  std::string base = TempBase();
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string templ = base + "/" + kPrefix + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};  // mkdtemp makes it 0700
  g_folder = std::string(buf.data()) + "/";
  // Held until the run ends: a folder whose lock can be taken is left over.
  // The lock file takes its name only once it is locked, so that no one
  // finds it unlocked meanwhile.
  const std::string unnamed = g_folder + kLockName + ".new";
  g_lock = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (g_lock >= 0 &&
      (::flock(g_lock, LOCK_EX) != 0 || ::rename(unnamed.c_str(), (g_folder + kLockName).c_str()) != 0)) {
    ::close(g_lock);
    g_lock = -1;
  }
  if (!g_atexit) {
    g_atexit = true;
    std::atexit(RemoveAtExit);
  }
  return g_folder;
}

std::string MakeTempFile(const std::string& prefix, const std::string& folder, const std::string& suffix) {
  std::string dir = folder.empty() ? PrivateTempFolder() : folder;
  if (dir.empty()) return {};
  if (dir.back() != '/') dir.push_back('/');
  std::string templ = dir + prefix + "XXXXXX" + suffix;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  ::close(fd);
  return std::string(buf.data());
}

int PrivateTempFolderLock() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lock;
}

bool RemovePrivateTempFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_folder.empty()) return true;
  const std::string folder = g_folder;
  g_folder.clear();
  if (g_lock >= 0) ::close(g_lock);
  g_lock = -1;
  // The lock taken anew tells whether a program started with it still
  // holds it (it shares the run's hold, which this process has just let
  // go). Held: its files stay for it, and a later start removes them.
  const int fd = ::open((folder + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (held) {
      ::close(fd);
      return false;
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (fd >= 0) ::close(fd);
  return !ec;
}

std::vector<std::string> RemoveAbandonedTempFolders() {
  std::vector<std::string> removed;
  std::string own;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    own = g_folder;
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(TempBase(), ec)) {
    const std::string name = e.path().filename().string();
    const std::string path = e.path().string();
    if (name.rfind(kPrefix, 0) != 0 || name.size() != std::strlen(kPrefix) + 6 || path + "/" == own) continue;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const int fd = ::open((path + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) {
      std::error_code removeError;
      fs::remove_all(path, removeError);
      if (!removeError) removed.push_back(path);
    }
    ::close(fd);
  }
  return removed;
}
