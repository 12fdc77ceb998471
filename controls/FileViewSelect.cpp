// TTextViewer: the selection as bytes, copying it, words, bookmarks and
// going to a line.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <algorithm>

#include "controls/textstore/AnsiText.h"
#include "controls/FileView.h"

namespace {

// Cap on the bytes GetWordAtCaret returns, and on the SearchString fallback it uses.
constexpr std::size_t kMaxWordAtCaret = 255;
// Ends every line of a column-block copy, so each line adds two bytes.
constexpr char kLineEnd[] = "\r\n";

}  // namespace

// --- The selection as bytes ---------------------------------------------------------------

void TTextViewer::ForEachBlockLine(const std::function<bool(std::int64_t From, std::int64_t To)>& Line) {
  // Walks the display lines from SelStart.Line through SelEnd.Line and hands Line each one's byte
  // range between the block's x edges. When Line returns false, the walk stops.
  Layout.GotoLineCursor(SelStart.Line, true);
  TLineWalker w = Layout.Cur;
  // The edges are ordered, so a block dragged right to left gives the same ranges as one dragged
  // left to right.
  const std::int64_t left = std::min(BlockLeftX, BlockRightX), right = std::max(BlockLeftX, BlockRightX);
  for (std::int64_t n = SelEnd.Line - SelStart.Line + 1; n > 0; --n) {
    // Each edge stops at the line's end: a short line gives what it has.
    const std::int64_t end = w.Start + w.Length;
    std::int64_t a = w.Start, b = w.Start;
    int reached = 0;
    // PosOfX moves the offset from the line start to the given x; an edge at 0 stays at the line
    // start.
    if (left > 0) buffer_->PosOfX(a, reached, static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)));
    if (right > 0) buffer_->PosOfX(b, reached, static_cast<int>(std::min<std::int64_t>(right, INT32_MAX)));
    a = std::min(a, end);
    b = std::min(b, end);
    // max(a, b) keeps To at or after From, so a line shorter than the left edge gives an empty
    // range.
    if (!Line(a, std::max(a, b))) return;
    // The walker steps only between lines, so it is not moved past the block's last line.
    if (n > 1 && !Layout.StepForward(w)) return;
  }
}

// For a column block, each line counts its bytes plus 2 for CR LF, matching what CopyColSelToMem
// builds: three lines of 4 bytes give 18.
std::int64_t TTextViewer::GetSelSize() {
  if (!HasSelection()) return 0;
  if (SelMode != smColumn) return std::max<std::int64_t>(Layout.SelEndOffset - Layout.SelStartOffset, 0);
  std::int64_t size = 0;
  ForEachBlockLine([&](std::int64_t From, std::int64_t To) {
    size += To - From + 2;
    return true;
  });
  return size;
}

// Reads GetSelSize bytes from the selection start, which for a stream selection is exactly the
// selected span.
void TTextViewer::CopySelToMem(std::string& Block) {
  buffer_->ReadTextToMemory(Block, GetSelSize(), Layout.SelStartOffset);
}

// Rebuilds Block from the block's lines, each ended by CR LF, and returns its length.
std::int64_t TTextViewer::CopyColSelToMem(std::string& Block) {
  if (SelMode != smColumn) throw EInternalError("Not in Column Selection Mode");
  Block.clear();
  std::string line;
  ForEachBlockLine([&](std::int64_t From, std::int64_t To) {
    buffer_->ReadTextToMemory(line, To - From, From);
    Block += line;
    Block += kLineEnd;
    return true;
  });
  return static_cast<std::int64_t>(Block.size());
}

void TTextViewer::GetSelText(std::string& S) {
  S.clear();
  if (!HasSelection() || SelMode == smNone) return;
  if (SelMode == smColumn)
    CopyColSelToMem(S);
  else
    CopySelToMem(S);
}

