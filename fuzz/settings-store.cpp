// The settings store against a model of keys and values: names that differ
// only in case are one name and keep the case they were made with; keys and
// values enumerate in the order they were made; every value reads back with
// its type and bytes; a deleted key takes its subkeys and values with it; a
// list that cannot be stored is refused and changes nothing; a tree read
// and written elsewhere reads back the same and holds what the model
// holds.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"

namespace {

// Drives the settings store with random edits under a fixed base key and mirrors each one in a
// TKey tree, then walks the store against that tree after every step. Each run deletes the base
// key first, so the model starts empty while the static TRegistry is reused. Ops 0 to 3 write
// string, integer, binary or list values, 4 deletes a value, 5 deletes a key, and 6 copies the
// whole base tree to a second key and checks the copy. Names are matched through Fold, but the
// model keeps the case a name was first made with.
constexpr const char* kBase = "\\Software\\HGSD\\Fuzz";
constexpr const char* kCopy = "\\Software\\HGSD\\FuzzCopy";

// Names of a few letters with their other case, one of them outside ASCII.
std::string Name(TFuzzInput& In, unsigned Least) {
  static const char* const kTokens[] = {"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89"};
  std::string out;
  // With Least 0 the name may be empty, so value names can be empty while key names always hold at
  // least one token.
  for (unsigned n = Least + In.Number(2); n > 0; --n) out += kTokens[In.Byte() % 6];
  return out;
}

// Folds ASCII capitals to lower case and turns the byte pair C3 89 into C3 A9, so each token and
// its other-case partner fold to the same string.
std::string Fold(std::string Name) {
  std::string out;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    if (Name.compare(i, 2, "\xC3\x89") == 0) {
      out += "\xC3\xA9";
      ++i;
    } else {
      out += static_cast<char>(Name[i] >= 'A' && Name[i] <= 'Z' ? Name[i] - 'A' + 'a' : Name[i]);
    }
  }
  return out;
}

// The vectors keep creation order, which RequireKey compares against the store's enumeration
// order.
struct TKey {
  std::string Name;
  std::vector<TRegRawValue> Values;
  std::vector<TKey> SubKeys;

  TKey* Sub(const std::string& N) {
    for (TKey& k : SubKeys)
      if (Fold(k.Name) == Fold(N)) return &k;
    return nullptr;
  }
  // An existing value keeps the case of the name it was made with, even when written under another
  // case.
  void Put(const std::string& N, TRegDataType Type, const std::string& Data) {
    for (TRegRawValue& v : Values)
      if (Fold(v.Name) == Fold(N)) {
        v.Type = Type;
        v.Data = Data;
        return;
      }
    Values.push_back({N, Type, Data});
  }
};

// Names are compared exactly, not folded, so the first case of every key and value must survive in
// the store.
void RequireKey(TRegistry& Reg, const std::string& Path, const TKey& Key) {
  Require(Reg.OpenKeyReadOnly(Path), "a key of the model exists: " + Path);
  std::vector<std::string> keys, values;
  for (const TKey& k : Key.SubKeys) keys.push_back(k.Name);
  for (const TRegRawValue& v : Key.Values) values.push_back(v.Name);
  Require(Reg.GetKeyNames() == keys, "subkeys in the order made, with their first case: " + Path);
  Require(Reg.GetValueNames() == values, "values in the order made, with their first case: " + Path);
  for (const TRegRawValue& v : Key.Values) {
    const auto raw = Reg.ReadRaw(v.Name);
    Require(raw && raw->Type == v.Type && raw->Data == v.Data, "a value reads back: " + Path + " " + v.Name);
  }
  Reg.CloseKey();
  for (const TKey& k : Key.SubKeys) RequireKey(Reg, Path + "\\" + k.Name, k);
}

