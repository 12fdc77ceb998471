#include "writers/PdfDocument.h"

#include <algorithm>
#include <cstdio>

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

std::string HexBytes(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

void TPdfDocument::BeginObject(TSection section, int number) {
  starts_.push_back({number, section, sections_[section].size()});
  sections_[section] += std::to_string(number) + " 0 obj\r";
}

std::vector<std::string_view> TPdfDocument::Assemble(const std::string& infoRef, const std::string& rootRef,
                                                     const std::string& encryptRef, const std::string& fileId) {
  std::array<std::uint64_t, SectionCount> base{};
  std::uint64_t at = 0;
  for (int s = 0; s < Xref; ++s) {
    base[s] = at;
    at += sections_[s].size();
  }
  const std::uint64_t xrefOffset = at;

  // Every number from 1 to the highest gets a row; a number that was
  // handed out but never written is listed as free, so the table stays
  // whole.
  const int count = ObjectCount();
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(count) + 1, UINT64_MAX);
  for (const TObjectStart& o : starts_)
    if (o.Number >= 1 && o.Number <= count) offsets[o.Number] = base[o.Section] + o.Offset;

  std::string& xref = sections_[Xref];
  xref.clear();
  xref.reserve(32 + 20 * (static_cast<std::size_t>(count) + 1));
  xref += "xref\r0 " + std::to_string(count + 1) + "\r";
  xref += "0000000000 65535 f\r\n";
  char row[32];
  for (int n = 1; n <= count; ++n) {
    if (offsets[n] == UINT64_MAX) {
      xref += "0000000000 00001 f\r\n";
    } else {
      std::snprintf(row, sizeof row, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offsets[n]));
      xref += row;
    }
  }

  std::string& trailer = sections_[Trailer];
  trailer = "trailer\r<< \r/Size " + std::to_string(count + 1) + "\r";
  trailer += "/Info " + infoRef + "\r";
  trailer += "/Root " + rootRef + "\r";
  if (!encryptRef.empty()) trailer += "/Encrypt " + encryptRef + "\r";
  std::string id = HexBytes(fileId);
  trailer += "/ID[<" + id + "><" + id + ">]\r";
  trailer += ">> \rstartxref \r" + std::to_string(xrefOffset) + "\r%%EOF\r";

  std::vector<std::string_view> pieces;
  for (const std::string& s : sections_)
    if (!s.empty()) pieces.emplace_back(s);
  return pieces;
}
