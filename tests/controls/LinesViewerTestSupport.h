/*
 * Implements a line viewer whose text comes either from a stored vector or from a generator
 * function, with every column CharSpacing pixels wide. Offsets pack a position as line * kStride +
 * column, so PositionToOffset, GetCaretOffset and ScrollToOffset convert between positions and
 * offsets without reading any text. SetLines and SetGeneratedLines both end in Reset, which clears
 * the viewer and rebuilds its line count, scroll limit, empty flag and caret. Beeps, clipboard
 * copies and editor key actions are recorded in public fields.
 */
#pragma once

// A line viewer over lines held in memory (or made up on demand, for
// documents of any line count), drawn in a fixed-pitch font one character
// per CharSpacing, for the tests of the line viewer.

#include <QApplication>
#include <QDir>
#include <QIODevice>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "controls/FileView.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

// Lets googletest print a TLinePos in assertion failures, written as {Column, Line}.
inline void PrintTo(const TLinePos& p, std::ostream* os) { *os << "{" << p.Column << ", " << p.Line << "}"; }

class TListViewer : public TLinesViewer {
 public:
  // Offsets are line * kStride + column: no line of a test is this long.
  static constexpr std::int64_t kStride = 1 << 20;

  explicit TListViewer(QWidget* Parent = nullptr) : TLinesViewer(Parent) {
    QFont f(QStringLiteral("Liberation Mono"));
    f.setPointSize(10);
    f.setKerning(false);
    setFont(f);
    // Every beep appends its kind to Beeps, in the order the beeps occur.
    BeepHook = [this](unsigned kind) { Beeps.push_back(kind); };
  }

  void SetLines(std::vector<std::string> lines) {
    Lines = std::move(lines);
    Generated = nullptr;
    // Generated must be cleared first, because Text prefers the generator whenever one is set.
    Reset(static_cast<std::int64_t>(Lines.size()));
  }
  // Count lines, line i reading "Line i".
  void SetGeneratedLines(std::int64_t count) {
    Lines.clear();
    // Lines is emptied, so Reset finds no widest line and the horizontal scroll limit covers only
    // the margin plus one character.
    Generated = [](std::int64_t i) { return "Line " + std::to_string(i); };
    Reset(count);
  }

  std::string Text(std::int64_t line) const {
    // A generator answers any index, even a negative one or one past Count, while stored lines
    // give an empty string outside their range.
    if (Generated) return Generated(line);
    if (line < 0 || line >= static_cast<std::int64_t>(Lines.size())) return {};
    return Lines[static_cast<std::size_t>(line)];
  }
  std::int64_t Length(std::int64_t line) const { return static_cast<std::int64_t>(Text(line).size()); }

  std::vector<std::string> Lines;
  std::function<std::string(std::int64_t)> Generated;
  std::int64_t Count = 0;
  std::vector<unsigned> Beeps;
  int Copies = 0;
  std::vector<int> ExtraActions;  // indexes of editor actions that ran

