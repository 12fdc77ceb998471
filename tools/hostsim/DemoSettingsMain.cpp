// demo-settings: prepares a settings store for trying the programs against
// the host simulator.
//
//   demo-settings --system NAME --port N --user USERID [--password] < PASSWORD
//
// Writes into the settings store named by HGSD_REGISTRY_DIR (and refuses
// to run without it, so that a user's own settings are never touched): the
// one host system NAME with port N, made the default system, the user ID,
// and with --password the password read from the first line of standard
// input (never from the arguments, which every local user can read in
// /proc), kept for today, so that the logon dialog needs only OK.

#include <cstdlib>
#include <iostream>
#include <string>

#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/StoredLogon.h"

namespace {

int Usage() {
  std::cerr << "usage: demo-settings --system NAME --port N --user USERID [--password] < PASSWORD\n"
               "       (writes into the settings store of HGSD_REGISTRY_DIR only; with --password the\n"
               "       password is the first line of standard input)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string system, port, user, password;
  bool readPassword = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      Usage();
      return 0;
    }
    if (arg == "--password") {
      readPassword = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--system")
      system = value;
    else if (arg == "--port")
      port = value;
    else if (arg == "--user")
      user = value;
    else
      return Usage();
  }
  if (system.empty() || port.empty() || user.empty() || !CheckSystemName(system).empty() ||
      !CheckPortText(port).empty())
    return Usage();
  const char* store = std::getenv("HGSD_REGISTRY_DIR");
  if (!store || !*store) {
    std::cerr << "demo-settings: HGSD_REGISTRY_DIR is not set; the user's own settings are left alone\n";
    return 1;
  }

  if (readPassword) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      std::cerr << "demo-settings: --password: no password on standard input\n";
      return 2;
    }
  }

  TRegistry reg;
  bool ok = WriteHostSystems(reg, {{system, port}}) == 0;
  ok = WriteRegString(reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", system) == 0 && ok;
  ok = WriteRegString(reg, HKEY_CURRENT_USER, kVellicorKey, "AS400UserID", user) == 0 && ok;
  if (!password.empty()) ok = DefaultStoredLogon().WritePassword(password, TodayDate()) && ok;
  if (!ok) {
    std::cerr << "demo-settings: the settings could not be written to " << store << "\n";
    return 1;
  }
  return 0;
}
