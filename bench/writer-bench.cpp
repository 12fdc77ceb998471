// Speed and memory of the RTF and HTML writers.
//
//   writer-bench --format rtf|html [--pages N] [--times T] [--bookmarks]
//       generates a report text of N pages (default 5,000) of 66 lines of
//       132 columns with bold, underline and font changes, and the same
//       report T times over (default 10), writes each in a process of its
//       own and prints the time and peak memory of both and their ratios.
//   writer-bench --format rtf|html [--bookmarks] INPUT OUTPUT
//       writes the report text INPUT as OUTPUT once.
//
// Every figure is one "name value" line. The writers run with the global
// profile's defaults (automatic layout from the report's size); with
// --bookmarks every page heading is a bookmark.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/TempFiles.h"
#include "writers/HTMLWrtr.h"
#include "writers/PageLayout.h"
#include "writers/RTFWrtr.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 66;
constexpr int kColumns = 132;

// Writes `pages` pages of report text the way the formatter leaves a rich
// report: a bold heading with the page number, underlined column titles,
// detail lines, now and then a font change around a total line.
void GenerateReport(std::ostream& out, int pages) {
  static const char* const kNames[] = {"ACME SUPPLY", "NORTHWIND", "CONTOSO LTD", "FABRIKAM", "LITWARE INC",
                                       "ADVENTURE WORKS", "TAILSPIN", "WINGTIP TOYS", "PROSEWARE", "WIDE WORLD"};
  std::uint32_t seed = 12345;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  char buf[512];
  std::string page;
  for (int p = 1; p <= pages; ++p) {
    page.clear();
    for (int l = 0; l < kLines; ++l) {
      std::string line;
      if (l == 0) {
        std::snprintf(buf, sizeof buf, "%-20s%-60s%40s%6d", "REPORT QSYSPRT", "CUSTOMER ACCOUNT BALANCES", "PAGE", p);
        line = "{'Bs'}" + std::string(buf) + "{'Be'}";
      } else if (l == 2) {
        line = "{'Us'}CUSTOMER  NAME                           INVOICE     DATE         AMOUNT       BALANCE"
               "{'Ue'}   STATUS";
      } else if (l == kLines - 2 && p % 5 == 0) {
        line = "{'Fs\"Arial\" \"12\" \"\" \"\"'}TOTAL OF FIVE PAGES{'Fe'}";
      } else if (l > 3 && l < kLines - 2) {
        std::uint32_t r = next();
        std::snprintf(buf, sizeof buf, "%08u  %-30s %10u  20%02u-%02u-%02u %12.2f %13.2f   %s", r % 100000000u,
                      kNames[(r >> 8) % 10], (r >> 3) % 10000000u, 10 + (r >> 5) % 15, 1 + (r >> 9) % 12,
                      1 + (r >> 13) % 28, ((r >> 4) % 1000000) / 100.0, ((r >> 2) % 10000000) / 100.0,
                      (r & 1) ? "OPEN" : "PAID");
        line = buf;
      }
      if (line.size() < kColumns) line.resize(kColumns, ' ');
      if (p > 1 && l == 0) page += '\f';
      page += line;
      page += "\r\n";
    }
    out << page;
  }
}

bool WriteReport(const std::string& path, int pages, int times) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int t = 0; t < times && out; ++t) {
    if (t > 0) out << '\f';
    GenerateReport(out, pages);
  }
  return static_cast<bool>(out);
}

// One run of a writer in this process: prints its figures.
int RunOnce(const std::string& format, bool bookmarks, const std::string& input, const std::string& output) {
  const std::string layout = AutoLayoutCode(kLines, kColumns);
  // The options both writers share, as the global profile gives them.
  auto setUp = [&](auto& w) {
    w.InputFile = input;
    w.OutputFile = output;
    w.Orientation = layout;
    if (bookmarks) {
      w.AnchorText = "REPORT QSYSPRT";
      w.AnchorColumn = 7;
      w.AnchorLength = 14;
      w.KeyColumn = 127;
      w.KeyLength = 6;
    }
  };
  int result = -1;
  auto start = Clock::now();
  if (format == "rtf") {
    TRTFWriter w;
    setUp(w);
    w.WriteRTF(result);
  } else {
    THTMLWriter w;
    setUp(w);
    w.WriteHTML(result);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::error_code ec;
  std::printf("format %s\n", format.c_str());
  std::printf("result %d\n", result);
  std::printf("input_bytes %ju\n", static_cast<std::uintmax_t>(fs::file_size(input, ec)));
  std::printf("output_bytes %ju\n", static_cast<std::uintmax_t>(fs::file_size(output, ec)));
  std::printf("seconds %.3f\n", seconds);
  std::printf("input_mb_per_s %.1f\n", seconds > 0 ? static_cast<double>(fs::file_size(input, ec)) / 1e6 / seconds : 0);
  std::printf("peak_kb %ld\n", PeakMemoryKb());
  return result == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: writer-bench --format rtf|html [--pages N] [--times T] [--bookmarks]\n"
               "       writer-bench --format rtf|html [--bookmarks] INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format;
  std::vector<std::string> files;
  int pages = 5000, times = 10;
  bool bookmarks = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) {
      format = argv[++i];
    } else if (a == "--pages" && i + 1 < argc) {
      pages = std::atoi(argv[++i]);
    } else if (a == "--times" && i + 1 < argc) {
      times = std::atoi(argv[++i]);
    } else if (a == "--bookmarks") {
      bookmarks = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if ((format != "rtf" && format != "html") || pages < 1 || times < 1) return Usage();
  if (files.size() == 2) return RunOnce(format, bookmarks, files[0], files[1]);
  if (!files.empty()) return Usage();

  const std::string folder = PrivateTempFolder();
  if (folder.empty()) return 1;
  const std::string once = folder + "once.txt", many = folder + "many.txt";
  const std::string output = folder + "out." + format;
  if (!WriteReport(once, pages, 1) || !WriteReport(many, pages, times)) {
    std::fprintf(stderr, "cannot write the reports in %s\n", folder.c_str());
    return 1;
  }
  std::printf("pages %d\n", pages);
  std::printf("times %d\n", times);
  const std::string self = fs::canonical("/proc/self/exe").string();
  auto args = [&](const std::string& input) {
    std::vector<std::string> a = {"--format", format};
    if (bookmarks) a.push_back("--bookmarks");
    a.push_back(input);
    a.push_back(output);
    return a;
  };
  TChild one = RunChild(self, "x1_", args(once));
  fs::remove(output);
  TChild all = RunChild(self, "x" + std::to_string(times) + "_", args(many));
  fs::remove(output);
  if (!one.Ok || !all.Ok) return 1;
  std::printf("peak_ratio %.2f\n", one.PeakKb > 0 ? static_cast<double>(all.PeakKb) / one.PeakKb : 0.0);
  std::printf("time_ratio %.2f\n", one.Seconds > 0 ? all.Seconds / one.Seconds : 0.0);
  return 0;
}
