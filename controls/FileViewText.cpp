// TTextViewer: the line viewer bound to a text store, its layout and its
// painting.

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <limits>

#include "controls/FileView.h"
#include "controls/FileViewCanvas.h"

namespace {

using Clock = std::chrono::steady_clock;

// One slice of the layout in idle time.
constexpr auto kIdleSlice = std::chrono::milliseconds(5);

// The store's window while a loaded text is shown (the largest it takes).
constexpr int kLayoutWindow = 65535;

// The wrap width that stands for none.
constexpr std::int64_t kNoWrapWidth = 2147483647;

// Drawn at x0 plus the row's width on the last row when line breaks are shown, where no break
// bytes follow.
constexpr unsigned char kCurrencySign = 164;  // after the last line of the text
// Drawn at the row's end when break bytes follow the line's length and the next byte is not a form
// feed; its width also widens the selection band of rows inside a selection.
constexpr unsigned char kPilcrow = 182;       // after a line that ends with a line break

// Clamps to half the int range, so the sum of two results cannot overflow an int.
int ToInt(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

// Digits, ASCII letters, underscore, and bytes 192 to 255 except 215 and 247 make up words for
// WordStart, WordEnd and NextWordStart.
bool IsWordByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c <= 255 && c != 215 && c != 247);
}

}  // namespace

// What the layout reads from the viewer and tells it.
class TTextViewer::TViewLink : public TLayoutView {
 public:
  explicit TViewLink(TTextViewer* v) : v_(v) {}

  std::int64_t LastLine() const override { return v_->LastLine; }
  // While painting, the number is stored directly, clamped to zero or more, and the scroll bars
  // are synced later. Otherwise the viewer's own SetLastLine updates them at once.
  void SetLastLine(std::int64_t Line) override {
    if (v_->painting_) {
      // Scroll bars change after painting, not under it.
      v_->LastLine = std::max<std::int64_t>(Line, 0);
      v_->SyncBarsLater();
    } else {
      v_->SetLastLine(Line);
    }
  }
  std::int64_t PageCount() const override { return v_->PageCount; }
  // At least one page, even for an empty text.
  void SetPageCount(std::int64_t Count) override { v_->PageCount = std::max<std::int64_t>(Count, 1); }
  std::int64_t LinesPerPage() const override { return v_->LinesPerPage; }
  std::int64_t LinesPerScreen() const override { return v_->LinesPerScreen; }
  std::int64_t CaretLine() const override { return v_->CaretLine; }
  std::int64_t TopLine() const override { return v_->TopLine; }
  std::int64_t SelStartLine() const override { return v_->SelStart.Line; }
  std::int64_t SelEndLine() const override { return v_->SelEnd.Line; }

  void CaretLineFound(std::int64_t Line, std::int64_t Page, std::int64_t FormFeeds,
                      std::int64_t SectionStart) override {
    // The anchor follows the caret only when there is no selection and it stands on the caret's
    // old line. It must be tested before CaretLine is overwritten.
    const bool anchored = v_->Anchor.Line == v_->CaretLine && v_->SelMode == smNone;
    if (anchored) v_->Anchor.Line = Line;
    v_->CaretLine = Line;
    v_->CaretPage = Page;
    v_->CaretFormFeeds = FormFeeds;
    v_->CaretSectionStart = SectionStart;
    // The caret's screen position depends on the new line, so it is placed again.
    v_->PlaceCaret();
  }
  void TopLineFound(std::int64_t Line) override {
    v_->TopLine = std::max<std::int64_t>(Line, 0);
    // During a paint, the scroll bar position is deferred to SyncBarsLater.
    if (v_->painting_)
      v_->SyncBarsLater();
    else
      v_->VertScrollBar.SetPosition(v_->TopLine);
    v_->PlaceCaret();
  }
  void SelectionLineFound(bool End, std::int64_t Line) override {
    // Anchor and word-selection ends that equal this end are compared before end.Line changes, so
    // they keep pointing at the same spot.
    TLinePos& end = End ? v_->SelEnd : v_->SelStart;
    if (v_->Anchor == end) v_->Anchor.Line = Line;
    if (v_->WordSelStart == end) v_->WordSelStart.Line = Line;
    if (v_->WordSelEnd == end) v_->WordSelEnd.Line = Line;
    end.Line = Line;
  }
  void LineWidthFound(std::int64_t Width) override {
    // Screen-width wrapping bounds lines by the window, so the horizontal limit is not grown here.
    if (v_->wrapMode_ == opWrapScreenWidth) return;
    const std::int64_t limit = Width + v_->LeftMargin + v_->CharSpacing;
    // The limit only grows. For example, with a left margin of 4 and spacing 8, a 600-pixel line
    // needs 612, and a current limit of 700 stays as it is.
    if (limit <= v_->HorzScrollBar.Limit()) return;
    if (v_->painting_)
      v_->SyncBarsLater();
    else
      v_->HorzScrollBar.SetLimit(limit);
  }
  void Repaint() override {
    v_->InvalidateAll();
    v_->PlaceCaret();
  }
  void LayoutFinished() override {
    if (v_->painting_)
      v_->SyncBarsLater();
    else
      v_->VertScrollBar.SetPosition(v_->TopLine);
  }
  void LayoutPending() override { v_->KickIdle(); }
  // Layout waits while the mouse selects or drags, so line numbers do not shift under it.
  bool LayoutHeld() const override { return (v_->State & (stMouseSelect | stDragging)) != 0; }

