#pragma once

// The settings that the settings dialog shows and writes, read with their
// defaults and written one value at a time. Window-free: the dialog maps
// these fields to its controls.

#include <array>
#include <optional>
#include <string>

#include "foundation/settings/Colors.h"
#include "platform/Registry.h"

namespace cfgkey {
inline constexpr const char* PellarGeneral = "\\Software\\HGSD\\Pellar\\General";
inline constexpr const char* PellarLogin = "\\Software\\HGSD\\Pellar\\Login";
inline constexpr const char* Comms = "\\Software\\HGSD\\Vellicor\\Explorer\\Comms";
inline constexpr const char* Environment = "\\Software\\HGSD\\Vellicor\\Shared\\Environment";
inline constexpr const char* Download = "\\Software\\HGSD\\Vellicor\\Shared\\Download";
inline constexpr const char* Email = "\\Software\\HGSD\\Vellicor\\Shared\\Email";
inline constexpr const char* UserButtons = "\\Software\\HGSD\\Vellicor\\Explorer\\UserDefinedButtons";
inline constexpr const char* SplDisplay = "\\Software\\HGSD\\Vellicor\\Explorer\\SplDisplay";
inline constexpr const char* SplPrint = "\\Software\\HGSD\\Vellicor\\Explorer\\SplPrint";
inline constexpr const char* Mru = "\\Software\\HGSD\\Vellicor\\Explorer\\MRU";
inline constexpr const char* Gth = "\\Software\\HGSD\\Vellicor\\Shared\\Gth";
// The monitor's own settings (its AllowedFolders: where it files what the
// host sends).
inline constexpr const char* Monitor = "\\Software\\HGSD\\Vellicor\\Monitor";
inline constexpr const char* Quarn = "\\Software\\HGSD\\Vellicor\\Quarn";
inline constexpr const char* GathraAppPath = "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Gathra.exe";
}  // namespace cfgkey

// Font style bits of FontStyle.
enum TFontStyleBits { fsBoldBit = 1, fsItalicBit = 2, fsUnderlineBit = 4, fsStrikeOutBit = 8 };

struct TToolbarButton {
  std::string Path;
  std::string Description;

  bool operator==(const TToolbarButton&) const = default;
};

// The conversation timeouts the settings dialog takes, in seconds.
inline constexpr int kMinConversationTimeout = 1;
inline constexpr int kMaxConversationTimeout = 86400;

struct TConfigValues {
  // \Software\HGSD\Pellar\General and \Login
  int AS400Timeout = 30;
  bool ReportWarnings = false;
  bool ReportErrors = false;
  bool LogWarnings = true;
  bool LogErrors = true;
  bool AnonymousLogin = false;
  bool KeepPassword = true;
  // Explorer\Comms
  std::string DefaultSys;
  std::string InitialList = "User";
  bool ConnectAtStartup = true;
  bool DownloadUpdate = true;
  int LoadQsListWhen = 1;
  // Shared\Environment
  bool UseTestLibrary = false;
  std::string TestLibrary;
  // Shared\Download
  std::string ReportDir;
  std::string TransTable;
  std::string ProfilesDir;
  int FileNameOption = 0;
  int ReportFormat = 1;
  // Shared\Email (the password is kept encrypted, apart from these)
  int MailService = 0;
  std::string SMTPServer;
  int SMTPPort = 25;
  int SMTPSecurity = 1;  // 0 none, 1 STARTTLS, 2 TLS from the start
  std::string FromName;
  std::string FromAddr;
  bool UserValidation = false;
  std::string EmailUserID;
  // Explorer\UserDefinedButtons\Button1 to Button4
  std::array<TToolbarButton, 4> Buttons;
  // Explorer\SplDisplay
  std::string FontName = "Courier New";
  int FontSize = 10;
  int FontStyle = 0;
  TColor FontColor = clWindowText;
  bool GroupFirstColumn = false;
  // Explorer\MRU
  bool MruAutoSave = true;
  int MruAutoSaveCount = 4;
  // Shared\Gth
  bool UseOle = false;
  std::string OleString = "Gathra32";
  std::string GthPath;
  std::string AutoPath;
  // The one folder the viewer and the monitor run scripts from (empty:
  // none run).
  std::string ScriptFolder;
  // Quarn (the viewer only)
  int DefaultSite = 0;
  // The archive's import share as the host names it, and the folder where
  // it is mounted here.
  std::string HostPathPrefix;
  std::string LocalFolder;

  bool operator==(const TConfigValues&) const = default;
};

// The folder part of a path, up to and including its last slash ("" when
// it has none).
std::string ExtractFileDir(const std::string& path);
// The file name part of a path (after its last slash).
std::string ExtractFileName(const std::string& path);

// Reads every value with its default. baseFolder is the personal folder
// with a trailing slash (the default folders lie below it). DefaultSite is
// (with HostPathPrefix and LocalFolder) read only when withQuarn.
TConfigValues LoadConfigValues(TRegistry& reg, const std::string& baseFolder, bool withQuarn);

// Writes every value (failures are silent; the caller tests the store's
// authority first). KeepPassword is written only into an existing key;
// DefaultSite only when writeSite; HostPathPrefix and LocalFolder only
// withQuarn.
void SaveConfigValues(TRegistry& reg, const TConfigValues& values, bool writeSite, bool withQuarn = false);

// The whole text as a signed 32-bit number (blanks around it allowed), or
// nothing / `fallback` when it is not one.
std::optional<int> TextToInt(const std::string& text);
int TextToIntDef(const std::string& text, int fallback);
