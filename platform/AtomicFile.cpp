#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

bool WriteAll(int fd, const std::vector<std::string_view>& parts) {
  for (std::string_view part : parts) {
    const char* p = part.data();
    std::size_t left = part.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string templ = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                      target.filename().string() + ".XXXXXX";
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  // Keep the mode an existing target has; a new file gets the usual mode.
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  bool ok = WriteAll(fd, parts) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(templ.c_str(), path.c_str()) == 0) return true;
  ::unlink(templ.c_str());
  return false;
}
