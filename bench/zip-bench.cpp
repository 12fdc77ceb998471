// zip-bench [ARCHIVE FILE...]: zips the files (copies of them; the given
// files stay) or 35 MB of generated report text through the zip step's
// core, then the same files with `zip -9 -j`, and prints the times and the
// peak memory as "name value" lines.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Launcher.h"
#include "viewer/ZipSpool.h"

namespace fs = std::filesystem;

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Report-like text written in pieces, so that making it takes no memory.
void Generate(const fs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (std::size_t n = 0, written = 0; written < bytes; ++n) {
    line = "  " + std::to_string(100000 + n % 90000) + "  PAYROLL DEPT " + std::to_string(n % 97) +
           "   EMPLOYEE " + std::to_string(n * 7919 % 100003) + "   AMOUNT " + std::to_string(n * 31 % 99991) +
           ".00\r\n";
    if (n % 60 == 0) line = "\f" + line;
    out << line;
    written += line.size();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::temp_directory_path() / ("zip-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "core");
  fs::create_directories(work / "tool");
  std::vector<fs::path> sources;
  std::string archive = (work / "core" / "bench.zip").string();
  if (argc >= 3) {
    archive = argv[1];
    for (int i = 2; i < argc; ++i) sources.emplace_back(argv[i]);
  } else {
    sources.push_back(work / "REPORT1.txt");
    sources.push_back(work / "REPORT2.txt");
    Generate(sources[0], 20u << 20);
    Generate(sources[1], 15u << 20);
  }
  std::vector<std::string> files;
  for (const auto& s : sources) {
    const fs::path copy = work / "core" / s.filename();
    fs::copy_file(s, copy, fs::copy_options::overwrite_existing);
    files.push_back(copy.string());
  }
  const long before = PeakKb();
  TZipChoices choices;
  choices.FormShown = choices.Compress = true;
  choices.ZipFileName = archive;
  std::vector<std::string> listing;
  auto start = std::chrono::steady_clock::now();
  const TZipResult r = ZipSpoolFiles(files, choices, listing);
  const double core = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.Code != kZipDone) {
    std::fprintf(stderr, "zip-bench: %s\n", r.Error.c_str());
    return 1;
  }
  const long after = PeakKb();

  TLaunchRequest zip{"zip", {"-q", "-9", "-j", (work / "tool" / "bench.zip").string()}, {}};
  for (const auto& s : sources) zip.Args.push_back(s.string());
  start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  const bool ran = LaunchProgram(zip, &pid) == 0 && WaitForExit(pid, &status) == TWaitResult::Ended && status == 0;
  const double tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::uintmax_t input = 0;
  for (const auto& s : sources) input += fs::file_size(s);
  std::printf("zip_input_mb %.1f\n", input / 1048576.0);
  std::printf("zip_core_seconds %.3f\n", core);
  if (ran) {
    std::printf("zip_tool_seconds %.3f\n", tool);
    std::printf("zip_core_to_tool_ratio %.2f\n", core / tool);
  }
  std::printf("zip_archive_mb %.2f\n", fs::file_size(r.Archive) / 1048576.0);
  std::printf("zip_peak_rss_kb_before %ld\n", before);
  std::printf("zip_peak_rss_kb_after %ld\n", after);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
