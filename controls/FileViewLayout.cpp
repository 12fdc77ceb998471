#include "controls/FileViewLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Display line starts kept for walking back through one physical line.
constexpr std::size_t kBackCacheLines = 65536;

// Lines between two looks at the clock in a layout step.
constexpr int kClockLines = 64;

}  // namespace

void TTextLayout::SetBuffer(TLinesBuffer* Buffer) {
  buffer_ = Buffer;
  TextChanged();
}

// --- Walkers ----------------------------------------------------------------------

void TTextLayout::Measure(TLineWalker& W) {
  W.Length = W.Width = 0;
  W.Next = W.Start;
  W.HasNext = false;
  if (!buffer_ || W.Start >= buffer_->TextSize()) return;
  std::int64_t pos = W.Start;
  W.HasNext = buffer_->NextLine(pos, W.Width, W.Length);
  W.Next = pos;
  Widen(W.Width);
}

void TTextLayout::Widen(std::int64_t Width) {
  if (Width <= MaxLineWidth) return;
  MaxLineWidth = Width;
  view_.LineWidthFound(MaxLineWidth);
}

void TTextLayout::MeasureAhead(TLineWalker& W) {
  if (aheadNext_ >= aheadCount_ || aheadStart_ != W.Start) {
    aheadCount_ = buffer_ ? buffer_->NextLines(W.Start, ahead_.data(), kAheadLines) : 0;
    aheadNext_ = 0;
    aheadStart_ = W.Start;
    if (aheadCount_ == 0) {
      Measure(W);
      return;
    }
  }
  const TLinesBuffer::TLineRecord& r = ahead_[static_cast<std::size_t>(aheadNext_++)];
  aheadStart_ = r.Next;
  W.Next = r.Next;
  W.Length = r.Length;
  W.Width = r.Width;
  W.HasNext = true;
  Widen(W.Width);
}

TBreakKind TTextLayout::KindOf(const TLineWalker& W) { return KindOf(W, view_.LinesPerPage()); }

TBreakKind TTextLayout::KindOf(const TLineWalker& W, std::int64_t PerPage) {
  // A form-feed line holds no byte of its own.
  if (W.Length == 0 && buffer_ && buffer_->IsFormFeedAt(W.Start)) return bkHardPage;
  // The empty line after a final line break holds nothing to print.
  if (W.Start >= TextSize() && W.Line > 0) return bkNone;
  PerPage = std::max<std::int64_t>(PerPage, 1);
  if (W.Line > W.SectionStart && (W.Line - W.SectionStart) % PerPage == 0) return bkSoftPage;
  return bkNone;
}

void TTextLayout::ResetWalker(TLineWalker& W) {
  W = TLineWalker{};
  if (buffer_ && buffer_->IsFormFeedAt(0)) {
    W.HardIndex = 0;
    W.Page = 2;
    W.SectionStart = 1;
    W.Kind = bkHardPage;
  }
  Measure(W);
}

bool TTextLayout::StepForward(TLineWalker& W) { return StepForward(W, view_.LinesPerPage()); }

bool TTextLayout::StepForward(TLineWalker& W, std::int64_t PerPage, bool Ahead) {
  if (!W.HasNext || W.Next <= W.Start) return false;
  W.PrevStart = W.Start;
  W.Start = W.Next;
  ++W.Line;
  if (Ahead)
    MeasureAhead(W);
  else
    Measure(W);
  W.Kind = KindOf(W, PerPage);
  if (W.Kind == bkHardPage) {
    ++W.HardIndex;
    W.SectionStart = W.Line + 1;
  }
  if (W.Kind != bkNone) ++W.Page;
  return true;
}