  // --- The text operations of a viewer ------------------------------------------
  std::int64_t ColumnToX(std::int64_t Column) override {
    // The column is clamped to the caret line, so with CharSpacing 8, column 12 on a 5-character
    // line gives 40.
    return std::min(Column, CaretLineLength) * CharSpacing;
  }
  void ColumnFromPoint(std::int64_t& X, std::int64_t& Column) override {
    // Points past the line's end snap to its last column, and X is left unchanged in that branch.
    if (X > CaretLineWidth) {
      Column = CaretLineLength;
    } else if (X > 0) {
      Column = X / CharSpacing;
      // This rounds to the nearest cell boundary. With CharSpacing 8, X = 13 leaves 5, which is
      // over 4, so the column is 2 and X becomes 16. X = 12 leaves 4, so the column stays 1 and X
      // becomes 8.
      if (Column < CaretLineLength && X - Column * CharSpacing > CharSpacing / 2) ++Column;
      X = Column * CharSpacing;
    } else {
      X = 0;
      Column = 0;
    }
  }
  void GetLineInfo(std::int64_t& Width, std::int64_t& Length_, std::int64_t& SectionStart,
                   std::int64_t& FormFeeds, std::int64_t& Page, std::int64_t Line) override {
    Length_ = Length(Line);
    Width = Length_ * CharSpacing;
    SectionStart = 0;
    FormFeeds = 0;
    Page = Line / LinesPerPage + 1;
  }
  std::int64_t GetCaretOffset() override { return CaretLine * kStride + CaretColumn; }
  std::int64_t PositionToOffset(TLinePos P) override {
    // Columns past the line's end map to the end. For example {9, 2} on the line "abc" gives 2 *
    // kStride + 3.
    return P.Line * kStride + std::min(P.Column, Length(P.Line));
  }
  void ScrollToOffset(std::int64_t Offset) override {
    // The caret's screen row is saved here so that the final ScrollTo keeps the caret on that same
    // row after it moves.
    const std::int64_t row = CaretLine - TopLine;
    SetCaretLine(Offset / kStride);
    SetCaretColumn(std::min(Offset % kStride, CaretLineLength));
    ScrollTo(CaretLine - row);
  }
  // This is the offset of the start of the line after the last one, which is Count * kStride.
  std::int64_t GetTextSize() override { return Count == 0 ? 0 : PositionToOffset({0, Count}); }
  std::int64_t GetSelSize() override { return PositionToOffset(SelEnd) - PositionToOffset(SelStart); }

  static bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  void WordStart(TLinePos P, TLinePos& Q) override {
    const std::string t = Text(P.Line);
    // The scan starts at the column, clamped to the last character, and first skips non-word
    // characters leftward and then word characters. On "ab cd" at column 4 it stops at index 2, so
    // the result is column 3. An empty line gives column 0.
    std::int64_t i = std::min<std::int64_t>(P.Column, static_cast<std::int64_t>(t.size()) - 1);
    while (i >= 0 && !IsWord(t[static_cast<std::size_t>(i)])) --i;
    while (i >= 0 && IsWord(t[static_cast<std::size_t>(i)])) --i;
    Q = {i + 1, P.Line};
  }
  void WordEnd(TLinePos P, TLinePos& Q) override {
    const std::string t = Text(P.Line);
    // If P is on a non-word character, Q ends up equal to P.
    std::int64_t i = P.Column;
    while (i < static_cast<std::int64_t>(t.size()) && IsWord(t[static_cast<std::size_t>(i)])) ++i;
    Q = {i, P.Line};
  }
  void NextWordStart(TLinePos P, TLinePos& Q) override {
    // After the word end, only spaces and tabs are skipped, so punctuation stops the move.
    WordEnd(P, Q);
    const std::string t = Text(P.Line);
    while (Q.Column < static_cast<std::int64_t>(t.size()) &&
           (t[static_cast<std::size_t>(Q.Column)] == ' ' || t[static_cast<std::size_t>(Q.Column)] == '\t'))
      ++Q.Column;
  }
  void UpdateMouseZone(int X, int) override {
    // The pointer counts as on the margin only when DragMargin is set and X equals the margin edge
    // exactly.
    SetCursorFlag(crsOnMargin, DragMargin && X == LeftMargin - HorzOffset);
    SetCursorFlag(crsOutsideText, X < std::max<std::int64_t>(LeftMargin - HorzOffset, 0));
  }

