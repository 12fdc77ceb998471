/*
 * Turns keys of the settings store into a tree of display captions, and that tree into dump text.
 * TRegReader::LoadFromRoot checks the root's store, then walks the chosen key and its "Shared"
 * sibling through GetRegChildren, which recurses over subkeys and formats each value with
 * RegReadValue and RegValueText. One TRegistry object serves every read, so the code closes the
 * open key before it opens or checks another. Key and value names pass through VisibleText, and
 * DumpText writes the finished tree one tab per level.
 */
#include "regscope/RegReader.h"

#include <cstdint>

#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "platform/CodePages.h"

namespace {

// Keys below this depth are shown without their contents (the store's own
// tree reads stop at the same depth).
constexpr int kMaxDepth = 512;

constexpr char kHex[] = "0123456789abcdef";

// Writes the high nibble first, so 0x3A gives "3a".
void AppendHexByte(std::string& out, unsigned byte) {
  out += kHex[(byte >> 4) & 0xF];
  out += kHex[byte & 0xF];
}

// The names of values that hold secrets whatever their layout: the stored
// passwords and the keys that the suite keeps as settings.
constexpr std::string_view kSecretNames[] = {"AS400Password", "AS400Date", "EmailPassword", "OwnerPass",
                                             "UserPass",      "LogonKey",  "ProfileKey"};

// Passes the path on with exactly one leading backslash added when it has none: "Software\A"
// becomes "\Software\A", and "\Software" stays as it is.
std::string AbsoluteKeyPath(const std::string& KeyPath) {
  return (!KeyPath.empty() && KeyPath[0] == '\\') ? KeyPath : "\\" + KeyPath;
}

// A path component fit for a file name or a mail subject: control
// characters replaced by "_".
std::string CleanComponent(std::string_view KeyPath) { return MapControlBytes(LastPathComponent(KeyPath)); }

// Depth-first, parent before children: a root with one child "A" gives
// "HKey_Current_User\r\n\tA\r\n".
void AppendDump(std::string& out, const TRegNode& Node, std::size_t Level) {
  out.append(Level, '\t');
  out += Node.Caption;
  out += "\r\n";
  for (const auto& child : Node.Children) AppendDump(out, child, Level + 1);
}

}  // namespace

std::string RootCaption(HKEY Root) {
  switch (Root) {
    case HKEY_CLASSES_ROOT:
      return "HKey_Classes_Root";
    case HKEY_CURRENT_USER:
      return "HKey_Current_User";
    case HKEY_LOCAL_MACHINE:
      return "HKey_Local_Machine";
    default:
      return {};
  }
}

// Walks the text one UTF-8 character at a time, so multi-byte characters are copied whole and
// never split by an escape.
std::string VisibleText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  while (!Text.empty()) {
    char32_t cp = 0;
    std::size_t length = Utf8Char(Text, cp);
    // A zero length from Utf8Char is treated as a byte that starts no character: it is escaped
    // alone and the walk moves one byte on.
    if (length == 0) {
      out += "\\x";
      AppendHexByte(out, static_cast<unsigned char>(Text[0]));
      length = 1;
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += "\\x";
      AppendHexByte(out, static_cast<unsigned>(cp));
    } else {
      out.append(Text.substr(0, length));
    }
    Text.remove_prefix(length);
  }
  return out;
}

// The name check comes first, so a value with a listed name is hidden whatever its type; other
// values are hidden only when they are binary and HasEncryptedLayout accepts their bytes.
bool IsSecretValue(const TRegRawValue& Value) {
  for (std::string_view name : kSecretNames)
    if (SameText(Value.Name, name)) return true;
  return Value.Type == REG_BINARY && HasEncryptedLayout(Value.Data);
}

std::string RegValueText(const TRegRawValue& Value) {
  // The secret test runs before the type switch, so a 16-byte EmailPassword shows "<not shown: 16
  // bytes>" even when it is stored as a string.
  if (IsSecretValue(Value)) return "<not shown: " + std::to_string(Value.Data.size()) + " bytes>";
  switch (Value.Type) {
    case REG_SZ:
      return VisibleText(Value.Data);
    case REG_DWORD: {
      if (Value.Data.size() != 4) return std::string(kErrorInValue);
      std::uint32_t u = 0;
      // Assembles the bytes little-endian, last byte first: bytes 01 00 00 00 give 1, and FF FF FF
      // FF give 4294967295, which the signed cast shows as -1.
      for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(Value.Data[static_cast<std::size_t>(i)]);
      return std::to_string(static_cast<std::int32_t>(u));
    }
    case REG_BINARY: {
      std::string out;
      out.reserve(Value.Data.size() * 3);
      for (unsigned char b : Value.Data) {
        if (!out.empty()) out += ' ';
        AppendHexByte(out, b);
      }
      return out;
    }
    default:
      return std::string(kUnknownDataType);
  }
}