bool TTextLayout::StepBack(TLineWalker& W) {
  if (W.PrevStart >= W.Start) return false;
  if (W.PrevStart <= 0) {
    // The first line: its number is known whatever the walk believed.
    ResetWalker(W);
    return true;
  }
  const TBreakKind left = W.Kind;
  W.Start = W.PrevStart;
  W.PrevStart = PrevStartOf(W.Start);
  --W.Line;
  Measure(W);
  W.Kind = KindOf(W);
  if (left != bkNone) --W.Page;
  if (left == bkHardPage) {
    --W.HardIndex;
    // The section of the form-feed line before, as far as the layout has
    // seen it.
    if (W.Kind == bkHardPage)
      W.SectionStart = W.Line + 1;
    else if (W.HardIndex < 0)
      W.SectionStart = 0;
    else if (W.HardIndex < static_cast<std::int64_t>(HardBreaks.size()))
      W.SectionStart = HardBreaks[static_cast<std::size_t>(W.HardIndex)] + 1;
    else
      W.SectionStart = HardBreaks.empty() ? 0 : HardBreaks.back() + 1;
    W.Kind = KindOf(W);
  }
  return true;
}

std::int64_t TTextLayout::PrevStartOf(std::int64_t Start) {
  std::vector<std::int64_t>& s = backCache_.Starts;
  if (!s.empty() && Start > s.front() && Start <= s.back()) {
    const auto it = std::lower_bound(s.begin(), s.end(), Start);
    if (it != s.end() && *it == Start) return *(it - 1);
  }
  // Measure the physical line before Start from its beginning and keep the
  // display line starts found, so that walking on up costs nothing more.
  std::int64_t pos = Start;
  buffer_->LineStart(pos);
  s.clear();
  while (true) {
    s.push_back(pos);
    std::int64_t next = pos;
    int width = 0, length = 0;
    const bool more = buffer_->NextLine(next, width, length);
    if (next >= Start || !more || next <= pos) break;
    pos = next;
    if (s.size() >= kBackCacheLines) s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2));
  }
  const std::int64_t prev = s.back();
  s.push_back(Start);
  return prev;
}

bool TTextLayout::Holds(const TLineWalker& W, std::int64_t Offset) {
  if (Offset < W.Start) return false;
  if (W.Kind == bkHardPage) return Offset == 0 && W.Start == 0;
  if (!W.HasNext) return true;
  if (Offset < W.Next) return true;
  return Offset == W.Next && buffer_ && buffer_->IsFormFeedAt(Offset);
}

bool TTextLayout::StartsTextLine(const TLineWalker& W) {
  if (W.Start <= 0 || W.Kind == bkHardPage) return true;
  const int before = buffer_->ByteAt(W.Start - 1);
  return before == '\n' || before == '\f';
}

void TTextLayout::SeekWalker(TLineWalker& W, std::int64_t Offset) {
  if (Offset <= 0 || TextSize() == 0) {
    ResetWalker(W);
    return;
  }
  Offset = std::min(Offset, TextSize());
  // Two physical lines back: the line that holds Offset is not the first
  // one measured, so the line before it is known too.
  std::int64_t from = Offset;
  buffer_->LineStart(from);
  buffer_->LineStart(from);
  W = TLineWalker{};
  W.PrevStart = W.Start = from;
  Measure(W);
  while (W.HasNext && W.Next > W.Start && W.Next <= Offset &&
         !(W.Next == Offset && buffer_->IsFormFeedAt(Offset))) {
    W.PrevStart = W.Start;
    W.Start = W.Next;
    Measure(W);
  }
  if (W.Start > 0 && W.PrevStart >= W.Start) W.PrevStart = PrevStartOf(W.Start);
}

void TTextLayout::SeekLineAt(TLineWalker& W, std::int64_t Start) {
  SeekWalker(W, Start);
  // An offset at a form feed is held by the line before the form-feed line.
  if (W.Start < Start && W.HasNext && W.Next == Start) {
    W.PrevStart = W.Start;
    W.Start = W.Next;
    Measure(W);
  }
}

void TTextLayout::Renumber(TLineWalker& W, std::int64_t Line, std::int64_t Page) {
  W.Line = std::max<std::int64_t>(Line, 0);
  W.Page = std::max<std::int64_t>(Page, 1);
  const auto known = std::upper_bound(HardBreaks.begin(), HardBreaks.end(), W.Line);
  W.HardIndex = (known - HardBreaks.begin()) - 1;
  W.SectionStart = W.HardIndex >= 0 ? HardBreaks[static_cast<std::size_t>(W.HardIndex)] + 1 : 0;
  W.Kind = KindOf(W);
  if (W.Kind == bkHardPage && (W.HardIndex < 0 || HardBreaks[static_cast<std::size_t>(W.HardIndex)] != W.Line)) {
    // A form-feed line the layout has not reached yet.
    ++W.HardIndex;
    W.SectionStart = W.Line + 1;
  }
}

