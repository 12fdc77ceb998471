#pragma once

// The line cursor and the page layout of the text viewer, without a window.
//
// A text of any length is shown as numbered display lines without an index
// of them: one line cursor (the current display line, the one before it and
// its number) moves line by line through the text store; far jumps land on a
// line number estimated from the offset, and a layout that runs through the
// text a slice at a time corrects the estimates when it passes the places
// the view remembers (the caret, the top row, the selection's ends).
//
// Pages: a form-feed line is a hard page break and starts a section; within
// a section, every LinesPerPage lines counted from the line after the
// form-feed line start a soft page. The empty line after a final line break
// starts no page.
//
// The layout knows the view only through TLayoutView: the numbers it reads
// and corrects, and what it reports.

#include <array>
#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <vector>

#include "controls/textstore/TextBuff.h"

// A place in the display lines: Column is the character index within the
// display line. The same record holds a point as {X pixels from the text's
// left edge, Line}. Positions order by Line, then Column.
struct TLinePos {
  std::int64_t Column = 0;
  std::int64_t Line = 0;
  friend bool operator==(const TLinePos&, const TLinePos&) = default;
  friend auto operator<=>(const TLinePos& a, const TLinePos& b) {
    if (auto c = a.Line <=> b.Line; c != 0) return c;
    return a.Column <=> b.Column;
  }
};

// How a display line starts.
enum TBreakKind : std::uint8_t { bkNone = 0, bkSoftPage = 1, bkHardPage = 2 };

// One display line and where it stands: the state of the line cursor, of
// the layout's position and of a walk.
struct TLineWalker {
  std::int64_t PrevStart = 0;  // start of the display line before (= Start on line 0)
  std::int64_t Start = 0;      // start of this display line
  std::int64_t Next = 0;       // start of the next one (after the line break)
  std::int64_t Line = 0;       // its number, from 0
  int Length = 0;              // bytes, without the line break
  int Width = 0;               // screen pixels
  bool HasNext = false;        // the line ends with a break: another line follows
  std::int64_t Page = 1;
  // Form-feed lines at or before this line, minus 1 (-1: none).
  std::int64_t HardIndex = -1;
  // The first line of this line's section: the line after the last
  // form-feed line at or before it; 0 when there is none.
  std::int64_t SectionStart = 0;
  TBreakKind Kind = bkNone;
};

// What the layout reads from the view and tells it.
class TLayoutView {
 public:
  virtual ~TLayoutView() = default;
  virtual std::int64_t LastLine() const = 0;
  virtual void SetLastLine(std::int64_t Line) = 0;
  virtual std::int64_t PageCount() const = 0;
  virtual void SetPageCount(std::int64_t Count) = 0;
  virtual std::int64_t LinesPerPage() const = 0;
  virtual std::int64_t LinesPerScreen() const = 0;
  virtual std::int64_t CaretLine() const = 0;
  virtual std::int64_t TopLine() const = 0;
  virtual std::int64_t SelStartLine() const = 0;
  virtual std::int64_t SelEndLine() const = 0;
  // The caret's line has this number, page and section.
  virtual void CaretLineFound(std::int64_t Line, std::int64_t Page, std::int64_t FormFeeds,
                              std::int64_t SectionStart) = 0;
  virtual void TopLineFound(std::int64_t Line) = 0;
  // The selection's start (End false) or end has this line number.
  virtual void SelectionLineFound(bool End, std::int64_t Line) = 0;
  // A line this wide was seen (pixels): the horizontal extent.
  virtual void LineWidthFound(std::int64_t Width) = 0;
  virtual void Repaint() = 0;
  // The layout reached the end of the text: the line count and the page
  // count are exact.
  virtual void LayoutFinished() = 0;
  // The layout has work to do again (incomplete or estimated).
  virtual void LayoutPending() = 0;
  // True while the layout must wait (the mouse is selecting).
  virtual bool LayoutHeld() const = 0;
};

class TTextLayout {
 public:
  using Clock = std::chrono::steady_clock;
  // Lines a layout step lays out at most.
  static constexpr int kStepLines = 100;
  // A far jump lands on an estimate when no remembered line is nearer.
  static constexpr std::int64_t kWalkLines = 100;
  static constexpr std::int64_t kNearBytes = 4096;
  // An offset this many lines (by the average line) from every known line
  // is numbered by an estimate instead of a walk.
  static constexpr std::int64_t kFarLines = 20000;

