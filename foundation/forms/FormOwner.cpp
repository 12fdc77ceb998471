/*
 * Default system list: the host addresses read from the registry, with the ports dropped.
 */
#include "foundation/forms/FormOwner.h"

#include "foundation/host/HostSystems.h"

std::vector<std::string> TFormOwner::LoadSystemStrings() {
  TRegistry reg;
  return ReadSystemAddressesAndPorts(reg).Addresses;
}
