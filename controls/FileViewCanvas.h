#pragma once

// The text store's measuring and drawing through Qt: a font measured with
// QFontMetrics byte by byte over the Windows-1252 table, kerning off, and
// each byte drawn at the position its width gives, so that the caret, the
// selection and the glyphs agree.
//
// NUL, the other control bytes and the bytes Windows-1252 leaves undefined
// are shown as a hollow box as wide as a character of the font.

#include <QColor>
#include <QFont>
#include <QRawFont>
#include <array>

#include "controls/TextBuff.h"

class QPainter;

class TQtTextCanvas : public TTextCanvas {
 public:
  TQtTextCanvas();

  // The display font (a copy with kerning off is measured and drawn).
  void SetFont(const QFont& Font);
  const QFont& Font() const { return font_; }
  int Ascent() const { return ascent_; }

  // True for the bytes drawn as a box.
  static bool IsMarkByte(unsigned char Byte);

  bool MeasureScreen(TFontMetrics& Metrics) override;
  // No printer is attached: the screen's widths stand in.
  bool MeasurePrinter(TFontMetrics& Metrics) override;
  void DrawRun(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths, TOutputDevice Device) override;
  void FillBackground(int X, int Y, int Width, int Height, TOutputDevice Device) override;

  // Where DrawRun draws and in which colours; set while painting.
  QPainter* Painter = nullptr;
  QColor TextColor = Qt::black;
  QColor Background = Qt::white;

 private:
  void Build();

  QFont font_;
  QRawFont raw_;
  TFontMetrics metrics_;
  int ascent_ = 0;
  std::array<quint32, 256> glyphs_{};  // 0: none in the font
  std::array<char16_t, 256> chars_{};  // the character of each byte
};
