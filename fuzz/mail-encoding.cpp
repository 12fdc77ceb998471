// The mail sender's encodings against what they promise: a header text
// becomes encoded words of at most 75 characters that decode back to it,
// each piece a whole set of characters when the text is UTF-8; the body's
// line ends all become CR LF and nothing else changes; an address is valid
// as a plain rule says, and address lists give only valid addresses that
// the text holds; attachment lists give each entry trimmed.

#include <QByteArray>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "export/SmtpSender.h"

namespace {

bool PlainAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

void CheckHeaderWord(const std::string& Text) {
  const std::string encoded = EncodeHeaderWord(Text);
  if (PlainAscii(Text)) {
    Require(encoded == Text, "plain text stays as it is");
    return;
  }
  const bool utf8 = QByteArray::fromStdString(Text).isValidUtf8();
  std::string decoded;
  for (std::size_t from = 0; from < encoded.size();) {
    std::size_t end = encoded.find("\r\n ", from);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(from, end - from);
    Require(word.size() <= 75 && word.size() > 12 && word.rfind("=?UTF-8?B?", 0) == 0 &&
                word.compare(word.size() - 2, 2, "?=") == 0,
            "an encoded word of at most 75 characters: " + word);
    const QByteArray piece = QByteArray::fromBase64(QByteArray::fromStdString(word.substr(10, word.size() - 12)),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    Require(!piece.isEmpty(), "every word holds text: " + word);
    if (utf8) Require(piece.isValidUtf8(), "a word of UTF-8 text holds whole characters: " + word);
    decoded += piece.toStdString();
    from = end == encoded.size() ? end : end + 3;
  }
  Require(decoded == Text, "the encoded words decode to the text");
}

void CheckBody(const std::string& Body) {
  std::string expected;
  for (std::size_t i = 0; i < Body.size(); ++i) {
    if (Body[i] == '\r' || Body[i] == '\n') {
      expected += "\r\n";
      if (Body[i] == '\r' && i + 1 < Body.size() && Body[i + 1] == '\n') ++i;
    } else {
      expected += Body[i];
    }
  }
  Require(MailBodyText(Body) == expected, "every line end of the body becomes CR LF, nothing else changes");
}

// local-part@domain: one "@" with text on both sides, no blank, control
// byte or special anywhere, a domain of letters, digits, "-" and dots
// (bytes past ASCII too) that neither starts nor ends with a dot nor holds
// two in a row; 254 bytes at most.
constexpr std::string_view kSpecials = "<>()[]\\,;:\"";

bool ModelAddress(const std::string& Addr) {
  const std::size_t at = Addr.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= Addr.size() || Addr.size() > 254 ||
      Addr.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : Addr)
    if (c <= 0x20 || c == 0x7F || kSpecials.find(static_cast<char>(c)) != std::string_view::npos) return false;
  const std::string domain = Addr.substr(at + 1);
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return false;
  for (unsigned char c : domain)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
          c >= 0x80))
      return false;
  return true;
}

void CheckAddresses(const std::string& Text) {
  std::vector<TMailAddress> list;
  std::string bad;
  for (const std::string& a : {Text, std::string(Text).append("@x")})
    Require(ValidMailAddress(a) == ModelAddress(a), "an address is valid exactly when the rule says so: " + a);
  if (!ParseAddressList(Text, list, bad)) {
    Require(!bad.empty() && Text.find(bad) != std::string::npos, "a refused list names the entry");
    return;
  }
  for (const TMailAddress& a : list) {
    Require(ModelAddress(a.Addr), "only valid addresses: " + a.Addr);
    Require(Text.find(a.Addr) != std::string::npos, "an address is one the text holds: " + a.Addr);
    Require(a.Name.find_first_of("<>\"") == std::string::npos, "a name without brackets or quotes: " + a.Name);
  }
}

void CheckAttachments(const std::string& Text) {
  std::vector<std::string> expected;
  std::string item;
  for (char c : Text + ";") {
    if (c != ';') {
      item += c;
      continue;
    }
    const std::size_t from = item.find_first_not_of(" \t");
    if (from != std::string::npos) expected.push_back(item.substr(from, item.find_last_not_of(" \t") - from + 1));
    item.clear();
  }
  Require(SplitAttachments(Text) == expected, "attachment entries split at \";\", trimmed, blanks dropped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  const unsigned what = in.Byte() % 4;
  const std::string text = in.Rest();
  switch (what) {
    case 0: CheckHeaderWord(text); break;
    case 1: CheckBody(text); break;
    case 2: CheckAddresses(text); break;
    default: CheckAttachments(text); break;
  }
  return 0;
}
