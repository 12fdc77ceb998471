#pragma once

// Replacing a file whole: the new content goes into a new file in the
// target's folder, is flushed to disk, and is then renamed over the target,
// so that a reader sees either the old file or the whole new one, and a
// failure leaves the old file as it was and no temporary file behind. An
// existing target keeps its permission bits; a new one gets the usual mode
// (0666 less the umask).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes `bytes` as the new content of `path`. Returns true when the file
// was replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// Writes the parts one after another as the new content of `path`, so that a
// large document need not be joined into one string first.
bool WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts);

// A file replaced whole by content written piece by piece, for documents
// too large to hold in memory: Open creates a new file beside the target,
// Write appends to it, Commit flushes it to disk and renames it over the
// target. A writer closed or destroyed without Commit removes its file, and
// the target stays as it was. Modes as for WriteFileAtomically.
class TAtomicFileWriter {
 public:
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter() { Abandon(); }
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Starts the replacement of `target`; false when no new file can be made
  // beside it.
  bool Open(const std::string& target);
  // Appends the bytes; false (and every later call false) when writing
  // failed.
  bool Write(std::string_view bytes);
  // Flushes the new file and renames it over the target; false when any
  // step (or an earlier write) failed, and the target is then unchanged.
  bool Commit();
  // Removes the new file, if any; the target stays as it was.
  void Abandon();

  // Bytes written so far.
  std::uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::uint64_t size_ = 0;
  std::string target_, temporary_;
};

// Moves the finished file `source` to `target`, replacing `target` whole; the
// moved file takes the mode of an existing `target`. When both lie on one
// file system this is one rename; otherwise `source` is copied into a new
// file beside `target`, which is then renamed over it, and `source` is
// removed. On failure `target` is left as it was and `source` stays where it
// is. Returns true when `target` was replaced. With `flush` the content
// reaches the disk before the name does; working files that do not outlive
// the program (the formatter's output in the temporary folder) pass false,
// since the rename alone keeps the replacement whole.
bool MoveFileOver(const std::string& source, const std::string& target, bool flush = true);

// The folder part of a path with its trailing slash ("./" when the path has
// no folder).
std::string FolderOf(const std::string& path);
