// Speed and memory of the text viewer on one file.
//
//   textview-bench FILE [SHOT.png]
//   textview-bench --search PATTERN FILE
//   textview-bench --save OUT FILE
//   textview-bench --print OUT.pdf FILE
//   textview-bench --print-engine OUT.pdf FILE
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
//
// --search finds PATTERN (bytes, case as given) from the start downwards:
//   core_search_ms    the text store's search, in one call
//   search_ms         the viewer's FindNext until its result, slices run
//                     from the event loop
//   search_offset     where it was found (-1: not found)
//   max_stall_ms      the longest gap between ticks of a 10 ms timer while
//                     FindNext ran
// --save inserts "EDIT" at the middle of FILE shown for editing and saves
// the whole text to OUT (new file beside it, flushed to disk, renamed):
//   insert_offset, save_ms, cp_ms (cp FILE to OUT.cp, same run), save_ratio,
//   cp_sync_ms (cp FILE to OUT.cp and sync OUT.cp to disk, after the save:
//   what a copy takes that is on disk when it ends, as the save's is)
// --print prints every page of FILE wrapped to the printer on a PDF printer
// (header: the file's name; page numbers):
//   pages (printed), print_ms, output_bytes (the PDF's size), peak_rss_kb
// --print-engine prints the same through the printer's own engine, as a
// printer that is not a PDF file is printed.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The longest gap between ticks of a 10 ms timer while it runs.
class TStallMeter {
 public:
  TStallMeter() {
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      Max = std::max(Max, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
    });
  }
  void Start() {
    last_ = Clock::now();
    ticker_.start();
  }
  void Stop() { ticker_.stop(); }
  double Max = 0;

 private:
  QTimer ticker_;
  Clock::time_point last_;
};

// Runs a program with its arguments (no shell); its exit status.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Search(TCountingViewer& v, const std::string& pattern, const char* file) {
  ReadMs(file);  // both searches read from the page cache
  v.LoadFromStream(std::make_unique<TFileStream>(file));
  if (!WaitForPaint(v)) return 1;
  const TFindOptions options = frDown | frMatchCase;

  auto status = std::move(v.Buffer()->OnSearchStatus);
  Clock::time_point start = Clock::now();
  std::int64_t at = 0;
  const bool coreFound = v.Buffer()->SearchText(at, pattern, options);
  const double core = MsSince(start);
  v.Buffer()->OnSearchStatus = std::move(status);

  v.SearchString = pattern;
  v.FindOptions = options;
  v.SetCaretOffset(0);
  bool ended = false, found = false;
  QObject::connect(&v, &TTextViewer::SearchFinished, [&](bool f) {
    ended = true;
    found = f;
  });
  TStallMeter stall;
  start = Clock::now();
  stall.Start();
  if (!v.FindNext(nullptr)) return 1;
  while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  const double search = MsSince(start);
  stall.Stop();
  if (found != coreFound || (found && v.SelStartOffset() != at)) {
    std::fprintf(stderr, "FindNext and the store disagree\n");
    return 1;
  }
  Print("core_search_ms", core);
  Print("search_ms", search);
  Print("search_offset", found ? at : std::int64_t{-1});
  Print("max_stall_ms", stall.Max);
  return 0;
}

int Save(TCountingViewer& v, const std::string& out, const char* file) {
  v.SetLinesBuffer(std::make_unique<TEditStream>());
  v.LoadFromStream(std::make_unique<TFileStream>(file));
  if (!WaitForPaint(v)) return 1;
  const std::int64_t middle = v.GetTextSize() / 2;
  v.Buffer()->InsertString("EDIT", middle);
  v.SaveMode = TTextViewer::smParagraph;
  // cp first: each starts with the source in the page cache.
  ReadMs(file);
  Clock::time_point start = Clock::now();
  const int copied = Run({"cp", file, out + ".cp"});
  const double cp = MsSince(start);
  std::remove((out + ".cp").c_str());
  if (copied != 0) return 1;
  ReadMs(file);
  start = Clock::now();
  try {
    v.SaveToFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double save = MsSince(start);
  ReadMs(file);
  start = Clock::now();
  const int synced = Run({"cp", file, out + ".cp"}) == 0 ? Run({"sync", out + ".cp"}) : -1;
  const double cpSync = MsSince(start);
  std::remove((out + ".cp").c_str());
  if (synced != 0) return 1;
  Print("insert_offset", middle);
  Print("save_ms", save);
  Print("cp_ms", cp);
  Print("save_ratio", cp > 0 ? save / cp : 0.0);
  Print("cp_sync_ms", cpSync);
  return 0;
}

int PrintFile(TCountingViewer& v, const std::string& out, const char* file, bool engine) {
  v.PrintPdfDirect = !engine;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromLocal8Bit(out.c_str()));
  v.SetPrinter(&printer);
  v.LoadFromStream(std::make_unique<TFileStream>(file));
  if (!WaitForPaint(v)) return 1;
  const QString name = QFileInfo(QString::fromLocal8Bit(file)).fileName();
  // The pages printed (the view's own page count is its screen layout's).
  std::int64_t printed = 0;
  v.OnPagePrint = [&printed](TLinesViewer*, std::int64_t Page, std::int64_t) { printed = Page; };
  const Clock::time_point start = Clock::now();
  try {
    v.Print(name, name, 0, 0, prAllPages, true, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double print = MsSince(start);
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(out, ec);
  Print("pages", printed);
  Print("print_ms", print);
  Print("output_bytes", static_cast<std::int64_t>(ec ? 0 : bytes));
  Print("peak_rss_kb", static_cast<std::int64_t>(usage.ru_maxrss));
  v.SetPrinter(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool task = mode == "--search" || mode == "--save" || mode == "--print" || mode == "--print-engine";
  if (argc < 2 || (task && argc < 4)) {
    std::fprintf(stderr,
                 "usage: textview-bench FILE [SHOT.png]\n"
                 "       textview-bench --search PATTERN FILE | --save OUT FILE | --print OUT.pdf FILE\n"
                 "       textview-bench --print-engine OUT.pdf FILE\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const char* file = task ? argv[3] : argv[1];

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
  if (mode == "--search") return Search(v, argv[2], file);
  if (mode == "--save") return Save(v, argv[2], file);
  if (mode == "--print" || mode == "--print-engine") return PrintFile(v, argv[2], file, mode == "--print-engine");

  // The longest gap of a 10 ms timer from the open to the end of the layout.
  TStallMeter stall;
  const Clock::time_point opened = Clock::now();
  stall.Start();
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
  stall.Stop();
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
  Print("max_stall_ms", stall.Max);
  Print("last_line", v.LastLine);
  Print("page_count", v.PageCount);
  Print("lines_per_page", v.LinesPerPage);
  Print("peak_rss_kb", static_cast<std::int64_t>(usage.ru_maxrss));
  return 0;
}
