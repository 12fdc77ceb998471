/*
 * Escapes text for PDF literal strings and turns text into PDF names, using hex escapes for bytes
 * a name cannot hold.
 */
#include "writers/PDFWriterParts.h"

#include <cstring>

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == '(' || c == ')') {
      out.append(text.data() + run, i - run);
      out.push_back('\\');
      // The run restarts at the special character itself, so it is copied after its backslash:
      // "a(b" becomes "a\(b".
      run = i;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

std::string PdfName(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('_');
    } else if (c < 0x21 || c > 0x7E || std::strchr("#()<>[]{}/%", c)) {
      out.push_back('#');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
