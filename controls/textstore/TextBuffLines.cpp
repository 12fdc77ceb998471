// Measuring and drawing of TLinesBuffer: font metrics, the line scanner and
// what is built on it.

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "controls/textstore/TextBuff.h"

namespace {

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The next tab stop strictly right of x, stops every `tab` pixels from
// origin.
std::int64_t NextTabStop(std::int64_t x, std::int64_t origin, int tab) {
  std::int64_t d = x - origin;
  std::int64_t q = d >= 0 ? d / tab : -((-d + tab - 1) / tab);
  return origin + (q + 1) * tab;
}

// The first byte in p .. end - 1 that is Highest or less (13: tab, LF, FF,
// CR and the control bytes below them; 12: the same but CR), or end.
// Sixteen bytes at a time where the processor can.
template <unsigned char Highest>
const unsigned char* FindLowByte(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i highest = _mm_set1_epi8(static_cast<char>(Highest));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highest), v));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p > Highest) ++p;
  return p;
}

// The width every byte of a table has, the bytes treated apart (-1) and
// the low control bytes aside; 0 when they differ.
int UniformWidth(const std::array<int, 256>& classes) {
  int uniform = -1;
  for (int c = 14; c < 256; ++c) {
    if (classes[c] < 0) continue;
    if (uniform < 0) uniform = classes[c];
    if (classes[c] != uniform) return 0;
  }
  return std::max(uniform, 0);
}

}  // namespace

// Metrics

void TLinesBuffer::SetCanvas(TTextCanvas* canvas) {
  canvas_ = canvas;
  metricFlags_ = canvas ? mfCanvas : 0;
  printerMeasured_ = printerLayout_ = false;
}

void TLinesBuffer::InvalidateMetrics() { metricFlags_ &= static_cast<std::uint8_t>(~(mfWidths | mfTabs)); }

void TLinesBuffer::SetMode(TlbModes mode) {
  mode_ = mode;
  InvalidateMetrics();
}

void TLinesBuffer::SetOutputDevice(TOutputDevice device) {
  outputDevice_ = device;
  InvalidateMetrics();
}

bool TLinesBuffer::EnsureMetrics(std::uint8_t need) {
  const std::uint8_t missing = need & static_cast<std::uint8_t>(~metricFlags_);
  if (!missing) return true;
  if (missing & mfCanvas) return false;
  bool ok = true;
  if ((missing & mfWidths) || ((missing & mfTabs) && !(metricFlags_ & mfWidths))) {
    MeasureFont();
    ok = (metricFlags_ & mfWidths) != 0;
  }
  if (ok && (missing & mfTabs)) MeasureTabs();
  return ok;
}

void TLinesBuffer::MeasureFont() {
  TFontMetrics screen;
  if (!canvas_->MeasureScreen(screen)) return;
  for (int c = 0; c < 256; ++c) screenWidths_[c] = std::max(screen.Widths[c], 0);
  screenAvgCharWidth_ = std::max(screen.AvgCharWidth, 1);
  charHeight_ = screen.Height;
  maxCharWidth_ = screen.MaxCharWidth;
  // The printer is measured only when the layout or the drawing needs it;
  // without one the screen's values stand in.
  printerMeasured_ = false;
  if (mode_ == lbPrinter || outputDevice_ == odPrinter) {
    TFontMetrics printer;
    if (canvas_->MeasurePrinter(printer)) {
      for (int c = 0; c < 256; ++c) printerWidths_[c] = std::max(printer.Widths[c], 0);
      printerAvgCharWidth_ = std::max(printer.AvgCharWidth, 1);
      printerMeasured_ = true;
    }
  }
  printerLayout_ = printerMeasured_;
  layoutWidths_ = printerLayout_ ? printerWidths_ : screenWidths_;
  layoutAvgCharWidth_ = printerLayout_ ? printerAvgCharWidth_ : screenAvgCharWidth_;
  metricFlags_ |= mfWidths;
  BuildClasses();
}

void TLinesBuffer::MeasureTabs() {
  // A default tab stop is eight average characters wide on each device.
  screenDefaultTab_ = std::max(1, 8 * screenAvgCharWidth_);
  printerDefaultTab_ = std::max(1, 8 * (printerMeasured_ ? printerAvgCharWidth_ : screenAvgCharWidth_));
  layoutDefaultTab_ = (mode_ == lbPrinter && printerMeasured_) ? printerDefaultTab_ : screenDefaultTab_;
  metricFlags_ |= mfTabs;
}

