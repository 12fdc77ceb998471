#include "platform/TempFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_folder;
bool g_atexit = false;

void RemoveAtExit() { RemovePrivateTempFolder(); }

}  // namespace

std::string PrivateTempFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_folder.empty()) return g_folder;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string templ = base + "/hgsd-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};  // mkdtemp makes it 0700
  g_folder = std::string(buf.data()) + "/";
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

void RemovePrivateTempFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_folder.empty()) return;
  std::error_code ec;
  fs::remove_all(g_folder, ec);
  g_folder.clear();
}