// --- The line cursor -------------------------------------------------------------------

void TTextLayout::ResetCursor() { ResetWalker(Cur); }

bool TTextLayout::NextLineWalk() {
  if (!StepForward(Cur)) return false;
  if (LayoutComplete && Cur.Line > view_.LastLine()) {
    // More lines than the layout counted: the text grew.
    LayoutComplete = false;
    Pending();
  }
  CursorMetLayout();
  return true;
}

bool TTextLayout::PrevLineWalk() {
  if (!StepBack(Cur)) return false;
  CursorMetLayout();
  return true;
}

void TTextLayout::CursorMetLayout() {
  if (LayoutComplete || Cur.Start != Lay.Start) return;
  // A cursor numbered by an estimate that walks onto the line the layout
  // has reached learns its true number, and so do the remembered lines
  // numbered with it.
  if (Estimated && Cur.Line != Lay.Line) ShiftFrame(Lay.Line - Cur.Line, Lay.Page - Cur.Page);
  // A walk up from lines the layout has not reached counts lines exactly
  // but guesses where the pages of a section start; here the layout's
  // pages take over.
  if (Cur.Line == Lay.Line) Cur = Lay;
}

TTextLayout::TKnownLine TTextLayout::KnownCaret() const {
  return {CaretLineStart, view_.CaretLine(), CaretLinePage, true};
}

TTextLayout::TKnownLine TTextLayout::KnownSelStart() const {
  return {SelStartOffset, view_.SelStartLine(), SelStartPage, SelStartOnRow};
}

TTextLayout::TKnownLine TTextLayout::KnownSelEnd() const {
  return {SelEndOffset, view_.SelEndLine(), SelEndPage, SelEndOnRow};
}

void TTextLayout::JumpTo(const TKnownLine& Known) {
  if (Known.LineStart)
    SeekLineAt(Cur, Known.Start);
  else
    SeekWalker(Cur, Known.Start);
  Renumber(Cur, Known.Line, Known.Page);
}

void TTextLayout::SeekLineStart(std::int64_t Offset) {
  const std::int64_t line = Cur.Line, page = Cur.Page;
  SeekWalker(Cur, Offset);
  Renumber(Cur, line, page);
}

void TTextLayout::SeekOffset(std::int64_t Offset) {
  if (TextSize() == 0 || Offset <= 0) {
    ResetCursor();
    return;
  }
  Offset = std::min(Offset, TextSize());
  // Start from the remembered line nearest to Offset.
  const TKnownLine known[] = {{Cur.Start, Cur.Line, Cur.Page}, KnownCaret(), KnownSelStart(), KnownSelEnd()};
  const TKnownLine* best = &known[0];
  for (const TKnownLine& k : known)
    if (std::llabs(k.Start - Offset) < std::llabs(best->Start - Offset)) best = &k;
  if (MulDiv64(std::llabs(best->Start - Offset), std::max<std::int64_t>(view_.LastLine(), 1), TextSize()) >
      kFarLines) {
    // Far from every line whose number is known: the line is numbered by
    // an estimate that the layout corrects.
    SeekWalker(Cur, Offset);
    const std::int64_t line = MulDiv64(view_.LastLine(), Cur.Start, TextSize());
    Renumber(Cur, line, line / std::max<std::int64_t>(AvgLinesPerPage, 1) + 1);
    Estimated = true;
    Pending();
    RestartLayout(Cur.Start);
  } else if (best != &known[0] && !Holds(Cur, best->Start)) {
    JumpTo(*best);
  }
  // An offset at a form feed belongs to the line before the form-feed line.
  while (Offset < Cur.Start || (Offset == Cur.Start && Cur.Kind == bkHardPage && Offset > 0))
    if (!PrevLineWalk()) break;
  while (Cur.HasNext && Offset >= Cur.Next && !(Offset == Cur.Next && buffer_->IsFormFeedAt(Offset)))
    if (!NextLineWalk()) break;
  if (!LayoutComplete && Cur.Line > view_.LastLine()) view_.SetLastLine(Cur.Line);
}

