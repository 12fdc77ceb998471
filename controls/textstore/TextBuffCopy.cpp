// Copying a stretch of the text into a file that replaces another: what
// still lies in the loaded file is copied by the kernel, without passing
// through this process; inserted text is written from memory.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "controls/textstore/TextBuff.h"
#include "platform/AtomicFile.h"

namespace {

// Bytes copied from a file between two checks of the file (and two calls of
// the progress function).
constexpr std::int64_t kCopyBlock = std::int64_t{32} << 20;
// Bytes read and written at a time from memory.
constexpr std::int64_t kReadBlock = std::int64_t{1} << 20;

[[noreturn]] void WriteFailed(int error) { throw EWriteError(std::strerror(error != 0 ? error : EIO)); }

}  // namespace

bool CopyTextToFile(TTextBuffer& text, TAtomicFileWriter& out, std::int64_t pos, std::int64_t count,
                    const std::function<bool(std::int64_t done)>& progress) {
  std::int64_t done = 0, reported = 0;
  std::vector<char> block;
  return text.ForEachRun(pos, count, [&](TStream& stream, std::int64_t offset, std::int64_t length) {
    auto* file = dynamic_cast<TFileStream*>(&stream);
    for (std::int64_t at = 0; at < length;) {
      const std::int64_t n = std::min(length - at, file ? kCopyBlock : kReadBlock);
      if (file) {
        file->CheckUnchanged();
        errno = 0;
        if (!out.CopyFrom(file->Handle(), offset + at, n)) {
          const int error = errno;
          file->CheckUnchanged();  // a file cut short says so
          WriteFailed(error);
        }
        file->CheckUnchanged();
      } else {
        block.resize(static_cast<std::size_t>(n));
        if (stream.ReadAt(block.data(), n, offset + at) != n) throw EReadError("Stream read error");
        errno = 0;
        if (!out.Write(std::string_view(block.data(), block.size()))) WriteFailed(errno);
      }
      at += n;
      done += n;
      if (progress && done - reported >= kCopyBlock) {
        reported = done;
        if (!progress(done)) return false;
      }
    }
    return true;
  });
}
