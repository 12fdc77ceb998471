#pragma once

// The monitor's own settings, edited by the preferences form and read by the
// monitor's session and worker. Window-free: read with their defaults,
// checked against what the host conversation can carry, and written one
// value at a time.

#include <string>

#include "foundation/settings/ConfigSettings.h"
#include "platform/Registry.h"

// The monitor's communication settings and the companion-program waits.
inline constexpr const char* MonitorComms = "\\Software\\HGSD\\Vellicor\\Monitor\\Comms";
inline constexpr const char* GathraSettings = cfgkey::Gth;

// The poll interval goes to the host as five digits of seconds
// ("ChgPcName "), so 1666 minutes (99960 s) is the longest it can carry; 0
// would have the host poll without pause.
inline constexpr int kMinPollInterval = 1;
inline constexpr int kMaxPollInterval = 1666;
// The download worker's thread priority.
inline constexpr int kMinPriority = 1;
inline constexpr int kMaxPriority = 6;
// The PC name field of "ChgPcName " and "ExitNow   " is ten characters.
inline constexpr std::size_t kPcNameWidth = 10;
inline constexpr const char* kDefaultPcName = "*USER";

struct TMonitorPreferences {
  // \Software\HGSD\Vellicor\Monitor\Comms
  std::string PCName = kDefaultPcName;
  bool ConnectAtStartup = true;
  int PollInterval = 1;  // minutes
  int Priority = 3;
  // \Software\HGSD\Vellicor\Shared\Gth
  bool WaitForGth = false;
  bool WaitForAS = true;

  bool operator==(const TMonitorPreferences&) const = default;
};

// Reads every value with its default; a poll interval or priority out of
// range comes back held to the nearest limit (nothing is written).
TMonitorPreferences LoadMonitorPreferences(TRegistry& reg);

// Writes every value, keys created as needed, stopping at the first write
// that fails. Returns 0 when all were written, else that write's result
// (1 the write failed, 2 the key could not be opened or created). The PC
// name is written as given: callers pass it through NormalizePcName.
int SaveMonitorPreferences(TRegistry& reg, const TMonitorPreferences& prefs);

// The PC name as it is stored: without leading and trailing blanks, letters
// upper-cased. A blank name stays blank (the monitor then signs on as
// "*USER").
std::string NormalizePcName(const std::string& name);

// Why a value cannot be saved, as the message the user is shown; empty when
// it can. The PC name is checked after NormalizePcName: at most ten
// characters of the host's character set (Windows-1252), none of them a
// blank or a control character.
std::string CheckPollInterval(int minutes);
std::string CheckPcName(const std::string& normalizedName);

// The PC name as the host gets it in "ChgPcName " and "ExitNow   ": the
// name (a command-line argument or the PCName setting) without surrounding
// blanks, "*USER" when that leaves nothing, as Windows-1252 bytes cut to
// ten. Empty, with *Why set to the message for the user, when the name holds
// a character that Windows-1252 lacks: such a name is never sent altered.
std::string HostPcName(const std::string& name, std::string* why = nullptr);
