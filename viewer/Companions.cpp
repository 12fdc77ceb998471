/*
 * Builds the host command that hands one spooled file to distribution, and finds the companion
 * programs on this machine. DistributionCommand reads the job parts from the spooled-file key and
 * adds one keyword per prompt value. Each value goes through Cut and then Quoted or Bare, so a
 * typed apostrophe or blank cannot end a keyword early. The program lookups read the registry
 * first and then check the file system.
 */
#include "viewer/Companions.h"

#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Launcher.h"

namespace {

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

std::string Cut(std::string_view Text, std::size_t Width) { return std::string(Text.substr(0, Width)); }

// 'text' with each apostrophe doubled.
std::string Quoted(std::string_view Text) {
  // Each apostrophe is doubled inside the quotes, so O'Neil becomes 'O''Neil'.
  std::string out = "'";
  for (char c : Text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool BareCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
         c == '_' || c == '-' || c == '*' || c == '&';
}

// A value sent without apostrophes when it can be: cut to Width, quoted
// when it holds another character.
std::string Bare(std::string_view Text, std::size_t Width) {
  // The value is cut first, then only the cut part is checked. With width 10, "*NONE" stays bare,
  // while "a b" becomes 'a b' because of its blank.
  const std::string cut = Cut(Text, Width);
  for (char c : cut)
    if (!BareCharacter(c)) return Quoted(cut);
  return cut;
}

const char* const kBramwickAppPath = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Bramwick.exe";

bool IsFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

std::string DistributionFileName(std::string_view Typed, std::string_view DataStreamType) {
  // Only the comparison is trimmed: any name other than *SPLF is kept exactly as typed, blanks
  // included.
  std::string name = Trimmed(Typed) == "*SPLF" ? std::string("&N") : std::string(Typed);
  if (Trimmed(DataStreamType) == "*AFPDS") {
    // The extension is removed only when the last dot comes after the last slash or backslash. So
    // "report.txt" becomes "report.tif", while "dir.x/report" just gains ".tif".
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    name += ".tif";
  }
  return name;
}

std::string DistributionCommand(std::string_view SplfKey, const TDistributionPrompt& P,
                                std::string_view DataStreamType) {
  // A key that does not split gives default-built parts, so the command is still built in full.
  const TSplfKeyParts k = SplitSplfKey(SplfKey).value_or(TSplfKeyParts{});
  std::string c = "QZ_BRAMWCK/ZKVNSPLF FILE(" + Trimmed(k.FileName) + ")";
  c += " JOB(" + Trimmed(k.JobNumber) + "/" + Trimmed(k.JobUser) + "/" + Trimmed(k.JobName) + ")";
  c += " SPLNBR(" + Trimmed(k.FileNumber) + ")";
  c += P.FormatIndex == 1 ? " FORMAT(*FILE)" : P.FormatIndex == 2 ? " FORMAT(*RICH)" : " FORMAT(*RPT)";
  // The prompt's default range of 1 to 99999 is sent as *ALL; any other range is sent as its two
  // numbers.
  if (P.FromPage == 1 && P.ToPage == 99999)
    c += " STARTPAGE(*ALL)";
  else
    c += " STARTPAGE(" + std::to_string(P.FromPage) + ") ENDPAGE(" + std::to_string(P.ToPage) + ")";
  c += " PCFILE(" + Quoted(Cut(DistributionFileName(P.FileName, DataStreamType), 32)) + ")";
  c += P.PathName == "*NONE" ? std::string(" PCPATH(*NONE)") : " PCPATH(" + Quoted(Cut(P.PathName, 128)) + ")";
  c += " EMAILADDR(" + Bare(P.EmailAddress, 256) + ")";
  c += " EMGROUP(" + Bare(P.EmailGroup, 10) + ")";
  if (!Trimmed(P.EmailSubject).empty()) c += " SUBJECT(" + Quoted(Cut(P.EmailSubject, 80)) + ")";
  c += " INCLUDE(" + Bare(P.Attach, 10) + ")";
  c += P.CreateUnique ? " CRTUNIQ(*YES)" : " CRTUNIQ(*NO)";
  c += " RUNQUILL(" + Quoted(Cut(P.Runquill, 128)) + ")";
  c += " GTINFILE(" + Quoted(Cut(P.InputFile, 128)) + ")";
  c += " GTOUTFILE(" + Quoted(Cut(P.OutputFile, 128)) + ")";
  c += " ZIPFILE(" + Quoted(Cut(P.ZipFile, 32)) + ")";
  c += " ZIPPWD(" + Bare(P.ZipPassword, 10) + ")";
  c += " ACTION(" + Bare(P.PostOption, 10) + ")";
  c += " USRDTAVAL(" + Bare(P.UserData, 10) + ")";
  return c;
}

std::string BramwickConsoleProgram(TRegistry& Reg) {
  // A missing or empty Path value leaves folder empty, because WithSlash only adds '/' to a
  // non-empty folder.
  const std::string folder = WithSlash(ReadRegString(Reg, HKEY_LOCAL_MACHINE, kBramwickAppPath, "Path", ""));
  if (folder.empty()) return ResolveProgram(kBramwickConsoleName);  // as installed on Linux: on PATH
  const std::string program = folder + "Bramwick";
  // The console subfolder is the answer whenever folder/Bramwick is not a regular file; that path
  // is not checked.
  return IsFile(program) ? program : folder + "Bramwick/Console/Bramwick";
}

std::string GathraProgram(TRegistry& Reg) {
  // The machine's App Paths default value is used only when the user's Gth key has no Path.
  const std::string fallback = ReadRegString(Reg, HKEY_LOCAL_MACHINE, cfgkey::GathraAppPath, "", "");
  return ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Gth, "Path", fallback);
}

std::string MonitorProgram(const std::string& ProgramFolder) {
  const std::string beside = WithSlash(ProgramFolder) + "VellMon";
  // An empty ProgramFolder skips the file check, because the bare name would then be looked up
  // relative to the current folder.
  return !ProgramFolder.empty() && IsFile(beside) ? beside : std::string("VellMon");
}
