#pragma once

// Sending one e-mail message to an SMTP server, without a window, so that
// it can run on a worker thread. The message is MIME multipart/mixed: the
// body as UTF-8 text (quoted-printable, CRLF lines), then each attached
// file in base64 under its own name; subject and sender name are encoded
// for non-ASCII text.
//
// Checks come before any connection: a line break or NUL in a header field
// refuses the message naming the field, every address must be an address,
// there must be a recipient, every attachment must be readable, and a
// password never goes over an unencrypted link except to this computer.
// Certificates and host names are always checked.

#include <atomic>
#include <string>
#include <vector>

// How the link to the server is protected (setting SMTPSecurity).
enum TSmtpSecurity {
  kSmtpNoTls = 0,     // plain SMTP
  kSmtpStartTls = 1,  // STARTTLS, required
  kSmtpTls = 2,       // TLS from the start (SMTPS)
};

struct TSmtpServer {
  std::string Host = "127.0.0.1";
  int Port = 25;
  int Security = kSmtpStartTls;
  bool Authenticate = false;  // UserValidation
  std::string User;
  std::string Password;  // held only for the send
  // A file of trusted CA certificates; empty: the system's.
  std::string CaFile;
  // Limits of the wait: connecting (up to the server's greeting), and a
  // transfer slower than 1 byte a second for this long.
  long ConnectTimeoutMs = 30000;
  long LowSpeedSeconds = 60;
  // Set from another thread to stop a send under way.
  const std::atomic<bool>* Cancel = nullptr;
};

struct TSmtpMessage {
  std::string FromName;
  std::string FromAddr;
  std::string To;  // address lists as typed: "a@x, Name <b@y>; c@z"
  std::string Cc;
  std::string Subject;
  std::string Body;  // UTF-8 text
  // The files to attach, one entry each (blank entries ignored).
  std::vector<std::string> Attachments;
};

enum TSmtpCode {
  kSmtpSent = 0,
  kSmtpBadField = 1,       // a line break or NUL in a header field
  kSmtpBadAddress = 2,     // an address that is none
  kSmtpNoRecipient = 3,    // neither To nor Cc names anyone
  kSmtpBadAttachment = 4,  // an attachment entry names no readable file
  kSmtpInsecure = 5,       // a password would go over an unencrypted link
  kSmtpConnectFailed = 6,  // the server could not be reached or greeted us not
  kSmtpSendFailed = 7,     // the server refused or the link broke
};

struct TSmtpResult {
  int Code = kSmtpSent;
  std::string Text;  // the message for the user (empty when sent)
};

struct TMailAddress {
  std::string Name;  // display name, may be empty
  std::string Addr;
};

// Splits an address list at "," and ";" (not inside quotes or angle
// brackets); entries may be "addr", "Name <addr>" or "\"Name\" <addr>".
// False with Bad set to the first entry that holds no valid address.
bool ParseAddressList(const std::string& Text, std::vector<TMailAddress>& Out, std::string& Bad);

// True for local-part@domain with no blanks, controls or specials.
bool ValidMailAddress(const std::string& Addr);

// True for the names of this computer's loopback addresses.
bool IsLoopbackHost(const std::string& Host);

// The attachment entries of a ";"-separated text, trimmed, blanks dropped.
std::vector<std::string> SplitAttachments(const std::string& Text);

// An RFC 2047 encoded-word form of Text when it is not plain ASCII: words
// of at most 75 characters on lines of their own, cut between characters;
// bytes that are not UTF-8 are encoded as they are.
std::string EncodeHeaderWord(const std::string& Text);

// The body as it is sent (before its transfer encoding): every line end,
// CR LF, a lone CR or a lone LF, becomes CR LF.
std::string MailBodyText(const std::string& Body);

// Sends the message; blocks until it is sent, refused or timed out.
TSmtpResult SendSmtpMail(const TSmtpServer& Server, const TSmtpMessage& Message);