void TTextLayout::GotoLineCursor(std::int64_t Line, bool MayEstimate) {
  if (Line == Cur.Line && !(Line == 0 && Cur.Start != 0)) return;
  if (Line <= 0 || TextSize() == 0) {
    ResetCursor();
    return;
  }
  const std::int64_t last = view_.LastLine();
  const TKnownLine caret = KnownCaret(), selStart = KnownSelStart(), selEnd = KnownSelEnd();
  auto away = [&](std::int64_t l) { return std::llabs(l - Line); };
  bool jumped = false;
  if (MayEstimate && last > 0) {
    const std::int64_t estimate = MulDiv64(TextSize(), Line, last);
    if (std::llabs(estimate - SelStartOffset) <= kNearBytes) {
      if (Cur.Line != selStart.Line) JumpTo(selStart);
      jumped = true;
    } else if (std::llabs(estimate - SelEndOffset) <= kNearBytes) {
      if (Cur.Line != selEnd.Line) JumpTo(selEnd);
      jumped = true;
    } else if (away(Cur.Line) > kWalkLines && away(caret.Line) > kWalkLines && away(selStart.Line) > kWalkLines &&
               away(selEnd.Line) > kWalkLines) {
      jumped = true;
      if (Line + 2 * view_.LinesPerScreen() < last) {
        SeekWalker(Cur, estimate);
        Renumber(Cur, Line, Line / std::max<std::int64_t>(AvgLinesPerPage, 1) + 1);
        Estimated = true;
        Pending();
        RestartLayout(Cur.Start);
      } else {
        SeekWalker(Cur, TextSize());
        Renumber(Cur, last, view_.PageCount());
        if (!LayoutComplete) {
          Estimated = true;
          Pending();
        }
      }
    }
  }
  if (!jumped) {
    // From the remembered line nearest to Line, when it is nearer than the
    // cursor.
    const TKnownLine* best = nullptr;
    std::int64_t bestAway = away(Cur.Line);
    for (const TKnownLine* k : {&caret, &selStart, &selEnd})
      if (away(k->Line) < bestAway) {
        best = k;
        bestAway = away(k->Line);
      }
    if (best) JumpTo(*best);
  }
  // The walk; a cursor corrected by the layout on the way takes the target
  // with it.
  std::int64_t target = Line;
  while (Cur.Line != target) {
    const std::int64_t before = Cur.Line;
    const bool moved = Cur.Line < target ? NextLineWalk() : PrevLineWalk();
    if (!moved) {
      if (Cur.Line < target && Cur.Line < view_.LastLine()) view_.SetLastLine(Cur.Line);  // the end is here
      break;
    }
    // Also a walk up that reaches the first line of the text learns the
    // true numbers.
    const std::int64_t shift = Cur.Line - before - (before < target ? 1 : -1);
    if (shift != 0) target = std::max<std::int64_t>(target + shift, 0);
  }
}

void TTextLayout::GotoEnd() {
  SeekWalker(Cur, TextSize());
  if (LayoutComplete) {
    Renumber(Cur, view_.LastLine(), view_.PageCount());
    return;
  }
  Renumber(Cur, std::max(view_.LastLine(), Lay.Line), view_.PageCount());
  Estimated = true;
  Pending();
}

TLinePos TTextLayout::OffsetToPos(std::int64_t Offset) {
  SeekOffset(Offset);
  const std::int64_t column = std::clamp<std::int64_t>(Offset - Cur.Start, 0, Cur.Length);
  return {column, Cur.Line};
}

std::int64_t TTextLayout::PositionToOffset(TLinePos P) {
  GotoLineCursor(P.Line, true);
  return Cur.Start + std::clamp<std::int64_t>(P.Column, 0, Cur.Length);
}

// --- The layout -------------------------------------------------------------------------

void TTextLayout::Pending() { view_.LayoutPending(); }

