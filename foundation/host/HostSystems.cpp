/*
 * Keeps the list of host systems under kTcpKey in the current user's registry: numbered values 1,
 * 2, … hold each system's name, and a subkey of that name holds its IPAddress and PellarPort. The
 * readers walk the numbers until the first missing or blank one. ReadHostSystemAddresses and
 * ReadSystemAddressesAndPorts fall back to the DftIp value when no entry is found.
 * WriteHostSystems removes every numbered entry with its subkey before renumbering the given items
 * from 1, and the Check and Find helpers test dialog input before it is written.
 */
#include "foundation/host/HostSystems.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "foundation/settings/RegistryUtils.h"

namespace {

bool IsBlank(const std::string& s) {
  // An empty string also counts as blank, so the "" default of a missing value ends the list in
  // ReadNames.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

bool IsUsableName(const std::string& s) { return !IsBlank(s) && s.find('\\') == std::string::npos; }

// True for a positive decimal number: the name of a list entry.
bool IsEntryName(const std::string& s) {
  // Leading zeros pass ("001"), but "0", "000" and values of ten or more digits do not.
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }) &&
         std::any_of(s.begin(), s.end(), [](char c) { return c != '0'; });
}

// The list's system names, from value 1 up to the first missing or blank one.
std::vector<std::string> ReadNames(TRegistry& Reg) {
  std::vector<std::string> names;
  for (int n = 1;; ++n) {
    std::string name = ReadRegString(Reg, HKEY_CURRENT_USER, kTcpKey, std::to_string(n), "");
    // A gap ends the list: with values 1, 2 and 4, only 1 and 2 are read.
    if (IsBlank(name)) break;
    names.push_back(name);
  }
  return names;
}

std::string SubKey(const std::string& name) { return kTcpKey + "\\" + name; }

}  // namespace

std::vector<std::string> ReadHostSystemAddresses(TRegistry& Reg) {
  std::vector<std::string> out;
  for (const auto& name : ReadNames(Reg))
    out.push_back(ReadRegString(Reg, HKEY_CURRENT_USER, SubKey(name), "IPAddress", kLocalSystem));
  // Only when no entry was found at all.
  if (out.empty()) out.push_back(ReadRegString(Reg, HKEY_CURRENT_USER, kTcpKey, "DftIp", kLocalSystem));
  return out;
}

std::vector<THostSystemItem> ReadHostSystems(TRegistry& Reg) {
  std::vector<THostSystemItem> out;
  for (const auto& name : ReadNames(Reg)) {
    THostSystemItem item;
    item.Caption = ReadRegString(Reg, HKEY_CURRENT_USER, SubKey(name), "IPAddress", kLocalSystem);
    // The port is kept as the decimal text of the stored integer, kDefaultPort when the subkey has
    // no PellarPort.
    item.PortText = std::to_string(ReadRegInteger(Reg, HKEY_CURRENT_USER, SubKey(name), "PellarPort", kDefaultPort));
    out.push_back(std::move(item));
  }
  return out;
}

TSystemAddresses ReadSystemAddressesAndPorts(TRegistry& Reg) {
  TSystemAddresses out;
  // Addresses and Ports are filled together, so index i of one belongs to index i of the other.
  for (const auto& item : ReadHostSystems(Reg)) {
    out.Addresses.push_back(item.Caption);
    out.Ports.push_back(item.PortText);
  }
  if (out.Addresses.empty()) {
    out.Addresses.push_back(ReadRegString(Reg, HKEY_CURRENT_USER, kTcpKey, "DftIp", kLocalSystem));
    out.Ports.push_back(std::to_string(ReadRegInteger(Reg, HKEY_CURRENT_USER, kTcpKey, "DftPort", kDefaultPort)));
  }
  return out;
}