  explicit TTextLayout(TLayoutView& View) : view_(View) {}

  // The store measured (not owned); nullptr: no text.
  void SetBuffer(TLinesBuffer* Buffer);
  TLinesBuffer* Buffer() const { return buffer_; }
  std::int64_t TextSize() const { return buffer_ ? buffer_->TextSize() : 0; }

  // --- The line cursor ---------------------------------------------------------
  TLineWalker Cur;
  std::int64_t PrevLineStart() const { return Cur.PrevStart; }
  std::int64_t CurLineStart() const { return Cur.Start; }
  std::int64_t NextLineStart() const { return Cur.Next; }
  std::int64_t CurLine() const { return Cur.Line; }
  std::int64_t CurPage() const { return Cur.Page; }

  // Cursor on line 0.
  void ResetCursor();
  // One line down; false on the last line.
  bool NextLineWalk();
  // One line up; false on line 0.
  bool PrevLineWalk();
  // The cursor on the display line that holds Offset; it keeps its number
  // and page, which the caller sets.
  void SeekLineStart(std::int64_t Offset);
  // The cursor on the display line that holds Offset; an offset at a form
  // feed stays on the line before the form-feed line. Far from every line
  // whose number is known, the line is numbered by an estimate.
  void SeekOffset(std::int64_t Offset);
  // The cursor on display line Line; with MayEstimate a far line is found
  // by an estimate of its offset.
  void GotoLineCursor(std::int64_t Line, bool MayEstimate);
  // The cursor on the last line.
  void GotoEnd();
  // {column, line} of Offset (the cursor moves there).
  TLinePos OffsetToPos(std::int64_t Offset);
  // The offset of {column, line} (the cursor moves there).
  std::int64_t PositionToOffset(TLinePos P);

  // --- The layout --------------------------------------------------------------
  // The next line to lay out (LayoutPos = Lay.Start, LayoutLine = Lay.Line).
  TLineWalker Lay;
  std::int64_t LayoutPos() const { return Lay.Start; }
  std::int64_t LayoutLine() const { return Lay.Line; }
  std::int64_t LayoutPage() const { return Lay.Page; }
  bool LayoutComplete = true;
  // Line numbers of the cursor and the remembered lines may be estimates.
  bool Estimated = false;
  // The line numbers of the form-feed lines laid out, ascending (kept in
  // blocks: a text of many form feeds grows it without long copies).
  std::deque<std::int64_t> HardBreaks;
  std::int64_t AvgLinesPerPage = 1;
  // The widest line seen (screen pixels).
  std::int64_t MaxLineWidth = 0;

  // Lays out up to kStepLines lines, fewer when Deadline passes; nothing
  // while held. True when the layout is finished (complete and no estimate
  // left).
  bool PaginateStep(Clock::time_point Deadline = Clock::time_point::max());
  bool Finished() const { return LayoutComplete && !Estimated; }
  // After an edit at FromPos or a change of the layout: lays out again from
  // a line at or before FromPos. Ignored during a step and for a FromPos
  // the layout has not reached.
  void RestartLayout(std::int64_t FromPos);
  // Lays out again from the start: the text is new.
  void ResetLayout();
  // One step, then LastLine and PageCount estimated from how far it got.
  void UpdateLayoutEstimate();
  // The first line of Page (LastLine + 1 past the last page); lays out as
  // far as needed. Poll is asked now and then (Done = offset reached) and
  // stops the search by returning false. The cursor ends on that line.
  std::int64_t GetPageStart(std::int64_t Page, const std::function<bool(std::int64_t)>& Poll = nullptr);

  // --- Remembered lines ----------------------------------------------------------
  std::int64_t CaretLineStart = 0;
  std::int64_t CaretLinePage = 1;
  // The start of the first row painted and the line number it had.
  std::int64_t TopLineStart = 0;
  std::int64_t TopLineNumber = 0;
  std::int64_t SelStartOffset = 0, SelEndOffset = 0;
  std::int64_t SelStartPage = 1, SelEndPage = 1;
  // The selection's end stands on the form-feed line that starts at its
  // offset, not at the end of the line before, which holds that offset
  // otherwise.
  bool SelStartOnRow = false, SelEndOnRow = false;
  // True when Offset is where W starts and W is a form-feed line after the
  // first line: a place on W at Offset is not the line before it.
  static bool OnFormFeedRow(const TLineWalker& W, std::int64_t Offset) {
    return Offset > 0 && W.Start == Offset && W.Kind == bkHardPage;
  }

