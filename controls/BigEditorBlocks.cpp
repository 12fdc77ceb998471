// TBigEditor: column blocks (deleting, pasting) and moving or copying the
// selection by dragging it with the mouse.

#include <QCursor>
#include <algorithm>
#include <limits>
#include <vector>

#include "controls/BigEditor.h"

namespace {

// Clamps a 64-bit width to 0 through half of INT_MAX before it goes to PosOfX, so a negative value
// becomes 0 and, for example, 5000000000 becomes 1073741823.
int ToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max() / 2));
}

// The lines of a block, without their line ends (LF or CR LF); a last piece
// without a line end is a line too.
std::vector<std::string_view> BlockLines(std::string_view Block) {
  // A trailing LF adds no empty line because the loop stops once Block is empty; "a\r\nb\n" gives
  // {"a", "b"} and "a\n\nb" gives {"a", "", "b"}. A CR is dropped only when an LF follows it, so a
  // final lone "\r" stays in the last line.
  std::vector<std::string_view> lines;
  while (!Block.empty()) {
    const std::size_t lf = Block.find('\n');
    std::string_view line = Block.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    Block.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

// Maps both block edges, in order, to byte offsets on Line. Both offsets are capped at the line's
// end, so a line shorter than the block gives From == To at its end and nothing is cut from it; an
// edge at x <= 0 gives the line start.
void TBigEditor::ColumnLineRange(std::int64_t Line, std::int64_t& From, std::int64_t& To) {
  Layout.GotoLineCursor(Line, false);
  const TLineWalker& w = Layout.Cur;
  auto at = [&](std::int64_t x) {
    std::int64_t pos = w.Start;
    int reached = 0;
    if (x > 0) Buffer()->PosOfX(pos, reached, ToInt(x));
    return std::min(pos, w.Start + w.Length);
  };
  From = at(std::min(BlockLeftX, BlockRightX));
  To = at(std::max(BlockLeftX, BlockRightX));
}

// Returns the net bytes removed, which is negative when Replacement is longer than the cut text.
// The change is announced for the whole span from the top line's start to the bottom line's end.
std::int64_t TBigEditor::DeleteColumnBlock(std::string_view Replacement, bool KeepUndoOpen) {
  BeforeEdit();
  if (SelMode != smColumn) throw EInternalError("Not in Column Selection Mode");
  const std::int64_t top = SelStart.Line, bottom = SelEnd.Line;
  const TLinePos blockStart{std::min(SelStart.Column, SelEnd.Column), top};
  Layout.GotoLineCursor(bottom, false);
  const std::int64_t bottomEnd = Layout.Cur.Start + Layout.Cur.Length;
  Layout.GotoLineCursor(top, false);
  const std::int64_t topStart = Layout.Cur.Start;
  const TChange c = BeginChange(topStart, bottomEnd - topStart);

  // Bottom up, so that the lines still to do keep their offsets.
  TEditStream& store = EditStream();
  const auto replacement = static_cast<std::int64_t>(Replacement.size());
  std::int64_t removed = 0, bottomFrom = 0, bottomRemoved = 0;
  for (std::int64_t line = bottom; line >= top; --line) {
    std::int64_t from = 0, to = 0;
    ColumnLineRange(line, from, to);
    // The size difference counts what the store actually deleted and inserted, so a refused or
    // partial edit is not miscounted.
    const std::int64_t before = GetTextSize();
    if (to > from) store.Delete(to - from, from);
    if (replacement > 0) store.Insert(Replacement.data(), replacement, from);
    const std::int64_t gone = before - GetTextSize();
    removed += gone;
    if (line == bottom) {
      bottomFrom = from;
      bottomRemoved = gone;
    }
  }
  // The bottom line is done first, and the lines above it, done later, move it left by the bytes
  // they lose. For example, with bottomFrom 100, 12 bytes removed in all and 4 of them from the
  // bottom line, an empty replacement puts the caret at 92.
  const std::int64_t caret = bottomFrom - (removed - bottomRemoved) + replacement;
  AfterChange(c, -removed, caret);
  if (!KeepUndoOpen) store.CloseUndoGroup();
  Anchor = blockStart;
  return removed;
}

// Returns the offset just after the text put on the last line; an empty block changes nothing and
// returns Offset.
std::int64_t TBigEditor::PasteColumnBlock(std::string_view Block, std::int64_t Offset) {
  BeforeEdit();
  const std::vector<std::string_view> lines = BlockLines(Block);
  if (lines.empty()) return Offset;
  TLinesBuffer& text = *Buffer();
  TEditStream& store = EditStream();
  TLineWalker& cur = Layout.Cur;
  auto nextTextLine = [&]() {
    do {
      if (!Layout.NextLineWalk()) return false;
    } while (text.IsFormFeedAt(cur.Start));
    return true;
  };

  // The lines the block reaches, counted before and after.
  Layout.SeekOffset(Offset);
  // A first walk finds the last text line the block reaches, skipping page breaks, so that the
  // announced change ends at that line's start.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!nextTextLine()) break;
  const std::int64_t reach = std::max(cur.Start, Offset);
  const TChange c = BeginChange(Offset, reach - Offset);

  Layout.SeekOffset(Offset);
  // The block's column is the width of the text from the line's start to Offset; every block line
  // is placed at this same x.
  const std::int64_t x = text.TextWidth(Offset, cur.Start);
  // Kept at least 1 so the blank count below never divides by zero.
  const int space = std::max(text.CharWidth(' '), 1);
  std::int64_t inserted = 0, end = Offset;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      // The current line measured again, then the next line that is no
      // page break; on the last line a line end makes the next one, so that
      // no line of the block is lost.
      const std::int64_t start = cur.Start, line = cur.Line, page = cur.Page;
      // Inserts on this line changed its length, so the walker is placed at the line's start again
      // while its line and page numbers are kept.
      Layout.SeekWalker(cur, start);
      Layout.Renumber(cur, line, page);
      if (!nextTextLine()) {
        const std::int64_t at = cur.Start + cur.Length;
        // The store may insert fewer bytes than asked, for example when it is read-only; the paste
        // then stops, and the lines already placed stay.
        const std::int64_t n = store.Insert("\r\n", 2, at);
        if (n < 2) break;  // refused
        inserted += n;
        const std::int64_t lastStart = cur.Start, lastLine = cur.Line, lastPage = cur.Page;
        Layout.SeekWalker(cur, lastStart);
        Layout.Renumber(cur, lastLine, lastPage);
        if (!nextTextLine()) break;
      }
    }
    std::int64_t at = 0;
    // A line that ends left of x is padded at its end. Integer division rounds down: with x 50,
    // width 20 and space 8 it adds 3 blanks, and the text starts at 44.
    if (cur.Width < x) {
      const std::int64_t lineEnd = cur.Start + cur.Length;
      const std::int64_t blanks = (x - cur.Width) / space;
      const std::string pad(static_cast<std::size_t>(blanks), ' ');
      const std::int64_t n = blanks > 0 ? store.Insert(pad.data(), blanks, lineEnd) : 0;
      inserted += n;
      at = lineEnd + n;
    } else {
      std::int64_t pos = cur.Start;
      int reached = 0;
      text.PosOfX(pos, reached, ToInt(x));
      at = std::min(pos, cur.Start + cur.Length);
    }
    const auto length = static_cast<std::int64_t>(lines[i].size());
    const std::int64_t n = length > 0 ? store.Insert(lines[i].data(), length, at) : 0;
    inserted += n;
    end = at + n;
  }
  AfterChange(c, inserted, end);
  return end;
}