// Values and subkeys are compared by position, so a copy that reorders them counts as different.
bool SameTree(const TRegTree& A, const TRegTree& B) {
  if (A.Values.size() != B.Values.size() || A.SubKeys.size() != B.SubKeys.size()) return false;
  for (std::size_t i = 0; i < A.Values.size(); ++i)
    if (A.Values[i].Name != B.Values[i].Name || A.Values[i].Type != B.Values[i].Type ||
        A.Values[i].Data != B.Values[i].Data)
      return false;
  for (std::size_t i = 0; i < A.SubKeys.size(); ++i)
    if (A.SubKeys[i].Name != B.SubKeys[i].Name || !SameTree(A.SubKeys[i], B.SubKeys[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  static TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  // Clears what an earlier run left behind.
  reg.DeleteKey(kBase);
  Require(reg.OpenKey(kBase, true), "the fuzz key is made");
  reg.CloseKey();
  TKey model;

  for (unsigned n = in.Number(20); n > 0 && !in.Empty(); --n) {
    const unsigned op = in.Byte() % 7;
    // A key one or two steps below the base.
    std::vector<std::string> parts = {Name(in, 1)};
    if (in.Flag()) parts.push_back(Name(in, 1));
    std::string path = kBase;
    for (const std::string& p : parts) path += "\\" + p;
    const std::string value = Name(in, 0);
    if (op == 5) {
      TKey* parent = &model;
      // The walk stops at null when any step is missing, and then the key counts as absent.
      for (std::size_t i = 0; parent && i + 1 < parts.size(); ++i) parent = parent->Sub(parts[i]);
      TKey* key = parent ? parent->Sub(parts.back()) : nullptr;
      Require(reg.DeleteKey(path) == (key != nullptr), "a key is deleted exactly when it exists: " + path);
      // The index comes from the pointer's offset into SubKeys, which has not been resized since
      // Sub returned it.
      if (key)
        parent->SubKeys.erase(parent->SubKeys.begin() + (key - parent->SubKeys.data()));
    } else if (op == 6) {
      const auto tree = TRegistry::ReadTree(HKEY_CURRENT_USER, kBase);
      Require(tree && TRegistry::ReplaceTree(HKEY_CURRENT_USER, kCopy, *tree), "a tree is copied");
      const auto copy = TRegistry::ReadTree(HKEY_CURRENT_USER, kCopy);
      Require(copy && SameTree(*tree, *copy), "a copied tree reads back the same");
      // The copy holds what the model holds, key by key.
      RequireKey(reg, kCopy, model);
    } else {
      Require(reg.OpenKey(path, true), "a key is opened: " + path);
      TKey* key = &model;
      for (const std::string& p : parts) {
        // Missing steps are made in the model just as OpenKey with create set makes them in the
        // store.
        if (!key->Sub(p)) key->SubKeys.push_back({p, {}, {}});
        key = key->Sub(p);
      }
      switch (op) {
        case 0:
        case 2: {
          const TRegDataType type = op == 0 ? REG_SZ : REG_BINARY;
          const std::string bytes = in.Text(100);
          Require(op == 0 ? reg.WriteString(value, bytes) : reg.WriteBinaryData(value, bytes), "a value is written");
          key->Put(value, type, bytes);
          break;
        }
        case 1: {
          // Two 16-bit halves are joined, so 1 and 2 give 0x00010002, that is 65538.
          const auto number = static_cast<std::int32_t>(in.Number(65535) << 16 | in.Number(65535));
          Require(reg.WriteInteger(value, number), "an integer is written");
          Require(reg.ReadInteger(value) == number, "an integer reads back");
          // The model stores the four bytes in host order.
          key->Put(value, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4));
          break;
        }
        case 3: {
          std::vector<std::string> list;
          bool storable = true;
          std::string data;
          // An empty list stays storable, because the loop never runs.
          for (unsigned k = in.Number(4); k > 0; --k) {
            list.push_back(in.Text(20));
            // A list can be stored only if each entry is non-empty and holds no NUL byte.
            storable = storable && !list.back().empty() && list.back().find('\0') == std::string::npos;
            data += list.back() + std::string(1, '\0');
          }
          Require(reg.WriteMultiString(value, list) == storable, "a list is stored exactly when it can be");
          if (storable) {
            // Each entry ends in a NUL and the list gets one more, so {"a","b"} is stored as a,
            // NUL, b, NUL, NUL.
            key->Put(value, REG_MULTI_SZ, data + std::string(1, '\0'));
            Require(reg.ReadMultiString(value) == list, "a list reads back");
          }
          break;
        }
        // Only op 4 reaches this case, since 5 and 6 are handled above.
        default: {
          bool had = false;
          for (std::size_t i = 0; i < key->Values.size(); ++i)
            if (Fold(key->Values[i].Name) == Fold(value)) {
              key->Values.erase(key->Values.begin() + static_cast<std::ptrdiff_t>(i));
              had = true;
              break;
            }
          Require(reg.DeleteValue(value) == had, "a value is deleted exactly when it exists");
          break;
        }
      }
      reg.CloseKey();
    }
    // Runs after every step, including deletions and copies, so a fault shows on the step that
    // caused it.
    RequireKey(reg, kBase, model);
  }
  return 0;
}