 private:
  TTextViewer* v_;
};

TTextViewer::TTextViewer(QWidget* Parent)
    : TLinesViewer(Parent), link_(std::make_unique<TViewLink>(this)), Layout(*link_) {
  canvas_ = std::make_unique<TQtTextCanvas>();
  canvas_->SetFont(font());
  PageBreakFont = QFont(QStringLiteral("MS Sans Serif"));
  PageBreakFont.setPointSize(8);
  Cursor = Qt::IBeamCursor;
  // Zero-interval timers fire each time the event loop has no other events pending.
  idleTimer_.setInterval(0);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { IdleTick(); });
  searchTimer_.setInterval(0);
  connect(&searchTimer_, &QTimer::timeout, this, [this] { SearchTick(); });
  caretReport_.setInterval(0);
  // One caret report per burst of moves: CaretPlaced starts it only when it is not running.
  caretReport_.setSingleShot(true);
  connect(&caretReport_, &QTimer::timeout, this, [this] { Guarded([this] { ReportCaret(); }); });
  // Every viewer starts with an empty store, so buffer_ is never null after construction.
  SetLinesBuffer(std::make_unique<TTextStream>());
}

TTextViewer::~TTextViewer() {
  idleTimer_.stop();
  caretReport_.stop();
  searchTimer_.stop();
  if (buffer_) {
    // The store's callbacks capture this, so they are cleared before the viewer goes.
    buffer_->OnChange = nullptr;
    buffer_->OnSearchStatus = nullptr;
  }
}

// --- The store --------------------------------------------------------------------------

void TTextViewer::SetLinesBuffer(std::unique_ptr<TLinesBuffer> Buffer) {
  // The OEM conversion setting carries over to the new store; the first store gets false.
  const bool oem = buffer_ ? buffer_->OEMConvert : false;
  if (buffer_) {
    buffer_->OnChange = nullptr;
    buffer_->OnSearchStatus = nullptr;
  }
  // A null argument installs a fresh empty store instead.
  buffer_ = Buffer ? std::move(Buffer) : std::make_unique<TTextStream>();
  buffer_->OEMConvert = oem;
  buffer_->SetCanvas(canvas_.get());
  // A search is cancelled when CheckAbort returns false for the progress so far.
  buffer_->OnSearchStatus = [this](std::int64_t Done, bool& Cancelled) { Cancelled = !CheckAbort(Done); };
  // Any change to the text marks the layout stale, updates the empty flag and notifies OnChange.
  buffer_->OnChange = [this] {
    Layout.TextChanged();
    SetStateFlag(stEmpty, GetTextSize() == 0);
    if (OnChange) OnChange(this);
  };
  buffer_->SetMode(wrapMode_ == opPrinter ? lbPrinter : lbDisplay);
  Layout.SetBuffer(buffer_.get());
  // The new store starts with a fresh layout, caret and selection.
  ResetText();
}

// Drops all layout, then lays out from the start and places the caret. A Caret of zero or less
// puts it at the top; a larger one is clamped to the text size.
void TTextViewer::ResetText(std::int64_t Caret) {
  sourceFailed_ = false;
  Layout.Clear();
  if (WindowCreated()) {
    // Marks the width as not applied; ApplyWrapWidth stores the width it applies, and Resized
    // compares against it.
    appliedWrapWidth_ = -1;
    ApplyWrapWidth();
  } else {
    Layout.ResetLayout();
  }
  SetStateFlag(stEmpty, GetTextSize() == 0);
  Layout.UpdateLayoutEstimate();
  if (Caret > 0)
    ScrollToOffset(std::min(Caret, GetTextSize()));
  else
    SetCaretPos({0, 0});
  // Clears any selection to the caret's spot.
  ClearSelection(CaretPoint(false));
  InvalidateAll();
  KickIdle();
}

void TTextViewer::LoadFromStream(std::unique_ptr<TStream> Stream) {
  auto* store = dynamic_cast<TTextStream*>(buffer_.get());
  // Only a TTextStream store can take a stream.
  if (!store) throw EInvalidCast();
  Clear();
  store->SetStream(std::move(Stream));
  // A large window: the layout reads the whole text through it.
  store->SetWindowSize(kLayoutWindow);
  ResetText();
}

// Copies from offset 0 at most BufferSize - 1 bytes and adds a terminating zero. For example, with
// BufferSize 10 and a 100-byte text, 9 bytes are read and Buffer[9] is 0. Returns the count read.
std::int64_t TTextViewer::GetText(char* Buffer, std::int64_t BufferSize) {
  if (!Buffer || BufferSize <= 0) return 0;
  const std::int64_t n = buffer_->ReadText(Buffer, std::min(GetTextSize(), BufferSize - 1), 0);
  Buffer[n] = '\0';
  return n;
}

void TTextViewer::ClearText() {
  // A running search is aborted before its text goes.
  if (State & stSearching) AbortSearch();
  // The store lets its text go first: resetting the layout reads the text's
  // first byte, which must not come from a source that has failed.
  buffer_->Clear();
  Layout.Clear();
  TLinesViewer::ClearText();
  // A cleared view starts without the failure state, so painting and idle layout resume.
  sourceFailed_ = false;
  Layout.ResetLayout();
  if (WindowCreated()) {
    appliedWrapWidth_ = -1;
    ApplyWrapWidth();
  }
}