// A move deletes the selection first, so a drop after its start moves down by its length; a
// selection from 10 to 20 dropped at 50 lands at 40.
void TBigEditor::DropStreamBlock(bool Copy, std::int64_t Drop) {
  BeforeEdit();
  if (SelMode != smDouble && SelMode != smExtend) throw EInternalError("Not in correct Selection Mode");
  const std::int64_t start = Layout.SelStartOffset;
  const std::int64_t count = Layout.SelEndOffset - start;
  std::string block;
  Buffer()->ReadTextToMemory(block, count, start);
  if (!Copy) {
    if (Drop > start) Drop -= count;
    DeleteRange(count, start);
  }
  const std::int64_t n = InsertBytes(block, Drop);
  const TLinePos s = OffsetToPos(Drop), e = OffsetToPos(Drop + n);
  Anchor = s;
  SetSelection(s, e, smExtend);
  SetCaretOffset(Drop + n);
  InvalidateAll();
}

// BeginBusy is matched by EndBusy on both the normal and the throwing path.
void TBigEditor::DropColumnBlock(bool Copy, std::int64_t Drop) {
  BeforeEdit();
  if (SelMode != smColumn) throw EInternalError("Not in Column Selection Mode");
  BeginBusy(0);
  try {
    std::string block;
    CopyColSelToMem(block);
    if (!Copy) {
      // The drop point follows the text as the block leaves it.
      const int mark = Buffer()->AddBookmark(Drop);
      DeleteColumnBlock("", true);
      Drop = Buffer()->GetBookmark(mark);
      Buffer()->FreeBookmark(mark);
    }
    const std::int64_t end = PasteColumnBlock(block, Drop);
    const TLinePos s = OffsetToPos(Drop), e = OffsetToPos(end);
    Anchor = s;
    // The end column is kept no smaller than the start column, so the selection stays a proper
    // rectangle.
    SetSelection(s, {std::max(e.Column, s.Column), e.Line}, smColumn);
    SetCaretOffset(end);
    InvalidateAll();
  } catch (...) {
    EndBusy();
    throw;
  }
  EndBusy();
}

