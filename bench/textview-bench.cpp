// Speed and memory of the text viewer on one file.
//
//   textview-bench FILE [SHOT.png]
//
// Shows FILE in a text viewer offscreen (1000 x 700, "Courier New" 10 pt,
// no wrap, layout in idle time; the window shows a few lines first, so that
// its one-time costs are not the file's) and prints one "name value" line
// per figure:
//   first_paint_ms    open and load until the first rows are painted
//   end_paint_ms      Ctrl+End until painted
//   middle_paint_ms   the scroll thumb to the middle until painted
//   layout_ms         open until the idle layout is complete
//   read_ms           one sequential read of FILE in 1 MiB blocks
//   layout_ratio      layout_ms / read_ms
//   max_stall_ms      the longest gap between ticks of a 10 ms timer while
//                     the layout ran
//   last_line, page_count, lines_per_page   the counts the layout found
//   peak_rss_kb       peak resident memory
// SHOT.png receives a picture of the window at the end.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/FileView.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the paints that drew rows.
class TCountingViewer : public TTextViewer {
 public:
  int Paints = 0;
  void PaintLines(QPainter& Canvas, int Y, int Count, std::int64_t FirstLine) override {
    TTextViewer::PaintLines(Canvas, Y, Count, FirstLine);
    ++Paints;
  }
};

// Runs events until the viewer has painted again; false after 60 s.
bool WaitForPaint(TCountingViewer& v) {
  const int before = v.Paints;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (v.Paints == before) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

double ReadMs(const char* file) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> block(std::size_t{1} << 20);
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
  return MsSince(start);
}

void Print(const char* name, double value) { std::printf("%s %.1f\n", name, value); }
void Print(const char* name, std::int64_t value) { std::printf("%s %lld\n", name, static_cast<long long>(value)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: textview-bench FILE [SHOT.png]\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const char* file = argv[1];

  TCountingViewer v;
  v.resize(1000, 700);
  QFont font(QStringLiteral("Courier New"));
  font.setPointSize(10);
  v.setFont(font);
  v.SetWrapMode(opNone);
  v.SetAutoIdle(true);
  v.show();
  QApplication::setActiveWindow(&v);
  v.setFocus();
  // The window, its fonts and glyphs are made once per program, before any
  // report is opened: a few lines shown first take that cost.
  std::string warm;
  for (int c = 32; c < 256; ++c) warm += static_cast<char>(c);
  v.LoadFromStream(std::make_unique<TMemoryStream>(warm + "\r\n" + warm));
  if (!WaitForPaint(v)) return 1;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  // The longest gap of a 10 ms timer from the open to the end of the layout.
  double maxStall = 0;
  Clock::time_point lastTick;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    maxStall = std::max(maxStall, std::chrono::duration<double, std::milli>(now - lastTick).count());
    lastTick = now;
  });

  const Clock::time_point opened = Clock::now();
  lastTick = opened;
  ticker.start();
  try {
    v.LoadFromStream(std::make_unique<TFileStream>(file));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!WaitForPaint(v)) return 1;
  const double firstPaint = MsSince(opened);

  Clock::time_point start = Clock::now();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&v, &press);
  if (!WaitForPaint(v)) return 1;
  const double endPaint = MsSince(start);

  start = Clock::now();
  QScrollBar* bar = v.verticalScrollBar();
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum() / 2);
  bar->setSliderDown(false);
  if (!WaitForPaint(v)) return 1;
  const double middlePaint = MsSince(start);

  while (!(v.LayoutComplete() && !v.Estimated())) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const double layout = MsSince(opened);
  ticker.stop();
  QCoreApplication::processEvents();
  if (argc > 2) v.grab().save(QString::fromLocal8Bit(argv[2]));

  const double read = ReadMs(file);
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);

  Print("first_paint_ms", firstPaint);
  Print("end_paint_ms", endPaint);
  Print("middle_paint_ms", middlePaint);
  Print("layout_ms", layout);
  Print("read_ms", read);
  Print("layout_ratio", read > 0 ? layout / read : 0.0);
  Print("max_stall_ms", maxStall);
  Print("last_line", v.LastLine);
  Print("page_count", v.PageCount);
  Print("lines_per_page", v.LinesPerPage);
  Print("peak_rss_kb", static_cast<std::int64_t>(usage.ru_maxrss));
  return 0;
}
