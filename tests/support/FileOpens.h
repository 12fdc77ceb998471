#pragma once

// Which files of a folder were opened since a point in time, as the kernel
// reports it (inotify): a test of code that must list a folder without
// reading its files, whatever the code does it through.

#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

class TFileOpens {
 public:
  // Watches the files directly in Folder from now on.
  explicit TFileOpens(const std::filesystem::path& Folder);
  ~TFileOpens();
  TFileOpens(const TFileOpens&) = delete;
  TFileOpens& operator=(const TFileOpens&) = delete;

  bool Watching() const { return watch_ >= 0; }
  // The names of the files (not the folder itself) opened so far, in order.
  std::vector<std::string> Opened();

 private:
  int fd_ = -1;
  int watch_ = -1;
  std::vector<std::string> opened_;
};

}  // namespace testenv