void TTextViewer::HandleError(const std::exception& Error) noexcept {
  // Stream errors stop layout and painting through SourceFailed; others go to the base class.
  if (dynamic_cast<const EStreamError*>(&Error))
    SourceFailed(Error.what());
  else
    TLinesViewer::HandleError(Error);
}

void TTextViewer::SourceFailed(const std::string& Message) {
  // Reported once: later failures are silent until ResetText or ClearText clears the flag.
  if (sourceFailed_) return;
  sourceFailed_ = true;
  // Idle layout stops; KickIdle will not restart it while the flag is set.
  idleTimer_.stop();
  ReportError(Message);
  // PaintLines paints no text while the source has failed.
  InvalidateAll();
}

// --- Options -----------------------------------------------------------------------------

// The selection as bytes while the lines are laid out again: cleared
// before, made again from its offsets after.
struct TTextViewer::TKeptSelection {
  // Whether there was a selection; when false, nothing is restored.
  bool Had;
  TSelModes Mode;
  // Byte offsets of both ends and of the anchor; Anchor is left at 0 without a selection.
  std::int64_t Start, End, Anchor;
};

TTextViewer::TKeptSelection TTextViewer::KeepSelection() {
  // The ends come from the layout's offsets, which do not depend on line numbers.
  TKeptSelection kept{HasSelection(), SelMode, Layout.SelStartOffset, Layout.SelEndOffset, 0};
  if (kept.Had) {
    // The anchor is turned into an offset before the selection is cleared.
    kept.Anchor = PositionToOffset(Anchor);
    ClearSelection(CaretPoint(false));
  }
  return kept;
}

void TTextViewer::RestoreSelection(const TKeptSelection& Kept) {
  if (!Kept.Had) return;
  // The stored offsets are turned back into positions in the newly laid-out lines.
  const TLinePos s = OffsetToPos(Kept.Start), e = OffsetToPos(Kept.End);
  Anchor = OffsetToPos(Kept.Anchor);
  SetSelection(s, e, Kept.Mode);
}

void TTextViewer::SetWrapMode(TWrapModes Mode) {
  // The caret is taken as an offset before the mode changes, since its line number will not hold
  // afterwards.
  const std::int64_t caret = GetCaretOffset();
  const TKeptSelection kept = KeepSelection();
  wrapMode_ = Mode;
  // Only the printer mode measures in printer terms; every other mode uses display measurements.
  buffer_->SetMode(Mode == opPrinter ? lbPrinter : lbDisplay);
  if (WindowCreated()) {
    appliedWrapWidth_ = -1;
    ApplyWrapWidth();
    ScrollToOffset(caret);
    RestoreSelection(kept);
    ShowCaretLine();
    // No repaint is asked for while printing.
    if (!(State & stPrinting)) InvalidateAll();
  }
  if (OnWrapModeChange) OnWrapModeChange(this);
}

void TTextViewer::SetMaxLineLength(int Value) {
  // Negative lengths become 0, which gives an absolute wrap width of 0.
  maxLineLength_ = std::max(Value, 0);
  if (!WindowCreated()) return;
  appliedWrapWidth_ = -1;
  ApplyWrapWidth();
  ScrollToOffset(GetCaretOffset());
  InvalidateAll();
}

void TTextViewer::SetShowLineBreaks(bool On) {
  showLineBreaks_ = On;
  InvalidateAll();
}

void TTextViewer::SetShowPageBreaks(TPageBreakDisplayModes Mode) {
  showPageBreaks_ = Mode;
  InvalidateAll();
}

void TTextViewer::SetAutoIdle(bool On) {
  autoIdle_ = On;
  if (On)
    KickIdle();
  else
    idleTimer_.stop();
}

// Sets the wrap width in both the store and the layout for the current mode, then renumbers around
// the caret and restarts the layout from the start.
void TTextViewer::ApplyWrapWidth() {
  std::int64_t width = 0;
  switch (wrapMode_) {
    case opNone:
      // Effectively no wrapping; the layout's width is 0.
      buffer_->SetMaxWidth(kNoWrapWidth);
      Layout.MaxLineWidth = 0;
      break;
    case opWrapScreenWidth:
      // Never narrower than a character.
      width = std::max<std::int64_t>(ClientWidth() - (LeftMargin + RightMargin + 1), CharSpacing);
      buffer_->SetMaxWidth(width);
      Layout.MaxLineWidth = width;
      break;
    case opAbsoluteWrap:
      // For example, 80 characters at spacing 8 give 640.
      width = std::int64_t{maxLineLength_} * CharSpacing;
      buffer_->SetMaxWidth(width);
      Layout.MaxLineWidth = width;
      if (OnWrapModeChange) OnWrapModeChange(this);
      break;
    case opPrinter:
      // The page's width between the margins; without a printer there is
      // none and lines are not wrapped.
      width = PrinterWrapWidth();
      buffer_->SetMaxWidth(width);
      // The layout's width is the printer width scaled by the store's average over actual
      // character width, or 0 without a printer.
      Layout.MaxLineWidth = width > 0 ? MulDiv64(width, buffer_->AvgCharWidth(), buffer_->ActualCharWidth()) : 0;
      break;
  }
  appliedWrapWidth_ = buffer_->MaxWidth();
  Layout.TextChanged();
  // The caret keeps its line number until the layout has counted again.
  const std::int64_t caret = GetCaretOffset();
  Layout.SeekLineStart(caret);
  // The caret's line number is kept for the line that now holds its offset.
  Layout.Renumber(Layout.Cur, CaretLine, Layout.CaretLinePage);
  Layout.CaretLineStart = Layout.Cur.Start;
  // The top row's number is not known in the new lines until painted.
  Layout.TopLineStart = -1;
  // The limit is never less than the client width minus one.
  HorzScrollBar.SetLimit(std::max<std::int64_t>(ClientWidth() - 1, LeftMargin + Layout.MaxLineWidth));
  Layout.RestartLayout(0);
  Layout.UpdateLayoutEstimate();
}