void TTextLayout::SetLastLineAtLeast(std::int64_t Line) {
  if (Line > view_.LastLine()) view_.SetLastLine(Line);
}

void TTextLayout::ShiftFrame(std::int64_t Delta, std::int64_t PageDelta) {
  if (Delta == 0 && PageDelta == 0) return;
  const std::int64_t at = Lay.Start;
  std::int64_t highest = 0;
  if (Cur.Start >= at) {
    Renumber(Cur, Cur.Line + Delta, Cur.Page + PageDelta);
    highest = std::max(highest, Cur.Line);
  }
  if (CaretLineStart >= at) {
    CaretLinePage = std::max<std::int64_t>(CaretLinePage + PageDelta, 1);
    const std::int64_t line = std::max<std::int64_t>(view_.CaretLine() + Delta, 0);
    TLineWalker w;
    w.Start = CaretLineStart;
    Renumber(w, line, CaretLinePage);
    view_.CaretLineFound(line, CaretLinePage, w.HardIndex + 1, w.SectionStart);
    highest = std::max(highest, line);
  }
  if (TopLineStart >= at) {
    TopLineNumber = std::max<std::int64_t>(TopLineNumber + Delta, 0);
    view_.TopLineFound(std::max<std::int64_t>(view_.TopLine() + Delta, 0));
  }
  if (SelStartOffset >= at) {
    SelStartPage = std::max<std::int64_t>(SelStartPage + PageDelta, 1);
    view_.SelectionLineFound(false, std::max<std::int64_t>(view_.SelStartLine() + Delta, 0));
  }
  if (SelEndOffset >= at) {
    SelEndPage = std::max<std::int64_t>(SelEndPage + PageDelta, 1);
    const std::int64_t line = std::max<std::int64_t>(view_.SelEndLine() + Delta, 0);
    view_.SelectionLineFound(true, line);
    highest = std::max(highest, line);
  }
  SetLastLineAtLeast(highest);
  view_.Repaint();
}

std::int64_t TTextLayout::NextAnchor() const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t a : {CaretLineStart, TopLineStart, Cur.Start, SelStartOffset, SelEndOffset})
    if (a >= Lay.Start) next = std::min(next, a);
  return next;
}

void TTextLayout::PassAnchors(int& Budget, int N) {
  // The remembered lines at this line learn their numbers.
  if (CaretLineStart == Lay.Start && view_.CaretLine() != Lay.Line)
    ShiftFrame(Lay.Line - view_.CaretLine(), Lay.Page - CaretLinePage);
  if (TopLineStart == Lay.Start && TopLineNumber != Lay.Line) {
    ShiftFrame(Lay.Line - TopLineNumber, (Lay.Line - TopLineNumber) / std::max<std::int64_t>(AvgLinesPerPage, 1));
    // The rows below are numbered from the top row: a screenful more.
    Budget = std::max<int>(Budget, N + static_cast<int>(std::min<std::int64_t>(view_.LinesPerScreen(), 1000)) + 1);
  }
  if (Cur.Start == Lay.Start && Cur.Line != Lay.Line) ShiftFrame(Lay.Line - Cur.Line, Lay.Page - Cur.Page);
  const bool atSelStart = SelStartOnRow ? Lay.Start == SelStartOffset : Holds(Lay, SelStartOffset);
  const bool atSelEnd = SelEndOnRow ? Lay.Start == SelEndOffset : Holds(Lay, SelEndOffset);
  if (atSelStart && view_.SelStartLine() != Lay.Line)
    ShiftFrame(Lay.Line - view_.SelStartLine(), Lay.Page - SelStartPage);
  if (atSelEnd && view_.SelEndLine() != Lay.Line) ShiftFrame(Lay.Line - view_.SelEndLine(), Lay.Page - SelEndPage);
  // And their pages and sections, exactly.
  if (CaretLineStart == Lay.Start) {
    CaretLinePage = Lay.Page;
    view_.CaretLineFound(Lay.Line, Lay.Page, Lay.HardIndex + 1, Lay.SectionStart);
  }
  if (Cur.Start == Lay.Start) Cur = Lay;
  if (atSelStart) SelStartPage = Lay.Page;
  if (atSelEnd) SelEndPage = Lay.Page;
}

