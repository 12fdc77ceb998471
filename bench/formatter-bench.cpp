// Speed and memory of the formatter, side by side with iconv converting the
// same SCS bytes from EBCDIC (code page 037) to Latin-1.
//
//   formatter-bench [--pages N] [--repeat R] [--format F]
//       generates an SCS download of N pages (default 5,000) of 66 lines of
//       132 columns behind the 128-byte header, and a tenth of it, formats
//       both and runs iconv over the same files; the figures of each size
//       carry its prefix ("small_", "large_").
//   formatter-bench INPUT OUTPUT [--width W] [--length L] [--repeat R] [--format F]
//       formats any SCS download (with its 128-byte header) into OUTPUT
//       (INPUT is left alone), and times iconv over INPUT.
//   formatter-bench --generate FILE [--pages N] [--width W] [--length L]
//       only writes the generated download of N pages to FILE (to compare
//       the report text of two builds, or to time other tools on it).
// F is the report format: 0 data file, 1 print (the default), 2 rich. The
// formatter and iconv run in turn, R times each (default 5), file to file;
// the medians count, and the ratio is the median of the R pairs' wall-time
// ratios, so that a machine whose speed drifts during the run touches both
// sides alike. Each figure is one "name value" line: format, input_bytes,
// result, format_seconds, format_cpu_seconds (user and system),
// format_mb_per_s, iconv_seconds, iconv_cpu_seconds, iconv_mb_per_s,
// format_to_iconv_ratio (the iconv figures only when iconv ran) and
// peak_memory_kb (the peak so far).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/TempFiles.h"
#include "writers/formatter1.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TTimes {
  double wall = -1;  // seconds; below 0: the run failed
  double cpu = 0;    // user and system seconds
};

double CpuSeconds(const struct rusage& ru) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// Runs a program by argument vector and waits for it.
TTimes RunTimed(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  TTimes t;
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return t;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = CpuSeconds(ru);
  return t;
}

// Formats a copy of `input` at `work` (the copy is not timed).
TTimes FormatOnce(const std::string& input, const std::string& work, int width, int length, int format,
                  int& result) {
  fs::copy_file(input, work, fs::copy_options::overwrite_existing);
  TFormatter f;
  f.InputFile = work;
  f.PageWidth = width;
  f.PageLength = length;
  f.ReportFormat = format;
  f.TransTable = "";
  std::string faces;
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  auto start = Clock::now();
  f.FormatFile(result, faces);
  TTimes t;
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  t.cpu = CpuSeconds(after) - CpuSeconds(before);
  return t;
}

struct TFigures {
  TTimes format;
  TTimes iconv;  // wall below 0: iconv did not run
  double ratio = 0;
  int result = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// iconv writes a new file each time, as the formatter does (its output
// file is removed before each run, untimed).
TFigures Measure(const std::string& input, const std::string& output, int width, int length, int format,
                 int repeat) {
  TFigures fig;
  const std::string iconvOut = output + ".iconv";
  std::vector<double> formatWall, formatCpu, iconvWall, iconvCpu, ratios;
  for (int i = 0; i < repeat; ++i) {
    const TTimes f = FormatOnce(input, output, width, length, format, fig.result);
    formatWall.push_back(f.wall), formatCpu.push_back(f.cpu);
    fs::remove(iconvOut);
    const TTimes t = RunTimed({"iconv", "-f", "CP037", "-t", "ISO-8859-1", "-o", iconvOut, input});
    if (t.wall > 0) iconvWall.push_back(t.wall), iconvCpu.push_back(t.cpu), ratios.push_back(f.wall / t.wall);
  }
  fs::remove(iconvOut);
  fig.format = {Median(formatWall), Median(formatCpu)};
  if (!iconvWall.empty()) {
    fig.iconv = {Median(iconvWall), Median(iconvCpu)};
    fig.ratio = Median(ratios);
  }
  return fig;
}

// One "name value" line per figure; `prefix` tells the runs of one
// invocation apart ("small_", "large_", or nothing for a given input).
void Print(const std::string& prefix, const std::string& input, int format, const TFigures& fig) {
  const std::uintmax_t bytes = fs::file_size(input);
  const double mb = static_cast<double>(bytes) / 1e6;
  auto figure = [&](const char* name, const char* valueFormat, auto value) {
    std::printf("%s%s ", prefix.c_str(), name);
    std::printf(valueFormat, value);
    std::printf("\n");
  };
  figure("format", "%d", format);
  figure("input_bytes", "%ju", bytes);
  figure("result", "%d", fig.result);
  figure("format_seconds", "%.3f", fig.format.wall);
  figure("format_cpu_seconds", "%.3f", fig.format.cpu);
  figure("format_mb_per_s", "%.1f", mb / fig.format.wall);
  if (fig.iconv.wall > 0) {
    figure("iconv_seconds", "%.3f", fig.iconv.wall);
    figure("iconv_cpu_seconds", "%.3f", fig.iconv.cpu);
    figure("iconv_mb_per_s", "%.1f", mb / fig.iconv.wall);
    figure("format_to_iconv_ratio", "%.2f", fig.ratio);
  } else {
    std::fprintf(stderr, "formatter-bench: iconv could not be run\n");
  }
  figure("peak_memory_kb", "%ld", PeakMemoryKb());
}

int Usage() {
  std::fprintf(stderr,
               "usage: formatter-bench [--pages N] [--repeat R] [--format F]\n"
               "       formatter-bench INPUT OUTPUT [--width W] [--length L] [--repeat R] [--format F]\n"
               "       formatter-bench --generate FILE [--pages N] [--width W] [--length L]\n"
               "F: 0 data file, 1 print, 2 rich format\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int pages = 5000, width = 132, length = 66, repeat = 5, format = TFormatter::Print;
  std::string generate;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](int& v) {
      if (i + 1 >= argc) return false;
      v = std::atoi(argv[++i]);
      return v > 0;
    };
    if (a == "--generate") {
      if (i + 1 >= argc) return Usage();
      generate = argv[++i];
      continue;
    }
    if (a == "--format") {
      if (i + 1 >= argc) return Usage();
      format = std::atoi(argv[++i]);
      if (format < TFormatter::DataFile || format > TFormatter::Rich) return Usage();
      continue;
    }
    if (a == "--pages" ? !value(pages)
        : a == "--width" ? !value(width)
        : a == "--length" ? !value(length)
        : a == "--repeat" ? !value(repeat)
        : (a.rfind("--", 0) == 0 ? true : (files.push_back(a), false)))
      return Usage();
  }

  if (!generate.empty()) {
    if (!files.empty()) return Usage();
    GenerateScsDownload(generate, pages, width, length);
    return 0;
  }
  if (files.size() == 2) {
    TFigures fig = Measure(files[0], files[1], width, length, format, repeat);
    Print("", files[0], format, fig);
    return fig.result < 0 ? 1 : 0;
  }
  if (!files.empty()) return Usage();

  const std::string folder = PrivateTempFolder();
  if (folder.empty()) return 1;
  const std::string small = folder + "small.scs", large = folder + "large.scs";
  const std::string output = folder + "report.txt";
  const int smallPages = std::max(1, pages / 10);

  GenerateScsDownload(small, smallPages, width, length);
  std::printf("small_pages %d\n", smallPages);
  TFigures fig = Measure(small, output, width, length, format, repeat);
  Print("small_", small, format, fig);
  fs::remove(small);

  GenerateScsDownload(large, pages, width, length);
  std::printf("large_pages %d\n", pages);
  fig = Measure(large, output, width, length, format, repeat);
  Print("large_", large, format, fig);
  return fig.result == pages ? 0 : 1;
}