  void PaintLines(QPainter& Canvas, int Y, int Count_, std::int64_t FirstLine) override {
    const QFontMetrics fm(font());
    const QPalette pal = viewport()->palette();
    Canvas.setFont(font());
    for (int r = 0; r < Count_; ++r) {
      const std::int64_t line = FirstLine + r;
      // Drawing stops at whichever comes first, LastLine or Count.
      if (line > LastLine || line >= Count) break;
      const int y = Y + r * LineHeight;
      const std::string t = Text(line);
      const std::int64_t x0 = LeftMargin - HorzOffset;
      // The selected columns of this line.
      std::int64_t s = 0, e = 0;
      // In column mode every line uses the same column span. Otherwise middle lines run to length
      // + 1, so their highlight extends one cell past the text.
      if (SelMode != smNone && line >= SelStart.Line && line <= SelEnd.Line) {
        if (SelMode == smColumn) {
          s = SelStart.Column;
          e = SelEnd.Column;
        } else {
          s = line == SelStart.Line ? SelStart.Column : 0;
          e = line == SelEnd.Line ? SelEnd.Column : static_cast<std::int64_t>(t.size()) + 1;
        }
      }
      if (e > s)
        Canvas.fillRect(QRect(static_cast<int>(x0 + s * CharSpacing), y, static_cast<int>((e - s) * CharSpacing),
                              LineHeight),
                        pal.brush(QPalette::Highlight));
      for (std::size_t c = 0; c < t.size(); ++c) {
        const auto col = static_cast<std::int64_t>(c);
        Canvas.setPen(pal.color(col >= s && col < e ? QPalette::HighlightedText : QPalette::Text));
        // Each character is drawn on its own at its cell, with the baseline at the font ascent.
        Canvas.drawText(static_cast<int>(x0 + col * CharSpacing), y + fm.ascent(), QString(QChar(t[c])));
      }
    }
    // The margin is filled after the text, so text scrolled left under the margin is painted over.
    if (LeftMargin - HorzOffset > 0)
      Canvas.fillRect(0, 0, static_cast<int>(LeftMargin - HorzOffset), ClientHeight(), pal.brush(QPalette::Button));
  }

  // Not used by the line viewer's own behaviour.
  void CopySelToMem(std::string&) override {}
  std::int64_t CopyColSelToMem(std::string&) override { return 0; }
  void SaveToStream(QIODevice&) override {}
  std::int64_t GetPageStart(std::int64_t Page) override { return (Page - 1) * LinesPerPage; }
  std::int64_t GetPageOfLine(std::int64_t Line) override { return Line / LinesPerPage + 1; }
  void PrintLine(QPainter&, int, int, bool&, TPrintRange, std::int64_t) override {}
  bool SearchText(const std::string&, unsigned) override { return false; }
  int AddBookmark() override { return 0; }
  void CopyToClipboard() override { ++Copies; }
  void FreeBookmark(int) override {}
  void GetWordAtCaret(std::string&) override {}
  void GetSelText(std::string&) override {}
  void GetLineText(std::int64_t, std::string&, std::int64_t, std::int64_t) override {}
  void GotoBookmark(int) override {}

  // Editor actions record that they ran; the others are the viewer's.
  bool RecordEditorActions = false;
  // Indexes at or beyond kViewerKeyActionCount are treated as editor actions.
  TKeyHandler GetKeyAction(int Index) override {
    if (RecordEditorActions && Index >= kViewerKeyActionCount)
      return [this, Index] { ExtraActions.push_back(Index); };
    return TLinesViewer::GetKeyAction(Index);
  }

  // Client point of the middle of a character cell (Column, Line).
  QPoint CellPoint(std::int64_t Column, std::int64_t Line) const {
    // The y coordinate is measured from TopLine, so lines above the top give negative values.
    return QPoint(static_cast<int>(LeftMargin - HorzOffset + Column * CharSpacing + CharSpacing / 2),
                  static_cast<int>((Line - TopLine) * LineHeight + LineHeight / 2));
  }

 private:
  void Reset(std::int64_t count) {
    // Clear runs first, then the count, LastLine (0 when there are no lines), the scroll limit,
    // the empty flag, the caret at the origin and a full repaint.
    Clear();
    Count = count;
    SetLastLine(std::max<std::int64_t>(count - 1, 0));
    std::int64_t widest = 0;
    for (const std::string& l : Lines) widest = std::max<std::int64_t>(widest, static_cast<std::int64_t>(l.size()));
    // The limit is the widest stored line, plus the margin, plus one spare character cell.
    HorzScrollBar.SetLimit(widest * CharSpacing + LeftMargin + CharSpacing);
    SetStateFlag(stEmpty, count == 0);
    SetCaretPos({0, 0});
    InvalidateAll();
  }
};

// Saves a picture of the widget's window (tests/support/Screenshot.h).
inline QString SaveScreenshot(QWidget* w, const QString& name) { return testenv::SaveScreenshot(w->window(), name); }
