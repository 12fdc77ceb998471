// The standard security handler of the PDF writer (revision 2, 40-bit RC4):
// owner and user passwords, permissions and the per-object keys.

#include <chrono>
#include <ctime>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "writers/PDFWriter.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"
#include "writers/RC4.h"
#include "writers/uMd5.h"

namespace {

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string Padding() { return std::string(reinterpret_cast<const char*>(kPadding), 32); }

// The first 32 bytes of the password followed by as much of the padding as
// makes 32; the padding alone for a blank password.
std::string PadPassword(const std::string& password) {
  if (TrimText(password).empty()) return Padding();
  std::string p = password.substr(0, 32);
  return p + Padding().substr(0, 32 - p.size());
}

std::string TimeText() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
  return std::string(buf) + "." + std::to_string(ns);
}

std::string LittleEndian(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

}  // namespace

void TPDFWriter::ComputeSecurity() {
  fileId_ = Md5(OutputFile + TimeText());
  // Passwords are typed as UTF-8; the handler works on the bytes of the
  // report's character set.
  std::string user = Utf8ToCodePage(UserPass, 1252);
  std::string owner = Utf8ToCodePage(OwnerPass, 1252);
  if (TrimText(owner).empty()) owner = user;
  const std::string paddedUser = PadPassword(user);
  const std::string paddedOwner = PadPassword(owner);

  ownerEntry_ = RC4Apply(Md5(paddedOwner).substr(0, 5), paddedUser);

  // Bits 1 and 2 clear, 3 print, 4 change, 5 select (copy), 6 annotate,
  // 7 to 32 set.
  std::uint32_t p = 0xFFFFFFC0u;
  if (AllowPrint) p |= 1u << 2;
  if (AllowChange) p |= 1u << 3;
  if (AllowSelect) p |= 1u << 4;
  if (AllowAnnotate) p |= 1u << 5;
  permissions_ = static_cast<std::int32_t>(p);

  fileKey_ = Md5(paddedUser + ownerEntry_ + LittleEndian(p, 4) + fileId_).substr(0, 5);
  userEntry_ = RC4Apply(fileKey_, Padding());
}

void TPDFWriter::WriteEncryptDictionary() {
  encryptObject_ = doc_->NewObject();
  doc_->BeginObject(encryptObject_);
  doc_->Append("<< \r/Filter /Standard \r/V 1 \r/R 2 \r/U<" + HexBytes(userEntry_) +
                                              ">\r/O<" + HexBytes(ownerEntry_) + ">\r/P " +
                                              std::to_string(permissions_) + " \r>> \rendobj\r");
}

void TPDFWriter::MakeObjectKey(int objectNumber) {
  const std::uint32_t n = static_cast<std::uint32_t>(objectNumber);
  objectKey_ = Md5(fileKey_ + LittleEndian(n, 3) + LittleEndian(0, 2)).substr(0, 10);
}

std::string TPDFWriter::EncryptBytes(std::string_view data) const { return RC4Apply(objectKey_, data); }

std::string TPDFWriter::StringObject(std::string_view bytes, int /*objectNumber*/) {
  if (Encrypt) return "<" + HexBytes(EncryptBytes(bytes)) + ">";
  std::string out = "(";
  AppendEscaped(out, bytes);
  out += ")";
  // A line end inside a literal string would be read as LF: write it as an
  // escape.
  std::size_t at = 0;
  while ((at = out.find_first_of("\r\n", at)) != std::string::npos) {
    out.replace(at, 1, out[at] == '\r' ? "\\r" : "\\n");
    at += 2;
  }
  return out;
}

std::string TPDFWriter::TextStringObject(std::string_view text, int objectNumber) {
  bool plain = true;
  for (unsigned char c : text) plain = plain && c < 0x80;
  if (plain) return StringObject(text, objectNumber);
  // UTF-16 (big-endian, with its byte order mark) of the report bytes read
  // in the chosen code page.
  const auto& table = CodePageToUnicode(codePage_);
  std::string utf16 = "\xFE\xFF";
  for (unsigned char c : text) {
    char32_t u = table[c] ? table[c] : U'?';
    utf16.push_back(static_cast<char>(u >> 8));
    utf16.push_back(static_cast<char>(u & 0xFF));
  }
  return StringObject(utf16, objectNumber);
}