// --- Layout in idle time ------------------------------------------------------------------

void TTextViewer::KickIdle() {
  // Idle layout runs only while the viewer has the focus, auto-idle is on, the source has not
  // failed and the layout is unfinished; a running timer is not restarted.
  if (autoIdle_ && entered_ && !sourceFailed_ && !Layout.Finished() && !idleTimer_.isActive()) idleTimer_.start();
}

void TTextViewer::CaretPlaced() {
  // Reported once the event that moved it is done, whether or not the
  // window has the focus (a search dialog may have it).
  // A move right of a line's end (the column stays the line's length)
  // counts: the column typing lands on changes.
  if (!caretReport_.isActive() && TLinePos{CaretTextColumn(), CaretLine} != idleCaret_) caretReport_.start();
}

// Skips the report when the caret's line and text column match the last one reported.
void TTextViewer::ReportCaret() {
  const TLinePos caret{CaretTextColumn(), CaretLine};
  if (caret == idleCaret_) return;
  idleCaret_ = caret;
  DoCaretMoved();
}

void TTextViewer::IdleTick() {
  // The timer is not stopped, so layout resumes after the long operation.
  if (State & stBusy) return;  // a long operation owns the cursor
  if (Layout.Finished() || sourceFailed_ || !autoIdle_ || !entered_ || link_->LayoutHeld()) {
    idleTimer_.stop();
    return;
  }
  // The timer stops once a slice finishes the layout or hits an error.
  if (AppIdle()) idleTimer_.stop();
}

// Runs layout steps for up to kIdleSlice, updates the line estimate, and reports the caret when
// the layout has just finished or the caret moved. Returns true when finished or on an error.
bool TTextViewer::AppIdle() {
  bool done = Layout.Finished();
  try {
    const bool wasFinished = done;
    const Clock::time_point deadline = Clock::now() + kIdleSlice;
    while (!done) {
      const std::int64_t before = Layout.LayoutPos();
      const bool complete = Layout.LayoutComplete;
      done = Layout.PaginateStep(deadline);
      if (Clock::now() >= deadline) break;
      // A step that moved neither the position nor the completion flag means the layout is held,
      // so the slice ends early.
      if (!done && Layout.LayoutPos() == before && Layout.LayoutComplete == complete) break;  // held
    }
    EstimateLastLine();
    const TLinePos caret{CaretTextColumn(), CaretLine};
    // Finishing the layout can change the caret's page and line numbers, so it is reported even if
    // the position is the same.
    if ((done && !wasFinished) || caret != idleCaret_) {
      idleCaret_ = caret;
      DoCaretMoved();
    }
  } catch (const EStreamError& e) {
    SourceFailed(e.what());
    // Returning true makes IdleTick stop the timer.
    return true;
  } catch (const std::exception& e) {
    idleTimer_.stop();
    ReportError(e.what());
    return true;
  }
  return done;
}

bool TTextViewer::PaginateStep() { return Layout.PaginateStep(); }

void TTextViewer::EstimateLastLine() {
  // While the numbers are exact, the line count follows how far the layout
  // has got; an estimate never hides a line the view shows.
  if (Layout.LayoutComplete || Layout.Estimated || Layout.LayoutPos() <= 0) return;
  std::int64_t estimate = MulDiv64(GetTextSize(), Layout.LayoutLine(), Layout.LayoutPos());
  // Never below the caret line, the last row on screen, or any line already reached.
  estimate = std::max({estimate, CaretLine, TopLine + LinesPerScreen - 1, Layout.LayoutLine(), Layout.Cur.Line});
  // Changes under 1/256 of the count are skipped to spare scroll bar updates. For example, with
  // LastLine 20,000, a difference of up to 78 lines is ignored.
  if (std::llabs(estimate - LastLine) * 256 <= LastLine) return;
  SetLastLine(estimate);
  // For example, 20,000 lines at 60 per page give 334 pages.
  PageCount = estimate / std::max<std::int64_t>(LinesPerPage, 1) + 1;
}

void TTextViewer::DoEnter() {
  TLinesViewer::DoEnter();
  entered_ = true;
  KickIdle();
  // Reports the caret on each focus gain, even unmoved.
  DoCaretMoved();
}

