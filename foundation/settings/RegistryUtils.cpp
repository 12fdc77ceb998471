/*
 * Typed settings reads and writes built on a TRegistry the caller passes in. Each helper sets the
 * root and access, opens one key, does one value call, and closes the key again. A failed open or
 * any exception becomes the caller's default, or a 0/1/2 code. ReadValue and WriteValue carry that
 * pattern, and each typed function only supplies the value call as a lambda. A second part copies
 * whole trees between roots: it reads the tree, keeps named text, binary and 4-byte DWORD values,
 * can add a marker subkey, and writes the tree back under the same path. MigrateMachineSettings
 * uses that copy.
 */
#include "foundation/settings/RegistryUtils.h"

#include <filesystem>
#include <optional>

#include "foundation/Helpers1.h"

namespace {

// Opens a key with the given access for one helper call; closes it again on
// scope exit so the registry object carries no state to the next call.
class KeyScope {
 public:
  // Root and access are set before every open, so nothing from the previous call carries over. The
  // destructor closes even when the open failed, which leaves the shared TRegistry closed after
  // each helper.
  KeyScope(TRegistry& reg, HKEY root, const std::string& key, std::uint32_t access, bool canCreate) : reg_(reg) {
    reg_.SetRootKey(root);
    reg_.SetAccess(access);
    open_ = reg_.OpenKey(key, canCreate);
  }
  ~KeyScope() { reg_.CloseKey(); }
  bool open() const { return open_; }