// Returns 0 when every step succeeded and 1 when any delete or write failed; it goes on after a
// failure, so the list may be left partly written.
int WriteHostSystems(TRegistry& Reg, const std::vector<THostSystemItem>& Items) {
  int result = 0;
  // Every numbered entry goes with the subkey it names, not only those up
  // to the first gap: an entry left behind a gap would come back into the
  // list once the list grows to reach it again.
  Reg.SetRootKey(HKEY_CURRENT_USER);
  Reg.SetAccess(KEY_ALL_ACCESS);
  std::vector<std::string> entries, names;
  if (Reg.OpenKey(kTcpKey, false)) {
    for (const auto& value : Reg.GetValueNames()) {
      if (!IsEntryName(value)) continue;
      entries.push_back(value);
      auto name = Reg.ReadString(value);
      // A name that is not a plain key name never had a key of its own;
      // deleting by it could reach another key.
      if (name && IsUsableName(*name)) names.push_back(*name);
    }
    Reg.CloseKey();
  }
  // Subkeys go first, while their names are still known from the values read above.
  for (const auto& name : names)
    if (DeleteRegKey(Reg, HKEY_CURRENT_USER, SubKey(name)) == 1) result = 1;
  for (const auto& value : entries)
    if (DeleteRegValue(Reg, HKEY_CURRENT_USER, kTcpKey, value) != 0) result = 1;

  int n = 0;
  for (const auto& item : Items) {
    // Unusable captions take no number, so the numbers stay contiguous: captions "a", "" and "b"
    // are written as 1 and 2, and SysCount becomes 2.
    if (!IsUsableName(item.Caption)) continue;
    ++n;
    if (WriteRegString(Reg, HKEY_CURRENT_USER, kTcpKey, std::to_string(n), item.Caption) != 0) result = 1;
    // The caption serves both as the subkey name and as the stored address.
    if (WriteRegString(Reg, HKEY_CURRENT_USER, SubKey(item.Caption), "IPAddress", item.Caption) != 0) result = 1;
    if (WriteRegInteger(Reg, HKEY_CURRENT_USER, SubKey(item.Caption), "PellarPort", PortFromText(item.PortText)) != 0)
      result = 1;
  }
  if (WriteRegInteger(Reg, HKEY_CURRENT_USER, kTcpKey, "SysCount", n) != 0) result = 1;
  return result;
}

// Trims surrounding whitespace and needs the rest to be a whole int: " +8080 " gives 8080, while
// "", "80x" or a number too large for int gives kDefaultPort; the range is not checked here, so
// "0" gives 0.
int PortFromText(const std::string& PortText) {
  std::string t = PortText;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  std::size_t start = 0;
  while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
  int value = 0;
  const char* first = t.data() + start;
  const char* last = t.data() + t.size();
  if (first == last) return kDefaultPort;
  // Skipped by hand because from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return kDefaultPort;
  return value;
}

std::string CheckSystemName(const std::string& Name) {
  if (IsBlank(Name)) return "The system name (IP address) must be specified.";
  if (Name.find('\\') != std::string::npos) return "The system name must not contain a backslash (\\).";
  return {};
}

std::string CheckPortText(const std::string& PortText) {
  const std::string& t = PortText;
  bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
  // At most five plain digits, so stol cannot overflow; "080" reads as 80 and passes, "65536" and
  // " 80" fail.
  long port = digits && t.size() <= 5 ? std::stol(t) : 0;
  if (port < 1 || port > 65535) return "The port number must be a number from 1 to 65535.";
  return {};
}

// Except is the index left out of the search (-1 leaves none out); returns the first index whose
// caption folds to the same name, or -1.
int FindHostSystem(const std::vector<THostSystemItem>& Items, const std::string& Name, int Except) {
  const std::string folded = FoldRegName(Name);
  for (int i = 0; i < static_cast<int>(Items.size()); ++i)
    if (i != Except && FoldRegName(Items[i].Caption) == folded) return i;
  return -1;
}

std::string AlreadyDefinedText(const std::string& Name) {
  return "The system name " + Name + " is already defined.";
}