void TTextViewer::DoExit() {
  entered_ = false;
  idleTimer_.stop();
  TLinesViewer::DoExit();
}

// --- Geometry and the caret ------------------------------------------------------------------

std::int64_t TTextViewer::XOfColumn(std::int64_t Column) {
  const TLineWalker& line = Layout.Cur;
  // Columns past the line's end add one CharSpacing each. For example, column 13 on a 10-byte line
  // gives the width of 10 bytes plus 3 spacings.
  const std::int64_t inside = std::clamp<std::int64_t>(Column, 0, line.Length);
  return buffer_->TextWidth(line.Start + inside, line.Start) + (Column - inside) * CharSpacing;
}

std::int64_t TTextViewer::ColumnToX(std::int64_t Column) {
  Layout.GotoLineCursor(CaretLine, true);
  return XOfColumn(Column);
}

// Turns a pixel X on the caret line into a column and snaps X to that column's boundary. Right of
// the text, X snaps to whole blanks; at zero or left of it, X and the column are 0.
void TTextViewer::ColumnFromPoint(std::int64_t& X, std::int64_t& Column) {
  Layout.GotoLineCursor(CaretLine, true);
  const TLineWalker& line = Layout.Cur;
  if (CaretLineWidth < X) {
    Column = CaretLineLength;
    // Right of the text the caret stands on the last whole blank before X:
    // where typing there puts the next character, after the blanks it adds
    // (PointToOffset counts whole blank widths). It stays inside the wrap
    // width.
    const std::int64_t blank = BlankWidth();
    std::int64_t blanks = (X - CaretLineWidth) / blank;
    if (wrapMode_ == opWrapScreenWidth)
      blanks = std::min(blanks, std::max<std::int64_t>(Layout.MaxLineWidth - CaretLineWidth, 0) / blank);
    X = CaretLineWidth + blanks * blank;
  } else if (X > 0) {
    std::int64_t pos = line.Start;
    int reached = 0;
    buffer_->PosOfX(pos, reached, ToInt(X));
    Column = std::clamp<std::int64_t>(pos - line.Start, 0, line.Length);
    const std::int64_t w = buffer_->TextWidth(line.Start + Column, line.Start);
    const std::int64_t next = Column < line.Length ? buffer_->TextWidth(line.Start + Column + 1, line.Start) : w;
    // Past the middle of the next character: the boundary after it.
    if (Column < line.Length && (X - w) * 2 > next - w) {
      ++Column;
      X = next;
    } else {
      X = w;
    }
  } else {
    X = 0;
    Column = 0;
  }
}

void TTextViewer::GetLineInfo(std::int64_t& Width, std::int64_t& Length, std::int64_t& SectionStart,
                              std::int64_t& FormFeeds, std::int64_t& Page, std::int64_t Line) {
  Layout.GotoLineCursor(Line, true);
  const TLineWalker& line = Layout.Cur;
  Width = line.Width;
  Length = line.Length;
  Page = line.Page;
  // The count of form feeds is one more than the line's hard index.
  FormFeeds = line.HardIndex + 1;
  SectionStart = line.SectionStart;
  // Also records the line as the caret's line start and page for GetCaretOffset, so it is meant
  // for the caret's line.
  Layout.CaretLineStart = line.Start;
  Layout.CaretLinePage = line.Page;
}

void TTextViewer::MoveCaretTo(std::int64_t LineLength, std::int64_t LineWidth, std::int64_t Line) {
  TLinesViewer::MoveCaretTo(LineLength, LineWidth, Line);
  // The walker stands on the new line, so the caret's line start and page can be taken from it.
  Layout.GotoLineCursor(Line, false);
  Layout.CaretLineStart = Layout.Cur.Start;
  Layout.CaretLinePage = Layout.Cur.Page;
  CaretPage = Layout.Cur.Page;
}

std::int64_t TTextViewer::PositionToOffset(TLinePos Pos) { return Layout.PositionToOffset(Pos); }

// At least 1, so the divisions by it never divide by zero.
std::int64_t TTextViewer::BlankWidth() { return buffer_ ? std::max(buffer_->CharWidth(' '), 1) : 1; }

std::int64_t TTextViewer::CaretTextColumn() {
  if (CaretX <= CaretLineWidth) return CaretColumn;
  // Past the line's end, whole blanks count as columns. For example, length 10, width 100, CaretX
  // 125 and blank 8 give column 13.
  return CaretLineLength + (CaretX - CaretLineWidth) / BlankWidth();
}

std::int64_t TTextViewer::GetCaretOffset() {
  // A caret right of the line's end maps to the line's end offset.
  return Layout.CaretLineStart + std::clamp<std::int64_t>(CaretColumn, 0, CaretLineLength);
}

void TTextViewer::SetCaretOffset(std::int64_t Offset, bool UpdateNow) {
  const TLinePos p = Layout.OffsetToPos(Offset);
  GetLineInfo(CaretLineWidth, CaretLineLength, CaretSectionStart, CaretFormFeeds, CaretPage, p.Line);
  // The line number is the one the walker reached, not the one from the position lookup.
  CaretLine = Layout.Cur.Line;
  SetCaretColumn(p.Column);
  if (UpdateNow) viewport()->repaint();
}

