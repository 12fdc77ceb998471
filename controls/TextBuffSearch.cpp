// Search of TLinesBuffer: the text is read in large blocks straight from its
// source, each block overlapping the previous one by the pattern's length
// less one so that a match across two blocks is found, and searched with a
// skip table (Horspool) forward or backward.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "controls/TextBuff.h"

namespace {

constexpr std::int64_t kSearchBlock = std::int64_t{1} << 20;
constexpr std::size_t kMaxPattern = 256;

// Word characters: digits, ASCII letters, underscore and the accented
// letters of the Latin code page (192-255 without 215 and 247).
bool IsWordByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c <= 214) || (c >= 216 && c <= 246) || c >= 248;
}

class TMatcher {
 public:
  TMatcher(std::string_view pattern, bool matchCase) : matchCase_(matchCase), length_(pattern.size()) {
    for (int c = 0; c < 256; ++c) fold_[c] = static_cast<unsigned char>(matchCase || c < 'A' || c > 'Z' ? c : c + 32);
    for (std::size_t i = 0; i < length_; ++i) pattern_[i] = fold_[static_cast<unsigned char>(pattern[i])];
    forwardSkip_.fill(length_);
    backwardSkip_.fill(length_);
    for (std::size_t i = 0; i + 1 < length_; ++i) forwardSkip_[pattern_[i]] = length_ - 1 - i;
    for (std::size_t i = length_ - 1; i >= 1; --i) backwardSkip_[pattern_[i]] = i;
  }

  // The first match starting at `from` or later that ends inside the n
  // bytes of `text`; -1 when there is none.
  std::int64_t Forward(const unsigned char* text, std::int64_t n, std::int64_t from) const {
    const auto m = static_cast<std::int64_t>(length_);
    if (matchCase_) {
      if (from > n - m) return -1;
      const void* hit = ::memmem(text + from, static_cast<std::size_t>(n - from), pattern_.data(), length_);
      return hit ? static_cast<const unsigned char*>(hit) - text : -1;
    }
    const unsigned char last = pattern_[length_ - 1];
    for (std::int64_t s = from; s <= n - m;) {
      const unsigned char t = fold_[text[s + m - 1]];
      if (t == last && Equal(text + s, m - 1)) return s;
      s += static_cast<std::int64_t>(forwardSkip_[t]);
    }
    return -1;
  }

  // The last match starting at `from` or before (and ending inside the n
  // bytes of `text`); -1 when there is none.
  std::int64_t Backward(const unsigned char* text, std::int64_t n, std::int64_t from) const {
    const auto m = static_cast<std::int64_t>(length_);
    const unsigned char first = pattern_[0];
    for (std::int64_t s = std::min(from, n - m); s >= 0;) {
      const unsigned char t = fold_[text[s]];
      if (t == first && Equal(text + s + 1, m - 1, 1)) return s;
      s -= static_cast<std::int64_t>(backwardSkip_[t]);
    }
    return -1;
  }

 private:
  // The count bytes of `text` against the pattern from `offset` on.
  bool Equal(const unsigned char* text, std::int64_t count, std::size_t offset = 0) const {
    if (matchCase_) return std::memcmp(text, pattern_.data() + offset, static_cast<std::size_t>(count)) == 0;
    for (std::int64_t i = 0; i < count; ++i)
      if (fold_[text[i]] != pattern_[offset + static_cast<std::size_t>(i)]) return false;
    return true;
  }

  bool matchCase_;
  std::size_t length_;
  std::array<unsigned char, 256> fold_{};
  std::array<unsigned char, kMaxPattern> pattern_{};
  std::array<std::size_t, 256> forwardSkip_{};
  std::array<std::size_t, 256> backwardSkip_{};
};

}  // namespace

bool TLinesBuffer::SearchText(std::int64_t& pos, std::string_view pattern, TFindOptions options) {
  if (pattern.size() > kMaxPattern) throw EFindStringError("Search String exceeds 256 characters");
  const auto m = static_cast<std::int64_t>(pattern.size());
  if (m == 0 || textSize_ == 0) return false;
  const std::int64_t from = std::clamp<std::int64_t>(pos, 0, textSize_ - 1);
  const TMatcher matcher(pattern, (options & frMatchCase) != 0);
  const bool wholeWord = (options & frWholeWord) != 0;
  std::vector<unsigned char> block(static_cast<std::size_t>(std::min(kSearchBlock + m - 1, textSize_)));

  // Whether the match at `at` stands alone: no word byte just before or just
  // after it (the text's ends count as non-word).
  std::int64_t blockStart = 0, blockLength = 0;
  auto byteAt = [&](std::int64_t p) {
    if (p >= blockStart && p < blockStart + blockLength) return static_cast<int>(block[p - blockStart]);
    char c = 0;
    ReadText(&c, 1, p);
    return static_cast<int>(static_cast<unsigned char>(c));
  };
  auto standsAlone = [&](std::int64_t at) {
    if (at > 0 && IsWordByte(byteAt(at - 1))) return false;
    return at + m >= textSize_ || !IsWordByte(byteAt(at + m));
  };

  if (options & frDown) {
    blockStart = from;
    while (textSize_ - blockStart >= m) {
      blockLength = std::min(static_cast<std::int64_t>(block.size()), textSize_ - blockStart);
      ReadBlock(reinterpret_cast<char*>(block.data()), blockLength, blockStart);
      for (std::int64_t s = 0; (s = matcher.Forward(block.data(), blockLength, s)) >= 0; ++s) {
        if (!wholeWord || standsAlone(blockStart + s)) {
          pos = blockStart + s;
          return true;
        }
      }
      if (DoSearchStatus(blockStart + blockLength - 1)) return false;
      if (blockStart + blockLength >= textSize_) break;
      blockStart += blockLength - (m - 1);
    }
    return false;
  }

  std::int64_t end = from + 1;  // a match ends at or before `from`
  while (end >= m) {
    blockStart = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(block.size()));
    blockLength = end - blockStart;
    ReadBlock(reinterpret_cast<char*>(block.data()), blockLength, blockStart);
    for (std::int64_t s = blockLength - m; s >= 0 && (s = matcher.Backward(block.data(), blockLength, s)) >= 0; --s) {
      if (!wholeWord || standsAlone(blockStart + s)) {
        pos = blockStart + s;
        return true;
      }
    }
    if (DoSearchStatus(blockStart)) return false;
    if (blockStart == 0) break;
    end = blockStart + m - 1;
  }
  return false;
}
