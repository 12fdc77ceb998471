/*
 * Fills both registry roots with known settings through TRegistry and the encrypted writers, then
 * reads back each secret's stored bytes so the tests can search shown text, saved files and mail
 * fields for them. Giveaways turns a secret into its clear text plus hex renderings of its stored
 * bytes, and FindGiveaway scans a text for any of them. Files snapshots the folder that holds the
 * current-user store file so a test can compare it before and after. MailtoFields, with
 * PercentDecoded, splits a recorded mailto: address into fields, and TMailRecorder writes the
 * shell script that records that address.
 */
#include "tests/regscope/RegscopeTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>

#include "foundation/settings/EncryptedRegistry.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace regscope_test {
namespace {

constexpr char kVellicor[] = "\\Software\\HGSD\\Vellicor";

// Sets the root before opening with create on, so one TRegistry can walk keys in both roots;
// ASSERT_TRUE in this void helper returns only from the helper, so a failed open is recorded and
// the caller goes on writing.
void Open(TRegistry& reg, HKEY root, const std::string& key) {
  reg.SetRootKey(root);
  ASSERT_TRUE(reg.OpenKey(key, true)) << key;
}

// Opens read-only without creating, so a missing key or value yields an empty string instead of a
// new key; the bytes are returned as stored, whatever the value's type.
std::string StoredBytes(HKEY root, const std::string& key, const std::string& name) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(root);
  if (!reg.OpenKey(key, false)) return {};
  auto raw = reg.ReadRaw(name);
  return raw ? raw->Data : std::string();
}