void TTextViewer::ScrollToOffset(std::int64_t Offset) {
  // The caret keeps its row on the screen.
  const std::int64_t row = std::clamp<std::int64_t>(CaretLine - TopLine, 0, std::max(LinesPerScreen - 1, 0));
  const TLinePos p = Layout.OffsetToPos(Offset);
  ScrollTo(p.Line - row);
  SetCaretOffset(Offset, false);
}

std::int64_t TTextViewer::GetPageStart(std::int64_t Page) {
  const bool busy = (State & stBusy) != 0;
  // Only the outermost caller starts and ends the busy state; both the normal and the throwing
  // path end it.
  if (!busy) BeginBusy(0);
  std::int64_t line = 0;
  try {
    line = Layout.GetPageStart(Page, [this](std::int64_t Done) { return CheckAbort(Done); });
  } catch (...) {
    if (!busy) EndBusy();
    throw;
  }
  if (!busy) EndBusy();
  return line;
}

std::int64_t TTextViewer::GetPageOfLine(std::int64_t Line) {
  Layout.GotoLineCursor(Line, false);
  return Layout.Cur.Page;
}

void TTextViewer::GetLineMetrics(std::int64_t Line, std::int64_t& Width, std::int64_t& Length) {
  Layout.GotoLineCursor(Line, true);
  Width = Layout.Cur.Width;
  Length = Layout.Cur.Length;
}

// Point.Column is a pixel X here. Past the line's width, it returns the line's end and counts
// whole blanks: width 100, X 124 and blank 8 give 3 extra spaces.
std::int64_t TTextViewer::PointToOffset(TLinePos Point, std::int64_t& ExtraSpaces) {
  Layout.GotoLineCursor(Point.Line, true);
  const TLineWalker& line = Layout.Cur;
  ExtraSpaces = 0;
  if (Point.Column > line.Width) {
    ExtraSpaces = (Point.Column - line.Width) / BlankWidth();
    return line.Start + line.Length;
  }
  std::int64_t pos = line.Start;
  int reached = 0;
  buffer_->PosOfX(pos, reached, ToInt(Point.Column));
  return std::min(pos, line.Start + line.Length);
}

void TTextViewer::Resized() {
  TLinesViewer::Resized();
  if (!WindowCreated()) return;
  const std::int64_t caret = GetCaretOffset();
  if (wrapMode_ == opWrapScreenWidth) {
    const std::int64_t width = std::max<std::int64_t>(ClientWidth() - (LeftMargin + RightMargin + 1), CharSpacing);
    // Reflows only when the wrap width really changed, so resizes that leave it alone keep the
    // layout.
    if (width != appliedWrapWidth_) {
      // The selection stays on the same bytes.
      const TKeptSelection kept = KeepSelection();
      ApplyWrapWidth();
      ScrollToOffset(caret);
      RestoreSelection(kept);
    }
  } else {
    // Other modes keep the width and only resize the horizontal range.
    HorzScrollBar.SetLimit(LeftMargin + Layout.MaxLineWidth + CharSpacing);
  }
  ScrollToOffset(caret);
}

void TTextViewer::FontChanged() {
  canvas_->SetFont(font());
  buffer_->InvalidateMetrics();
  Layout.TextChanged();
  TLinesViewer::FontChanged();
  // Reapplies the wrap width with the new metrics and keeps the caret and selection on their
  // bytes.
  SetWrapMode(wrapMode_);
  Layout.RestartLayout(0);
}

void TTextViewer::changeEvent(QEvent* e) {
  // A font set before the window shows is measured from the start.
  if (e->type() == QEvent::FontChange && !WindowCreated()) {
    canvas_->SetFont(font());
    buffer_->InvalidateMetrics();
    Layout.TextChanged();
  }
  TLinesViewer::changeEvent(e);
}

void TTextViewer::UpdateMouseZone(int X, int) {
  const bool screenWrap = wrapMode_ == opWrapScreenWidth;
  const std::int64_t left = LeftMargin - HorzOffset;
  const int right = ClientWidth() - RightMargin;
  // The margin cursor applies on the exact left-margin pixel, or the right one under screen wrap.
  SetCursorFlag(crsOnMargin, DragMargin && (X == left || (screenWrap && X == right)));
  // Left of the text, or right of the right margin under screen wrap, counts as outside the text.
  SetCursorFlag(crsOutsideText, (screenWrap && X > right) || X < std::max<std::int64_t>(left, 0));
}

// --- Selection and words ------------------------------------------------------------------------

void TTextViewer::SetSelection(TLinePos Start, TLinePos End, TSelModes Mode) {
  const bool column = Mode == smColumn;
  // Block pixel ends are kept only for column selections.
  if (!column) BlockLeftX = BlockRightX = 0;
  // Both ends are measured before either is stored: the cursor may start
  // from the remembered ends, whose offsets and lines must stay a pair.
  struct End_ {
    bool Set = false;
    std::int64_t Offset = 0, Page = 1, X = 0;
    bool OnRow = false;
  } start, end;
  auto place = [&](TLinePos P, End_& E) {
    E.Set = true;
    // Outside column mode, a default position leaves offset 0, page 1 and the row flag unset.
    if (!column && P == TLinePos{}) return;
    E.Offset = Layout.PositionToOffset(P);
    E.Page = Layout.Cur.Page;
    E.OnRow = TTextLayout::OnFormFeedRow(Layout.Cur, E.Offset);
    if (column) E.X = XOfColumn(P.Column);
  };
  // An end that did not move is not measured again, except in column mode, where its X may change.
  if (Start != SelStart || column) place(Start, start);
  if (End != SelEnd || column) place(End, end);
  if (start.Set) {
    Layout.SelStartOffset = start.Offset;
    Layout.SelStartPage = start.Page;
    Layout.SelStartOnRow = start.OnRow;
    if (column) BlockLeftX = start.X;
  }
  if (end.Set) {
    Layout.SelEndOffset = end.Offset;
    Layout.SelEndPage = end.Page;
    Layout.SelEndOnRow = end.OnRow;
    if (column) BlockRightX = end.X;
  }
  // The base class stores the positions after the offsets agree with them.
  TLinesViewer::SetSelection(Start, End, Mode);
}

