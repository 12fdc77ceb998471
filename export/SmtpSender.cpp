/*
 * Checks a message's header fields, addresses and attachments before any network use, then sends
 * it through one libcurl SMTP transfer. The envelope comes from the sender and the parsed To and
 * Cc lists, the top headers from the helpers here, and the MIME body holds one quoted-printable
 * text part plus one base64 part per attachment. Attachment descriptors are opened before
 * connecting and then handed to their MIME parts, which close them through CloseAttachment. A
 * Transfer record shared with the progress and debug callbacks carries the cancel flag in and the
 * server's last reply line out, and step 5 uses that reply to word a failure.
 */
#include "export/SmtpSender.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/CodePages.h"
#include "platform/WholeFile.h"

namespace {

// Strips only spaces and tabs at both ends, so " a b\t" gives "a b"; an empty or all-blank string
// gives empty.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The literal is given an explicit length of 3 so that the NUL is among the searched characters; a
// plain "\r\n" literal would end before it.
bool HasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// True only when every byte lies in 0x20..0x7E, so a tab or any UTF-8 byte makes the text
// non-plain; an empty string counts as plain.
bool PlainAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

// Each whole group of 3 bytes becomes 4 characters, one per 6-bit group. A 1-byte tail gives two
// characters plus "==", and a 2-byte tail gives three plus "=". For example "Ma" gives v =
// 0x4D6100, which becomes "TWE=".
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// A display name as it may stand in an address header.
std::string HeaderName(const std::string& name) {
  // A non-ASCII name becomes encoded words. A plain name is quoted, with a backslash put before
  // each quote or backslash, so Ann "A" becomes "Ann \"A\"".
  if (name.empty()) return {};
  if (!PlainAscii(name)) return EncodeHeaderWord(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Entries are joined with ", ". A nameless entry is the bare address, and any other is written as
// "Name" <addr>. An empty list gives an empty string, which is why SendSmtpMail adds To and Cc
// only when they are not empty.
std::string AddressHeader(const std::vector<TMailAddress>& list) {
  std::string out;
  for (const auto& a : list) {
    if (!out.empty()) out += ", ";
    out += a.Name.empty() ? a.Addr : HeaderName(a.Name) + " <" + a.Addr + ">";
  }
  return out;
}

// The date of now as mail headers write it.
std::string MailDate() {
  // Fixed English names are used instead of locale-dependent formatting, because the date header
  // must not vary with the user's language.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC. An offset of -330 minutes prints "-0530": 330 / 60 = 5
  // hours and 330 % 60 = 30 minutes.
  const long offset = local.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday], local.tm_mday,
                months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return buf;
}

// The id is 16 random bytes as 32 hex digits, followed by the sender's domain (the text after the
// last '@'), or by "localhost" when there is no '@'.
std::string MessageId(const std::string& fromAddr) {
  unsigned char random[16] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // When getrandom does not deliver all 16 bytes, the leading bytes are overwritten with the
    // time XOR'd with the process id.
    const auto t = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(::getpid());
    std::memcpy(random, &t, sizeof t);
  }
  std::string id;
  char hex[3];
  for (unsigned char b : random) {
    // hex holds the two digits plus the terminator.
    std::snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  const auto at = fromAddr.rfind('@');
  return "<" + id + "@" + (at == std::string::npos ? std::string("localhost") : fromAddr.substr(at + 1)) + ">";
}

// Text with every line ending as CRLF.
std::string CrlfLines(const std::string& text) {
  // The reserve leaves room for about one added CR per 32 bytes, so most texts are built without
  // reallocating.
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skipping the LF that follows a CR turns CR LF into a single line end instead of two, so
      // "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The Content-Disposition of an attachment, its name in RFC 2231 form when
// it is not plain ASCII.
std::string DispositionHeader(const std::string& name) {
  // A quote or backslash would need escaping inside the quoted filename, so names holding one also
  // take the encoded form. In that form each byte outside the listed characters becomes %XX, so a
  // space becomes %20.
  bool plain = PlainAscii(name) && name.find_first_of("\"\\") == std::string::npos;
  if (plain) return "Content-Disposition: attachment; filename=\"" + name + "\"";
  std::string out = "Content-Disposition: attachment; filename*=UTF-8''";
  // hex holds '%', two digits and the terminator.
  char hex[4];
  for (unsigned char c : name) {
    if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The extension after the last dot is compared without regard to case, so "R.PDF" maps to
// application/pdf. A name with no dot or an unlisted extension gets application/octet-stream.
const char* ContentType(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  struct {
    const char* Ext;
    const char* Type;
  } static const types[] = {{"pdf", "application/pdf"}, {"txt", "text/plain"},     {"prn", "text/plain"},
                            {"rtf", "application/rtf"}, {"htm", "text/html"},      {"html", "text/html"},
                            {"tif", "image/tiff"},      {"tiff", "image/tiff"},    {"zip", "application/zip"}};
  for (const auto& t : types)
    if (strcasecmp(ext.c_str(), t.Ext) == 0) return t.Type;
  return "application/octet-stream";
}

// One overloaded deleter lets a single unique_ptr type free each of the three libcurl handle
// kinds.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_slist_append returns NULL when it fails. Keeping the old list in that case drops only this
// line, and the list built so far is neither lost nor leaked.
curl_slist* Append(curl_slist* list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  return next ? next : list;
}

// An attachment is read through a descriptor opened without waiting, so
// that a file whose read would wait (a FIFO, /proc/kmsg) fails the send at
// once instead of holding it, and the form that waits for it, for good.
struct Attachment {
  // -1 means the object owns no descriptor.
  int Fd = -1;
  std::size_t Size = 0;
  Attachment(int Fd, std::size_t Size) : Fd(Fd), Size(Size) {}
  // The source is left at -1 so that only one object closes the descriptor; the vector of
  // Attachments moves its elements when it grows.
  Attachment(Attachment&& Other) noexcept : Fd(std::exchange(Other.Fd, -1)), Size(Other.Size) {}
  Attachment(const Attachment&) = delete;
  ~Attachment() {
    if (Fd >= 0) ::close(Fd);
  }
};

// This is the libcurl read callback, and Arg points at the heap int passed to curl_mime_data_cb. A
// read interrupted by a signal is retried, any other error aborts the transfer, and 0 bytes
// signals the end of the part.
size_t ReadAttachment(char* Buffer, size_t Size, size_t Count, void* Arg) {
  const int fd = *static_cast<int*>(Arg);
  for (;;) {
    const ssize_t n = ::read(fd, Buffer, Size * Count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// This lets libcurl rewind a part's data. Origin is passed straight to lseek.
int SeekAttachment(void* Arg, curl_off_t Offset, int Origin) {
  return ::lseek(*static_cast<int*>(Arg), static_cast<off_t>(Offset), Origin) < 0 ? CURL_SEEKFUNC_FAIL
                                                                                 : CURL_SEEKFUNC_OK;
}

// libcurl calls this free callback when the MIME structure is released. It closes the descriptor
// and deletes the int allocated for the part in SendSmtpMail.
void CloseAttachment(void* Arg) {
  int* fd = static_cast<int*>(Arg);
  ::close(*fd);
  delete fd;
}

// It lives on SendSmtpMail's stack for the whole perform and is reached by Progress and Debug
// through the data pointers set on the handle.
struct Transfer {
  const std::atomic<bool>* cancel = nullptr;
  std::string lastReply;  // the server's last reply line
};

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which step 5 reports as a
// stopped send. With no Cancel pointer the send is never stopped.
int Progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(ud);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

// Only what the server says is kept: never the lines we send (they hold
// the credentials).
int Debug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
  // Only incoming reply lines are looked at. Each one overwrites the last, trailing CR and LF are
  // removed, and blank lines leave the stored reply unchanged.
  if (type == CURLINFO_HEADER_IN) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<Transfer*>(ud)->lastReply = line;
  }
  return 0;
}

void Wipe(std::string& s) {
  // explicit_bzero zeroes the bytes in a way the compiler may not drop; clear alone would leave
  // them in the buffer.
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

bool ValidMailAddress(const std::string& Addr) {
  const auto at = Addr.rfind('@');
  // The rules are: the last '@' may be neither the first nor the last character, and the whole
  // address is at most 254 bytes. This also refuses an empty local part or an empty domain.
  if (at == std::string::npos || at == 0 || at + 1 >= Addr.size() || Addr.size() > 254) return false;
  for (std::size_t i = 0; i < Addr.size(); ++i) {
    const auto c = static_cast<unsigned char>(Addr[i]);
    if (c <= 0x20 || c == 0x7F || std::strchr("<>()[]\\,;:\"", c)) return false;
    // Any '@' other than the last one refuses the address, so "a@b@c" is false.
    if (c == '@' && i != at) return false;
  }
  const std::string domain = Addr.substr(at + 1);
  // After these checks the domain may hold letters, digits, '-', '.' and bytes of 0x80 or more;
  // for example "a@b..c" and "a@.b" are refused.
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return false;
  for (unsigned char c : domain)
    if (!(std::isalnum(c) || c == '-' || c == '.' || c >= 0x80)) return false;
  return true;
}

bool ParseAddressList(const std::string& Text, std::vector<TMailAddress>& Out, std::string& Bad) {
  // Out is cleared first. On failure it holds the entries that came before the bad one.
  Out.clear();
  std::vector<std::string> items;
  std::string item;
  bool quoted = false, angle = false;
  for (char c : Text) {
    // A quote toggles quoting only outside angle brackets. Inside quotes or brackets "," and ";"
    // stay in the entry, so "\"Doe, J\" <j@x>; k@y" splits into two entries.
    if (c == '"' && !angle) quoted = !quoted;
    if (!quoted && c == '<') angle = true;
    if (!quoted && c == '>') angle = false;
    if (!quoted && !angle && (c == ',' || c == ';')) {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(item);
  for (const std::string& raw : items) {
    const std::string entry = Trim(raw);
    // Empty entries are skipped, so "a@x,,b@y" and a trailing comma are accepted.
    if (entry.empty()) continue;
    TMailAddress a;
    const auto open = entry.rfind('<');
    // The form Name <addr> is recognised only when the entry ends with '>' and holds a '<'. The
    // length size - open - 2 drops both brackets.
    if (open != std::string::npos && entry.back() == '>') {
      a.Addr = Trim(entry.substr(open + 1, entry.size() - open - 2));
      a.Name = Trim(entry.substr(0, open));
      if (a.Name.size() >= 2 && a.Name.front() == '"' && a.Name.back() == '"') a.Name = a.Name.substr(1, a.Name.size() - 2);
    } else {
      a.Addr = entry;
    }
    // A name that still holds <, > or " after its outer quotes are removed is refused together
    // with the entry.
    if (!ValidMailAddress(a.Addr) || a.Name.find_first_of("<>\"") != std::string::npos) {
      Bad = entry;
      return false;
    }
    Out.push_back(a);
  }
  return true;
}

bool IsLoopbackHost(const std::string& Host) {
  std::string h = Host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (strcasecmp(h.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::vector<std::string> SplitAttachments(const std::string& Text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // Using <= lets the loop examine the empty tail after a final ';'. For example, " a.pdf ;;
  // b.txt;" gives {"a.pdf", "b.txt"}.
  while (from <= Text.size()) {
    const auto semi = Text.find(';', from);
    const std::string entry = Trim(Text.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    if (!entry.empty()) out.push_back(entry);
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return out;
}

// 45 bytes give 60 base64 characters, and with the 12 characters of "=?UTF-8?B?" and "?=" a word
// is 72 characters, within 75. The words are joined by CRLF and a space, which folds the header.
// For 100 bytes of two-byte characters the cuts fall at 44, 44 and 12 bytes, because adding one
// more character to a 44-byte word would reach 46.
std::string EncodeHeaderWord(const std::string& Text) {
  if (PlainAscii(Text)) return Text;
  // Encoded words of at most 75 characters (45 bytes of text), cut between
  // characters. A byte that does not start a whole UTF-8 character is a
  // piece of its own, so the cut always moves on.
  constexpr std::size_t kWordBytes = 45;
  std::string out;
  std::size_t from = 0;
  while (from < Text.size()) {
    std::size_t to = from;
    while (to < Text.size()) {
      char32_t code = 0;
      const std::size_t length = std::max<std::size_t>(1, Utf8Char(std::string_view(Text).substr(to), code));
      if (to + length - from > kWordBytes) break;
      to += length;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(Text.substr(from, to - from)) + "?=";
    from = to;
  }
  return out;
}

// This exposes the exact text placed in the body part, since SendSmtpMail applies the same
// CrlfLines conversion.
std::string MailBodyText(const std::string& Body) { return CrlfLines(Body); }

TSmtpResult SendSmtpMail(const TSmtpServer& Server, const TSmtpMessage& Message) {
  TSmtpResult result;
  // Each refusal sets the code and text and returns a copy of result. A success returns result
  // untouched, that is kSmtpSent with empty text.
  auto fail = [&](int code, std::string text) {
    result.Code = code;
    result.Text = std::move(text);
    return result;
  };
  // 1. The fields, before any connection.
  const std::pair<const char*, const std::string*> fields[] = {{"To", &Message.To},
                                                               {"Cc", &Message.Cc},
                                                               {"Subject", &Message.Subject},
                                                               {"sender name", &Message.FromName},
                                                               {"sender address", &Message.FromAddr}};
  // Header fields are checked before any parsing, so a CR, LF or NUL is reported by field name.
  for (const auto& [name, value] : fields)
    if (HasLineBreak(*value))
      return fail(kSmtpBadField, std::string("The ") + name + " field holds a line break; no message was sent.");
  std::vector<TMailAddress> to, cc;
  std::string bad;
  if (!ParseAddressList(Message.To, to, bad))
    return fail(kSmtpBadAddress, "To: \"" + bad + "\" is not an e-mail address; no message was sent.");
  if (!ParseAddressList(Message.Cc, cc, bad))
    return fail(kSmtpBadAddress, "Cc: \"" + bad + "\" is not an e-mail address; no message was sent.");
  if (!ValidMailAddress(Message.FromAddr))
    return fail(kSmtpBadAddress, "The sender address \"" + Message.FromAddr +
                                     "\" of the e-mail settings is not an e-mail address; no message was sent.");
  if (to.empty() && cc.empty()) return fail(kSmtpNoRecipient, "There is no recipient; no message was sent.");
  // Blank entries are dropped. The kept names are used untrimmed, and opened[i] matches
  // attachments[i].
  std::vector<std::string> attachments;
  for (const std::string& file : Message.Attachments)
    if (!Trim(file).empty()) attachments.push_back(file);
  std::vector<Attachment> opened;
  for (const std::string& file : attachments) {
    int error = 0;
    std::size_t size = 0;
    // Every attachment is opened before connecting, so an unreadable file refuses the send without
    // contacting the server. On an early return the Attachment destructors close the descriptors
    // already opened.
    const int fd = OpenRegularFile(file, error, size);
    if (fd < 0) return fail(kSmtpBadAttachment, "The attachment " + file + " cannot be read; no message was sent.");
    opened.emplace_back(fd, size);
  }
  // Credentials go over plain SMTP only to a loopback host.
  if (Server.Authenticate && Server.Security == kSmtpNoTls && !IsLoopbackHost(Server.Host))
    return fail(kSmtpInsecure,
                "The password is not sent over an unencrypted connection. Choose STARTTLS or TLS for the mail "
                "server in the e-mail settings; no message was sent.");

  static std::once_flag init;
  // The once flag makes sure the global initialisation runs a single time even when several worker
  // threads send at once.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return fail(kSmtpConnectFailed, "Error connecting to mail server.\nText from mail server: no memory");
  CURL* c = curl.get();

  // 2. The link.
  std::string host = Server.Host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const std::string url =
      std::string(Server.Security == kSmtpTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(Server.Port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, Server.Security == kSmtpNoTls ? CURLUSESSL_NONE : CURLUSESSL_ALL);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Server.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Server.CaFile.c_str());
  // This keeps libcurl from using signals for its timeouts, which would interfere with other
  // threads since this code runs on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Server.ConnectTimeoutMs);
  // A transfer slower than 1 byte a second for LowSpeedSeconds ends with CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, Server.LowSpeedSeconds);
  // These local copies are the ones handed to libcurl, and they are wiped after the perform.
  std::string user = Server.User, password = Server.Password;
  if (Server.Authenticate) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  Transfer transfer;
  transfer.cancel = Server.Cancel;
  // Without this the transfer-info callback is never called, and Cancel would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Verbose mode is what makes libcurl call Debug. Debug keeps only the server's lines and prints
  // nothing.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, Debug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &transfer);
  // errbuf must outlive the perform, because step 5 reads it.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  // 3. The envelope.
  const std::string from = "<" + Message.FromAddr + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, CurlFree> rcpt;
  // To and then Cc go into one RCPT list, so Cc recipients receive the message exactly like To
  // recipients.
  for (const auto* list : {&to, &cc})
    for (const auto& a : *list) rcpt.reset(Append(rcpt.release(), "<" + a.Addr + ">"));
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  // 4. The message: headers, body part, one part per attachment.
  std::unique_ptr<curl_slist, CurlFree> headers;
  // libcurl does not copy these lists: rcpt, headers and mime must stay alive until
  // curl_easy_perform returns, and their scope ensures that.
  auto header = [&](const std::string& line) { headers.reset(Append(headers.release(), line)); };
  header("Date: " + MailDate());
  header("Message-ID: " + MessageId(Message.FromAddr));
  header("From: " + AddressHeader({{Message.FromName, Message.FromAddr}}));
  if (!to.empty()) header("To: " + AddressHeader(to));
  if (!cc.empty()) header("Cc: " + AddressHeader(cc));
  header("Subject: " + EncodeHeaderWord(Message.Subject));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, CurlFree> mime(curl_mime_init(c));
  curl_mimepart* body = curl_mime_addpart(mime.get());
  const std::string text = CrlfLines(Message.Body);
  curl_mime_data(body, text.c_str(), text.size());
  curl_mime_type(body, "text/plain; charset=UTF-8");
  curl_mime_encoder(body, "quoted-printable");
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const std::string& file = attachments[i];
    curl_mimepart* part = curl_mime_addpart(mime.get());
    // The part owns the descriptor from here on (CloseAttachment).
    curl_mime_data_cb(part, static_cast<curl_off_t>(opened[i].Size), ReadAttachment, SeekAttachment,
                      CloseAttachment, new int(std::exchange(opened[i].Fd, -1)));
    curl_mime_type(part, ContentType(file));
    curl_mime_encoder(part, "base64");
    // Only the file's own name, without its folders, is shown to the recipient. The 1 passed to
    // curl_mime_headers hands ownership of this list to the part.
    curl_slist* partHeaders = Append(nullptr, DispositionHeader(std::filesystem::path(file).filename().string()));
    curl_mime_headers(part, partHeaders, 1);
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

  const CURLcode code = curl_easy_perform(c);
  // Both are wiped whatever the outcome of the send.
  Wipe(password);
  Wipe(user);
  if (code == CURLE_OK) return result;

  // 5. What went wrong, in the server's words where it said any.
  long reply = 0;
  // reply stays 0 when no SMTP reply code was received, and the connect test below relies on that.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
  std::string why = errbuf[0] ? errbuf : curl_easy_strerror(code);
  if (code == CURLE_ABORTED_BY_CALLBACK) why = "the send was stopped";
  // The server's own line is added only for a refusal with a reply of 400 or more.
  if (!transfer.lastReply.empty() && reply >= 400) why += " (" + transfer.lastReply + ")";
  // A timeout or an empty answer counts as a connection failure only when the server never
  // replied. The same timeout after a reply is reported as a send failure.
  const bool connecting = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
                          code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
                          code == CURLE_USE_SSL_FAILED || code == CURLE_SSL_CACERT_BADFILE ||
                          (code == CURLE_OPERATION_TIMEDOUT && reply == 0) || (reply == 0 && code == CURLE_GOT_NOTHING);
  if (connecting) return fail(kSmtpConnectFailed, "Error connecting to mail server.\nText from mail server: " + why);
  return fail(kSmtpSendFailed, "Error sending email to: " + Message.To + "\n SMTP:" + Server.Host +
                                   " Port:" + std::to_string(Server.Port) + "\nText from mail server: " + why);
}
