/*
 * Moves the settings dialog's values between a TConfigValues and the registry, and supplies the
 * small path and number helpers the dialog uses. LoadConfigValues reads each field from
 * HKEY_CURRENT_USER through the RegistryUtils read helpers, each with its own default.
 * SaveConfigValues writes the same value names under the same keys, so the two lists must change
 * together or a setting stops surviving a save and reload. The caller owns the TRegistry passed to
 * both, and nothing here keeps state between calls.
 */
#include "foundation/settings/ConfigSettings.h"

#include "foundation/settings/Runquill.h"

#include <charconv>

#include "foundation/settings/RegistryUtils.h"

// Splits only at '/': "a/b/c.txt" gives "a/b/", and a path without '/' gives an empty folder.
std::string ExtractFileDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Pairs with ExtractFileDir: "a/b/c.txt" gives "c.txt", a path ending in '/' gives "", and a path
// without '/' comes back whole.
std::string ExtractFileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Any text that TextToInt rejects, such as "", "12a" or a number beyond the int range, yields
// fallback.
int TextToIntDef(const std::string& text, int fallback) { return TextToInt(text).value_or(fallback); }

std::optional<int> TextToInt(const std::string& text) {
  // Only spaces and tabs are trimmed, at both ends; any other whitespace stays and makes the parse
  // fail. An empty or all-blank text has no number.
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  // std::from_chars accepts a leading '-' but not '+', so one '+' is stepped over here: "+7" gives
  // 7, while a lone "+" leaves nothing to parse and fails.
  if (*first == '+') ++first;
  int value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // A range error such as "3000000000", or any unparsed character before the trimmed end, gives
  // nothing: " 42 " is 42, but "4 2" stops at the inner blank and fails.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

namespace {

// The slot index is 0-based but the key names are 1-based: i = 0 gives the key
// UserDefinedButtons\Button1.
std::string ButtonKey(size_t i) { return std::string(cfgkey::UserButtons) + "\\Button" + std::to_string(i + 1); }

}  // namespace

TConfigValues LoadConfigValues(TRegistry& reg, const std::string& baseFolder, bool withQuarn) {
  const HKEY cu = HKEY_CURRENT_USER;
  TConfigValues v;
  // Each read falls back to the default given here when the value is absent. These defaults equal
  // the member initialisers of TConfigValues, except for the folder and Gth path defaults, which
  // are computed from baseFolder and the registered application path.
  v.AS400Timeout = ReadRegInteger(reg, cu, cfgkey::PellarGeneral, "AS400Timeout", 30);
  v.ReportWarnings = ReadRegBool(reg, cu, cfgkey::PellarGeneral, "ReportWarnings", false);
  v.ReportErrors = ReadRegBool(reg, cu, cfgkey::PellarGeneral, "ReportErrors", false);
  v.LogWarnings = ReadRegBool(reg, cu, cfgkey::PellarGeneral, "LogWarnings", true);
  v.LogErrors = ReadRegBool(reg, cu, cfgkey::PellarGeneral, "LogErrors", true);
  v.AnonymousLogin = ReadRegBool(reg, cu, cfgkey::PellarLogin, "AnonymousLogin", false);
  v.KeepPassword = ReadRegBool(reg, cu, cfgkey::PellarLogin, "KeepPassword", true);

  v.DefaultSys = ReadRegString(reg, cu, cfgkey::Comms, "DefaultSys", "");
  v.InitialList = ReadRegString(reg, cu, cfgkey::Comms, "InitialList", "User");
  v.ConnectAtStartup = ReadRegBool(reg, cu, cfgkey::Comms, "ConnectAtStartup", true);
  v.DownloadUpdate = ReadRegBool(reg, cu, cfgkey::Comms, "DownloadUpdate", true);
  v.LoadQsListWhen = ReadRegInteger(reg, cu, cfgkey::Comms, "LoadQsListWhen", 1);

  v.UseTestLibrary = ReadRegBool(reg, cu, cfgkey::Environment, "UseTestLibrary", false);
  v.TestLibrary = ReadRegString(reg, cu, cfgkey::Environment, "TestLibrary", "");

  // baseFolder must end with a slash because the default names are appended directly: "B/" gives
  // "B/Vellicor/Reports".
  v.ReportDir = ReadRegString(reg, cu, cfgkey::Download, "ReportDir", baseFolder + "Vellicor/Reports");
  v.TransTable = ReadRegString(reg, cu, cfgkey::Download, "TransTable", baseFolder + "Vellicor/Tables/Default.tbl");
  v.ProfilesDir = ReadRegString(reg, cu, cfgkey::Download, "ProfilesDir", baseFolder + "Vellicor/Profiles");
  v.FileNameOption = ReadRegInteger(reg, cu, cfgkey::Download, "FileNameOption", 0);
  v.ReportFormat = ReadRegInteger(reg, cu, cfgkey::Download, "ReportFormat", 1);

  v.MailService = ReadRegInteger(reg, cu, cfgkey::Email, "MailService", 0);
  v.SMTPServer = ReadRegString(reg, cu, cfgkey::Email, "SMTPServer", "");
  v.SMTPPort = ReadRegInteger(reg, cu, cfgkey::Email, "SMTPPort", 25);
  v.SMTPSecurity = ReadRegInteger(reg, cu, cfgkey::Email, "SMTPSecurity", 1);
  v.FromName = ReadRegString(reg, cu, cfgkey::Email, "FromName", "");
  v.FromAddr = ReadRegString(reg, cu, cfgkey::Email, "FromAddr", "");
  v.UserValidation = ReadRegBool(reg, cu, cfgkey::Email, "UserValidation", false);
  v.EmailUserID = ReadRegString(reg, cu, cfgkey::Email, "EmailUserID", "");

  for (size_t i = 0; i < v.Buttons.size(); ++i) {
    v.Buttons[i].Path = ReadRegString(reg, cu, ButtonKey(i), "Path", "");
    v.Buttons[i].Description = ReadRegString(reg, cu, ButtonKey(i), "Description", "");
  }

  v.FontName = ReadRegString(reg, cu, cfgkey::SplDisplay, "FontName", "Courier New");
  v.FontSize = ReadRegInteger(reg, cu, cfgkey::SplDisplay, "FontSize", 10);
  v.FontStyle = ReadRegInteger(reg, cu, cfgkey::SplDisplay, "FontStyle", 0);
  v.FontColor = ReadRegInteger(reg, cu, cfgkey::SplDisplay, "FontColor", clWindowText);
  v.GroupFirstColumn = ReadRegBool(reg, cu, cfgkey::SplDisplay, "GroupFirstColumn", false);

  v.MruAutoSave = ReadRegBool(reg, cu, cfgkey::Mru, "AutoSave", true);
  v.MruAutoSaveCount = ReadRegInteger(reg, cu, cfgkey::Mru, "AutoSaveCount", 4);

  // The empty value name reads the key's default value under HKEY_LOCAL_MACHINE. It is only used
  // as the default for the two Gth paths below, which the user's own values override.
  const std::string gathra = ReadRegString(reg, HKEY_LOCAL_MACHINE, cfgkey::GathraAppPath, "", "");
  v.UseOle = ReadRegBool(reg, cu, cfgkey::Gth, "UseOle", false);
  v.OleString = ReadRegString(reg, cu, cfgkey::Gth, "OleString", "Gathra32");
  v.GthPath = ReadRegString(reg, cu, cfgkey::Gth, "Path", gathra);
  // The automation path defaults to Runquill.exe in that application's folder; when the registered
  // path holds no '/', ExtractFileDir gives "" and the default is the bare name Runquill.exe.
  v.AutoPath = ReadRegString(reg, cu, cfgkey::Gth, "AutoPath", ExtractFileDir(gathra) + "Runquill.exe");
  v.ScriptFolder = ReadRegString(reg, cu, cfgkey::Gth, kScriptFolderValue, "");

  // Without withQuarn these three fields keep their initialisers (0 and empty strings), whatever
  // the registry holds.
  if (withQuarn) {
    v.DefaultSite = ReadRegInteger(reg, cu, cfgkey::Quarn, "DefaultSite", 0);
    v.HostPathPrefix = ReadRegString(reg, cu, cfgkey::Quarn, "HostPathPrefix", "");
    v.LocalFolder = ReadRegString(reg, cu, cfgkey::Quarn, "LocalFolder", "");
  }
  return v;
}

void SaveConfigValues(TRegistry& reg, const TConfigValues& v, bool writeSite, bool withQuarn) {
  const HKEY cu = HKEY_CURRENT_USER;
  WriteRegInteger(reg, cu, cfgkey::PellarGeneral, "AS400Timeout", v.AS400Timeout);
  WriteRegBool(reg, cu, cfgkey::PellarGeneral, "ReportWarnings", v.ReportWarnings);
  WriteRegBool(reg, cu, cfgkey::PellarGeneral, "ReportErrors", v.ReportErrors);
  WriteRegBool(reg, cu, cfgkey::PellarGeneral, "LogWarnings", v.LogWarnings);
  WriteRegBool(reg, cu, cfgkey::PellarGeneral, "LogErrors", v.LogErrors);
  WriteRegBool(reg, cu, cfgkey::PellarLogin, "AnonymousLogin", v.AnonymousLogin);
  // The extra false argument stops this write from creating the Login key, so KeepPassword is
  // stored only where that key already exists.
  WriteRegBool(reg, cu, cfgkey::PellarLogin, "KeepPassword", v.KeepPassword, false);

  WriteRegString(reg, cu, cfgkey::Comms, "DefaultSys", v.DefaultSys);
  WriteRegString(reg, cu, cfgkey::Comms, "InitialList", v.InitialList);
  WriteRegBool(reg, cu, cfgkey::Comms, "ConnectAtStartup", v.ConnectAtStartup);
  WriteRegBool(reg, cu, cfgkey::Comms, "DownloadUpdate", v.DownloadUpdate);
  WriteRegInteger(reg, cu, cfgkey::Comms, "LoadQsListWhen", v.LoadQsListWhen);

  WriteRegBool(reg, cu, cfgkey::Environment, "UseTestLibrary", v.UseTestLibrary);
  WriteRegString(reg, cu, cfgkey::Environment, "TestLibrary", v.TestLibrary);

  WriteRegString(reg, cu, cfgkey::Download, "ReportDir", v.ReportDir);
  WriteRegString(reg, cu, cfgkey::Download, "TransTable", v.TransTable);
  WriteRegString(reg, cu, cfgkey::Download, "ProfilesDir", v.ProfilesDir);
  WriteRegInteger(reg, cu, cfgkey::Download, "FileNameOption", v.FileNameOption);
  WriteRegInteger(reg, cu, cfgkey::Download, "ReportFormat", v.ReportFormat);

  WriteRegInteger(reg, cu, cfgkey::Email, "MailService", v.MailService);
  WriteRegString(reg, cu, cfgkey::Email, "SMTPServer", v.SMTPServer);
  WriteRegInteger(reg, cu, cfgkey::Email, "SMTPPort", v.SMTPPort);
  WriteRegInteger(reg, cu, cfgkey::Email, "SMTPSecurity", v.SMTPSecurity);
  WriteRegString(reg, cu, cfgkey::Email, "FromName", v.FromName);
  WriteRegString(reg, cu, cfgkey::Email, "FromAddr", v.FromAddr);
  WriteRegBool(reg, cu, cfgkey::Email, "UserValidation", v.UserValidation);
  WriteRegString(reg, cu, cfgkey::Email, "EmailUserID", v.EmailUserID);

  for (size_t i = 0; i < v.Buttons.size(); ++i) {
    WriteRegString(reg, cu, ButtonKey(i), "Path", v.Buttons[i].Path);
    WriteRegString(reg, cu, ButtonKey(i), "Description", v.Buttons[i].Description);
  }

  WriteRegString(reg, cu, cfgkey::SplDisplay, "FontName", v.FontName);
  WriteRegInteger(reg, cu, cfgkey::SplDisplay, "FontSize", v.FontSize);
  WriteRegInteger(reg, cu, cfgkey::SplDisplay, "FontStyle", v.FontStyle);
  WriteRegInteger(reg, cu, cfgkey::SplDisplay, "FontColor", v.FontColor);
  WriteRegBool(reg, cu, cfgkey::SplDisplay, "GroupFirstColumn", v.GroupFirstColumn);

  WriteRegBool(reg, cu, cfgkey::Mru, "AutoSave", v.MruAutoSave);
  WriteRegInteger(reg, cu, cfgkey::Mru, "AutoSaveCount", v.MruAutoSaveCount);

  WriteRegBool(reg, cu, cfgkey::Gth, "UseOle", v.UseOle);
  WriteRegString(reg, cu, cfgkey::Gth, "OleString", v.OleString);
  WriteRegString(reg, cu, cfgkey::Gth, "Path", v.GthPath);
  WriteRegString(reg, cu, cfgkey::Gth, "AutoPath", v.AutoPath);
  WriteRegString(reg, cu, cfgkey::Gth, kScriptFolderValue, v.ScriptFolder);

  // writeSite is tested on its own, so DefaultSite can be written without the Quarn strings, and
  // left untouched even when withQuarn is true.
  if (writeSite) WriteRegInteger(reg, cu, cfgkey::Quarn, "DefaultSite", v.DefaultSite);
  if (withQuarn) {
    WriteRegString(reg, cu, cfgkey::Quarn, "HostPathPrefix", v.HostPathPrefix);
    WriteRegString(reg, cu, cfgkey::Quarn, "LocalFolder", v.LocalFolder);
  }
}