// --- Dragging the selection ----------------------------------------------------------------------

void TBigEditor::SetSelection(TLinePos Start, TLinePos End, TSelModes Mode) {
  // Refreshes the over-selection cursor for where the mouse is now, but not during a mouse
  // selection or before the window exists; the row is y divided by the line height, which is taken
  // as at least 1.
  TTextViewer::SetSelection(Start, End, Mode);
  if (!WindowCreated() || (State & stMouseSelect)) return;
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  if (viewport()->rect().contains(p)) UpdateMouseZone(p.x(), p.y() / std::max(LineHeight, 1));
}

void TBigEditor::UpdateMouseZone(int X, int Row) {
  TTextViewer::UpdateMouseZone(X, Row);
  if (State & stBusy) return;
  bool over = false;
  const TLinePos t = ClientToText(X, Row * LineHeight);
  // In column mode the point's column counts its byte offset into the line plus the blanks past
  // the line's end. Stream mode instead needs the point left of the line's end, unless the line is
  // a page break. Both compare inclusively.
  if (HasSelection() && t.Line >= SelStart.Line && t.Line <= SelEnd.Line && t.Line <= LastLine) {
    std::int64_t blanks = 0;
    const std::int64_t offset = PointToOffset(t, blanks);
    const TLineWalker& line = Layout.Cur;
    if (SelMode == smColumn) {
      const std::int64_t column = offset - line.Start + blanks;
      over = column >= SelStart.Column && column <= SelEnd.Column;
    } else {
      const bool pageBreak = Buffer()->IsFormFeedAt(line.Start);
      over = (t.Column <= line.Width || pageBreak) && offset >= Layout.SelStartOffset &&
             offset <= Layout.SelEndOffset;
    }
  }
  SetCursorFlag(crsOverSelection, over);
}