bool TTextLayout::PaginateStep(Clock::time_point Deadline) {
  if (Finished()) return true;
  if (layoutLock_ > 0 || view_.LayoutHeld()) return false;
  ++layoutLock_;
  struct Unlock {
    int& lock;
    ~Unlock() { --lock; }
  } unlock{layoutLock_};

  const std::int64_t topLine = view_.TopLine();
  const std::int64_t perPage = std::max<std::int64_t>(view_.LinesPerPage(), 1);
  int budget = kStepLines;
  bool repaint = false;
  // Lines that hold no remembered place need no look at them.
  std::int64_t anchor = NextAnchor();
  for (int n = 0; n < budget; ++n) {
    if (Lay.Next >= anchor || !Lay.HasNext) {
      PassAnchors(budget, n);
      anchor = NextAnchor();
      if (anchor == Lay.Start) anchor = Lay.Next;  // passed with this line
    }
    if (!Lay.HasNext) {
      // The end of the text.
      LayoutComplete = true;
      Estimated = false;
      view_.SetLastLine(Lay.Line);
      view_.SetPageCount(Lay.Page);
      view_.LayoutFinished();
      repaint = true;
      break;
    }
    StepForward(Lay, perPage, true);
    if (Lay.Kind != bkNone) {
      if (Lay.Kind == bkHardPage && (HardBreaks.empty() || HardBreaks.back() < Lay.Line))
        HardBreaks.push_back(Lay.Line);
      AvgLinesPerPage = std::max<std::int64_t>(Lay.Line / std::max<std::int64_t>(Lay.Page - 1, 1), 1);
      prevPageStart_ = pageStart_;
      havePrevPageStart_ = havePageStart_;
      pageStart_ = Lay;
      havePageStart_ = true;
      if (Lay.Line >= topLine && Lay.Line < topLine + perPage) repaint = true;
    }
    if (Estimated && Lay.Start > Cur.Start && Lay.Start > CaretLineStart && Lay.Start > SelEndOffset) {
      Estimated = false;
      repaint = true;
    }
    if ((n + 1) % kClockLines == 0 && Clock::now() >= Deadline) break;
  }
  if (repaint) view_.Repaint();
  return Finished();
}

void TTextLayout::ResetLayout() {
  HardBreaks.clear();
  ResetWalker(Lay);
  if (Lay.Kind == bkHardPage) HardBreaks.push_back(0);
  AvgLinesPerPage = 1;
  pageStart_ = Lay;
  havePageStart_ = true;
  havePrevPageStart_ = false;
  LayoutComplete = TextSize() == 0;
  Estimated = false;
  TextChanged();
  if (!LayoutComplete) Pending();
}

void TTextLayout::RestartLayout(std::int64_t FromPos) {
  if (layoutLock_ > 0) return;
  // A place the layout has not reached changes nothing it knows.
  if (!LayoutComplete && FromPos > Lay.Start) return;
  TextChanged();
  if (Estimated || FromPos < CaretLineStart || CaretLineStart <= 0) {
    if (Estimated || FromPos < Cur.PrevStart || Cur.Start == 0) {
      const std::int64_t widest = MaxLineWidth;
      ResetLayout();
      MaxLineWidth = widest;
    } else {
      // From the line before the cursor.
      TLineWalker w = Cur;
      if (!StepBack(w)) ResetWalker(w);
      Lay = w;
    }
  } else {
    // From the caret's line, whose number and page are known.
    SeekLineAt(Lay, CaretLineStart);
    Renumber(Lay, view_.CaretLine(), CaretLinePage);
  }
  // Form-feed lines from here on are laid out again.
  HardBreaks.erase(std::upper_bound(HardBreaks.begin(), HardBreaks.end(), Lay.Line), HardBreaks.end());
  if (Lay.Kind == bkHardPage && (HardBreaks.empty() || HardBreaks.back() != Lay.Line)) HardBreaks.push_back(Lay.Line);
  if (pageStart_.Start > Lay.Start) havePageStart_ = havePrevPageStart_ = false;
  LayoutComplete = TextSize() == 0;
  Estimated = TextSize() != 0;
  if (LayoutComplete) {
    // Nothing left to lay out: one empty line on one page.
    view_.SetLastLine(0);
    view_.SetPageCount(1);
  } else {
    Pending();
  }
}

