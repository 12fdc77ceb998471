#pragma once

// The program's file version (major, minor, release, build), taken from the
// application version that each program sets ("4.2.9.31").

#include <string>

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