void TBigEditor::MouseDown(Qt::MouseButton Button, TShiftState Shift, int X, int Y, bool DoubleClick) {
  // Only a plain, single left press over the selection arms a drag; the base viewer still handles
  // the press.
  if (Button == Qt::LeftButton && !DoubleClick && !(Shift & (ssShift | ssAlt)) && HasSelection() &&
      !(State & (stBusy | stDragging))) {
    UpdateMouseZone(X, Y / std::max(LineHeight, 1));
    if (CursorState & crsOverSelection) {
      dragArmed_ = true;
      SetCursorFlag(crsDraggingText, true);
      UndoCaretPos = GetCaretOffset();
      SetStateFlag(stDragging, true);
    }
  }
  TTextViewer::MouseDown(Button, Shift, X, Y, DoubleClick);
}

void TBigEditor::MouseMove(TShiftState Shift, int X, int Y) {
  // While armed the caret follows the mouse in place of the base handling, except on the margin or
  // during a mouse selection.
  if (dragArmed_ && !(State & stMouseSelect) && !(CursorState & crsOnMargin)) {
    // The caret shows where the text will go.
    SetCaretPos(ClientToText(X, Y));
    return;
  }
  TTextViewer::MouseMove(Shift, X, Y);
}

void TBigEditor::MouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y) {
  if (!dragArmed_ || Button != Qt::LeftButton) {
    TTextViewer::MouseUp(Button, Shift, X, Y);
    return;
  }
  dragArmed_ = false;
  SetCursorFlag(crsDraggingText, false);
  std::int64_t blanks = 0;
  // blanks counts the columns the caret stands past its line's end.
  std::int64_t drop = PointToOffset({CaretX, CaretLine}, blanks);
  // A drop on the selection itself (also right of a line's end) is a click.
  bool inside = false;
  if (SelMode == smColumn) {
    const TLinePos p = CaretPoint(true);
    inside = p.Line >= SelStart.Line && p.Line <= SelEnd.Line && p.Column >= SelStart.Column &&
             p.Column <= SelEnd.Column;
  } else {
    // The bounds are inclusive, so a drop at either end of the selection also counts as a click.
    inside = drop >= Layout.SelStartOffset && drop <= Layout.SelEndOffset;
  }
  if (inside) {
    UndoCaretPos = 0;
    SetStateFlag(stDragging, false);
    SetCaretPos(ClientToText(X, Y));
    TTextViewer::MouseUp(Button, Shift, X, Y);
    return;
  }
  // Still marked as dragging, the viewer only ends the drag.
  TTextViewer::MouseUp(Button, Shift, X, Y);
  // Ctrl makes a copy only when copying is allowed; otherwise the selection is moved.
  const bool copy = (Shift & ssCtrl) && CopyAllowed;
  SetStateFlag(stDragMove, true);
  try {
    // For example, a stream selection from 30 to 40 with 3 blanks added at drop 25 becomes 33 to
    // 43, and the drop moves to 28. A column selection keeps its line and column positions.
    if (blanks > 0) {
      // Blanks join a drop point right of its line's end to the line; the
      // selection keeps its text.
      const TSelModes mode = SelMode;
      const TLinePos start = SelStart, end = SelEnd;
      std::int64_t s = Layout.SelStartOffset, e = Layout.SelEndOffset;
      const std::int64_t n = InsertBytes(std::string(static_cast<std::size_t>(blanks), ' '), drop);
      if (mode == smColumn) {
        SetSelection(start, end, mode);
      } else {
        if (s >= drop) s += n;
        if (e >= drop) e += n;
        SetSelection(OffsetToPos(s), OffsetToPos(e), mode);
      }
      Anchor = SelStart;
      drop += n;
    }
    if (SelMode == smColumn)
      DropColumnBlock(copy, drop);
    else
      DropStreamBlock(copy, drop);
    // Closes the undo group the drop left open, so that the whole drop undoes as one step.
    EditStream().CloseUndoGroup();
  } catch (...) {
    SetStateFlag(stDragMove, false);
    throw;
  }
  SetStateFlag(stDragMove, false);
}
