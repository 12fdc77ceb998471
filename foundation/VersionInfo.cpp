#include "foundation/VersionInfo.h"

#include <QCoreApplication>
#include <charconv>

TFileVersion ParseFileVersion(const std::string& Text) {
  int parts[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 4 && pos <= Text.size(); ++i) {
    std::size_t end = Text.find('.', pos);
    if (end == std::string::npos) end = Text.size();
    int v = 0;
    auto [ptr, ec] = std::from_chars(Text.data() + pos, Text.data() + end, v);
    if (ec == std::errc() && ptr == Text.data() + end) parts[i] = v;
    pos = end + 1;
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

TFileVersion ProgramFileVersion() {
  return ParseFileVersion(QCoreApplication::applicationVersion().toStdString());
}

std::string ReleaseText(const TFileVersion& Version) {
  return "Release " + std::to_string(Version.Major) + "." + std::to_string(Version.Minor) +
         std::to_string(Version.Release) + " Build " + std::to_string(Version.Build);
}
