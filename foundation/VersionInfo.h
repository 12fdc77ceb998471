#pragma once

// The program's file version (major, minor, release, build), taken from the
// application version that each program sets ("4.2.9.31").

#include <string>

// The file version of the suite's programs; each program sets it as its
// application version.
inline constexpr const char* kSuiteFileVersion = "4.2.9.31";

struct TFileVersion {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

// Parses "major.minor.release.build"; parts that are missing or not numbers
// are 0.
TFileVersion ParseFileVersion(const std::string& Text);
// The running program's version (QCoreApplication::applicationVersion()).
TFileVersion ProgramFileVersion();
// "Release " + major + "." + minor + release + " Build " + build: for
// 4.2.9.31 "Release 4.29 Build 31".
std::string ReleaseText(const TFileVersion& Version);

// The version the programs compare with the host's newest client version:
// major + "." + minor + release + "." + build (4.2.9.31: "4.29.31").
std::string PcVersionText(const TFileVersion& Version);

// Whether the version text Offered is newer than Own. Each is read up to its
// first blank as numbers separated by dots and compared number by number,
// a missing number counting as 0: "4.100" is newer than "4.29", "4.30 2007"
// is newer than "4.29.31", "4.29 20060504" is not newer than "4.29.31". A
// part that is not a number counts as 0.
bool IsNewerVersion(const std::string& Offered, const std::string& Own);
