/*
 * Loads, saves and checks the monitor's preferences, kept under the Comms key and the shared Gth
 * key. Loading falls back to each default and clamps the poll interval and priority. Saving writes
 * in a fixed order and stops at the first nonzero result. Both CheckPcName and HostPcName convert
 * the name through LogonBytes.
 */
#include "monitor/MonitorSettings.h"

#include <algorithm>

#include "foundation/Helpers1.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"

namespace {
const char* const kNotHostCharacters = "The PC name can only hold characters of the Windows-1252 character set.";
}

TMonitorPreferences LoadMonitorPreferences(TRegistry& reg) {
  // A default-built struct supplies the fallbacks, so a missing value takes the member
  // initialiser's value.
  const TMonitorPreferences d;
  TMonitorPreferences p;
  p.PCName = ReadRegString(reg, HKEY_CURRENT_USER, MonitorComms, "PCName", d.PCName);
  p.ConnectAtStartup = ReadRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", d.ConnectAtStartup);
  // For example, a stored 0 loads as 1 and a stored 2000 as 1666; the registry keeps the stored
  // value.
  p.PollInterval = std::clamp(ReadRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "PollInterval", d.PollInterval),
                              kMinPollInterval, kMaxPollInterval);
  p.Priority = std::clamp(ReadRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "Priority", d.Priority),
                          kMinPriority, kMaxPriority);
  p.WaitForGth = ReadRegBool(reg, HKEY_CURRENT_USER, GathraSettings, "WaitForGth", d.WaitForGth);
  p.WaitForAS = ReadRegBool(reg, HKEY_CURRENT_USER, GathraSettings, "WaitForAS", d.WaitForAS);
  return p;
}

int SaveMonitorPreferences(TRegistry& reg, const TMonitorPreferences& p) {
  int rc = WriteRegString(reg, HKEY_CURRENT_USER, MonitorComms, "PCName", p.PCName);
  // Each write runs only while every earlier one returned 0, so a failure leaves the later values
  // as they were.
  if (rc == 0) rc = WriteRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", p.ConnectAtStartup);
  if (rc == 0) rc = WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "PollInterval", p.PollInterval);
  if (rc == 0) rc = WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "Priority", p.Priority);
  if (rc == 0) rc = WriteRegBool(reg, HKEY_CURRENT_USER, GathraSettings, "WaitForGth", p.WaitForGth);
  if (rc == 0) rc = WriteRegBool(reg, HKEY_CURRENT_USER, GathraSettings, "WaitForAS", p.WaitForAS);
  return rc;
}

std::string NormalizePcName(const std::string& name) { return UpperText(TrimText(name)); }

std::string CheckPollInterval(int minutes) {
  if (minutes >= kMinPollInterval && minutes <= kMaxPollInterval) return {};
  return "The polling interval must be from " + std::to_string(kMinPollInterval) + " to " +
         std::to_string(kMaxPollInterval) + " minutes.";
}

std::string CheckPcName(const std::string& name) {
  // One byte per character on the wire, as the logon text goes: a
  // character outside the host's character set cannot be sent.
  const std::optional<std::string> converted = LogonBytes(name);
  if (!converted) return kNotHostCharacters;
  const std::string& bytes = *converted;
  if (bytes.size() > kPcNameWidth)
    return "The PC name can have at most " + std::to_string(kPcNameWidth) + " characters.";
  // Tests the converted bytes, so 0xA0 (the no-break space in Windows-1252) is refused along with
  // space and control characters.
  for (unsigned char c : bytes)
    if (c <= ' ' || c == 0x7F || c == 0xA0) return "The PC name cannot hold blanks.";
  return {};
}

std::string HostPcName(const std::string& name, std::string* why) {
  std::string trimmed = TrimText(name);
  // A blank name becomes the default before conversion, so the host gets an empty name only when
  // conversion fails.
  if (trimmed.empty()) trimmed = kDefaultPcName;
  const std::optional<std::string> bytes = LogonBytes(trimmed);
  if (!bytes) {
    if (why) *why = kNotHostCharacters;
    return {};
  }
  // Unlike CheckPcName, an over-long name is cut to ten bytes here rather than refused.
  return bytes->substr(0, kPcNameWidth);
}