void TLinesBuffer::BuildClasses() {
  layoutMaxWidth_ = 0;
  for (int c = 0; c < 256; ++c) {
    layoutWrapClasses_[c] = layoutPlainClasses_[c] = layoutWidths_[c];
    screenPlainClasses_[c] = screenWidths_[c];
    layoutMaxWidth_ = std::max(layoutMaxWidth_, layoutWidths_[c]);
  }
  for (int c : {'\t', '\n', '\f', '\r'}) layoutWrapClasses_[c] = layoutPlainClasses_[c] = screenPlainClasses_[c] = -1;
  layoutWrapClasses_[' '] = layoutWrapClasses_['-'] = -1;
  layoutUniform_ = UniformWidth(layoutPlainClasses_);
  screenUniform_ = UniformWidth(screenPlainClasses_);
}

void TLinesBuffer::RequireMetrics() {
  if (!EnsureMetrics(mfCanvas | mfWidths | mfTabs)) throw EFontInfoError();
}

int TLinesBuffer::AvgCharWidth() {
  if (!EnsureMetrics(mfCanvas | mfWidths)) throw EInternalError("Average Char Width not available");
  return screenAvgCharWidth_;
}

int TLinesBuffer::PrinterAvgCharWidth() {
  if (!EnsureMetrics(mfCanvas | mfWidths)) throw EInternalError("The Printer's Average Char Width is not available");
  return printerAvgCharWidth_;
}

int TLinesBuffer::ActualCharWidth() {
  if (!EnsureMetrics(mfCanvas | mfWidths)) throw EInternalError("Actual Char Width not available");
  return layoutAvgCharWidth_;
}

int TLinesBuffer::CharWidth(unsigned char ch) {
  if (!EnsureMetrics(mfCanvas | mfWidths)) return 1;
  return std::max(screenWidths_[ch], 1);
}

// The line scanner

std::int64_t TLinesBuffer::FindLFBackward(std::int64_t lo, std::int64_t hi) {
  lo = std::max<std::int64_t>(lo, 0);
  hi = std::min(hi, textSize_ - 1);
  while (hi >= lo) {
    const char* p = PointerAt(hi);
    const std::int64_t first = std::max(lo, WindowStart());
    const void* found = ::memrchr(p - (hi - first), '\n', static_cast<std::size_t>(hi - first + 1));
    if (found) return first + (static_cast<const char*>(found) - (p - (hi - first)));
    hi = first - 1;
  }
  return -1;
}

bool TLinesBuffer::IsLongLineCut(std::int64_t cut, std::int64_t from) {
  // The scan found no LF in from .. cut - 1. The cut ends a display line
  // when the span before it holds no LF either, unless an LF stands at the
  // cut itself (the line ends there anyway).
  if (cut != forcedBreakAt_) {
    const std::int64_t lo = cut - kLongLineSpan;
    forcedBreak_ = lo >= from || FindLFBackward(lo, from - 1) < 0;
    forcedBreakAt_ = cut;
  }
  return forcedBreak_ && ByteAt(cut) != '\n';
}

