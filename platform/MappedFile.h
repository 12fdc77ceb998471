#pragma once

// A whole file mapped into memory. An empty file needs no mapping: it opens
// with size 0 and no data.

#include <cstddef>
#include <string>

class TMappedFile {
 public:
  TMappedFile() = default;
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // Maps `path` read-only, or for reading and writing (changes reach the
  // file). false when the file cannot be opened or mapped (a folder, a
  // missing file, no rights).
  bool Open(const std::string& path, bool writable);
  void Close();

  // Gives back the memory that the mapped bytes [0, end) occupy (whole
  // pages only); they are read from the file again when touched. For a
  // reader that moves through a file larger than it wants to keep in memory.
  void Release(std::size_t end);

  bool IsOpen() const { return open_; }
  std::size_t Size() const { return size_; }
  char* Data() const { return data_; }

 private:
  bool open_ = false;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};
