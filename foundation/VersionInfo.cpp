/*
 * Reads the program's four-part version, formats it, and compares version texts. Both parsers
 * split at dots and read each piece with from_chars, counting a piece that is not wholly a number
 * as 0. The release and PC texts join minor and release without a dot.
 */
#include "foundation/VersionInfo.h"

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <vector>

TFileVersion ParseFileVersion(const std::string& Text) {
  int parts[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  // pos passes the end after the last piece, so "4.2" stops after two pieces and leaves Release
  // and Build 0. A fifth piece is never read.
  for (int i = 0; i < 4 && pos <= Text.size(); ++i) {
    std::size_t end = Text.find('.', pos);
    if (end == std::string::npos) end = Text.size();
    int v = 0;
    auto [ptr, ec] = std::from_chars(Text.data() + pos, Text.data() + end, v);
    // A piece counts only if from_chars consumes all of it: "4.2x.9" gives {4, 0, 9, 0}.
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

std::string PcVersionText(const TFileVersion& Version) {
  return std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + std::to_string(Version.Release) + "." +
         std::to_string(Version.Build);
}

namespace {

// The dotted numbers in front of the first blank.
std::vector<long long> VersionNumbers(const std::string& Text) {
  // Leading blanks are skipped. An empty text, or one of blanks only, gives no numbers at all.
  std::size_t from = Text.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  std::size_t end = Text.find(' ', from);
  const std::string head = Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  std::vector<long long> out;
  std::size_t pos = 0;
  while (pos <= head.size()) {
    std::size_t dot = head.find('.', pos);
    if (dot == std::string::npos) dot = head.size();
    long long v = 0;
    auto [ptr, ec] = std::from_chars(head.data() + pos, head.data() + dot, v);
    // Every piece yields an entry: "4..5" gives {4, 0, 5}, and a trailing dot adds a 0.
    out.push_back(ec == std::errc() && ptr == head.data() + dot ? v : 0);
    pos = dot + 1;
  }
  return out;
}

}  // namespace

bool IsNewerVersion(const std::string& Offered, const std::string& Own) {
  const std::vector<long long> a = VersionNumbers(Offered), b = VersionNumbers(Own);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const long long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    // The first differing number decides. Lists that are equal, or differ only by trailing zeros,
    // are not newer.
    if (x != y) return x > y;
  }
  return false;
}
