// pdf-bench: how fast the PDF writer turns report text into PDF.
//
//   pdf-bench                 writes a generated report of 5,000 pages of
//                             66 lines x 132 columns as a compressed and as
//                             an uncompressed PDF, and deflates the same
//                             text in one piece with zlib at the same level
//                             for comparison
//   pdf-bench INPUT OUTPUT    writes the report text INPUT as a compressed
//                             PDF OUTPUT with the global profile's defaults
//   pdf-bench --report BYTES OUTPUT
//                             writes the generated report (66 lines x 132
//                             columns a page) of at least BYTES bytes to
//                             OUTPUT, for other benchmarks to read
//
// Prints one "name value" line per figure: pages per second, output sizes
// and, for INPUT OUTPUT, the time and the process's peak memory (the input
// is only ever read line by line here, so the peak is the writer's).

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/TempFiles.h"
#include "writers/PDFWriter.h"
#include "writers/PageLayout.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A report that looks like host print output: a heading, column titles
// and detail lines of names, numbers and amounts.
std::string GenerateReport(int pages, int lines, int columns) {
  static const char* words[] = {"ACME SUPPLY", "NORTHWIND", "CONTOSO LTD", "FABRIKAM", "LITWARE INC",
                                "ADVENTURE WORKS", "TAILSPIN", "WINGTIP TOYS", "PROSEWARE", "WIDE WORLD"};
  std::string text;
  text.reserve(static_cast<std::size_t>(pages) * lines * (columns + 2));
  unsigned seed = 12345;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  char buf[512];
  for (int p = 1; p <= pages; ++p) {
    for (int l = 0; l < lines; ++l) {
      std::string line;
      if (l == 0) {
        std::snprintf(buf, sizeof buf, "%-20s%-60s%40s%6d", "REPORT QSYSPRT", "CUSTOMER ACCOUNT BALANCES",
                      "PAGE", p);
        line = buf;
      } else if (l == 2) {
        line = "CUSTOMER  NAME                           INVOICE     DATE         AMOUNT       BALANCE   STATUS";
      } else if (l > 3 && l < lines - 2) {
        unsigned r = next();
        std::snprintf(buf, sizeof buf, "%08u  %-30s %10u  20%02u-%02u-%02u %12.2f %13.2f   %s", r % 100000000u,
                      words[(r >> 8) % 10], (r >> 3) % 10000000u, 10 + (r >> 5) % 15, 1 + (r >> 9) % 12,
                      1 + (r >> 13) % 28, ((r >> 4) % 1000000) / 100.0, ((r >> 2) % 10000000) / 100.0,
                      (r & 1) ? "OPEN" : "PAID");
        line = buf;
      }
      line.resize(static_cast<std::size_t>(columns), ' ');
      if (p > 1 && l == 0) text += '\f';
      text += line + "\r\n";
    }
  }
  return text;
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// The pages, the lines of the longest page and the longest line of a
// report text.
void MeasureReport(const fs::path& path, int& pages, int& lines, int& columns) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int onPage = 0;
  pages = lines = columns = 0;
  while (std::getline(in, line)) {
    if (pages == 0) pages = 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '\f') {
      onPage = 0;
      ++pages;
      line.erase(0, 1);
    }
    ++onPage;
    if (onPage > lines) lines = onPage;
    if (static_cast<int>(line.size()) > columns) columns = static_cast<int>(line.size());
  }
}

// The global profile's defaults: automatic layout from the report's size,
// compressed, not encrypted, everything allowed, no overlays.
void GlobalDefaults(TPDFWriter& w, int lines, int columns) {
  if (lines > 0 && columns > 0) {
    w.Orientation = AutoLayoutCode(lines, columns);
  } else {
    w.Font = "Courier";
    w.FontSize = "10";
    w.Leading = "10";
    w.CharSpacing = "0";
    w.Orientation = "Portrait";
    w.PageDesc = std::string(PaperLetter);
    w.LMargin = w.TMargin = w.RMargin = w.BMargin = 0.25;
  }
  w.Compress = true;
  w.AllowPrint = w.AllowChange = w.AllowSelect = w.AllowAnnotate = true;
}

