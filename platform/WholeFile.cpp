#include "platform/WholeFile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    bytes.clear();
    return false;
  }
  return true;
}
