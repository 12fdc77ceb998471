// hostsim: runs the host simulator until interrupted.
//
//   hostsim --port N --data DIR [--address ADDR] [--server-version TEXT]
//           [--drip MS] [--endless-part] [--endless-list] [--silent-after N]
//           [--endless-parts BYTES] [--empty-records] [--slow-sign-on MS]
//           [--part-size-field TEXT] [--error-at-part N] [--error-code CODE]
//           [--push-dir FOLDER]
//   hostsim --make-sample DIR
//   hostsim --help
//
// Users come from DIR/users.txt ("USERID password" a line), the spooled
// files, the security records, the queue sublists and the other host
// objects from the rest of DIR (SpoolStore.h). The logon key is the
// LogonKey setting that the clients read. --make-sample
// writes the sample data folder into DIR and ends. The server version is
// the client version of the suite's programs unless --server-version says
// otherwise.
//
// The fault options make the host misbehave for every request they concern:
// --drip MS sends the data of each download one byte every MS milliseconds;
// --endless-part makes the first part of each download announce no size and
// never end; --endless-list makes every list announce no count and repeat
// its records without end; --silent-after N stops the data of each download
// after N bytes, and the host then says nothing until the client hangs up;
// --endless-parts BYTES sends part after part of BYTES bytes without end;
// --empty-records makes the first part of each download records of length 0
// that each say more follow, without end; --slow-sign-on MS answers the
// user's security record, the first request of the viewer's sign-on, after
// MS milliseconds; --part-size-field TEXT puts TEXT in the size field of
// every part header in place of the part's size; --error-at-part N answers
// part N of each download (from 1) with the host's error reply, "SPLFERR"
// or the code --error-code gives ("SplListErr").
//
// --push-dir FOLDER pushes download requests to the monitor that registered
// last, as the host does when a spooled file arrives: each file of FOLDER
// named *.req (the request text, a line end after it ignored), in the order
// of their names, once a monitor is registered; a pushed file is renamed to
// *.pushed.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/MonitorHandlers.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "tools/hostsim/UserHandlers.h"

namespace {

const char* const kUsage =
    "usage: hostsim --port N --data DIR [--address ADDR] [--server-version TEXT]\n"
    "               [--drip MS] [--endless-part] [--endless-list] [--silent-after N]\n"
    "               [--endless-parts BYTES] [--empty-records] [--slow-sign-on MS]\n"
    "               [--part-size-field TEXT] [--error-at-part N] [--error-code CODE]\n"
    "               [--push-dir FOLDER]\n"
    "       hostsim --make-sample DIR\n"
    "       hostsim --help\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--make-sample") {
    std::string error;
    if (!hostsim::WriteSampleData(argv[2], &error)) {
      std::cerr << "hostsim: " << error << "\n";
      return 1;
    }
    std::cout << "hostsim: sample data written to " << argv[2] << std::endl;
    return 0;
  }
  hostsim::THostSimOptions options;
  options.Port = -1;
  hostsim::TSpoolStore::TFaults faults;
  std::string pushDir;
  // A whole number from 0 to Most, or -1.
  auto number = [](const std::string& text, long long most) {
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || n < 0 || n > most ? -1LL : n;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--endless-part") {
      faults.EndlessPart = true;
      continue;
    }
    if (arg == "--endless-list") {
      faults.EndlessList = true;
      continue;
    }
    if (arg == "--empty-records") {
      faults.EmptyRecords = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      const long long port = number(value, 65535);
      if (port < 0) return Usage();
      options.Port = static_cast<int>(port);
    } else if (arg == "--drip") {
      const long long ms = number(value, 3600000);
      if (ms < 1) return Usage();
      faults.Drip = std::chrono::milliseconds(ms);
    } else if (arg == "--silent-after") {
      const long long n = number(value, 1LL << 40);
      if (n < 0) return Usage();
      faults.SilentAfter = static_cast<std::size_t>(n);
    } else if (arg == "--endless-parts") {
      const long long n = number(value, 1LL << 30);
      if (n < 1) return Usage();
      faults.EndlessParts = static_cast<std::size_t>(n);
    } else if (arg == "--slow-sign-on") {
      const long long ms = number(value, 3600000);
      if (ms < 1) return Usage();
      faults.SlowSignOn = std::chrono::milliseconds(ms);
    } else if (arg == "--part-size-field") {
      faults.PartSizeField = value;
    } else if (arg == "--error-at-part") {
      const long long n = number(value, 1LL << 30);
      if (n < 1) return Usage();
      faults.ErrorAtPart = static_cast<std::size_t>(n);
    } else if (arg == "--error-code") {
      if (value != "SPLFERR" && value != "SplListErr") return Usage();
      faults.ErrorCode = value;
    } else if (arg == "--data") {
      options.DataFolder = value;
    } else if (arg == "--address") {
      options.Address = value;
    } else if (arg == "--server-version") {
      options.ServerVersion = value;
    } else if (arg == "--push-dir") {
      pushDir = value;
    } else {
      return Usage();
    }
  }
  if (options.Port < 0 || options.DataFolder.empty()) return Usage();

  // Threads started from here on leave these signals to sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  hostsim::TSpoolStore store(options.DataFolder);
  store.SetFaults(faults);
  hostsim::THostSim sim(options);
  const std::string usersFile = options.DataFolder + "/users.txt";
  if (sim.LoadUsers(usersFile) == 0)
    std::cerr << "hostsim: no users in " << usersFile << "; every sign-on will be refused\n";
  std::string storeError;
  if (store.Load(&storeError)) {
    hostsim::RegisterSpoolHandlers(sim, store);
    hostsim::RegisterUserHandlers(sim, store);
  } else
    std::cerr << "hostsim: " << storeError << "; spooled-file requests are not served\n";
  // The monitor's session, polled at the interval each monitor asks for.
  hostsim::TMonitorHost monitor(sim, store);
  monitor.StartPolling();
  std::string error;
  if (!sim.Start(&error)) {
    std::cerr << "hostsim: cannot listen on " << options.Address << " port " << options.Port << ": " << error << "\n";
    return 1;
  }
  std::cout << "hostsim listening on " << options.Address << " port " << sim.Port() << std::endl;
  std::atomic<bool> stopping{false};
  std::thread pusher;
  if (!pushDir.empty())
    pusher = std::thread([&] {
      namespace fs = std::filesystem;
      while (!stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int session = monitor.MonitorSession();
        if (session == 0) continue;
        std::vector<fs::path> requests;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pushDir, ec))
          if (e.path().extension() == ".req" && e.is_regular_file(ec)) requests.push_back(e.path());
        std::sort(requests.begin(), requests.end());
        for (const fs::path& file : requests) {
          std::ifstream in(file, std::ios::binary);
          std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) request.pop_back();
          monitor.PushRequest(session, request);
          fs::rename(file, fs::path(file).replace_extension(".pushed"), ec);
          std::cout << "hostsim: pushed " << file.filename().string() << std::endl;
        }
      }
    });
  int sig = 0;
  sigwait(&signals, &sig);
  stopping = true;
  if (pusher.joinable()) pusher.join();
  sim.Stop();
  return 0;
}