// Two digits per byte, high nibble first, with a blank between pairs when asked; for example the
// bytes 0x0a 0xff give "0a ff" with blanks in lower case and "0AFF" without blanks in upper case.
std::string Hex(const std::string& bytes, bool blanks, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (blanks && !out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// The folder is the parent of the current-user store file, and each file in it is read whole; with
// databasesOnly only user.db and machine.db are kept, and a missing one is simply absent from the
// map.
TStoreFiles Files(bool databasesOnly) {
  TStoreFiles files;
  const fs::path dir = TRegistry::StoreFile(HKEY_CURRENT_USER);
  for (const auto& entry : fs::directory_iterator(dir.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (databasesOnly && name != "user.db" && name != "machine.db") continue;
    files[name] = testenv::ReadFile(entry.path());
  }
  return files;
}

}  // namespace

// HKEY_CURRENT_USER:
//   \Software\HGSD\Vellicor   every value type, odd names, two secrets;
//                             subkeys Monitor, Explorer\Comms,
//                             Shared\Email, Shared\Writers\Global (created in
//                             that order, which is not alphabetical)
//   \Software\HGSD\Shared\PDFWriter   the "Shared" sibling of the presets
//   \Software\HGSD\Pellar\TCP
// HKEY_LOCAL_MACHINE:
//   \Software\HGSD\Vellicor\Explorer, \Software\HGSD\Vellicor\Shared\Writers
//   (ProfileKey), \Software\HGSD\Pellar\General (LogonKey)
std::vector<TPlantedSecret> PlantStores() {
  // Starts from empty stores so that every run sees the same keys and the snapshot taken after
  // planting is the baseline.
  testenv::ResetRegistry();
  std::vector<TPlantedSecret> secrets;
  {
    TRegistry reg;
    Open(reg, HKEY_CURRENT_USER, kVellicor);
    // The empty name addresses the key's default value.
    EXPECT_TRUE(reg.WriteString("", "Vellicor IV"));
    EXPECT_TRUE(reg.WriteString("AS400UserID", "QSECOFR"));
    // Closed before the encrypted writers, which take the root and key path themselves, write to
    // the same key.
    reg.CloseKey();
  }
  EXPECT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kVellicor, "AS400Password", "S3cretPw!"), 0);
  EXPECT_EQ(WriteEncryptedDate(HKEY_CURRENT_USER, kVellicor, "AS400Date",
                               DateValue(std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{3},
                                                                     std::chrono::day{14}})),
            0);
  {
    TRegistry reg;
    Open(reg, HKEY_CURRENT_USER, kVellicor);
    EXPECT_TRUE(reg.WriteInteger("Count", -1));  // 4294967295 as stored
    EXPECT_TRUE(reg.WriteBinaryData("Bytes", "\x0a\xff"));
    EXPECT_TRUE(reg.WriteBinaryData("Nothing", ""));
    // A DWORD value of only two bytes, written raw, so the browser meets a value whose size does
    // not fit its type.
    EXPECT_TRUE(reg.WriteRaw("Short", REG_DWORD, "\x01\x02"));
    EXPECT_TRUE(reg.WriteExpandString("Home", "%HOME%\\x"));
    EXPECT_TRUE(reg.WriteMultiString("Lines", {"one", "two"}));
    EXPECT_TRUE(reg.WriteQWord("Wide", 1));
    // A tab in the name, and line ends plus a control byte in the data, check how names and values
    // are rendered on a single tree line.
    EXPECT_TRUE(reg.WriteString("Odd\tName", "one\r\ntwo\x01"));
    // The '=' appears in both name and data, the same sign the tree puts between a name and its
    // value.
    EXPECT_TRUE(reg.WriteString("a=b", "c=d"));
    reg.CloseKey();
    Open(reg, HKEY_CURRENT_USER, std::string(kVellicor) + "\\Monitor");
    EXPECT_TRUE(reg.WriteBool("LogRequests", true));
    Open(reg, HKEY_CURRENT_USER, std::string(kVellicor) + "\\Explorer\\Comms");
    EXPECT_TRUE(reg.WriteString("DefaultSys", "host1"));
    EXPECT_TRUE(reg.WriteBool("ConnectAtStartup", true));
    Open(reg, HKEY_CURRENT_USER, std::string(kVellicor) + "\\Shared\\Email");
    EXPECT_TRUE(reg.WriteString("SMTPServer", "mail.example.com"));
    Open(reg, HKEY_CURRENT_USER, std::string(kVellicor) + "\\Shared\\Writers\\Global");
    EXPECT_TRUE(reg.WriteString("Title", "Monthly report"));
    Open(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Shared\\PDFWriter");
    EXPECT_TRUE(reg.WriteString("DecimalSeparator", "."));
    Open(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Pellar\\TCP");
    EXPECT_TRUE(reg.WriteString("1", "host1"));

    Open(reg, HKEY_LOCAL_MACHINE, std::string(kVellicor) + "\\Explorer");
    EXPECT_TRUE(reg.WriteBool("Installed", true));
    Open(reg, HKEY_LOCAL_MACHINE, std::string(kVellicor) + "\\Shared\\Writers");
    // Written as plain text yet listed as a secret below, so hiding it cannot rest on the value
    // being encrypted.
    EXPECT_TRUE(reg.WriteString("ProfileKey", "Profile-Passphrase-99"));
    Open(reg, HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Pellar\\General");
    // Binary bytes with no clear text; its Clear is empty below, so only hex renderings of these
    // bytes can give it away.
    EXPECT_TRUE(reg.WriteBinaryData("LogonKey", "\x5e\x13\xa7\x42\xd9\x0c\x6b\xf1\x38\x95\x2e\xc4\x7d\x81\x60\xbf"));
    EXPECT_TRUE(reg.WriteInteger("AS400Timeout", 30));
  }
  const std::string email = std::string(kVellicor) + "\\Shared\\Email";
  const std::string global = std::string(kVellicor) + "\\Shared\\Writers\\Global";
  // Written after the TRegistry above has been destroyed, into keys it created.
  EXPECT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, email, "EmailPassword", "MailPw#42"), 0);
  EXPECT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, global, "OwnerPass", "OwnerPw7"), 0);

  // Reads each secret back as stored; an empty read means the value was not planted and is
  // reported by name, since every later search would then find nothing for it.
  auto add = [&](HKEY root, const std::string& key, const std::string& name, const std::string& clear) {
    secrets.push_back({root, key, name, clear, StoredBytes(root, key, name)});
    EXPECT_FALSE(secrets.back().Stored.empty()) << name;
  };
  add(HKEY_CURRENT_USER, kVellicor, "AS400Password", "S3cretPw!");
  add(HKEY_CURRENT_USER, kVellicor, "AS400Date", "");
  add(HKEY_CURRENT_USER, email, "EmailPassword", "MailPw#42");
  add(HKEY_CURRENT_USER, global, "OwnerPass", "OwnerPw7");
  add(HKEY_LOCAL_MACHINE, std::string(kVellicor) + "\\Shared\\Writers", "ProfileKey", "Profile-Passphrase-99");
  add(HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Pellar\\General", "LogonKey", "");
  return secrets;
}

