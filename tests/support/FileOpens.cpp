/*
 * Collects the names of files opened directly in one folder from an inotify descriptor. The
 * constructor opens the descriptor without blocking and watches the folder for opens. Each call to
 * Opened reads every pending event into a list that is kept across calls.
 */
#include "tests/support/FileOpens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace testenv {

TFileOpens::TFileOpens(const std::filesystem::path& Folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, Folder.c_str(), IN_OPEN);
}

TFileOpens::~TFileOpens() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> TFileOpens::Opened() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
    if (n <= 0) break;
    // Each record is a header followed by len bytes of null-padded name, so the step below covers
    // both, and the loop stops once a whole header no longer fits.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // An event of the folder itself (its listing) carries no name.
      if (event.len > 0 && !(event.mask & IN_ISDIR))
        opened_.emplace_back(buffer + at + sizeof(inotify_event));
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return opened_;
}

}  // namespace testenv
