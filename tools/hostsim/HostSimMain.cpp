// hostsim: runs the host simulator until interrupted.
//
//   hostsim --port N --data DIR [--address ADDR] [--server-version TEXT]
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

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/MonitorHandlers.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "tools/hostsim/UserHandlers.h"

namespace {

const char* const kUsage =
    "usage: hostsim --port N --data DIR [--address ADDR] [--server-version TEXT]\n"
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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
      options.Port = static_cast<int>(port);
    } else if (arg == "--data") {
      options.DataFolder = value;
    } else if (arg == "--address") {
      options.Address = value;
    } else if (arg == "--server-version") {
      options.ServerVersion = value;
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
  int sig = 0;
  sigwait(&signals, &sig);
  sim.Stop();
  return 0;
}
