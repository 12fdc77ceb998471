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

#include "controls/textstore/TextBuff.h"
#include "writers/PrintPdf.h"

class QPainter;
class QPaintDevice;

class TQtTextCanvas : public TTextCanvas {
 public:
  TQtTextCanvas();

  // The display font (a copy with kerning off is measured and drawn).
  void SetFont(const QFont& Font);
  const QFont& Font() const { return screen_.Font; }
  int Ascent() const { return screen_.Ascent; }

  // The printer whose resolution the printer's copy of the font is made
  // for (not owned); nullptr: none.
  void SetPrinter(QPaintDevice* Printer);
  bool HasPrinter() const { return printerValid_; }
  // The font at the printer's resolution and its line height there (the
  // height and the external leading).
  const QFont& PrinterFont() const { return printer_.Font; }
  int PrinterLineHeight() const { return printerValid_ ? printer_.Height + printer_.Leading : 0; }

  // True for the bytes drawn as a box.
  static bool IsMarkByte(unsigned char Byte);

  bool MeasureScreen(TFontMetrics& Metrics) override;
  // False without a printer: the screen's widths stand in.
  bool MeasurePrinter(TFontMetrics& Metrics) override;
  void DrawRun(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths, TOutputDevice Device) override;
  void FillBackground(int X, int Y, int Width, int Height, TOutputDevice Device) override;

  // The printer's face as a PDF written here draws it: its family, weight,
  // size and the cell every byte takes; false when such a PDF would not
  // show what the painter draws (a byte without a glyph of the face, bytes
  // of different widths, an italic or lined face).
  bool PrinterFace(TPrintPdf::TFace& Face) const;

  // Where DrawRun draws and in which colours; set while painting. Printed
  // runs go to Pdf when it is set.
  TPrintPdf* Pdf = nullptr;
  QPainter* Painter = nullptr;
  QColor TextColor = Qt::black;
  QColor Background = Qt::white;

 private:
  // The font measured for one device.
  struct TFace {
    QFont Font;
    QRawFont Raw;
    TFontMetrics Metrics;
    int Ascent = 0, Height = 0, Leading = 0;
    std::array<quint32, 256> Glyphs{};  // 0: none in the font
  };
  void Build(TFace& Face);
  void BuildPrinter();
  void DrawRunPdf(int X, int Y, const char* Bytes, int Count, const TCharWidths& Widths);

  QFont font_;
  TFace screen_, printer_;
  QPaintDevice* printerDevice_ = nullptr;
  bool printerValid_ = false;
  std::array<char16_t, 256> chars_{};  // the character of each byte
  std::array<bool, 256> marks_{};      // IsMarkByte of each byte
};
