#include "foundation/Helpers1.h"

#include <string>

std::string ZeroPadNumber(long long Value, int Width) {
  if (Width <= 0) return {};
  std::string digits = std::to_string(Value);
  if (static_cast<int>(digits.size()) >= Width) return digits.substr(digits.size() - static_cast<size_t>(Width));
  return std::string(static_cast<size_t>(Width) - digits.size(), '0') + digits;
}

std::string RepeatText(int From, int To, std::string_view Text) {
  std::string out;
  if (To <= From) return out;
  out.reserve(Text.size() * static_cast<size_t>(To - From));
  for (int i = From; i < To; ++i) out.append(Text);
  return out;
}

TByteFlags ByteToFlags(std::uint8_t B) { return TByteFlags(B); }

std::string ExtractQuotedText(std::string_view P, char Quote) {
  if (P.empty() || P[0] != Quote) return {};
  std::string out;
  size_t i = 1;
  while (i < P.size()) {
    if (P[i] == Quote) {
      if (i + 1 < P.size() && P[i + 1] == Quote) {
        out.push_back(Quote);
        i += 2;
        continue;
      }
      return out;
    }
    out.push_back(P[i]);
    ++i;
  }
  // No closing quote: everything after the opening one but its last
  // character (nothing when only the quote itself is there).
  std::string_view rest = P.substr(1);
  if (rest.empty()) return {};
  return std::string(rest.substr(0, rest.size() - 1));
}
