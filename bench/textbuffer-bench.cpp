// Speed and memory of the text store on one file.
//
//   textbuffer-bench FILE PATTERN
//
// Opens FILE in an edit stream measured by a fixed width table (8 pixels a
// byte, no wrap) and prints one "name value" line per figure:
//   first_page_ms, first_line     open and lay out the first 60 lines
//   last_page_ms, last_page_line  the last 60 lines, found from the end
//   middle_ms, middle_line        the display line that holds the middle byte
//   read_ms                       one sequential read of FILE in 1 MiB blocks
//   scan_ms, scan_lines           NextLine over the whole file
//   search_ms, search_offset      PATTERN, match case, from the start
//   grep_ms, search_ratio         grep -F -c PATTERN FILE (LC_ALL=C); grep / search
//   isearch_ms, isearch_offset    PATTERN in lower case, any case
//   igrep_ms, isearch_ratio       grep -F -i -c; grep / search
//   edit_ms                       1,000 one-byte inserts at the middle, a
//                                 10 MB delete there, undo, redo
//   peak_rss_kb                   peak resident memory
//   file_unchanged                1 when FILE kept its size and time
// Searches and greps run twice; the faster run counts.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/textstore/TextBuff.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TFixedCanvas : public TTextCanvas {
 public:
  bool MeasureScreen(TFontMetrics& metrics) override {
    metrics.Widths.fill(8);
    metrics.AvgCharWidth = 8;
    metrics.Height = 16;
    metrics.MaxCharWidth = 8;
    return true;
  }
  bool MeasurePrinter(TFontMetrics&) override { return false; }
  void DrawRun(int, int, const char*, int, const TCharWidths&, TOutputDevice) override {}
  void FillBackground(int, int, int, int, TOutputDevice) override {}
};

constexpr int kPageLines = 60;

// The text of a display line, control bytes shown as '.', at most 100 bytes.
std::string Shown(TTextBuffer& store, std::int64_t start, int length) {
  std::string text(static_cast<std::size_t>(std::min(length, 100)), '\0');
  text.resize(static_cast<std::size_t>(store.ReadText(text.data(), static_cast<std::int64_t>(text.size()), start)));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = '.';
  return text;
}

// Lays out kPageLines display lines from `start`; the text of the first.
std::string Page(TLinesBuffer& store, std::int64_t start) {
  std::string first;
  std::int64_t pos = start;
  for (int i = 0; i < kPageLines && pos < store.TextSize(); ++i) {
    const std::int64_t lineStart = pos;
    int width, length;
    store.NextLine(pos, width, length);
    if (i == 0) first = Shown(store, lineStart, length);
  }
  return first;
}

// The start of the last page: walks back physical line by physical line,
// collecting the display lines of each, until a page's worth is found.
std::int64_t LastPageStart(TLinesBuffer& store) {
  std::vector<std::int64_t> starts;  // display line starts, last first
  std::int64_t end = store.TextSize();
  while (end > 0 && static_cast<int>(starts.size()) < kPageLines) {
    std::int64_t lineStart = end;
    store.LineStart(lineStart);
    std::vector<std::int64_t> line;
    for (std::int64_t pos = lineStart; pos < end;) {
      line.push_back(pos);
      int width, length;
      if (!store.NextLine(pos, width, length)) break;
    }
    starts.insert(starts.end(), line.rbegin(), line.rend());
    end = lineStart;
  }
  if (starts.empty()) return 0;
  return starts[std::min<std::size_t>(starts.size(), kPageLines) - 1];
}

// The display line that holds byte `at`.
std::int64_t DisplayLineOf(TLinesBuffer& store, std::int64_t at, int& length) {
  std::int64_t start = at + 1;
  store.LineStart(start);
  for (;;) {
    std::int64_t next = start;
    int width;
    const bool more = store.NextLine(next, width, length);
    if (next > at || !more) return start;
    start = next;
  }
}