void TTextLayout::UpdateLayoutEstimate() {
  if (TextSize() == 0) {
    view_.SetLastLine(0);
    LayoutComplete = true;
    Estimated = false;
    view_.SetPageCount(1);
    return;
  }
  PaginateStep();
  if (LayoutComplete || Lay.Start <= 0) return;
  const std::int64_t estimate = MulDiv64(TextSize(), Lay.Line, Lay.Start);
  if (estimate > view_.CaretLine()) {
    view_.SetLastLine(estimate);
    view_.SetPageCount(estimate / std::max<std::int64_t>(view_.LinesPerPage(), 1) + 1);
  }
}

std::int64_t TTextLayout::GetPageStart(std::int64_t Page, const std::function<bool(std::int64_t)>& Poll) {
  if (Page <= 1 || TextSize() == 0) {
    ResetCursor();
    return 0;
  }
  // Lay out until the layout has passed the start of Page.
  while (!LayoutComplete && Lay.Page <= Page) {
    const TLineWalker before = Lay;
    PaginateStep();
    if (Lay.Start == before.Start && !LayoutComplete) break;  // held
    if (Poll && !Poll(Lay.Start)) break;
  }
  if (LayoutComplete && Page > Lay.Page) {
    GotoLineCursor(view_.LastLine(), false);
    return view_.LastLine() + 1;
  }
  TLineWalker w;
  if (havePageStart_ && pageStart_.Page == Page)
    w = pageStart_;
  else if (havePrevPageStart_ && prevPageStart_.Page == Page)
    w = prevPageStart_;
  else {
    // Walk from the cursor, or from the start when its number is a guess.
    if (Estimated)
      ResetWalker(w);
    else
      w = Cur;
    std::int64_t steps = 0;
    auto poll = [&] { return !Poll || ++steps % 4096 != 0 || Poll(w.Start); };
    while (w.Page >= Page && w.Line > 0 && poll()) {
      TLineWalker up = w;
      if (!StepBack(up) || up.Page < Page) break;
      w = up;
    }
    while (w.Page < Page && poll())
      if (!StepForward(w)) break;
  }
  Cur = w;
  if (Cur.Start > 0 && Cur.PrevStart >= Cur.Start) Cur.PrevStart = PrevStartOf(Cur.Start);
  return Cur.Line;
}

void TTextLayout::Clear() {
  ResetWalker(Cur);
  Lay = Cur;
  HardBreaks.clear();
  AvgLinesPerPage = 1;
  MaxLineWidth = 0;
  LayoutComplete = true;
  Estimated = false;
  CaretLineStart = TopLineStart = TopLineNumber = 0;
  CaretLinePage = 1;
  SelStartOffset = SelEndOffset = 0;
  SelStartPage = SelEndPage = 1;
  SelStartOnRow = SelEndOnRow = false;
  havePageStart_ = havePrevPageStart_ = false;
  TextChanged();
}

TPrintLayout ComputePrintLayout(const std::array<float, 6>& Metrics, int DpiX, int DpiY, int PageHeight,
                                int LineHeight) {
  TPrintLayout l;
  auto px = [](float inches, int dpi) { return static_cast<int>(std::lround(double{inches} * dpi)); };
  l.LineHeight = LineHeight;
  l.Left = px(Metrics[0], DpiX);
  l.Right = px(Metrics[1], DpiX);
  l.Top = px(Metrics[2], DpiY);
  l.Bottom = px(Metrics[3], DpiY);
  l.HeaderY = px(Metrics[4], DpiY);
  l.FooterY = px(Metrics[5], DpiY);
  if (LineHeight <= 0 || DpiY <= 0)
    l.LinesPerPage = 66;
  else
    l.LinesPerPage = std::max<std::int64_t>((std::int64_t{PageHeight} - l.Top - l.Bottom) / LineHeight, 1);
  return l;
}
