// Search of TLinesBuffer: the text is read in blocks straight from its
// source, each block overlapping the previous one by the pattern's length
// less one so that a match across two blocks is found. In a block, two bytes
// of the pattern (the rarest in the text's first block) pick candidate
// places 32 or 16 at a time; each candidate is then compared whole.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HGSD_SEARCH_SIMD 1
#endif

#include "controls/textstore/TextBuff.h"

namespace {

// Fits the second-level cache, so that the search reads what the kernel has
// just copied from cache, not from memory.
constexpr std::int64_t kSearchBlock = std::int64_t{256} << 10;
constexpr std::size_t kMaxPattern = 256;

// Word characters: digits, ASCII letters, underscore and the accented
// letters of the Latin code page (192-255 without 215 and 247).
bool IsWordByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c <= 214) || (c >= 216 && c <= 246) || c >= 248;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One byte of the pattern as the filter tests it: (text | mask) == value.
// For a letter that matches either case the mask sets bit 5, which turns
// exactly the upper-case letter into the lower-case one.
struct TProbe {
  std::size_t index = 0;
  unsigned char value = 0;
  unsigned char mask = 0;
};

#ifdef HGSD_SEARCH_SIMD
__attribute__((target("avx2"))) std::int64_t ForwardAvx2(const unsigned char* text, std::int64_t s,
                                                          std::int64_t last, TProbe a, TProbe b) {
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a.value)), ma = _mm256_set1_epi8(static_cast<char>(a.mask));
  const __m256i vb = _mm256_set1_epi8(static_cast<char>(b.value)), mb = _mm256_set1_epi8(static_cast<char>(b.mask));
  for (; s + 31 <= last; s += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s + a.index));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s + b.index));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, ma), va),
                                         _mm256_cmpeq_epi8(_mm256_or_si256(y, mb), vb));
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (bits) return s + __builtin_ctz(bits);
  }
  return s;
}

__attribute__((target("avx2"))) std::int64_t BackwardAvx2(const unsigned char* text, std::int64_t s,
                                                           std::int64_t first, TProbe a, TProbe b) {
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a.value)), ma = _mm256_set1_epi8(static_cast<char>(a.mask));
  const __m256i vb = _mm256_set1_epi8(static_cast<char>(b.value)), mb = _mm256_set1_epi8(static_cast<char>(b.mask));
  for (; s - 31 >= first; s -= 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s - 31 + a.index));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s - 31 + b.index));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, ma), va),
                                         _mm256_cmpeq_epi8(_mm256_or_si256(y, mb), vb));
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (bits) return s - 31 + (31 - __builtin_clz(bits));
  }
  return s;
}

std::int64_t ForwardSse2(const unsigned char* text, std::int64_t s, std::int64_t last, TProbe a, TProbe b) {
  const __m128i va = _mm_set1_epi8(static_cast<char>(a.value)), ma = _mm_set1_epi8(static_cast<char>(a.mask));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b.value)), mb = _mm_set1_epi8(static_cast<char>(b.mask));
  for (; s + 15 <= last; s += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s + a.index));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s + b.index));
    const __m128i hit =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, ma), va), _mm_cmpeq_epi8(_mm_or_si128(y, mb), vb));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return s + __builtin_ctz(bits);
  }
  return s;
}

std::int64_t BackwardSse2(const unsigned char* text, std::int64_t s, std::int64_t first, TProbe a, TProbe b) {
  const __m128i va = _mm_set1_epi8(static_cast<char>(a.value)), ma = _mm_set1_epi8(static_cast<char>(a.mask));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b.value)), mb = _mm_set1_epi8(static_cast<char>(b.mask));
  for (; s - 15 >= first; s -= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s - 15 + a.index));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s - 15 + b.index));
    const __m128i hit =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, ma), va), _mm_cmpeq_epi8(_mm_or_si128(y, mb), vb));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return s - 15 + (31 - __builtin_clz(bits));
  }
  return s;
}

const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

