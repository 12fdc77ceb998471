#include "foundation/FormOwner.h"

#include "foundation/HostSystems.h"

std::vector<std::string> TFormOwner::LoadSystemStrings() {
  TRegistry reg;
  return ReadSystemAddressesAndPorts(reg).Addresses;
}
