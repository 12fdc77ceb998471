/*
 * Implements the shared parts of the text store and its read-only form over a stream. TTextBuffer
 * keeps bookmarks as an index-addressed list and reads text through the window that PointerAt
 * places, or through the overriding ReadBlock for long reads. TTextStream moves that window so the
 * requested byte sits a margin from its edge, and refuses every edit with EWriteProtectError.
 */
#include "controls/textstore/TextBuff.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Rounds half away from zero and saturates to the int64 range; a zero denominator gives 0.
// Example: 5*1/2 is 2 remainder 1, and 2*1 >= 2, so the result is 3; -5*1/2 is -2 remainder -1,
// the signs differ, so the result is -3.
std::int64_t MulDiv64(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return 0;
  const __int128 product = static_cast<__int128>(value) * numerator;
  __int128 quotient = product / denominator;
  const __int128 remainder = product % denominator;
  const __int128 absRemainder = remainder < 0 ? -remainder : remainder;
  const __int128 absDenominator = denominator < 0 ? -static_cast<__int128>(denominator) : denominator;
  if (2 * absRemainder >= absDenominator) quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (quotient < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(quotient);
}

// TTextBuffer

void TTextBuffer::SetModified(bool value) {
  if (!IsEditable() || value == modified_) return;
  modified_ = value;
  ModifiedChanged();
}

void TTextBuffer::Changed() {
  if (OnChange) OnChange();
}

void TTextBuffer::ModifiedChanged() {
  if (OnModified) OnModified();
}

void TTextBuffer::Clear() {
  if (!KeepBookmarks) ClearBookmarks();
}

int TTextBuffer::AddBookmark(std::int64_t pos) {
  // A negative position is stored as 0, and each new handle is a fresh slot at the end, so freed
  // slots in the middle are not reused.
  bookmarks_.push_back(std::max<std::int64_t>(pos, 0));
  return static_cast<int>(bookmarks_.size()) - 1;
}

void TTextBuffer::FreeBookmark(int handle) {
  if (handle < 0 || handle >= static_cast<int>(bookmarks_.size())) throw EBookmarkError("Invalid Bookmark Handle");
  // Trailing freed slots are popped: freeing handle 2 of [5, -1, 7] leaves [5], so the next
  // AddBookmark returns handle 1 again.
  bookmarks_[static_cast<std::size_t>(handle)] = -1;
  while (!bookmarks_.empty() && bookmarks_.back() < 0) bookmarks_.pop_back();
}

std::int64_t TTextBuffer::GetBookmark(int handle) const {
  if (handle < 0 || handle >= static_cast<int>(bookmarks_.size())) return -1;
  return bookmarks_[static_cast<std::size_t>(handle)];
}

void TTextBuffer::ShiftBookmarks(std::int64_t delta, std::int64_t fromPos) {
  for (std::int64_t& mark : bookmarks_) {
    if (mark < 0 || mark < fromPos) continue;
    // Deleting 10 bytes at 100: a mark at 105 goes to 100, a mark at 110 also lands on 100 through
    // the shift, and a mark at 120 goes to 110. Inserting at 100 moves a mark at 100 forward.
    if (delta < 0 && mark - fromPos < -delta)
      mark = fromPos;  // inside the deleted range
    else
      mark += delta;
  }
}

std::int64_t TTextBuffer::ReadBlock(char* buffer, std::int64_t count, std::int64_t pos) {
  std::int64_t done = 0;
  // Each pass lets PointerAt move the window to pos + done and copies what the window holds from
  // there. A null pointer or an empty window ends the loop with a short count.
  while (done < count) {
    const char* p = PointerAt(pos + done);
    const std::int64_t n = std::min(count - done, Available(pos + done));
    if (!p || n <= 0) break;
    std::memcpy(buffer + done, p, static_cast<std::size_t>(n));
    done += n;
  }
  return done;
}

std::int64_t TTextBuffer::ReadText(void* buffer, std::int64_t count, std::int64_t pos) {
  if (pos < 0 || count <= 0 || pos >= textSize_) return 0;
  count = std::min(count, textSize_ - pos);
  // A short read goes through the window, which a caret-sized request keeps
  // in place; a long one reads the source directly.
  if (count <= 4096) return TTextBuffer::ReadBlock(static_cast<char*>(buffer), count, pos);
  return ReadBlock(static_cast<char*>(buffer), count, pos);
}

std::int64_t TTextBuffer::ReadTextToMemory(std::string& block, std::int64_t count, std::int64_t pos) {
  if (pos < 0 || count <= 0 || pos >= textSize_) {
    block.clear();
    return 0;
  }
  block.resize(static_cast<std::size_t>(std::min(count, textSize_ - pos)));
  const std::int64_t n = ReadText(block.data(), static_cast<std::int64_t>(block.size()), pos);
  block.resize(static_cast<std::size_t>(n));
  return n;
}

std::int64_t TTextBuffer::InsertBlanks(std::int64_t count, std::int64_t pos) {
  if (count <= 0) return 0;
  const std::string blanks(static_cast<std::size_t>(count), ' ');
  return Insert(blanks.data(), count, pos);
}

std::int64_t TTextBuffer::InsertString(std::string_view text, std::int64_t pos) {
  return Insert(text.data(), static_cast<std::int64_t>(text.size()), pos);
}

int TTextBuffer::ByteAt(std::int64_t pos) {
  if (pos < 0 || pos >= textSize_) return -1;
  // pos is inside the text here, so PointerAt returns a byte of the window; the cast keeps bytes
  // above 127 positive.
  return static_cast<unsigned char>(*PointerAt(pos));
}

bool TTextBuffer::IsLineEnd(std::int64_t pos) {
  const int c = ByteAt(pos);
  return c == '\n' || (c == '\r' && ByteAt(pos + 1) == '\n');
}

bool TTextBuffer::IsFormFeedAt(std::int64_t pos) { return ByteAt(pos) == '\f'; }

std::int64_t TTextBuffer::LineBreakStart(std::int64_t pos) {
  // For the bytes a, CR, LF, b, pos 3 follows the LF at 2 and the CR at 1, giving 1. Positions
  // below 2 come back unchanged, even after an LF at 0.
  if (pos < 2 || pos - 1 >= textSize_) return pos;
  const int c = ByteAt(pos - 1);
  if (c != '\n' && c != '\f') return pos;
  return ByteAt(pos - 2) == '\r' ? pos - 2 : pos - 1;
}

// TTextStream

TTextStream::TTextStream() { winBuffer_.assign(static_cast<std::size_t>(winSize_) + 1, 0); }

TTextStream::~TTextStream() = default;

void TTextStream::CheckMaxText(const TStream* stream) const {
  if (maxTextSize_ > 0 && stream && stream->Size() > maxTextSize_)
    throw EMaxText("Stream bigger than maximum permitted text size");
}

void TTextStream::SetStream(std::unique_ptr<TStream> stream) {
  // Checked before anything is replaced, so on EMaxText the old stream and window stay.
  CheckMaxText(stream.get());
  stream_ = std::move(stream);
  DropWindow();
  textSize_ = stream_ ? stream_->Size() : 0;
  InvalidateMetrics();
  ForgetScanCache();
}

void TTextStream::SetWindowSize(int size) {
  size = std::clamp(size, 16, 65535);
  // Pending window contents are committed before the buffer that holds them is replaced. The old
  // window start is then read again; a size of 4096 gets a margin of 1024.
  CommitWindow();
  const std::int64_t at = winPos_;
  winBuffer_.assign(static_cast<std::size_t>(size) + 1, 0);
  winSize_ = size;
  winMargin_ = size / 4;
  DropWindow();
  if (at >= 0 && at <= textSize_)
    ReadWindow(winBuffer_.data(), static_cast<int>(std::min<std::int64_t>(textSize_ - at, winSize_)), at);
}

const char* TTextStream::PointerAt(std::int64_t pos) {
  if (pos < 0 || pos > textSize_) return nullptr;
  if (winPos_ >= 0 && pos >= winPos_ && pos < winPos_ + winCount_) return winBuffer_.data() + (pos - winPos_);
  // Moving forward keeps WinMargin bytes before pos, moving backward keeps
  // them after it.
  std::int64_t start;
  // Example with window size 4096, margin 1024 and a 10000-byte text: moving forward to 5000 reads
  // 3976..8071. Moving backward from there to 1000 gives 2024 - 4096, which is then clamped to 0.
  if (pos > winPos_)
    start = std::min(pos - winMargin_, textSize_ - winSize_);
  else
    start = std::min(pos + winMargin_, textSize_) - winSize_;
  start = std::max<std::int64_t>(start, 0);
  ReadWindow(winBuffer_.data(), static_cast<int>(std::min<std::int64_t>(textSize_ - start, winSize_)), start);
  // For pos = TextSize the window ends at the text's end, and this is the address after its last
  // byte, which the extra buffer byte covers.
  return winBuffer_.data() + (pos - winPos_);
}

void TTextStream::ReadWindow(char* buffer, int count, std::int64_t pos) {
  DropWindow();
  if (count > 0 && (!stream_ || stream_->ReadAt(buffer, count, pos) != count)) throw EReadError("Stream read error");
  winPos_ = pos;
  winCount_ = count;
}

std::int64_t TTextStream::ReadBlock(char* buffer, std::int64_t count, std::int64_t pos) {
  if (count <= 0) return 0;
  if (!stream_ || stream_->ReadAt(buffer, count, pos) != count) throw EReadError("Stream read error");
  return count;
}

void TTextStream::CopyToStream(TStream& stream, std::int64_t count, std::int64_t pos) {
  if (pos < 0 || count < 0 || count > textSize_ - pos) throw EReadError("Stream read error");
  // One buffer of at most 1 MiB is reused for each chunk: 3 MiB take three reads and writes, and
  // count 0 copies nothing.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size()));
    ReadBlock(buffer.data(), n, pos);
    stream.Write(buffer.data(), n);
    pos += n;
    count -= n;
  }
}

bool TTextStream::ForEachRun(std::int64_t pos, std::int64_t count, const TRunVisitor& run) {
  if (pos < 0 || count < 0 || count > textSize_ - pos) throw EReadError("Stream read error");
  // The whole range is a single run of the one stream; an empty range succeeds without calling
  // run.
  return count == 0 || run(*stream_, pos, count);
}

void TTextStream::Clear() {
  TTextBuffer::Clear();
  SetStream(nullptr);
}

void TTextStream::Delete(std::int64_t, std::int64_t) { throw EWriteProtectError("Write protected!"); }

std::int64_t TTextStream::Insert(const void*, std::int64_t, std::int64_t) {
  throw EWriteProtectError("Write protected!");
}

std::int64_t TTextStream::InsertFromMemory(const char*, std::int64_t, std::int64_t) {
  throw EWriteProtectError("Write protected!");
}

void TTextStream::OverwriteChar(char, std::int64_t) { throw EWriteProtectError("Write protected!"); }