class TMatcher {
 public:
  TMatcher(std::string_view pattern, bool matchCase) : length_(pattern.size()) {
    for (int c = 0; c < 256; ++c) fold_[c] = static_cast<unsigned char>(matchCase || c < 'A' || c > 'Z' ? c : c + 32);
    for (std::size_t i = 0; i < length_; ++i) {
      const auto c = static_cast<unsigned char>(pattern[i]);
      pattern_[i] = fold_[c];
      masks_[i] = !matchCase && IsAsciiLetter(c) ? 0x20 : 0;
    }
    first_ = second_ = Probe(length_ - 1);
  }

  // Chooses the two bytes of the pattern that are rarest in `sample`.
  void Tune(const unsigned char* sample, std::int64_t n) {
    std::array<std::int64_t, 256> count{};
    for (std::int64_t i = 0; i < n; ++i) ++count[fold_[sample[i]]];
    std::size_t best = length_ - 1, next = length_ > 1 ? 0 : length_ - 1;
    for (std::size_t i = 0; i < length_; ++i) {
      if (count[pattern_[i]] < count[pattern_[best]]) best = i;
    }
    for (std::size_t i = 0; i < length_; ++i) {
      if (i != best && (next == best || count[pattern_[i]] < count[pattern_[next]])) next = i;
    }
    first_ = Probe(best);
    second_ = Probe(next);
  }

  // The first match starting at `from` or later and ending inside the n
  // bytes of `text`; -1 when there is none.
  std::int64_t Forward(const unsigned char* text, std::int64_t n, std::int64_t from) const {
    const std::int64_t last = n - static_cast<std::int64_t>(length_);
    for (std::int64_t s = from; s <= last; ++s) {
#ifdef HGSD_SEARCH_SIMD
      s = kHaveAvx2 ? ForwardAvx2(text, s, last, first_, second_) : ForwardSse2(text, s, last, first_, second_);
      if (s > last) break;
#endif
      if (Equal(text + s)) return s;
    }
    return -1;
  }

  // The last match starting at `from` or before (and ending inside the n
  // bytes of `text`); -1 when there is none.
  std::int64_t Backward(const unsigned char* text, std::int64_t n, std::int64_t from) const {
    for (std::int64_t s = std::min(from, n - static_cast<std::int64_t>(length_)); s >= 0; --s) {
#ifdef HGSD_SEARCH_SIMD
      s = kHaveAvx2 ? BackwardAvx2(text, s, 0, first_, second_) : BackwardSse2(text, s, 0, first_, second_);
      if (s < 0) break;
#endif
      if (Equal(text + s)) return s;
    }
    return -1;
  }

 private:
  TProbe Probe(std::size_t i) const { return {i, static_cast<unsigned char>(pattern_[i] | masks_[i]), masks_[i]}; }

  bool Equal(const unsigned char* text) const {
    if (fold_['A'] == 'A') return std::memcmp(text, pattern_.data(), length_) == 0;
    for (std::size_t i = 0; i < length_; ++i)
      if (fold_[text[i]] != pattern_[i]) return false;
    return true;
  }

  std::size_t length_;
  std::array<unsigned char, 256> fold_{};
  std::array<unsigned char, kMaxPattern> pattern_{};
  std::array<unsigned char, kMaxPattern> masks_{};
  TProbe first_, second_;
};

}  // namespace

bool TLinesBuffer::SearchText(std::int64_t& pos, std::string_view pattern, TFindOptions options) {
  if (pattern.size() > kMaxPattern) throw EFindStringError("Search String exceeds 256 characters");
  const auto m = static_cast<std::int64_t>(pattern.size());
  if (m == 0 || textSize_ == 0) return false;
  // Nothing lies after the end: a forward search from there finds nothing
  // (not the last byte again).
  if ((options & frDown) && pos >= textSize_) return false;
  const std::int64_t from = std::clamp<std::int64_t>(pos, 0, textSize_ - 1);
  TMatcher matcher(pattern, (options & frMatchCase) != 0);
  bool tuned = false;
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
      if (!tuned) matcher.Tune(block.data(), blockLength);
      tuned = true;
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
    if (!tuned) matcher.Tune(block.data(), blockLength);
    tuned = true;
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
