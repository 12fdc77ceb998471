#include "writers/PdfDocument.h"

#include <cstdio>

namespace {

// Output is gathered in pieces of this size before it is written.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::uint64_t kUnset = UINT64_MAX;

}  // namespace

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

bool TPdfDocument::Open(const std::string& path) {
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  starts_.clear();
  next_ = 1;
  return file_.Open(path);
}

void TPdfDocument::BeginObject(int number) {
  if (number < 1) return;
  if (static_cast<std::size_t>(number) >= starts_.size()) starts_.resize(static_cast<std::size_t>(number) + 1, kUnset);
  starts_[static_cast<std::size_t>(number)] = Offset();
  Append(std::to_string(number) + " 0 obj\r");
}

void TPdfDocument::Append(std::string_view text) {
  if (buffer_.size() + text.size() <= kBufferSize) {
    buffer_.append(text);
    return;
  }
  Flush();
  // Large pieces (font files, images, page contents) go out as they are.
  if (text.size() >= kBufferSize) file_.Write(text);
  else buffer_.append(text);
}

void TPdfDocument::Flush() {
  if (buffer_.empty()) return;
  file_.Write(buffer_);
  buffer_.clear();
}

bool TPdfDocument::Finish(const std::string& infoRef, const std::string& rootRef, const std::string& encryptRef,
                          const std::string& fileId) {
  const std::uint64_t xrefOffset = Offset();
  // Every number from 1 to the highest gets a row; a number that was
  // handed out but never written is listed as free, so the table stays
  // whole.
  const int count = ObjectCount();
  Append("xref\r0 " + std::to_string(count + 1) + "\r");
  Append("0000000000 65535 f\r\n");
  char row[32];
  for (int n = 1; n <= count; ++n) {
    const std::uint64_t at = static_cast<std::size_t>(n) < starts_.size() ? starts_[static_cast<std::size_t>(n)] : kUnset;
    if (at == kUnset) {
      Append("0000000000 00001 f\r\n");
    } else {
      std::snprintf(row, sizeof row, "%010llu 00000 n\r\n", static_cast<unsigned long long>(at));
      Append(row);
    }
  }

  std::string trailer = "trailer\r<< \r/Size " + std::to_string(count + 1) + "\r";
  trailer += "/Info " + infoRef + "\r";
  trailer += "/Root " + rootRef + "\r";
  if (!encryptRef.empty()) trailer += "/Encrypt " + encryptRef + "\r";
  std::string id = HexBytes(fileId);
  trailer += "/ID[<" + id + "><" + id + ">]\r";
  trailer += ">> \rstartxref \r" + std::to_string(xrefOffset) + "\r%%EOF\r";
  Append(trailer);
  Flush();
  std::vector<std::uint64_t>().swap(starts_);
  return file_.Commit();
}