void TTextViewer::WordStart(TLinePos P, TLinePos& Q) {
  const std::int64_t size = GetTextSize();
  std::int64_t pos = PositionToOffset(P);
  // Starts at the last byte when at or past the end. On empty text, pos is -1 and the result is
  // offset 0.
  if (pos >= size) pos = size - 1;
  while (pos >= 0 && !IsWordByte(buffer_->ByteAt(pos))) --pos;
  while (pos >= 0 && IsWordByte(buffer_->ByteAt(pos))) --pos;
  // For example, in "ab cd", offset 3 gives 3, and offset 2 (the blank) skips back over "ab" to
  // give 0.
  Q = OffsetToPos(pos + 1);
}

void TTextViewer::WordEnd(TLinePos P, TLinePos& Q) {
  std::int64_t pos = PositionToOffset(P);
  while (IsWordByte(buffer_->ByteAt(pos))) ++pos;
  Q = OffsetToPos(pos);
}

void TTextViewer::NextWordStart(TLinePos P, TLinePos& Q) {
  std::int64_t pos = PositionToOffset(P);
  while (IsWordByte(buffer_->ByteAt(pos))) ++pos;
  // Blanks and tabs after the word are skipped, so the next word or other byte is reached.
  for (int c = buffer_->ByteAt(pos); c == ' ' || c == '\t'; c = buffer_->ByteAt(pos)) ++pos;
  Q = OffsetToPos(pos);
}

// --- Painting ----------------------------------------------------------------------------------

void TTextViewer::SyncBarsLater() {
  // Any number of requests during a paint make one queued update.
  if (barsPending_) return;
  barsPending_ = true;
  // Queued, so it runs after the paint event returns.
  QMetaObject::invokeMethod(
      this,
      [this] {
        barsPending_ = false;
        Guarded([this] {
          SetLastLine(LastLine);
          if (wrapMode_ != opWrapScreenWidth)
            HorzScrollBar.SetLimit(std::max(HorzScrollBar.Limit(), LeftMargin + Layout.MaxLineWidth + CharSpacing));
          VertScrollBar.SetPosition(TopLine);
        });
      },
      Qt::QueuedConnection);
}

void TTextViewer::DrawRowText(int Y, std::int64_t X0) {
  const TLineWalker& line = Layout.Cur;
  if (line.Length <= 0) return;
  // Only what falls inside the window is drawn: a megabyte line costs
  // no more than the bytes on the screen.
  std::int64_t from = line.Start;
  int skipped = 0;
  // When scrolled left of the text, the bytes left of the window are skipped; skipped receives
  // their width.
  if (X0 < 0) {
    buffer_->PosOfX(from, skipped, ToInt(-X0));
    from = std::min(from, line.Start + line.Length);
  }
  const std::int64_t left = X0 + skipped;
  const std::int64_t room = ClientWidth() - left;
  if (room <= 0) return;
  std::int64_t to = from;
  int width = 0;
  buffer_->PosOfX(to, width, ToInt(room));
  const std::int64_t end = line.Start + line.Length;
  // Includes the byte at to, capped at the line's end.
  const std::int64_t count = std::min(to + 1, end) - from;
  if (count > 0) buffer_->DrawText(ToInt(left), Y, ToInt(X0), count, from);
}

