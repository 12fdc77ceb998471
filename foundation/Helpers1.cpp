/*
 * Small text helpers with no shared state: padding, trimming, quoting, ASCII-only case work and
 * making control bytes visible.
 */
#include "foundation/Helpers1.h"

#include <algorithm>
#include <string>

std::string ZeroPadNumber(long long Value, int Width) {
  if (Width <= 0) return {};
  std::string digits = std::to_string(Value);
  // Keeps the low digits by starting the cut Width characters from the end.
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
      // A quote followed by another is one literal quote: "'it''s'" gives "it's". A quote at the
      // very end closes the text.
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
  // "'abc" has no closing quote and gives "ab".
  return std::string(rest.substr(0, rest.size() - 1));
}

std::string PadText(std::string_view Text, std::size_t Width) {
  // substr clamps a short Text, and resize then pads it with blanks up to Width.
  std::string out(Text.substr(0, Width));
  out.resize(Width, ' ');
  return out;
}

std::string_view TrimBlanks(std::string_view Text) {
  std::size_t b = Text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = Text.find_last_not_of(' ');
  // The result points into Text's own storage, so that storage must outlive it.
  return Text.substr(b, e - b + 1);
}

std::string TrimText(std::string_view Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
  return std::string(Text.substr(b, e - b));
}

namespace {

// ASCII-only and independent of the locale, so comparisons do not change with the user's settings.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string UpperText(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

bool LessIgnoringCase(std::string_view A, std::string_view B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char x, char y) {
    // Compared as unsigned, so bytes from 0x80 up sort after every ASCII letter.
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

std::string VisibleControls(std::string_view Text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}
