// Speed and memory of a document tab of the viewer's main window.
//
//   tab-bench [REPORT]
//
// Opens REPORT (default: a generated report of 200 MB of 132-column pages
// in a temporary folder) in a tab of the main window offscreen, as the
// recent-files entry does, and prints one "name value" line per figure:
//   read_ms        one sequential read of REPORT in 1 MiB blocks
//   first_page_ms  from the open until the tab's first rows are painted
//   layout_ms      from the open until the layout is complete
//   layout_ratio   layout_ms / read_ms
//   page_count     the pages the layout found
//   file_mb        REPORT's size
//   peak_rss_kb    peak resident memory
// The settings and working folders of the run lie in a temporary folder.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTabWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "viewer/Main1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point From) {
  return std::chrono::duration<double, std::milli>(Clock::now() - From).count();
}

std::string MakeReport(const std::string& Folder, long long Bytes) {
  const std::string name = Folder + "/report.prn";
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return {};
  std::string line;
  long long written = 0;
  for (long long n = 0; written < Bytes; ++n) {
    if (n % 60 == 0 && n) {
      std::fputc('\f', f);
      ++written;
    }
    line = "LINE " + std::to_string(n) + " " + std::string(120, 'x') + "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    written += static_cast<long long>(line.size());
  }
  std::fclose(f);
  return name;
}

double ReadOnce(const std::string& Name) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(Name.c_str(), O_RDONLY);
  std::vector<char> block(1 << 20);
  while (fd >= 0 && ::read(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
  return Ms(start);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/tab-bench-XXXXXX";
  const std::string root = ::mkdtemp(pattern) ? pattern : "/tmp";
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "HGSD_REGISTRY_DIR"}) {
    const std::string dir = root + "/" + var;
    std::filesystem::create_directories(dir);
    ::setenv(var, dir.c_str(), 1);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string report = argc > 1 ? argv[1] : MakeReport(root, 200LL << 20);
  if (report.empty()) return 1;

  {
    // No sign-on at start: the window only shows the tab.
    TRegistry reg;
    WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Comms, "ConnectAtStartup", false);
  }
  TScriptedPrompts prompts({}, mrOk);
  TMain main(&prompts);
  main.resize(1000, 700);
  main.show();
  QCoreApplication::processEvents();

  const double readMs = ReadOnce(report);
  const Clock::time_point start = Clock::now();
  main.rlkMRU1Click(nullptr, report);
  TFileEditor* ed = main.ActiveEditor();
  if (!ed) return 1;
  ed->repaint();
  const double firstPageMs = Ms(start);
  while (!ed->AppIdle()) {
  }
  const double layoutMs = Ms(start);

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("read_ms %.1f\n", readMs);
  std::printf("first_page_ms %.1f\n", firstPageMs);
  std::printf("layout_ms %.1f\n", layoutMs);
  std::printf("layout_ratio %.2f\n", readMs > 0 ? layoutMs / readMs : 0.0);
  std::printf("page_count %lld\n", static_cast<long long>(ed->PageCount));
  std::printf("file_mb %.1f\n", static_cast<double>(std::filesystem::file_size(report)) / (1 << 20));
  std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
  ed->SetModified(false);
  main.CloseAll1Click();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