TLinesBuffer::TScan TLinesBuffer::ScanLine(std::int64_t from, std::int64_t to, std::int64_t maxWidth, bool wordWrap,
                                           const int* classes, int uniform, const int* widths, int tab,
                                           bool atLeastOne) {
  const bool unlimited = maxWidth == 0;
  const std::int64_t limit = unlimited ? std::numeric_limits<std::int64_t>::max() : maxWidth;
  std::int64_t width = 0;
  std::int64_t breakPos = from, breakWidth = 0;  // after the last space or hyphen
  std::int64_t cut = (from / kLongLineSpan + 1) * kLongLineSpan;
  // The byte at `at` makes the line wider than the limit: it is taken back.
  auto overflow = [&](std::int64_t at, std::int64_t before, std::int64_t with) -> TScan {
    if (!wordWrap) return {at, at, before, true};
    if (breakPos > from) return {breakPos, breakPos, breakWidth, true};
    if (at == from && atLeastOne) return {at + 1, at + 1, with, true};
    return {at, at, before, true};
  };

  std::int64_t pos = from;
  while (pos < to) {
    if (pos == cut) {
      if (IsLongLineCut(cut, from)) return {pos, pos, width, true};
      cut += kLongLineSpan;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(PointerAt(pos));
    const std::int64_t stop = std::min({to, cut, pos + Available(pos)});
    const unsigned char* p = base;
    const unsigned char* const end = base + (stop - pos);
    bool windowMoved = false;
    while (p < end) {
      if (unlimited && uniform > 0) {
        // Every byte above 13 has the same width: only the next low byte
        // stops the count.
        const unsigned char* low = FindLowByte<13>(p, end);
        width += static_cast<std::int64_t>(low - p) * uniform;
        p = low;
        if (p == end) break;
      } else if (unlimited) {
        // Without a limit only the bytes treated apart stop the sum: four
        // at a time up to the next of them.
        while (end - p >= 4) {
          const int a = classes[p[0]], b = classes[p[1]], c = classes[p[2]], d = classes[p[3]];
          if ((a | b | c | d) < 0) break;
          width += a + b + c + d;
          p += 4;
        }
        if (p == end) break;
      }
      const unsigned c = *p;
      const int cw = classes[c];
      if (cw >= 0) {
        const std::int64_t next = width + cw;
        if (next > limit) return overflow(pos + (p - base), width, next);
        width = next;
        ++p;
        continue;
      }
      const std::int64_t at = pos + (p - base);
      if (c == '\n') return {at, at + 1, width, true};
      if (c == '\f') {
        if (at == from) return {at, at + 1, 0, true};
        return {at, at, width, true};
      }
      if (c == '\r') {
        if (at + 1 < to) {
          int following;
          if (p + 1 < end) {
            following = p[1];
          } else {
            following = ByteAt(at + 1);  // across the window's end: the window moves
            windowMoved = true;
          }
          if (following == '\n') return {at, at + 2, width, true};
        }
        const std::int64_t next = width + widths['\r'];
        if (next > limit) return overflow(at, width, next);
        width = next;
        ++p;
        if (windowMoved) {
          pos = at + 1;
          break;
        }
        continue;
      }
      if (c == '\t') {
        const std::int64_t next = NextTabStop(width, 0, tab);
        if (next > limit) return overflow(at, width, next);
        width = next;
        ++p;
        continue;
      }
      // A space or hyphen under word wrap: a break opportunity, never
      // measured against the limit (it may hang past the margin).
      width += widths[c];
      ++p;
      breakPos = at + 1;
      breakWidth = width;
    }
    if (!windowMoved) pos = stop;
  }
  return {to, to, width, false};
}

bool TLinesBuffer::NextLine(std::int64_t& pos, int& width, int& length) {
  width = length = 0;
  if (pos < 0) pos = 0;
  if (pos >= textSize_) return false;
  RequireMetrics();
  const std::int64_t start = pos;
  std::int64_t limit = static_cast<std::int32_t>(maxWidth_);  // the low 32 bits
  // No display line reaches beyond two cuts of a long line; a wrap width no
  // such line can exceed is no wrap at all, and the plain scan is faster.
  const std::int64_t widest = 2 * kLongLineSpan * std::max(layoutMaxWidth_, layoutDefaultTab_);
  const bool wrap = limit != 0 && limit <= widest;
  const TScan scan = ScanLine(start, textSize_, wrap ? limit : 0, wrap,
                              wrap ? layoutWrapClasses_.data() : layoutPlainClasses_.data(), wrap ? 0 : layoutUniform_,
                              layoutWidths_.data(), layoutDefaultTab_, true);
  pos = scan.next;
  length = ClampToInt(scan.end - start);
  width = ClampToInt(printerLayout_ ? TextWidth(scan.end, start) : scan.width);
  return scan.complete;
}

int TLinesBuffer::NextLines(std::int64_t pos, TLineRecord* out, int max) {
  if (pos < 0 || pos >= textSize_ || max <= 0) return 0;
  RequireMetrics();
  const std::int64_t limit = static_cast<std::int32_t>(maxWidth_);
  const std::int64_t widest = 2 * kLongLineSpan * std::max(layoutMaxWidth_, layoutDefaultTab_);
  const int uniform = layoutUniform_;
  // A lone CR and the control bytes are counted like any other byte.
  if ((limit != 0 && limit <= widest) || uniform <= 0 || printerLayout_ || layoutWidths_['\r'] != uniform) return 0;
  const auto* base = reinterpret_cast<const unsigned char*>(PointerAt(pos));
  const unsigned char* const end = base + Available(pos);
  const unsigned char* start = base;
  int n = 0;
  while (n < max) {
    // A line that reaches the next mebibyte may be cut there: NextLine's.
    const std::int64_t at = pos + (start - base);
    const std::int64_t cut = (at / kLongLineSpan + 1) * kLongLineSpan;
    const unsigned char* const stop = base + std::min<std::int64_t>(end - base, cut - pos);
    const unsigned char* p = start;
    for (;;) {
      // A CR is a byte like any other here (it has their width): only the
      // LF after one makes the pair a line break.
      const unsigned char* q = FindLowByte<12>(p, stop);
      if (q == stop) return n;
      const unsigned c = *q;
      if (c == '\n') {
        const int length = static_cast<int>(q - start) - (q > start && q[-1] == '\r' ? 1 : 0);
        out[n++] = {pos + (q - base) + 1, length * uniform, length};
        start = q + 1;
        break;
      }
      if (c == '\f') {
        // A form feed is a line of its own; the line before ends at it.
        const int length = static_cast<int>(q - start);
        out[n++] = {pos + (q - base) + (q == start ? 1 : 0), length * uniform, length};
        start = q == start ? q + 1 : q;
        break;
      }
      if (layoutPlainClasses_[c] != uniform) return n;  // a tab, or a byte of its own width
      p = q + 1;
    }
  }
  return n;
}

void TLinesBuffer::LineStart(std::int64_t& pos) {
  if (pos <= 0) return;
  const std::int64_t limit = LineBreakStart(std::min(pos, textSize_));
  if (limit <= 0) {
    pos = 0;
    return;
  }
  // The byte before `limit` lies in the line that starts after the nearest
  // LF before it, or at the last cut of a long line, whichever is later.
  const std::int64_t cut = (limit - 1) / kLongLineSpan * kLongLineSpan;
  const std::int64_t lf = FindLFBackward(cut - kLongLineSpan, limit - 1);
  pos = lf >= 0 ? lf + 1 : cut;
}

int TLinesBuffer::TextWidth(std::int64_t toPos, std::int64_t fromPos) {
  fromPos = std::max<std::int64_t>(fromPos, 0);
  toPos = std::min(toPos, textSize_);
  if (toPos <= fromPos) return 0;
  RequireMetrics();
  return ClampToInt(ScanLine(fromPos, toPos, 0, false, screenPlainClasses_.data(), screenUniform_, screenWidths_.data(),
                             screenDefaultTab_, false)
                        .width);
}

bool TLinesBuffer::PosOfX(std::int64_t& pos, int& width, int x) {
  width = 0;
  if (x <= 0) return true;
  pos = std::max<std::int64_t>(pos, 0);
  if (pos >= textSize_) return true;
  RequireMetrics();
  const TScan scan =
      ScanLine(pos, textSize_, x, false, screenPlainClasses_.data(), 0, screenWidths_.data(), screenDefaultTab_, false);
  pos = scan.end;
  width = ClampToInt(scan.width);
  return true;
}

// Drawing

void TLinesBuffer::DrawText(int x, int y, int tabOrigin, std::int64_t count, std::int64_t pos) {
  RequireMetrics();
  if (pos < 0) {
    count += pos;
    pos = 0;
  }
  count = std::min(count, textSize_ - pos);
  const bool printer = outputDevice_ == odPrinter && printerMeasured_;
  const TCharWidths& widths = printer ? printerWidths_ : screenWidths_;
  const int tab = printer ? printerDefaultTab_ : screenDefaultTab_;
  // Tab stops count from the tab origin over the whole run, so that a line
  // drawn in several window chunks keeps the stops its layout measured.
  std::int64_t cx = x;
  while (count > 0) {
    const char* p = PointerAt(pos);
    const std::int64_t n = std::min(count, Available(pos));
    std::int64_t i = 0;
    while (i < n) {
      std::int64_t j = i;
      std::int64_t run = 0;
      while (j < n && p[j] != '\t') run += widths[static_cast<unsigned char>(p[j++])];
      if (j > i) canvas_->DrawRun(ClampToInt(cx), y, p + i, static_cast<int>(j - i), widths, outputDevice_);
      cx += run;
      if (j < n) {
        cx = NextTabStop(cx, tabOrigin, tab);
        ++j;
      }
      i = j;
    }
    pos += n;
    count -= n;
  }
}

void TLinesBuffer::DrawTextBuffered(int x, int y, int tabOrigin, std::int64_t count, std::int64_t pos) {
  if (count > 2000) {
    DrawText(x, y, tabOrigin, count, pos);
    return;
  }
  RequireMetrics();
  canvas_->FillBackground(x, y, TextWidth(pos + count, pos), charHeight_, outputDevice_);
  DrawText(x, y, tabOrigin, count, pos);
}

bool TLinesBuffer::DoSearchStatus(std::int64_t done) {
  bool cancelled = false;
  if (OnSearchStatus) OnSearchStatus(done, cancelled);
  return cancelled;
}

void TLinesBuffer::Changed() {
  ForgetScanCache();
  TTextBuffer::Changed();
}