void TTextViewer::DrawPageBreakRow(QPainter& Canvas, int Y, const QColor& Color) {
  const int width = ClientWidth();
  Canvas.setPen(QPen(Color, 1, HardPageBreakStyle));
  Canvas.drawLine(0, Y + LineHeight / 2, width, Y + LineHeight / 2);
  const QString text = QStringLiteral("Page Break");
  const QFontMetrics fm(PageBreakFont);
  const int tw = fm.horizontalAdvance(text);
  // The label box is as tall as the font or the row, whichever is less, and centred.
  const QRect box((width - tw) / 2 - 2, Y, tw + 4, std::min(fm.height(), LineHeight));
  // The label's box hides the line under the text.
  Canvas.fillRect(box, canvas_->Background);
  Canvas.setFont(PageBreakFont);
  Canvas.setPen(Color);
  Canvas.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

void TTextViewer::PaintLines(QPainter& Canvas, int Y, int Count, std::int64_t FirstLine) {
  // A failed source paints no text.
  if (sourceFailed_ || !buffer_) return;
  struct Painting {
    TTextViewer* v;
    explicit Painting(TTextViewer* v_, QPainter* p) : v(v_) {
      v->painting_ = true;
      v->canvas_->Painter = p;
    }
    ~Painting() {
      v->painting_ = false;
      v->canvas_->Painter = nullptr;
    }
  } painting(this, &Canvas);
  try {
    const QPalette pal = viewport()->palette();
    const QColor text = pal.color(QPalette::Text), base = pal.color(QPalette::Base);
    const QColor high = pal.color(QPalette::Highlight), highText = pal.color(QPalette::HighlightedText);
    const int width = ClientWidth();
    const bool screenWrap = wrapMode_ == opWrapScreenWidth;
    const std::int64_t x0 = LeftMargin - HorzOffset;
    const bool softShown = showPageBreaks_ == pbAlways || (showPageBreaks_ == pbWYSIWYG && wrapMode_ == opPrinter);

    Layout.GotoLineCursor(FirstLine, true);
    // Rows below the last line stay empty.
    if (Layout.Cur.Line < FirstLine && !Layout.Cur.HasNext) return;
    // Recording the top row's start replaces the -1 set by ApplyWrapWidth.
    if (FirstLine == TopLine) {
      Layout.TopLineStart = Layout.Cur.Start;
      Layout.TopLineNumber = Layout.Cur.Line;
    }
    // Text stays inside its margins.
    const int textRight = screenWrap && RightMargin > 0 ? width - RightMargin : width;
    const int textLeft = static_cast<int>(std::max<std::int64_t>(x0, 0));
    if (screenWrap && RightMargin > 0) Canvas.fillRect(textRight, Y, RightMargin, Count * LineHeight, base);
    if (x0 > 0) Canvas.fillRect(0, Y, textLeft, Count * LineHeight, base);
    // All drawing is clipped to the text area between the margins.
    Canvas.setClipRect(textLeft, Y, std::max(textRight - textLeft, 0), Count * LineHeight);

    const TCharWidths& widths = buffer_->ScreenWidths();
    for (int r = 0; r < Count; ++r) {
      const int y = Y + r * LineHeight;
      const TLineWalker& line = Layout.Cur;
      // A hard page row, or a row starting with a form feed, is drawn as a labelled line, not as
      // text.
      const bool pageBreakRow = line.Kind == bkHardPage || buffer_->IsFormFeedAt(line.Start);
      // Break bytes lie between this line's end and the next line's start.
      const bool breakBytes = line.HasNext && line.Next > line.Start + line.Length;
      const bool lastLine = !line.HasNext;
      // The selected stretch of this row (text pixels), if any.
      std::int64_t selFrom = 0, selTo = 0;
      bool selected = false;
      if (HasSelection() && line.Line >= SelStart.Line && line.Line <= SelEnd.Line) {
        selected = true;
        if (SelMode == smColumn) {
          selFrom = std::min(BlockLeftX, BlockRightX);
          selTo = std::max(BlockLeftX, BlockRightX);
        } else {
          selFrom = line.Line == SelStart.Line ? XOfColumn(std::min(SelStart.Column, std::int64_t{line.Length})) : 0;
          if (line.Line == SelEnd.Line)
            selTo = XOfColumn(std::min(SelEnd.Column, std::int64_t{line.Length}));
          else if (pageBreakRow)
            selTo = width - x0;
          else
            selTo = line.Width + (showLineBreaks_ && breakBytes ? widths[kPilcrow] : 0);
        }
      }
      // Called once in the text colour, then again inside the selection band in the highlight
      // colours.
      auto drawRow = [&](const QColor& color) {
        canvas_->TextColor = color;
        if (pageBreakRow) {
          DrawPageBreakRow(Canvas, y, color);
          return;
        }
        DrawRowText(y, x0);
        if (showLineBreaks_) {
          const std::int64_t markX = x0 + line.Width;
          if (lastLine) {
            const char mark = static_cast<char>(kCurrencySign);
            canvas_->DrawRun(ToInt(markX), y, &mark, 1, widths, odDisplay);
          } else if (breakBytes && !buffer_->IsFormFeedAt(line.Next)) {
            const char mark = static_cast<char>(kPilcrow);
            canvas_->DrawRun(ToInt(markX), y, &mark, 1, widths, odDisplay);
          }
        }
        if (line.Kind == bkSoftPage && softShown) {
          Canvas.setPen(QPen(color, 1, SoftPageBreakStyle));
          Canvas.drawLine(0, y, width, y);
        }
      };
      drawRow(text);
      if (selected && selTo > selFrom) {
        const QRect band(ToInt(x0 + selFrom), y, ToInt(selTo - selFrom), LineHeight);
        Canvas.save();
        // The second pass only draws inside the band, so the row's text changes colour there.
        Canvas.setClipRect(band, Qt::IntersectClip);
        Canvas.fillRect(band, high);
        const QColor saved = canvas_->Background;
        // The highlight colour is set as the background for the second pass and put back after.
        canvas_->Background = high;
        drawRow(highText);
        canvas_->Background = saved;
        Canvas.restore();
      }
      // Stops when there is no next line; the rows below stay empty.
      if (r + 1 < Count && !Layout.NextLineWalk()) break;
    }
  } catch (const EStreamError& e) {
    // A read failure mid-paint stops further painting through SourceFailed.
    SourceFailed(e.what());
  }
}
