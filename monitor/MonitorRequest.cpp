/*
 * Checks a request pushed by the host, returning the reason for the log, or empty when it can be
 * queued.
 */
#include "monitor/MonitorRequest.h"

std::string CheckMonitorRequest(std::string_view Text) {
  if (Text.size() != kMonitorRequestLength)
    return "a request of " + std::to_string(Text.size()) + " characters (" +
           std::to_string(kMonitorRequestLength) + " expected)";
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // Unsigned, so bytes of 0x80 and above pass instead of reading as negative.
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c < 0x20 || c == 0x7F) return "a control character at position " + std::to_string(i + 1);
  }
  return {};
}