std::string KeyPathOfText(std::string_view Text) {
  std::string path(Text);
  for (char& c : path)
    if (c == '/') c = '\\';
  // Removes one trailing backslash only: "Software/A/" gives "Software\A", while "A\\" gives "A\".
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string LastPathComponent(std::string_view KeyPath) {
  const std::size_t slash = KeyPath.rfind('\\');
  return std::string(slash == std::string_view::npos ? KeyPath : KeyPath.substr(slash + 1));
}

std::string DumpFileName(std::string_view KeyPath) { return CleanComponent(KeyPath) + " Registry.txt"; }

std::string DumpMailSubject(std::string_view KeyPath) { return "Registry Settings for " + CleanComponent(KeyPath); }

std::string DumpText(const std::vector<TRegNode>& Roots) {
  std::string out;
  for (const auto& root : Roots) AppendDump(out, root, 0);
  return out;
}

TRegReader::TRegReader(HKEY Root) : root_(Root), reg_(KEY_READ) { reg_.SetRootKey(Root); }

TRegNode TRegReader::LoadFromRoot(const std::string& KeyPath) {
  TRegNode node{RootCaption(root_), {}};
  std::string why;
  // A missing store returns the bare root node, and an unreadable one returns the root with one
  // escaped message node; only a readable store goes on to the key lookup.
  switch (TRegistry::StoreState(root_, &why)) {
    case TRegStoreState::Missing:
      return node;
    case TRegStoreState::Unreadable:
      node.Children.push_back(
          {VisibleText("**Cannot read the settings store " + TRegistry::StoreFile(root_) + ": " + why + "**"), {}});
      return node;
    case TRegStoreState::Readable:
      break;
  }
  const std::string path = AbsoluteKeyPath(KeyPath);
  // Closes any key left open by an earlier read before the existence check.
  reg_.CloseKey();
  if (!reg_.KeyExists(path)) return node;
  TRegNode key{VisibleText(LastPathComponent(KeyPath)), {}};
  GetRegChildren(key, path);
  node.Children.push_back(std::move(key));
  // The path always starts with a backslash, so rfind always finds one: "\Software\A\B" gives
  // "\Software\A\Shared", and "\B" gives "\Shared".
  const std::string sibling = path.substr(0, path.rfind('\\') + 1) + "Shared";
  reg_.CloseKey();
  if (reg_.KeyExists(sibling)) {
    TRegNode shared{"Shared", {}};
    GetRegChildren(shared, sibling);
    node.Children.push_back(std::move(shared));
  }
  return node;
}

void TRegReader::GetRegChildren(TRegNode& Node, const std::string& KeyPath) {
  GetRegChildren(Node, AbsoluteKeyPath(KeyPath), 0);
}

void TRegReader::GetRegChildren(TRegNode& Node, const std::string& KeyPath, int Depth) {
  // A key that cannot be opened leaves the node unchanged; RegReadValue reads from this open key.
  if (!reg_.OpenKey(KeyPath, false)) return;
  for (const auto& value : reg_.GetValues()) {
    std::string text;
    RegReadValue(value.Name, text);
    Node.Children.push_back({VisibleText(value.Name) + "=" + text, {}});
  }
  const std::vector<std::string> subkeys = reg_.GetKeyNames();
  // The subkey names are copied and the key is closed before the recursion, because each child
  // reuses the same reg_ to open its own key.
  reg_.CloseKey();
  for (const auto& name : subkeys) {
    TRegNode child{VisibleText(name), {}};
    // A key at the depth limit is still added by name, but its values and subkeys are not read,
    // which bounds the recursion.
    if (Depth < kMaxDepth) GetRegChildren(child, KeyPath + "\\" + name, Depth + 1);
    Node.Children.push_back(std::move(child));
  }
}

// Reads from whichever key is open on reg_, so it is only meaningful between an OpenKey and its
// CloseKey.
bool TRegReader::RegReadValue(const std::string& ValueName, std::string& Text) {
  const auto value = reg_.ReadRaw(ValueName);
  if (!value) {
    Text = std::string(kErrorInValue);
    return false;
  }
  Text = RegValueText(*value);
  return true;
}
