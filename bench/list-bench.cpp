// Speed and memory of the viewer's spooled-file list.
//
//   list-bench [--files N] [--repeat R]
//       starts the host simulator in this process with N generated spooled
//       files (default 100,000) and times, in the same run:
//       (a) the viewer's main window listing them: from sending the list
//           request to a filled, grouped, sorted list shown in its tree
//           view (offscreen);
//       (b) a plain reader that sends the same request on a second
//           connection and reads the reply's bytes, answering "Done" after
//           each block, without looking at the records.
//       (b) runs first and after each (a), R times (default 1); each (a)
//       is set against the faster (b) beside it. It prints the rows and
//       groups of the list, the medians of (a), of those (b) and of the
//       ratios a/b, the CPU time of the thread that ran them (medians), the
//       list's own share (a - b), each run's figures and the page faults of
//       each (a) (first touches of new memory, costly in a virtual
//       machine), the process's peak memory (simulator included; a list's
//       rows go before the next is read), one "name value" line each, and
//       a digest of what the list shows (every cell's text and every
//       row's colour, in the order of the rows, group rows followed by
//       their files), so that two builds can be compared.

#include <sys/resource.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/host/SignOn.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "viewer/Main1.h"
#include "viewer/SpoolListModel.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUser = "JSMITH";
constexpr const char* kPassword = "secret1";
constexpr const char* kValue = "BULK*";

