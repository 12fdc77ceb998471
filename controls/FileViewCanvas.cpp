/*
 * Turns a QFont into per-byte widths and glyphs over the Windows-1252 table and draws byte runs
 * with them. SetFont first fills chars_ and marks_, then builds the screen face and, when a
 * printer device is set, a printer face at the printer's resolution. Build reads chars_, so those
 * arrays must be filled before it runs. DrawRun places each byte at the x its width gives: it
 * collects glyphs into one QGlyphRun and draws mark bytes as hollow rectangles. Printed runs go to
 * the PDF writer instead when one is set.
 */
#include "controls/FileViewCanvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/CodePages.h"

TQtTextCanvas::TQtTextCanvas() { SetFont(QFont()); }

bool TQtTextCanvas::IsMarkByte(unsigned char Byte) {
  // Asked for every byte drawn: a table made once.
  static const std::array<bool, 256> kMarks = [] {
    std::array<bool, 256> marks{};
    const auto& table = CodePageToUnicode(1252);
    for (int b = 0; b < 256; ++b) {
      const char32_t c = table[static_cast<std::size_t>(b)];
      // C0 controls, DEL and the C1 range of the mapped character count as marks.
      marks[static_cast<std::size_t>(b)] = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    }
    return marks;
  }();
  return kMarks[Byte];
}

void TQtTextCanvas::SetFont(const QFont& Font) {
  font_ = Font;
  font_.setKerning(false);
  const auto& table = CodePageToUnicode(1252);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    marks_[static_cast<std::size_t>(b)] = IsMarkByte(byte);
    // A mark byte's slot holds a blank, so it is never shaped or drawn as a glyph.
    chars_[static_cast<std::size_t>(b)] = IsMarkByte(byte) ? u' ' : static_cast<char16_t>(table[byte]);
  }
  screen_.Font = font_;
  Build(screen_);
  BuildPrinter();
}

void TQtTextCanvas::SetPrinter(QPaintDevice* Printer) {
  printerDevice_ = Printer;
  BuildPrinter();
}

void TQtTextCanvas::BuildPrinter() {
  printerValid_ = false;
  // Without a device or a usable vertical DPI, the printer face stays invalid and MeasurePrinter
  // returns false.
  if (!printerDevice_ || printerDevice_->logicalDpiY() <= 0) return;
  // The same point size in the printer's pixels.
  const double points = QFontInfo(font_).pointSizeF();
  printer_.Font = font_;
  // For example, a 10 pt font at 600 dpi gives lround(10 * 600 / 72) = 83 pixels, never less than
  // 1.
  printer_.Font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * printerDevice_->logicalDpiY() / 72.0))));
  Build(printer_);
  printerValid_ = true;
}

void TQtTextCanvas::Build(TFace& Face) {
  const QFontMetrics fm(Face.Font);
  // The average width is the cell for mark bytes and for characters with no advance, floored at 1.
  const int cell = std::max(1, fm.averageCharWidth());
  QString all;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const QChar ch(chars_[static_cast<std::size_t>(b)]);
    all.append(ch);
    int width = IsMarkByte(byte) ? cell : fm.horizontalAdvance(ch);
    // A character the font gives no advance (a soft hyphen) still takes
    // room, so that the caret can stand before and after it.
    if (width <= 0) width = cell;
    Face.Metrics.Widths[static_cast<std::size_t>(b)] = width;
  }
  Face.Metrics.AvgCharWidth = cell;
  Face.Metrics.Height = fm.height();
  Face.Metrics.MaxCharWidth = std::max(fm.maxWidth(), cell);
  Face.Ascent = fm.ascent();
  Face.Height = fm.height();
  Face.Leading = std::max(fm.leading(), 0);
  Face.Raw = QRawFont::fromFont(Face.Font);
  // Glyph 0 means no glyph, and mark bytes keep it.
  Face.Glyphs.fill(0);
  if (Face.Raw.isValid()) {
    const QList<quint32> indexes = Face.Raw.glyphIndexesForString(all);
    // all holds one character per byte in byte order, so indexes[b] belongs to byte b.
    for (int b = 0; b < 256 && b < indexes.size(); ++b)
      if (!IsMarkByte(static_cast<unsigned char>(b))) Face.Glyphs[static_cast<std::size_t>(b)] = indexes[b];
  }
}

bool TQtTextCanvas::MeasureScreen(TFontMetrics& Metrics) {
  Metrics = screen_.Metrics;
  return true;
}

bool TQtTextCanvas::MeasurePrinter(TFontMetrics& Metrics) {
  if (!printerValid_) return false;
  Metrics = printer_.Metrics;
  return true;
}

