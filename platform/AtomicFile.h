#pragma once

// Replacing a file whole: the new content goes into a new file in the
// target's folder, is flushed to disk, and is then renamed over the target,
// so that a reader sees either the old file or the whole new one, and a
// failure leaves the old file as it was and no temporary file behind. A
// regular file replaced keeps its permission bits (never setuid, setgid or
// sticky); a new one gets the usual mode (0666 less the umask), and so does
// one that takes the place of a link, which is replaced, not followed.
// A mask (kNotExecutable, kUserOnly) takes bits away from either mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Masks of the permission bits a new or replacing file may have: all of
// them; no execute bit (content from outside, which must never become a
// program the user runs because a program stood at its name); the user's
// alone (a file that holds a secret).
inline constexpr unsigned kAnyMode = 0777;
inline constexpr unsigned kNotExecutable = 0666;
inline constexpr unsigned kUserOnly = 0600;

// Writes `bytes` as the new content of `path`. Returns true when the file
// was replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// Writes the parts one after another as the new content of `path`, so that a
// large document need not be joined into one string first.
bool WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts);

// A file replaced whole that is written piece by piece: the pieces go into
// a new file beside the target (through a buffer of 1 MB), and Commit
// flushes it to disk and renames it over the target. A writer that is
// destroyed or abandoned without Commit removes its new file and leaves the
// target as it was, so a document of any size is written with little memory
// and never half replaced. Once the new file is large (64 MB), a second
// thread flushes what has been written so far to disk while writing goes
// on, so that most of the final flush overlaps the writing; a failure of
// such a flush fails the Commit.
class TAtomicFileWriter {
 public:
  TAtomicFileWriter();
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the new file beside `path`. False when it cannot be created.
  // It takes the permission bits of a regular file at `path`; otherwise
  // (nothing there, or a link) NewFileMode(), or NewFileMode(true) with
  // Program (a file the user runs). TempName, when given, is the new file's
  // name (one of NewPartialName), made new: false when a file has it.
  bool Open(const std::string& path, bool Program = false, const std::string& TempName = {});
  // Appends bytes. False once any write has failed (the failure stays).
  bool Write(std::string_view bytes);
  // Appends `length` bytes of the open file `fd` from `offset`, copied by
  // the kernel where it can (copy_file_range), else read and written. False
  // when the file ends early or any write fails (the failure stays).
  bool CopyFrom(int fd, long long offset, long long length);
  // Appends the bytes of the file `source`, read in pieces. False when it
  // cannot be read or written.
  bool WriteFileContent(const std::string& source);
  // Whether Finish (and so Commit) flushes the new file to disk first: on
  // by default. A temporary document that is kept only by moving it with a
  // flush of its own later need not be flushed twice.
  void SetFlushToDisk(bool Flush) { flushToDisk_ = Flush; }
  // The permission bits the new file may have (set before Open): of the
  // mode a replaced file passes on, or a new file's, only these are given.
  // kAnyMode by default.
  void SetModeMask(unsigned Mask) { modeMask_ = Mask; }
  // Bytes written so far.
  unsigned long long Size() const { return size_; }
  // Flushes, renames the new file over the target and closes. False when
  // anything failed; the target is then left as it was.
  bool Commit();
  // Flushes the new file to disk and closes it without renaming it, so that
  // the caller can open it (TempName) before it takes the target's name;
  // Commit then only renames. False when anything failed.
  bool Finish();
  // The new file's name until Commit or Abandon.
  const std::string& TempName() const { return temp_; }
  // Removes the new file; the target stays as it was.
  void Abandon();

 private:
  class TFlusher;

  bool Flush();
  // Tells the background flush that new bytes reached the file, starting it
  // once the file is large.
  void Wrote();
  // Stops the background flush; false when one of its flushes failed (errno
  // then tells why).
  bool StopFlusher();

  std::unique_ptr<TFlusher> flusher_;
  int fd_ = -1;
  bool failed_ = false;
  bool finished_ = false;
  bool flushToDisk_ = true;
  unsigned modeMask_ = kAnyMode;
  std::string target_, temp_, buffer_;
  unsigned long long size_ = 0;
};

// The mode of a new file the user gets: 0666 less the process's umask, or
// 0777 less it for a program (a self-extracting archive). The umask is read
// without changing it, since other threads may create files meanwhile.
unsigned NewFileMode(bool Program = false);

// The new file of a move to another file system, named before it is made so
// that the caller can note the name (in a journal, say) and remove exactly
// that file should the program end before the move does: Announce, when
// set, is called just before the file is made, and a false there fails the
// move with nothing made.
struct TPartialFile {
  std::string Name;  // one of NewPartialName(target); empty: a name of the move's own
  std::function<bool()> Announce;
  // Asked between the pieces of the copy (a megabyte each); true abandons
  // it: the new file goes and the move fails with ECANCELED.
  std::function<bool()> Cancelled;
};

// A name for the new file of a move to `target` that copies: in the
// target's folder, a dot, the target's name (cut short where the folder's
// names could not hold it whole), ".part-" and twelve random letters and
// digits; no other file of the suite is named so.
std::string NewPartialName(const std::string& target);
// Whether `path` is named as NewPartialName names a file.
bool IsPartialName(const std::string& path);

// Moves the finished file `source` to `target`, replacing `target` whole; the
// moved file takes the permission bits of a regular file at `target`, and a
// new `target` (or one where a link was) gets NewFileMode() whatever mode
// `source` had (a private temporary file's 0600). When both lie on one
// file system this is one rename; otherwise `source` is copied into a new
// file beside `target`, which is then renamed over it, and `source` is
// removed. On failure `target` is left as it was and `source` stays where it
// is, with its mode. Returns true when `target` was replaced. With `flush` the content
// reaches the disk before the name does; working files that do not outlive
// the program (the formatter's output in the temporary folder) pass false,
// since the rename alone keeps the replacement whole. A copy is made under
// `partial`'s name when one is given. The moved file's mode keeps only the
// bits of `modeMask`.
bool MoveFileOver(const std::string& source, const std::string& target, bool flush = true,
                  const TPartialFile& partial = {}, unsigned modeMask = kAnyMode);

// Appends the bytes of the file `source` behind its first `skip` bytes to the
// open file `fd`, through a buffer (memory does not grow with the file).
// False with errno set when it cannot be read or written.
bool CopyFileInto(const std::string& source, int fd, long long skip = 0);

// rename(2), tried up to `attempts` times with a short pause between, for a
// file system that refuses a rename for a moment. True when it was renamed.
bool RenameWithRetry(const std::string& from, const std::string& to, int attempts = 11);

// The previous version of a file, kept under a backup name while the file is
// replaced: Prepare gives the file's current content a second name beside
// `backup` (a hard link; a copy where the file system has no hard links),
// Commit puts that name in place of `backup` (an older backup is replaced
// whole), and a backup that is not committed removes it, so that a failed
// replacement leaves an older backup as it was.
class TBackupFile {
 public:
  TBackupFile() = default;
  ~TBackupFile() { Abandon(); }
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  bool Prepare(const std::string& file, const std::string& backup);
  bool Commit();
  void Abandon();

 private:
  std::string temp_, backup_;
  TAtomicFileWriter copy_;  // used where there is no hard link
  bool linked_ = false;
};

// The folder part of a path with its trailing slash ("./" when the path has
// no folder).
std::string FolderOf(const std::string& path);
