/*
 * Maps a whole regular file into memory as a shared mapping, writable when asked, so changes reach
 * the file. Open closes any earlier mapping first and closes the descriptor once the mapping
 * exists. An empty file is opened without a mapping. Release hands whole pages at the front of the
 * mapping back to the system, and Close unmaps.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

TMappedFile::~TMappedFile() { Close(); }

bool TMappedFile::Open(const std::string& path, bool writable) {
  Close();
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::size_t size = static_cast<std::size_t>(st.st_size);
  void* data = nullptr;
  // A zero-length mmap fails, so an empty file gets no mapping: it counts as open, with Data()
  // null and Size() 0.
  if (size > 0) {
    data = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      ::close(fd);
      return false;
    }
    ::madvise(data, size, MADV_SEQUENTIAL);
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  data_ = static_cast<char*>(data);
  size_ = size;
  open_ = true;
  return true;
}

void TMappedFile::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  open_ = false;
}

void TMappedFile::Release(std::size_t end) {
  if (!data_) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds down to whole pages: with 4096-byte pages an end of 10000 releases 8192 bytes, and an
  // end below one page releases nothing.
  end = std::min(end, size_) / page * page;
  if (end > 0) ::madvise(data_, end, MADV_DONTNEED);
}