 private:
  TRegistry& reg_;
  bool open_;
};

// A failed open and a reader that returns nullopt both give def. Catching everything keeps the
// no-throw promise, and KeyScope still closes the key while unwinding.
template <typename T, typename Reader>
T ReadValue(TRegistry& reg, HKEY root, const std::string& key, bool canCreate, T def, Reader read) {
  try {
    KeyScope scope(reg, root, key, KEY_READ, canCreate);
    if (!scope.open()) return def;
    std::optional<T> v = read(reg);
    return v ? *v : def;
  } catch (...) {
    return def;
  }
}

// 2 comes only from a failed open. A writer returning false, or any exception, gives 1.
template <typename Writer>
int WriteValue(TRegistry& reg, HKEY root, const std::string& key, bool canCreate, Writer write) {
  try {
    KeyScope scope(reg, root, key, KEY_ALL_ACCESS, canCreate);
    if (!scope.open()) return 2;
    return write(reg) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace

std::string ReadRegString(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                          const std::string& Default, bool CanCreate) {
  return ReadValue<std::string>(Reg, RootKey, KeyPath, CanCreate, Default,
                                [&](TRegistry& r) -> std::optional<std::string> {
                                  auto v = r.ReadString(ValueName);
                                  // An empty stored text counts as missing, so a stored "" with
                                  // Default "abc" yields "abc".
                                  if (v && v->empty()) return std::nullopt;
                                  return v;
                                });
}

std::vector<std::string> ReadRegList(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath,
                                     const std::string& ValueName) {
  std::vector<std::string> out = ReadValue<std::vector<std::string>>(
      Reg, RootKey, KeyPath, false, {}, [&](TRegistry& r) -> std::optional<std::vector<std::string>> {
        // A multi-text value is used as it is; otherwise the plain text is split on ';'.
        if (auto list = r.ReadMultiString(ValueName)) return list;
        auto text = r.ReadString(ValueName);
        if (!text) return std::nullopt;
        // Starting with one empty item gives the first character a place to go, and each ';' opens
        // a new item. For example, "a;;b;" becomes "a", "", "b", "".
        std::vector<std::string> items(1);
        for (char c : *text) {
          if (c == ';')
            items.emplace_back();
          else
            items.back() += c;
        }
        return items;
      });
  // The filter runs after either source, so empty and whitespace-only entries drop out. The
  // earlier example ends as "a", "b".
  std::erase_if(out, [](const std::string& s) { return TrimBlanks(s).empty(); });
  return out;
}

int ReadRegInteger(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                   int Default, bool CanCreate) {
  return ReadValue<int>(Reg, RootKey, KeyPath, CanCreate, Default,
                        [&](TRegistry& r) -> std::optional<int> { return r.ReadInteger(ValueName); });
}

bool ReadRegBool(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                 bool Default, bool CanCreate) {
  return ReadValue<bool>(Reg, RootKey, KeyPath, CanCreate, Default,
                         [&](TRegistry& r) { return r.ReadBool(ValueName); });
}

double ReadRegFloat(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    double Default, bool CanCreate) {
  return ReadValue<double>(Reg, RootKey, KeyPath, CanCreate, Default,
                           [&](TRegistry& r) { return r.ReadFloat(ValueName); });
}

int WriteRegString(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                   const std::string& Value, bool CanCreate) {
  return WriteValue(Reg, RootKey, KeyPath, CanCreate, [&](TRegistry& r) { return r.WriteString(ValueName, Value); });
}

int WriteRegInteger(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    int Value, bool CanCreate) {
  return WriteValue(Reg, RootKey, KeyPath, CanCreate,
                    [&](TRegistry& r) { return r.WriteInteger(ValueName, Value); });
}

int WriteRegBool(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                 bool Value, bool CanCreate) {
  return WriteValue(Reg, RootKey, KeyPath, CanCreate, [&](TRegistry& r) { return r.WriteBool(ValueName, Value); });
}

int WriteRegFloat(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                  double Value, bool CanCreate) {
  return WriteValue(Reg, RootKey, KeyPath, CanCreate, [&](TRegistry& r) { return r.WriteFloat(ValueName, Value); });
}

int DeleteRegValue(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName) {
  // A value that is already absent counts as deleted (0). The open does not create, so a missing
  // key gives 2.
  return WriteValue(Reg, RootKey, KeyPath, false,
                    [&](TRegistry& r) { return !r.ValueExists(ValueName) || r.DeleteValue(ValueName); });
}

int DeleteRegKey(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath) {
  try {
    // No KeyScope is used here, so any key left open on Reg is closed before the root and access
    // change.
    Reg.CloseKey();
    Reg.SetRootKey(RootKey);
    Reg.SetAccess(KEY_ALL_ACCESS);
    if (!Reg.KeyExists(KeyPath)) return 2;
    return Reg.DeleteKey(KeyPath) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

bool RegKeyExists(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath) {
  try {
    Reg.CloseKey();
    Reg.SetRootKey(RootKey);
    Reg.SetAccess(KEY_READ);
    return Reg.KeyExists(KeyPath);
  } catch (...) {
    return false;
  }
}

// With no store file for the root there is nothing to check. A missing file is readable unless the
// existence test itself failed. An existing file is readable only if its whole tree reads.
bool SettingsStoreReadable(HKEY RootKey) {
  const std::string file = TRegistry::StoreFile(RootKey);
  if (file.empty()) return true;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return !ec;
  return TRegistry::ReadTree(RootKey, "\\").has_value();
}

namespace {

// Keeps what the copy carries over: named text, binary and integer values.
void FilterForCopy(TRegTree& tree) {
  std::vector<TRegRawValue> kept;
  for (auto& v : tree.Values) {
    // The unnamed value is never copied. REG_EXPAND_SZ is stored as REG_SZ, and a DWORD is kept
    // only when it holds exactly 4 bytes.
    if (v.Name.empty()) continue;
    switch (v.Type) {
      case REG_SZ:
      case REG_EXPAND_SZ:
        v.Type = REG_SZ;
        kept.push_back(std::move(v));
        break;
      case REG_BINARY:
        kept.push_back(std::move(v));
        break;
      case REG_DWORD:
        if (v.Data.size() == 4) kept.push_back(std::move(v));
        break;
      default:
        break;
    }
  }
  tree.Values = std::move(kept);
  // Subkeys are filtered the same way, at every depth.
  for (auto& sub : tree.SubKeys) FilterForCopy(sub);
}

// Makes sure the tree holds the key at `relative` (backslash path below its
// top), adding empty keys where needed.
void EnsureSubKey(TRegTree& tree, const std::string& relative) {
  TRegTree* node = &tree;
  for (const auto& part : SplitRegPath(relative)) {
    TRegTree* next = nullptr;
    for (auto& sub : node->SubKeys)
      if (FoldRegName(sub.Name) == FoldRegName(part)) next = &sub;
    if (!next) {
      // For example, ensuring "Explorer\Comms" in a tree without Comms appends an empty Comms key
      // under Explorer, creating Explorer first if it is missing.
      node->SubKeys.push_back(TRegTree{part, {}, {}});
      next = &node->SubKeys.back();
    }
    node = next;
  }
}

bool CopyTree(HKEY source, HKEY dest, const std::string& path, const std::string& ensure) {
  try {
    auto tree = TRegistry::ReadTree(source, "\\" + path);
    if (!tree) return false;
    FilterForCopy(*tree);
    // The marker is added after filtering, so the copy writes it even when the source tree lacks
    // it. Its presence in the user tree is what stops a second migration.
    if (!ensure.empty()) EnsureSubKey(*tree, ensure);
    return TRegistry::WriteTree(dest, "\\" + path, *tree);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool CopyRegKeyTree(HKEY SourceRoot, HKEY DestRoot, const std::string& Path) {
  return CopyTree(SourceRoot, DestRoot, Path, std::string());
}

int MigrateMachineSettings(const std::function<void(const std::string&)>& showStatus) {
  // Each step copies a tree once: the user key it tests for is part of what
  // the copy writes, so a copied tree is never copied over the user's
  // changes again, even when the machine tree lacks that key.
  struct Step {
    const char* machineKey;
    const char* userKey;
    const char* status;
    const char* tree;
    const char* marker;  // the user key, relative to the tree
  };
  static const Step steps[] = {
      {"\\Software\\HGSD\\Vellicor\\Explorer", "\\Software\\HGSD\\Vellicor\\Explorer\\Comms",
       "Migrating Registry settings...", "Software\\HGSD\\Vellicor\\", "Explorer\\Comms"},
      {"\\Software\\HGSD\\Pellar\\TCP", "\\Software\\HGSD\\Pellar\\TCP",
       "Migrating Communications Registry settings...", "Software\\HGSD\\Pellar\\", "TCP"},
  };
  int copied = 0;
  // One read-only object is reused, since RegKeyExists resets the root and access on each call.
  TRegistry reg(KEY_READ);
  for (const auto& step : steps) {
    // A step is skipped when the machine has nothing to copy, or when the user already has the
    // marker key.
    if (!RegKeyExists(reg, HKEY_LOCAL_MACHINE, step.machineKey)) continue;
    if (RegKeyExists(reg, HKEY_CURRENT_USER, step.userKey)) continue;
    if (showStatus) showStatus(step.status);
    // The first step's tree is the parent "Vellicor" key, so sibling keys of Explorer are copied
    // too. Only successful copies are counted, and the empty status is sent even after a failed
    // copy.
    if (CopyTree(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, step.tree, step.marker)) ++copied;
    if (showStatus) showStatus(std::string());
  }
  return copied;
}
