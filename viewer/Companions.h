#pragma once

// The window-free parts of handing spooled files to the companion
// programs: the distribution command sent to the host for each spooled
// file, and where the companion programs are found.

#include <string>
#include <string_view>

#include "platform/Registry.h"

// What the distribution prompt holds after OK, as the host's text
// (Windows-1252 bytes).
struct TDistributionPrompt {
  int FormatIndex = 1;  // 0 data file, 1 print format, 2 rich format; other: data file
  int FromPage = 1;
  int ToPage = 99999;
  std::string FileName = "*SPLF";
  std::string PathName = "*NONE";
  std::string EmailAddress = "*NONE";
  std::string EmailGroup = "*NONE";
  std::string EmailSubject;
  std::string Attach = "*NO";
  bool CreateUnique = false;
  std::string Runquill = "*NONE";
  std::string InputFile = "*SPLF";
  std::string OutputFile = "*NONE";
  std::string ZipFile = "*NONE";
  std::string ZipPassword = "*NONE";
  std::string PostOption = "*NONE";
  std::string UserData = "*NONE";
};

// The PC file name sent for one spooled file: "*SPLF" (trimmed) becomes
// "&N", and for an image file (data stream "*AFPDS") the extension becomes
// ".tif". The typed name itself is left as it is for the next file.
std::string DistributionFileName(std::string_view Typed, std::string_view DataStreamType);

// The distribution command for the spooled file with the 42-character
// SplfKey. Typed values never change the command's shape: quoted values are
// cut to their width, then their apostrophes doubled; the values sent bare
// (EMAILADDR, EMGROUP, ZIPPWD, USRDTAVAL, INCLUDE, ACTION) are cut and
// quoted likewise when they hold anything but letters, digits and @._-*&.
std::string DistributionCommand(std::string_view SplfKey, const TDistributionPrompt& Prompt,
                                std::string_view DataStreamType);

// ---------------------------------------------------------------- programs

// The console of the distribution product: the folder of the machine's
// App Paths entry "Bramwick.exe" (value Path) + "Bramwick", else that
// folder + "Bramwick/Console/Bramwick". Without that entry, the program
// "Bramwick" where a package installs it, on PATH. Empty when neither is
// there (the console's button stays off).
inline constexpr const char* kBramwickConsoleName = "Bramwick";
std::string BramwickConsoleProgram(TRegistry& Reg);

// The data-extraction program: Path of \Software\HGSD\Vellicor\Shared\Gth,
// by default the machine's App Paths entry "Gathra.exe".
std::string GathraProgram(TRegistry& Reg);

// The monitor: "VellMon" in ProgramFolder when it is there, else the bare
// name (found on PATH).
std::string MonitorProgram(const std::string& ProgramFolder);