void TTextViewer::CopyToClipboard() {
  if (!HasSelection()) return;
  if (State & stBusy) {
    if (BeepOn) Beep(kBeepSimple);
    return;
  }
  const std::int64_t size = GetSelSize();
  // The size in the message is rounded up to whole MB: 1,500,000 bytes gives (1500000 + 1048575)
  // >> 20 = 2.
  if (size > ClipboardLimit)
    throw EUserError("The selection (" + std::to_string((size + (1 << 20) - 1) >> 20) +
                     " MB) is too large for the clipboard; save the selection to a file instead.");
  BeginBusy(size + 1);
  try {
    std::string bytes;
    auto mime = std::make_unique<QMimeData>();
    if (SelMode == smColumn) {
      CopyColSelToMem(bytes);
      // A column copy also carries its raw bytes under ColumnClipMimeType, besides the text form
      // every copy carries.
      mime->setData(QString::fromLatin1(ColumnClipMimeType), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    } else {
      CopySelToMem(bytes);
    }
    mime->setText(AnsiToQString(bytes));
    // The clipboard takes ownership of the QMimeData, so the unique_ptr gives it up here.
    QGuiApplication::clipboard()->setMimeData(mime.release());
  } catch (...) {
    EndBusy();
    throw;
  }
  EndBusy();
}

void TTextViewer::GetLineText(std::int64_t Count, std::string& S, std::int64_t Column, std::int64_t Line) {
  Layout.GotoLineCursor(Line, true);
  const TLineWalker& line = Layout.Cur;
  // Column and Count are clamped to the display line: column 10 on a 6-byte line becomes 6 and
  // reads nothing.
  const std::int64_t column = std::clamp<std::int64_t>(Column, 0, line.Length);
  buffer_->ReadTextToMemory(S, std::clamp<std::int64_t>(Count, 0, line.Length - column), line.Start + column);
}

// Falls back to the first 255 bytes of SearchString when no word touches the caret or the text is
// empty.
void TTextViewer::GetWordAtCaret(std::string& S) {
  S.clear();
  const std::int64_t caret = GetCaretOffset();
  if (GetTextSize() > 0) {
    TLinePos start, end;
    WordStart(CaretPoint(false), start);
    const std::int64_t from = PositionToOffset(start);
    WordEnd(start, end);
    const std::int64_t to = PositionToOffset(end);
    // Only a word the caret stands in or touches.
    if (to > from && from <= caret && caret <= to)
      buffer_->ReadTextToMemory(S, std::min<std::int64_t>(to - from, kMaxWordAtCaret), from);
  }
  if (S.empty()) S = SearchString.substr(0, kMaxWordAtCaret);
}

void TTextViewer::FourthClick() {
  // The whole physical line under the caret: back and forth over the
  // display lines a wrap made of it.
  const std::int64_t caret = GetCaretOffset();
  TLineWalker w;
  Layout.SeekWalker(w, caret);
  std::int64_t start = w.Start;
  // Walking back stops at the text start, at a form feed, or when the display line before does not
  // end exactly where this one starts, which means break bytes lie between them.
  while (start > 0 && !buffer_->IsFormFeedAt(start)) {
    TLineWalker before;
    Layout.SeekWalker(before, start - 1);
    if (before.Start >= start || before.Start + before.Length != start || before.Next != start ||
        buffer_->IsFormFeedAt(before.Start))
      break;
    start = before.Start;
  }
  // Walking forward continues while the next display line starts right where this one ends and
  // neither line is a form feed.
  while (w.HasNext && w.Next > w.Start && w.Next == w.Start + w.Length && !buffer_->IsFormFeedAt(w.Start) &&
         !buffer_->IsFormFeedAt(w.Next) && Layout.StepForward(w)) {
  }
  // The end is the start of the next line, so the selection takes in the line's break bytes; on
  // the last line it is the text end.
  const std::int64_t end = w.HasNext ? w.Next : w.Start + w.Length;
  const TLinePos from = OffsetToPos(start);
  const TLinePos to = OffsetToPos(end);
  Anchor = from;
  SetSelection(from, to, smExtend);
  InvalidateAll();
}

void TTextViewer::MouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y) {
  // The whole-line selection is made before the base viewer handles the release.
  if (Button == Qt::LeftButton && ClickState == 3 && !(State & stDragging)) FourthClick();
  TLinesViewer::MouseUp(Button, Shift, X, Y);
  KickIdle();
}

// --- Bookmarks and lines -----------------------------------------------------------------------

int TTextViewer::AddBookmark() { return buffer_->AddBookmark(GetCaretOffset()); }

void TTextViewer::FreeBookmark(int Handle) { buffer_->FreeBookmark(Handle); }

void TTextViewer::GotoBookmark(int Handle) {
  // A negative offset means the handle has no bookmark, and the caller only hears a beep.
  const std::int64_t offset = buffer_->GetBookmark(Handle);
  if (offset < 0) {
    if (BeepOn) Beep(kBeepDefault);
    return;
  }
  // The layout numbers a far offset by an estimate it corrects later.
  SetCaretOffset(std::min(offset, GetTextSize()));
  ShowCaretLine();
  InvalidateAll();
}

void TTextViewer::GotoLine(std::int64_t Line) {
  // Lines are counted from 1; zero or less goes to the top of the text.
  if (Line <= 0) {
    SetCaretPoint({0, 0});
    ShowCaretLine();
    return;
  }
  // stGotoLine is set for the walk and cleared again if it throws.
  SetStateFlag(stGotoLine, true);
  try {
    // Display line Line - 1, then on past the form-feed lines before it.
    Layout.GotoLineCursor(Line - 1, true);
    while (Layout.Cur.Line - (Layout.Cur.HardIndex + 1) < Line - 1 || Layout.Cur.Kind == bkHardPage)
      if (!Layout.NextLineWalk()) break;
    SetCaretPoint({0, Layout.Cur.Line});
    ShowCaretLine();
  } catch (...) {
    SetStateFlag(stGotoLine, false);
    throw;
  }
  SetStateFlag(stGotoLine, false);
  InvalidateAll();
}