bool TQtTextCanvas::PrinterFace(TPrintPdf::TFace& Face) const {
  if (!printerValid_) return false;
  const QFont& font = printer_.Font;
  if (font.italic() || font.underline() || font.strikeOut() || font.overline()) return false;
  // The width of 'M' is the reference cell; the PDF path needs every non-mark byte to take exactly
  // this width.
  const int cell = printer_.Metrics.Widths['M'];
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (IsMarkByte(byte)) continue;
    if (printer_.Metrics.Widths[byte] != cell) return false;
    // A byte with no glyph is accepted only when it stands for a blank, which the PDF never draws.
    if (printer_.Glyphs[byte] == 0 && chars_[byte] != u' ') return false;
  }
  const QFontInfo info(font);
  Face.Family = info.family().toStdString();
  Face.Bold = info.bold();
  Face.Size = font.pixelSize();
  Face.Cell = cell;
  return cell > 0 && Face.Size > 0;
}

void TQtTextCanvas::DrawRunPdf(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths) {
  // The bytes between two boxes go as one run, without the blanks at its
  // ends (every byte of the face takes the same cell).
  const int baseline = Y + printer_.Ascent;
  const int cell = Widths['M'];
  // Leading blanks move the start by one cell each, and trailing blanks are dropped. From 0 to 5
  // over "  ab " with cell 10 at 100, the run writes "ab" at 120.
  auto run = [&](int From, int To, int At) {
    while (From < To && Bytes[From] == ' ') {
      ++From;
      At += cell;
    }
    while (To > From && Bytes[To - 1] == ' ') --To;
    if (To > From) Pdf->Text(At, baseline, std::string_view(Bytes + From, static_cast<std::size_t>(To - From)));
  };
  int x = X, from = 0, fromX = X;
  for (int i = 0; i < Count; ++i) {
    const auto byte = static_cast<unsigned char>(Bytes[i]);
    const int w = Widths[byte];
    // A mark ends the pending text run; the next run starts just after the mark's cell.
    if (marks_[byte]) {
      run(from, i, fromX);
      // The box is inset by w/8, at least 1. With w = 16 the inset is 2, so the box starts at x +
      // 2 and is 10 wide.
      const int inset = std::max(w / 8, 1);
      Pdf->Box(x + inset, Y + printer_.Ascent / 4, std::max(w - 3 * inset, 1), std::max(printer_.Ascent * 3 / 4, 2));
      from = i + 1;
      fromX = x + w;
    }
    x += w;
  }
  run(from, Count, fromX);
}

void TQtTextCanvas::DrawRun(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths,
                            TOutputDevice Device) {
  if (Count <= 0) return;
  if (Device == odPrinter && Pdf && printerValid_) {
    DrawRunPdf(X, Y, Bytes, Count, Widths);
    return;
  }
  if (!Painter) return;
  // The printer face is used only when it was built; otherwise the screen metrics draw the printer
  // run.
  const TFace& face = Device == odPrinter && printerValid_ ? printer_ : screen_;
  const int baseline = Y + face.Ascent;
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(Count);
  positions.reserve(Count);
  std::vector<QRect> boxes;
  std::int64_t x = X;
  Painter->setPen(TextColor);
  for (int i = 0; i < Count; ++i) {
    const auto byte = static_cast<unsigned char>(Bytes[i]);
    const int w = Widths[byte];
    if (marks_[byte]) {
      boxes.emplace_back(static_cast<int>(x) + std::max(w / 8, 1), Y + face.Ascent / 4, std::max(w - 3 * std::max(w / 8, 1), 1),
                         std::max(face.Ascent * 3 / 4, 2));
    } else if (chars_[byte] != u' ') {
      const quint32 glyph = face.Glyphs[byte];
      // Glyphs found in the raw font are batched. Any other byte is drawn alone at its own cell
      // position, so later bytes still line up with the widths.
      if (glyph != 0) {
        indexes.append(glyph);
        positions.append(QPointF(static_cast<double>(x), baseline));
      } else {
        // Not in the font: drawn by a font that has it, in the same cell.
        Painter->setFont(face.Font);
        Painter->drawText(QPointF(static_cast<double>(x), baseline), QString(QChar(chars_[byte])));
      }
    }
    x += w;
  }
  if (!indexes.isEmpty()) {
    QGlyphRun run;
    run.setRawFont(face.Raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // The positions are absolute, so the run is drawn from the origin.
    Painter->drawGlyphRun(QPointF(0, 0), run);
  }
  // The boxes are drawn after the glyphs, outline only, in the pen colour set above.
  if (!boxes.empty()) {
    Painter->setBrush(Qt::NoBrush);
    for (const QRect& r : boxes) Painter->drawRect(r);
  }
}

// The device is ignored: both devices fill through the painter when one is set.
void TQtTextCanvas::FillBackground(int X, int Y, int Width, int Height, TOutputDevice) {
  if (Painter) Painter->fillRect(X, Y, Width, Height, Background);
}
