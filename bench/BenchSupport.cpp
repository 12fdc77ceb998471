// What the benchmarks share.

#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "writers/TranslationTable.h"

namespace {

// EBCDIC code page 037 bytes of printable ASCII.
std::string ToEbcdic(const std::string& ascii) {
  // The table is built once, on first use, by inverting the built-in translation table so that an
  // ASCII byte maps back to its code; it counts as built once the space entry is nonzero. The loop
  // runs from the top down, so when two codes translate to the same byte the lower code wins.
  // Bytes the table never names become 0.
  static unsigned char table[256] = {0};
  if (!table[' ']) {
    const TXlateTable& t = BuiltInTranslationTable();
    for (int i = kTableEntries - 1; i >= 0; --i)
      table[t[static_cast<std::size_t>(i)]] = static_cast<unsigned char>(kFirstTableCode + i);
  }
  std::string out;
  out.reserve(ascii.size());
  for (unsigned char c : ascii) out += static_cast<char>(table[c]);
  return out;
}

// A small fixed pseudo-random sequence, so that every run reads the same file.
struct TRandom {
  // A fixed seed, so each TRandom gives the same sequence on every run.
  std::uint32_t state = 12345;
  std::uint32_t Next(std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    // The low 8 bits of the state are dropped before the modulo; the result is in [0, n), so n
    // must not be 0.
    return (state >> 8) % n;
  }
};

}  // namespace

void GenerateScsDownload(const std::string& path, int pages, int width, int length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string header(128, '\0');
  header[95] = static_cast<char>(128);
  out << header;
  out << std::string("\x2B\xD2\x04\x29\x00\x00", 6) << std::string("\x2B\xC1\x02\x84", 4);
  static const char* const kWords[] = {"INVOICE", "CUSTOMER", "TOTAL", "AMOUNT", "NET", "DUE", "ACCOUNT",
                                       "BALANCE", "ORDER",   "ITEM",     "QTY",   "PRICE"};
  TRandom rnd;
  std::string page;
  for (int p = 1; p <= pages; ++p) {
    page.clear();
    // A form feed goes before every page after the first, so the file neither starts nor ends with
    // one.
    if (p > 1) page += '\x0C';
    page += std::string("\x34\xC4\x01", 3);
    for (int l = 1; l <= length; ++l) {
      std::string text;
      if (l == 1) {
        text = "PAGE " + std::to_string(p) + "   MONTHLY STATEMENT OF ACCOUNTS";
        text.resize(static_cast<std::size_t>(width), ' ');
        // The carriage return goes back to the start of the line, and the first 40 columns are
        // printed again over the heading.
        page += ToEbcdic(text) + '\x0D' + ToEbcdic(text.substr(0, 40));  // struck twice: bold
      } else {
        // Words and amounts are appended until the line reaches `width`; the resize below cuts off
        // any overshoot.
        while (static_cast<int>(text.size()) < width) {
          if (rnd.Next(4) == 0) {
            text += std::to_string(rnd.Next(1000000)) + "." + std::to_string(10 + rnd.Next(90));
          } else {
            text += kWords[rnd.Next(12)];
          }
          text += std::string(1 + rnd.Next(3), ' ');
        }
        text.resize(static_cast<std::size_t>(width));
        if (l % 11 == 0) {
          // A skipped blank run in the middle of the line.
          page += ToEbcdic(text.substr(0, 60)) + std::string("\x34\xC8\x0C", 3) + ToEbcdic(text.substr(72));
        } else {
          page += ToEbcdic(text);
        }
        if (l % 17 == 0) page += '\x0D' + std::string(20, '\x6D');  // underscored field
        if (l % 23 == 0) page += std::string("\x35\x04\x01\x02\x03\x04", 6);
      }
      // New line separates the lines of a page; the last line gets none because the next page
      // opens with a form feed.
      if (l < length) page += '\x15';
    }
    out << page;
  }
}


long PeakMemoryKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

extern char** environ;

TChild RunChild(const std::string& self, const std::string& prefix, const std::vector<std::string>& args) {
  std::vector<std::string> all = {self};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into `all`, which must stay alive until posix_spawn returns.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string capture = std::filesystem::temp_directory_path() /
                              ("bench-figures-" + std::to_string(::getpid()) + "-" + prefix);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to a capture file named by this process's id and `prefix`;
  // standard error stays shared.
  posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  TChild child;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails, the result is a default TChild: Ok false, zero time and memory, no lines.
  if (rc != 0) return child;
  int status = 0;
  struct rusage ru {};
  // wait4 returns the child's own resource use, so PeakKb does not include this process.
  if (wait4(pid, &status, 0, &ru) < 0) return child;
  child.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  child.PeakKb = ru.ru_maxrss;
  // Ok only for a normal exit with status 0; a child killed by a signal is not Ok.
  child.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(capture);
  for (std::string line; std::getline(in, line);) {
    std::printf("%s%s\n", prefix.c_str(), line.c_str());
    child.Lines.push_back(line);
  }
  std::filesystem::remove(capture);
  return child;
}

double TChild::Figure(const std::string& Name) const {
  for (const std::string& line : Lines)
    if (line.rfind(Name + " ", 0) == 0) return std::atof(line.c_str() + Name.size() + 1);
  return 0;
}
