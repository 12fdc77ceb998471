#pragma once

// Helpers for the text store's tests: a canvas measured from a table and a
// store over bytes in memory.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/textstore/TextBuff.h"

// Every byte 10 pixels wide unless set otherwise; a printer (when present)
// twice as wide. Draw calls are recorded.
class TTableCanvas : public TTextCanvas {
 public:
  TTableCanvas();
  bool MeasureScreen(TFontMetrics& metrics) override;
  bool MeasurePrinter(TFontMetrics& metrics) override;
  void DrawRun(int x, int y, const char* bytes, int count, const TCharWidths& widths, TOutputDevice device) override;
  void FillBackground(int x, int y, int width, int height, TOutputDevice device) override;

  struct TRun {
    int x;
    std::string text;
  };
  TFontMetrics Screen;
  bool HasPrinter = false;
  std::vector<TRun> Runs;
  int Fills = 0;
};

// A store of type T over `text`, measured by `canvas`, with a window of
// `window` bytes.
template <class T>
std::unique_ptr<T> MakeStore(std::string_view text, TTextCanvas* canvas = nullptr, int window = 4096) {
  auto store = std::make_unique<T>();
  store->SetStream(std::make_unique<TMemoryStream>(text));
  store->SetCanvas(canvas);
  if (window != 4096) store->SetWindowSize(window);
  return store;
}

// The whole text of a store.
std::string WholeText(TTextBuffer& store);

// The display lines from 0 on as the bytes they show (form-feed lines as
// "\f").
std::vector<std::string> DisplayLines(TLinesBuffer& store);
