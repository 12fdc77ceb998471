#pragma once

// Reads the lines of a text file through a memory mapping. Lines end with
// LF, CR or CR LF. A line keeps every byte of 32 or more and the control
// characters TAB, form feed and ESC; other control bytes are dropped.

#include <cstdint>
#include <string>

#include "platform/MappedFile.h"

class TMapTextfile {
 public:
  TMapTextfile() = default;
  virtual ~TMapTextfile() { Close(); }
  TMapTextfile(const TMapTextfile&) = delete;
  TMapTextfile& operator=(const TMapTextfile&) = delete;

  // Maps the whole file: mode 0 and 1 read-only, any other mode for reading
  // and writing. 0, or -1 when the file cannot be opened or mapped. An empty
  // file opens with nothing mapped.
  int Open(const std::string& fileName, int mode);
  void Close();

  // The line at the current offset; moves past its end.
  std::string ReadLine();
  // The line that starts at `offset`, without moving (empty past the end).
  std::string LineAt(std::int64_t offset) const;
  // The offset after the end of the line that starts at `offset` (the file
  // size at most).
  std::int64_t NextLineStart(std::int64_t offset) const;

  // Gives back the memory of the mapped bytes before `offset`, for a reader
  // that has passed them; lines there can still be read (from the file).
  void Release(std::int64_t offset) {
    if (offset > 0) file_.Release(static_cast<std::size_t>(offset));
  }

  // The current offset, -1 when closed.
  std::int64_t Position() const { return file_.IsOpen() ? offset_ : -1; }
  // Closed, or at the end of the file.
  bool Eof() const { return !file_.IsOpen() || offset_ >= static_cast<std::int64_t>(file_.Size()); }
  std::int64_t Size() const { return static_cast<std::int64_t>(file_.Size()); }
  // Address of a byte offset clamped to 0..size; nullptr when nothing is
  // mapped.
  const char* PointerAt(std::int64_t offset) const;

 private:
  // Appends the kept bytes of the line at `offset` to `out` and returns the
  // offset of the next line.
  std::int64_t Scan(std::int64_t offset, std::string* out) const;

  TMappedFile file_;
  std::int64_t offset_ = 0;
};
