/*
 * Gives the store tests a canvas with fixed metrics and two ways to read a store back. The canvas
 * measures every byte 10 pixels wide and 16 high, gives printer metrics only when HasPrinter is
 * set, and records drawn runs and counts fills instead of drawing.
 */
#include "tests/controls/TextBuffSupport.h"

TTableCanvas::TTableCanvas() {
  Screen.Widths.fill(10);
  Screen.AvgCharWidth = 10;
  Screen.Height = 16;
  Screen.MaxCharWidth = 10;
}

bool TTableCanvas::MeasureScreen(TFontMetrics& metrics) {
  metrics = Screen;
  return true;
}

bool TTableCanvas::MeasurePrinter(TFontMetrics& metrics) {
  if (!HasPrinter) return false;
  metrics = Screen;
  // Printer widths are the screen's doubled, so a byte is 20 printer pixels by default.
  for (int& w : metrics.Widths) w *= 2;
  metrics.AvgCharWidth *= 2;
  return true;
}

void TTableCanvas::DrawRun(int x, int, const char* bytes, int count, const TCharWidths&, TOutputDevice) {
  Runs.push_back({x, std::string(bytes, static_cast<std::size_t>(count))});
}

void TTableCanvas::FillBackground(int, int, int, int, TOutputDevice) { ++Fills; }

std::string WholeText(TTextBuffer& store) {
  std::string text(static_cast<std::size_t>(store.TextSize()), '\0');
  text.resize(static_cast<std::size_t>(store.ReadText(text.data(), store.TextSize(), 0)));
  return text;
}

std::vector<std::string> DisplayLines(TLinesBuffer& store) {
  std::vector<std::string> lines;
  std::int64_t pos = 0;
  while (pos < store.TextSize()) {
    const std::int64_t start = pos;
    int width = 0, length = 0;
    store.NextLine(pos, width, length);
    std::string line(static_cast<std::size_t>(length), '\0');
    store.ReadText(line.data(), length, start);
    // A form-feed line has length 0, so it is shown as "\f" to tell it apart from an empty line.
    if (length == 0 && store.IsFormFeedAt(start)) line.assign(1, '\f');
    lines.push_back(line);
  }
  return lines;
}