struct TRun {
  int Result = 0;
  double Seconds = 0;
  std::uintmax_t Size = 0;
};

TRun RunWriter(const fs::path& input, const fs::path& output, bool compress, int lines, int columns) {
  TPDFWriter w;
  w.InputFile = input.string();
  w.OutputFile = output.string();
  GlobalDefaults(w, lines, columns);
  w.Compress = compress;
  auto start = Clock::now();
  TRun run;
  run.Result = w.WritePDF();
  run.Seconds = Seconds(start);
  std::error_code ec;
  run.Size = fs::file_size(output, ec);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--report") {
    // Pages of 66 lines of 132 columns and CR LF, a form feed before each
    // page after the first.
    const long long bytes = std::max(std::atoll(argv[2]), 1LL);
    const long long page = 66 * (132 + 2) + 1;
    const int pages = static_cast<int>((bytes + 1 + page - 1) / page);
    if (!WriteText(argv[3], GenerateReport(pages, 66, 132))) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc == 3) {
    int pages = 0, lines = 0, columns = 0;
    MeasureReport(argv[1], pages, lines, columns);
    std::error_code ec;
    const std::uintmax_t inputBytes = fs::file_size(argv[1], ec);
    TRun run = RunWriter(argv[1], argv[2], true, lines, columns);
    std::printf("input_bytes %ju\n", inputBytes);
    std::printf("input_pages %d\n", pages);
    std::printf("page_lines %d\n", lines);
    std::printf("page_columns %d\n", columns);
    std::printf("result %d\n", run.Result);
    std::printf("seconds %.3f\n", run.Seconds);
    std::printf("pages_per_second %.0f\n", run.Seconds > 0 ? pages / run.Seconds : 0.0);
    std::printf("output_bytes %ju\n", run.Size);
    std::printf("peak_memory_kb %ld\n", PeakMemoryKb());
    return run.Result == 0 ? 0 : 1;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [INPUT OUTPUT]\n", argv[0]);
    return 2;
  }

  const int pages = 5000, lines = 66, columns = 132;
  std::string folder = PrivateTempFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  fs::path input = fs::path(folder) / "report.txt";
  std::string text = GenerateReport(pages, lines, columns);
  if (!WriteText(input, text)) {
    std::fprintf(stderr, "cannot write %s\n", input.c_str());
    return 1;
  }
  std::printf("report: %d pages of %d lines x %d columns, %zu bytes\n", pages, lines, columns, text.size());

  // zlib on the same text in one piece, at the level the writer uses.
  auto start = Clock::now();
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(text.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
            Z_DEFAULT_COMPRESSION);
  double zlibSeconds = Seconds(start);
  std::printf("zlib deflate in one piece:  %.3f s, %lu bytes\n", zlibSeconds, static_cast<unsigned long>(packedSize));

  TRun plain = RunWriter(input, fs::path(folder) / "plain.pdf", false, lines, columns);
  TRun packedRun = RunWriter(input, fs::path(folder) / "compressed.pdf", true, lines, columns);
  std::printf("uncompressed PDF: result %d, %.3f s, %.0f pages/s, %ju bytes\n", plain.Result, plain.Seconds,
              pages / plain.Seconds, plain.Size);
  std::printf("compressed PDF:   result %d, %.3f s, %.0f pages/s, %ju bytes\n", packedRun.Result, packedRun.Seconds,
              pages / packedRun.Seconds, packedRun.Size);
  double ratio = packedRun.Seconds / zlibSeconds;
  std::printf("compressed PDF time / zlib time: %.2f (target at most 2.00): %s\n", ratio,
              ratio <= 2.0 ? "met" : "NOT met");
  return plain.Result == 0 && packedRun.Result == 0 ? 0 : 1;
}
