#include "controls/FileViewCanvas.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <vector>

#include "platform/CodePages.h"

TQtTextCanvas::TQtTextCanvas() { SetFont(QFont()); }

bool TQtTextCanvas::IsMarkByte(unsigned char Byte) {
  const char32_t c = CodePageToUnicode(1252)[Byte];
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

void TQtTextCanvas::SetFont(const QFont& Font) {
  font_ = Font;
  font_.setKerning(false);
  Build();
}

void TQtTextCanvas::Build() {
  const QFontMetrics fm(font_);
  const auto& table = CodePageToUnicode(1252);
  const int cell = std::max(1, fm.averageCharWidth());
  QString all;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    chars_[static_cast<std::size_t>(b)] = IsMarkByte(byte) ? u' ' : static_cast<char16_t>(table[byte]);
    all.append(QChar(chars_[static_cast<std::size_t>(b)]));
    int width = IsMarkByte(byte) ? cell : fm.horizontalAdvance(QChar(chars_[static_cast<std::size_t>(b)]));
    // A character the font gives no advance (a soft hyphen) still takes
    // room, so that the caret can stand before and after it.
    if (width <= 0) width = cell;
    metrics_.Widths[static_cast<std::size_t>(b)] = width;
  }
  metrics_.AvgCharWidth = cell;
  metrics_.Height = fm.height();
  metrics_.MaxCharWidth = std::max(fm.maxWidth(), cell);
  ascent_ = fm.ascent();
  raw_ = QRawFont::fromFont(font_);
  glyphs_.fill(0);
  if (raw_.isValid()) {
    const QList<quint32> indexes = raw_.glyphIndexesForString(all);
    for (int b = 0; b < 256 && b < indexes.size(); ++b)
      if (!IsMarkByte(static_cast<unsigned char>(b))) glyphs_[static_cast<std::size_t>(b)] = indexes[b];
  }
}

bool TQtTextCanvas::MeasureScreen(TFontMetrics& Metrics) {
  Metrics = metrics_;
  return true;
}

bool TQtTextCanvas::MeasurePrinter(TFontMetrics&) { return false; }

void TQtTextCanvas::DrawRun(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths, TOutputDevice) {
  if (!Painter || Count <= 0) return;
  const int baseline = Y + ascent_;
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
    if (IsMarkByte(byte)) {
      boxes.emplace_back(static_cast<int>(x) + 1, Y + ascent_ / 4, std::max(w - 3, 1), std::max(ascent_ * 3 / 4, 2));
    } else if (chars_[byte] != u' ') {
      const quint32 glyph = glyphs_[byte];
      if (glyph != 0) {
        indexes.append(glyph);
        positions.append(QPointF(static_cast<double>(x), baseline));
      } else {
        // Not in the font: drawn by a font that has it, in the same cell.
        Painter->setFont(font_);
        Painter->drawText(QPointF(static_cast<double>(x), baseline), QString(QChar(chars_[byte])));
      }
    }
    x += w;
  }
  if (!indexes.isEmpty()) {
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    Painter->drawGlyphRun(QPointF(0, 0), run);
  }
  if (!boxes.empty()) {
    Painter->setBrush(Qt::NoBrush);
    for (const QRect& r : boxes) Painter->drawRect(r);
  }
}

void TQtTextCanvas::FillBackground(int X, int Y, int Width, int Height, TOutputDevice) {
  if (Painter) Painter->fillRect(X, Y, Width, Height, Background);
}
