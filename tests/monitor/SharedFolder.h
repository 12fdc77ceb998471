#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace monitortest {

// A folder below /tmp that an ordinary user may enter (the test process's
// own root is closed to others), removed with all in it at the end, the
// folders below it made removable first.
class TSharedFolder {
 public:
  explicit TSharedFolder(const std::string& Name) {
    std::string pattern = "/tmp/hgsd-" + Name + "-XXXXXX";
    if (::mkdtemp(pattern.data())) dir_ = pattern;
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms(0755), std::filesystem::perm_options::replace, ec);
  }
  ~TSharedFolder() {
    if (dir_.empty()) return;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec))
      if (e.is_directory(ec)) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TSharedFolder(const TSharedFolder&) = delete;
  TSharedFolder& operator=(const TSharedFolder&) = delete;
  bool Made() const { return !dir_.empty(); }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace monitortest