std::vector<std::string> Giveaways(const TPlantedSecret& Secret) {
  std::vector<std::string> out;
  // An empty clear text is skipped, since it would be found in any text.
  if (!Secret.Clear.empty()) out.push_back(Secret.Clear);
  // Any 4 stored bytes in a row, as they would be written in hex.
  for (std::size_t at = 0; at + 4 <= Secret.Stored.size(); at += 4) {
    const std::string part = Secret.Stored.substr(at, 4);
    for (bool blanks : {true, false})
      for (bool upper : {true, false}) out.push_back(Hex(part, blanks, upper));
  }
  return out;
}

// Secrets are tried in order, and the first hit is returned as the secret's name and the matched
// text; an empty result means no hit.
std::string FindGiveaway(const std::vector<TPlantedSecret>& Secrets, const std::string& Text) {
  for (const auto& secret : Secrets)
    for (const auto& giveaway : Giveaways(secret))
      if (Text.find(giveaway) != std::string::npos) return secret.Name + ": " + giveaway;
  return {};
}

TStoreFiles StoreFiles() { return Files(false); }
TStoreFiles StoreDatabases() { return Files(true); }

// Only a '%' followed by two hex digits is decoded; a lone or malformed '%' is kept, and '+' stays
// '+'. For "a%20b" the loop appends 'a', then byte 0x20 while skipping two characters, then 'b'.
std::string PercentDecoded(const std::string& Text) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 2 < Text.size() && std::isxdigit(static_cast<unsigned char>(Text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(Text[i + 2]))) {
      out += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> MailtoFields(const std::string& Url) {
  std::map<std::string, std::string> fields;
  // The scheme is stripped only when it starts the text; without it the whole text is parsed the
  // same way.
  const std::string rest = Url.rfind("mailto:", 0) == 0 ? Url.substr(7) : Url;
  const std::size_t query = rest.find('?');
  // With no '?', substr runs to npos, so the whole rest becomes the recipient.
  fields["to"] = PercentDecoded(rest.substr(0, query));
  if (query == std::string::npos) return fields;
  std::size_t at = query + 1;
  // The <= lets an empty last field after a trailing '&' be visited; fields without '=' are
  // dropped, and a repeated name is overwritten by the later one.
  while (at <= rest.size()) {
    std::size_t end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    const std::string field = rest.substr(at, end - at);
    const std::size_t eq = field.find('=');
    if (eq != std::string::npos) fields[field.substr(0, eq)] = PercentDecoded(field.substr(eq + 1));
    at = end + 1;
  }
  return fields;
}

TMailRecorder TMailRecorder::Make(const fs::path& Dir) {
  // Any earlier record is removed so that Record() reports only a run after this call.
  TMailRecorder recorder{Dir / "record-mail", Dir / "mail-address.txt"};
  fs::remove(recorder.RecordFile);
  // printf '%s' writes the first argument exactly, with no newline added and no backslash or
  // percent sign interpreted.
  testenv::WriteFile(recorder.Program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + recorder.RecordFile.string() + "'\n");
  ::chmod(recorder.Program.c_str(), 0755);
  return recorder;
}

std::optional<std::string> TMailRecorder::Record() const {
  // No record file means the script has not run since Make.
  if (!fs::exists(RecordFile)) return std::nullopt;
  return testenv::ReadFile(RecordFile);
}

}  // namespace regscope_test