  // Forgets everything: cursor, layout and remembered lines at the start.
  void Clear();
  // The text changed: what was remembered about its lines is dropped.
  void TextChanged() {
    backCache_.Starts.clear();
    aheadCount_ = aheadNext_ = 0;
  }

  // --- On a walker -------------------------------------------------------------------
  void ResetWalker(TLineWalker& W);
  bool StepForward(TLineWalker& W);
  bool StepBack(TLineWalker& W);
  // W on the display line that holds Offset (numbers not set).
  void SeekWalker(TLineWalker& W, std::int64_t Offset);
  // W on the display line that starts at Start, a form-feed line too
  // (numbers not set).
  void SeekLineAt(TLineWalker& W, std::int64_t Start);
  // Sets W's number and page and derives its section from HardBreaks.
  void Renumber(TLineWalker& W, std::int64_t Line, std::int64_t Page);
  // True when W's line holds Offset (an offset at a form feed belongs to
  // the line before the form-feed line).
  bool Holds(const TLineWalker& W, std::int64_t Offset);
  // True when W starts a line of the text (after a line break or a form
  // feed, or a form-feed line): where it starts and what comes before it
  // do not depend on any byte after it, however lines wrap.
  bool StartsTextLine(const TLineWalker& W);

 private:
  // A remembered place whose line number and page are known.
  struct TKnownLine {
    std::int64_t Start, Line, Page;
    // Start is where the line starts (the caret's line, a form-feed line
    // too), not an offset inside it.
    bool LineStart = false;
  };
  TKnownLine KnownCaret() const;
  TKnownLine KnownSelStart() const;
  TKnownLine KnownSelEnd() const;
  // The cursor on the line of a remembered place, with its number.
  void JumpTo(const TKnownLine& Known);

  void Measure(TLineWalker& W);
  // Measures the layout's line, from lines measured ahead where it can.
  void MeasureAhead(TLineWalker& W);
  // The widest line seen grows to Width.
  void Widen(std::int64_t Width);
  TBreakKind KindOf(const TLineWalker& W);
  TBreakKind KindOf(const TLineWalker& W, std::int64_t PerPage);
  bool StepForward(TLineWalker& W, std::int64_t PerPage, bool Ahead = false);
  // The start of the display line before Start (> 0).
  std::int64_t PrevStartOf(std::int64_t Start);
  // The layout passed a remembered line whose number was off by Delta:
  // every remembered number at or after the layout moves by it.
  void ShiftFrame(std::int64_t Delta, std::int64_t PageDelta);
  // The cursor met the layout's line.
  void CursorMetLayout();
  // The nearest remembered offset at or after the layout's line.
  std::int64_t NextAnchor() const;
  // Corrects what is remembered at the layout's line.
  void PassAnchors(int& Budget, int N);
  void SetLastLineAtLeast(std::int64_t Line);
  void Pending();

  TLayoutView& view_;
  TLinesBuffer* buffer_ = nullptr;
  int layoutLock_ = 0;
  // The pages of the last two page starts the layout passed.
  TLineWalker pageStart_, prevPageStart_;
  bool havePageStart_ = false, havePrevPageStart_ = false;
  // Display line starts of one physical line, for walking back through
  // wrapped long lines without measuring them again.
  struct {
    std::vector<std::int64_t> Starts;
  } backCache_;
  // Lines after the layout's, measured in one pass: ahead_[aheadNext_]
  // starts at aheadStart_.
  static constexpr int kAheadLines = 256;
  std::array<TLinesBuffer::TLineRecord, kAheadLines> ahead_{};
  int aheadCount_ = 0, aheadNext_ = 0;
  std::int64_t aheadStart_ = -1;
};

// The printed page in printer pixels: the line height of the font on the
// printer, the rows that fit between the top and bottom margins, the four
// margins and where the header and the page number stand.
struct TPrintLayout {
  int LineHeight = 0;
  std::int64_t LinesPerPage = 66;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int HeaderY = 0, FooterY = 0;
};

// The printed page from the six metrics in inches (left, right, top and
// bottom margin, header position from the top, page-number position from
// the bottom), the printer's resolution, its page height in pixels and the
// line height there. Without a printer (resolution 0) every position is 0;
// with a line height of 0 a page has 66 lines, else at least one.
TPrintLayout ComputePrintLayout(const std::array<float, 6>& Metrics, int DpiX, int DpiY, int PageHeight,
                                int LineHeight);
