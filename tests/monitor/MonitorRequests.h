#pragma once

#include <string>

#include "foundation/Helpers1.h"
#include "monitor/MonitorRequest.h"

namespace monitortest {

// A download request of 851 characters whose job and target are named Name.
inline std::string Request(const std::string& Name) {
  std::string r = PadText(Name, 10) + PadText("QPGMR", 10) + "123456" + PadText("QSYSPRT", 10) + "*LAST " + "*PRT ";
  r += PadText(Name, 32) + "PDF";
  return PadText(r, kMonitorRequestLength);
}

}  // namespace monitortest
