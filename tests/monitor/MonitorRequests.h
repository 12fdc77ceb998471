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

// A download request of the month-end job of the sample data; Script set:
// script flag "1".
inline std::string WorkerRequest(const std::string& Name, const std::string& Format = "PDF",
                                 const std::string& Folder = "", const std::string& Number = "*LAST",
                                 const std::string& TextFormat = "*PRT", const std::string& Script = "",
                                 const std::string& Splf = "TRIALBAL") {
  const std::string monthEnd = PadText("MONTHEND", 10) + PadText("ACCTG", 10) + "123480";
  std::string t = monthEnd + PadText(Splf, 10) + PadText(Number, 6) + PadText(TextFormat, 5) + PadText(Name, 32) +
                  PadText(Format, 3) + PadText(Folder, 256) + (Script.empty() ? " " : "1") + PadText(Script, 256);
  return PadText(t, kMonitorRequestLength);
}

}  // namespace monitortest