double Milliseconds(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Page faults of the calling thread so far (each first touch of a page of
// new memory is one).
long ThreadPageFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// CPU time of the calling thread.
double ThreadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// A private home, settings store and documents folder for this run.
fs::path PrivateRoot() {
  char pattern[] = "/tmp/list-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path root(made);
  for (const char* sub : {"home", "config", "state", "registry"}) fs::create_directories(root / sub);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("HGSD_REGISTRY_DIR", (root / "registry").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return root;
}

// (b): the reply read by its framing only.
bool PlainRead(int Port, const std::string& Request, std::size_t& Bytes) {
  TOrvadene comms;
  if (comms.Connect("127.0.0.1", Port, "VL_FSRV", kProductLibrary, "*SAME", std::string(kClientVersion), kUser,
                    kPassword) > 0)
    return false;
  std::string code, data;
  Bytes = 0;
  if (comms.Send(Request, static_cast<int>(Request.size())) != 0) return false;
  // The start code may be slow: it comes once the host has made the list.
  for (;;) {
    const int rc = comms.ReceiveImmediate(code, 10);
    if (rc == 0) break;
    if (rc != 7 || comms.PeerClosed()) return false;
  }
  if (comms.Receive(data, 5) != 0 || comms.Receive(code, 10) != 0) return false;
  Bytes += 25;
  while (code == "SplMLstMsg") {
    if (comms.Receive(data, 10) != 0) return false;
    const long long length = DecimalField(data.substr(0, 5));
    if (comms.Receive(data, static_cast<int>(length * 12)) != 0) return false;
    if (comms.Send(std::string(kDoneWord), 10) != 0) return false;
    if (comms.Receive(code, 10) != 0) return false;
    Bytes += 20 + data.size();
  }
  if (comms.Receive(data, 5) != 0) return false;
  Bytes += 15;
  comms.Send("EXIT      ", 10);
  return code == "SplFCount ";
}

// SHA-256 of every cell text and row colour the model shows, row by row,
// the files of a group after its row.
std::string ShownDigest(const QAbstractItemModel& Model) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const int columns = Model.columnCount();
  auto addRow = [&](const QModelIndex& Parent, int Row) {
    for (int c = 0; c < columns; ++c) {
      const QString text = Model.data(Model.index(Row, c, Parent)).toString();
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
      hash.addData(QByteArrayView("\x1f", 1));
    }
    const QVariant colour = Model.data(Model.index(Row, 0, Parent), Qt::BackgroundRole);
    const QByteArray name = colour.isValid() ? colour.value<QColor>().name().toLatin1() : QByteArray("-");
    hash.addData(name);
    hash.addData(QByteArrayView("\x1e", 1));
  };
  for (int r = 0; r < Model.rowCount(); ++r) {
    addRow({}, r);
    const QModelIndex top = Model.index(r, 0);
    for (int k = 0; k < Model.rowCount(top); ++k) addRow(top, k);
  }
  return hash.result().toHex().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 100000;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      files = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: list-bench [--files N] [--repeat R]\n");
      return 2;
    }
  }
  const fs::path root = PrivateRoot();
  QApplication app(argc, argv);

  // The simulator with the sample data and the generated files.
  const fs::path data = root / "host";
  std::string error;
  if (!hostsim::WriteSampleData(data, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  hostsim::TSpoolStore store(data);
  if (!store.Load(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  store.GenerateFiles(files);
  hostsim::THostSimOptions options;
  options.DataFolder = data.string();
  hostsim::THostSim sim(options);
  sim.AddUser(kUser, kPassword);
  hostsim::RegisterSpoolHandlers(sim, store);
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // The viewer: grouped by the first column, sorted by pages (descending)
  // from an earlier list, signed on to the simulator.
  TRegistry reg;
  WriteRegBool(reg, HKEY_CURRENT_USER, kCommsKey, "ConnectAtStartup", false);
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "GroupFirstColumn", true);
  TMain main;
  main.show();
  QCoreApplication::processEvents();
  if (main.Comms->Connect("127.0.0.1", sim.Port(), "VL_FSRV", kProductLibrary, "*SAME", main.ClientVersion, kUser,
                          kPassword) > 0) {
    std::fprintf(stderr, "cannot sign on to the simulator\n");
    return 1;
  }
  main.Connected = true;
  main.SpoolModel->SetSortKeys({{3, true}});

  // (b) before and after each (a); the faster of the two counts.
  const std::string request = SplfListRequest(TListKind::User, kValue);
  std::size_t bytes = 0;
  std::vector<double> plainWall, plainCpu, listWall, listCpu, listFaults, readerWall, ratios;
  auto runPlain = [&] {
    const double c0 = ThreadCpuMilliseconds();
    const Clock::time_point t0 = Clock::now();
    if (!PlainRead(sim.Port(), request, bytes)) {
      std::fprintf(stderr, "the plain reader failed\n");
      std::exit(1);
    }
    plainWall.push_back(Milliseconds(Clock::now() - t0));
    plainCpu.push_back(ThreadCpuMilliseconds() - c0);
  };
  runPlain();
  for (int run = 0; run < repeat; ++run) {
    // (a)
    const long f0 = ThreadPageFaults();
    const double c0 = ThreadCpuMilliseconds();
    const Clock::time_point t0 = Clock::now();
    main.LoadList("User", kValue);
    QCoreApplication::processEvents();
    main.SpoolTree->viewport()->repaint();
    listWall.push_back(Milliseconds(Clock::now() - t0));
    listCpu.push_back(ThreadCpuMilliseconds() - c0);
    listFaults.push_back(static_cast<double>(ThreadPageFaults() - f0));
    if (main.StatusText(0).rfind("Ok. ", 0) != 0) {
      std::fprintf(stderr, "the list failed: %s\n", main.StatusText(0).c_str());
      return 1;
    }
    runPlain();
    const std::size_t n = plainWall.size();
    readerWall.push_back(std::min(plainWall[n - 2], plainWall[n - 1]));
    ratios.push_back(listWall.back() / readerWall.back());
  }
  const double list = Median(listWall);
  const double plain = Median(readerWall);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("files %zu\n", files);
  std::printf("rows %zu\n", main.SpoolModel->Rows().FileCount());
  std::printf("groups %zu\n", main.SpoolModel->Rows().GroupCount());
  std::printf("top_rows %d\n", main.SpoolModel->rowCount());
  std::printf("reply_mb %.1f\n", static_cast<double>(bytes) / 1e6);
  std::printf("runs %d\n", repeat);
  std::printf("list_ms %.0f\n", list);
  std::printf("reader_ms %.0f\n", plain);
  std::printf("list_cpu_ms %.0f\n", Median(listCpu));
  std::printf("reader_cpu_ms %.0f\n", Median(plainCpu));
  std::printf("own_ms %.0f\n", list - plain);
  std::printf("ratio %.2f\n", Median(ratios));
  auto each = [](const char* Name, const std::vector<double>& Values) {
    std::printf("%s", Name);
    for (std::size_t i = 0; i < Values.size(); ++i) std::printf("%s%.0f", i ? "," : " ", Values[i]);
    std::printf("\n");
  };
  each("list_runs_ms", listWall);
  each("list_runs_cpu_ms", listCpu);
  each("reader_runs_ms", plainWall);
  each("list_runs_page_faults", listFaults);
  std::printf("peak_rss_mb %.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("shown_sha256 %s\n", ShownDigest(*main.SpoolModel).c_str());

  main.DisconnectFromSys();
  main.close();
  sim.Stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
