/*
 * Converts between double and locale-free decimal text with from_chars and to_chars, and rounds to
 * a number of decimal places.
 */
#include "writers/WriterNumbers.h"

#include <charconv>
#include <cmath>

std::optional<double> TextToNumber(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return std::nullopt;
  std::string s(text.substr(b, e - b));
  // from_chars accepts no leading plus, so it is removed first.
  if (s[0] == '+') s.erase(0, 1);
  bool separator = false;
  for (char& c : s) {
    if (c == ',' || c == '.') {
      if (separator) return std::nullopt;
      separator = true;
      // "1,5" reads as 1.5; a second separator, as in "1.000,5", rejects the text.
      c = '.';
    } else if (!((c >= '0' && c <= '9') || c == '-' || c == 'e' || c == 'E' || c == '+')) {
      return std::nullopt;  // rules out "inf", "nan", hexadecimal and other words
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be used: "1-2" passes the character check, but parsing stops at "-", so it
  // is rejected.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double TextToNumberDef(std::string_view text, double fallback) {
  std::optional<double> v = TextToNumber(text);
  return v ? *v : fallback;
}

std::string NumberToText(double value) {
  // value == 0 is also true for negative zero, so it gives "0" too.
  if (!std::isfinite(value) || value == 0) return "0";
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, ptr);
}

double RoundTo(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  double r = std::round(value * scale) / scale;
  // Rounding a small negative value, as in -0.001 to 2 places, gives -0.0; it becomes 0 so that it
  // prints as "0".
  return r == 0 ? 0.0 : r;
}