// Runs a program by argument vector with LC_ALL=C, its output discarded;
// milliseconds, or -1.
double RunTimed(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env{"LC_ALL=C"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LC_ALL=", 0) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return MsSince(start);
}

double ReadFileMs(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> block(1 << 20);
  const auto start = Clock::now();
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  const double ms = MsSince(start);
  ::close(fd);
  return ms;
}

struct TSearchFigures {
  double ms = 1e18;
  std::int64_t offset = -1;
};

TSearchFigures Search(TLinesBuffer& store, const std::string& pattern, TFindOptions options) {
  TSearchFigures figures;
  for (int run = 0; run < 2; ++run) {
    std::int64_t pos = 0;
    const auto start = Clock::now();
    const bool found = store.SearchText(pos, pattern, options);
    figures.ms = std::min(figures.ms, MsSince(start));
    figures.offset = found ? pos : -1;
  }
  return figures;
}

double Grep(const std::vector<std::string>& args) {
  double best = 1e18;
  for (int run = 0; run < 2; ++run) {
    const double ms = RunTimed(args);
    if (ms < 0) return -1;
    best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: textbuffer-bench FILE PATTERN\n");
    return 2;
  }
  const char* path = argv[1];
  const std::string pattern = argv[2];
  struct stat before {};
  if (::stat(path, &before) != 0) {
    std::perror(path);
    return 1;
  }
  try {
    TFixedCanvas canvas;
    auto start = Clock::now();
    TEditStream store;
    store.SetCanvas(&canvas);
    store.SetMaxWidth(2147483647);
    store.SetStream(std::make_unique<TFileStream>(path));
    const std::string firstLine = Page(store, 0);
    std::printf("first_page_ms %.2f\nfirst_line %s\n", MsSince(start), firstLine.c_str());

    start = Clock::now();
    const std::string lastLine = Page(store, LastPageStart(store));
    std::printf("last_page_ms %.2f\nlast_page_line %s\n", MsSince(start), lastLine.c_str());

    start = Clock::now();
    int length = 0;
    const std::int64_t middle = DisplayLineOf(store, store.TextSize() / 2, length);
    const std::string middleLine = Shown(store, middle, length);
    std::printf("middle_ms %.2f\nmiddle_line %s\n", MsSince(start), middleLine.c_str());

    std::printf("read_ms %.2f\n", ReadFileMs(path));

    start = Clock::now();
    std::int64_t lines = 0;
    for (std::int64_t pos = 0; pos < store.TextSize(); ++lines) {
      int width;
      store.NextLine(pos, width, length);
    }
    std::printf("scan_ms %.2f\nscan_lines %lld\n", MsSince(start), static_cast<long long>(lines));

    const TSearchFigures search = Search(store, pattern, frDown | frMatchCase);
    const double grep = Grep({"grep", "-F", "-c", "--", pattern, path});
    std::printf("search_ms %.2f\nsearch_offset %lld\ngrep_ms %.2f\nsearch_ratio %.2f\n", search.ms,
                static_cast<long long>(search.offset), grep, grep / search.ms);

    std::string lower = pattern;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    const TSearchFigures isearch = Search(store, lower, frDown);
    const double igrep = Grep({"grep", "-F", "-i", "-c", "--", lower, path});
    std::printf("isearch_ms %.2f\nisearch_offset %lld\nigrep_ms %.2f\nisearch_ratio %.2f\n", isearch.ms,
                static_cast<long long>(isearch.offset), igrep, igrep / isearch.ms);

    start = Clock::now();
    const std::int64_t at = store.TextSize() / 2;
    for (int i = 0; i < 1000; ++i) store.InsertString("e", at + i);
    store.Delete(std::min<std::int64_t>(10'000'000, store.TextSize() - at), at);
    store.Undo();
    store.Redo();
    std::printf("edit_ms %.2f\n", MsSince(start));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
  struct stat after {};
  const bool unchanged = ::stat(path, &after) == 0 && after.st_size == before.st_size &&
                         after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
  std::printf("file_unchanged %d\n", unchanged ? 1 : 0);
  return 0;
}
