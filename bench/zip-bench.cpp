// zip-bench [ARCHIVE FILE...]: zips the files (copies of them; the given
// files stay) or 35 MB of generated report text through the zip step's
// core, then the same files with `zip -9 -j`, and prints the times and the
// peak memory as "name value" lines. Then it appends one file, report.pdf,
// to an archive of 40,000 entries named report.pdf, report(1).pdf, ... (the
// entry name is looked up 40,000 times) and prints that time.

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Launcher.h"
#include "export/ZipSpool.h"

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

  // Appending to a large archive whose entries hold the new file's name and
  // its numbered names.
  constexpr int kEntries = 40000;
  const std::string large = (work / "large.zip").string();
  {
    int code = 0;
    zip_t* za = zip_open(large.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (int n = 0; za && n < kEntries; ++n) {
      const std::string name = n == 0 ? "report.pdf" : "report(" + std::to_string(n) + ").pdf";
      zip_source_t* src = zip_source_buffer(za, "x", 1, 0);
      const zip_int64_t at = zip_file_add(za, name.c_str(), src, 0);
      if (at < 0) zip_source_free(src);
      else zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    if (!za || zip_close(za) != 0) {
      std::fprintf(stderr, "zip-bench: the large archive could not be made\n");
      return 1;
    }
  }
  const fs::path added = work / "core" / "report.pdf";
  std::ofstream(added) << "%PDF-1.4\n%%EOF\n";
  TZipChoices append = choices;
  append.ZipFileName = large;
  append.Append = true;
  std::vector<std::string> one{added.string()};
  start = std::chrono::steady_clock::now();
  const TZipResult appended = ZipSpoolFiles(one, append, listing);
  const double appendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (appended.Code != kZipDone || listing.back() != "report(" + std::to_string(kEntries) + ").pdf") {
    std::fprintf(stderr, "zip-bench: append: %s\n", appended.Error.c_str());
    return 1;
  }
  std::printf("zip_append_entries %d\n", kEntries);
  std::printf("zip_append_seconds %.3f\n", appendSeconds);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
