#pragma once

// The settings store: a hierarchical key/value store with the shape of the
// Windows registry, kept in SQLite databases (one file per root).
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/HGSD/user.db   (read and write)
//   HKEY_LOCAL_MACHINE  /etc/xdg/HGSD/machine.db         (read by everyone;
//                                                          written when the
//                                                          file allows it)
//   HKEY_CLASSES_ROOT   always empty and read-only
//
// HGSD_REGISTRY_DIR, when set, holds both database files instead.
//
// Key paths use backslashes. A path with a leading backslash is absolute
// from the root; without one it is relative to the key that is open.
// Key and value names ignore case and keep the case they were created with.
// Subkeys and values enumerate in creation order. Every write is one
// transaction with a busy timeout, so several programs and threads share
// the stores (one TRegistry object per thread). The user's store is private
// (0600, WAL mode); the machine store is readable by every user (0644, a
// rollback journal) and opens read-only, creating no file, for a user who
// may not write it or its folder.
//
// A TRegistry with read access only (KEY_READ) opens a store file
// read-only: it creates no store file, sets no journal mode and creates no
// tables, so the file's bytes stay as they are. A file that is empty or
// holds no tables reads as an empty store; a file that is not a settings
// store reads as empty too (StoreState tells the two apart).
//
// No member throws: failures are reported as false / std::nullopt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using HKEY = std::uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Value types, numbered as the registry numbers them.
enum TRegDataType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// Access rights of an opened key.
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

struct TRegValueInfo {
  std::string Name;  // as created (case kept); empty for the unnamed value
  TRegDataType Type = REG_NONE;
  std::size_t Size = 0;  // bytes of data
};

// One value with its raw data, used for whole-tree copies.
struct TRegRawValue {
  std::string Name;
  TRegDataType Type = REG_NONE;
  std::string Data;  // bytes as stored
};

// How the store file of a root reads (TRegistry::StoreState).
enum class TRegStoreState {
  Missing,     // no file, an empty file, or a database without tables: nothing stored
  Readable,    // a settings store
  Unreadable,  // not a database, a database without the store's tables, damaged, or not to be opened
};

// A key with its values and subkeys, in creation order.
struct TRegTree {
  std::string Name;
  std::vector<TRegRawValue> Values;
  std::vector<TRegTree> SubKeys;
};

class RegStore;  // one open database (internal)

class TRegistry {
 public:
  explicit TRegistry(std::uint32_t access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Root and access apply to the next OpenKey; setting either closes the
  // open key.
  void SetRootKey(HKEY root);
  HKEY RootKey() const { return root_; }
  void SetAccess(std::uint32_t access);
  std::uint32_t Access() const { return access_; }

  // Opens (and with canCreate creates, in one transaction) a key.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool HasOpenKey() const { return keyId_ >= 0; }
  // The open key's path from the root, with a leading backslash.
  const std::string& CurrentPath() const { return currentPath_; }

  bool CreateKey(const std::string& key);
  bool KeyExists(const std::string& key);
  // Deletes the key with all its subkeys and values.
  bool DeleteKey(const std::string& key);

  // --- values of the open key ---
  bool ValueExists(const std::string& name);
  std::optional<TRegValueInfo> GetDataInfo(const std::string& name);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();
  std::vector<TRegValueInfo> GetValues();

  // Typed reads: nullopt when the value is missing, of another type, or the
  // store fails. ReadString accepts REG_SZ and REG_EXPAND_SZ.
  std::optional<std::string> ReadString(const std::string& name);
  std::optional<std::int32_t> ReadInteger(const std::string& name);
  std::optional<bool> ReadBool(const std::string& name);      // REG_DWORD, non-zero true
  std::optional<double> ReadFloat(const std::string& name);   // REG_BINARY of 8 bytes
  std::optional<std::string> ReadBinaryData(const std::string& name);
  std::optional<std::vector<std::string>> ReadMultiString(const std::string& name);
  std::optional<std::int64_t> ReadQWord(const std::string& name);
  // Raw access for copies and the registry browser.
  std::optional<TRegRawValue> ReadRaw(const std::string& name);

  bool WriteString(const std::string& name, const std::string& value);
  bool WriteExpandString(const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& name, std::int32_t value);
  bool WriteBool(const std::string& name, bool value);
  bool WriteFloat(const std::string& name, double value);
  bool WriteBinaryData(const std::string& name, const std::string& bytes);
  bool WriteMultiString(const std::string& name, const std::vector<std::string>& value);
  bool WriteQWord(const std::string& name, std::int64_t value);
  bool WriteRaw(const std::string& name, TRegDataType type, const std::string& bytes);

  // --- whole trees ---
  // Reads the key `path` (absolute) of `root` with everything below it, in
  // one read transaction.
  static std::optional<TRegTree> ReadTree(HKEY root, const std::string& path);
  // Creates `path` under `root` (when missing) and merges `tree`'s values
  // and subkeys into it, all in one write transaction: it lands whole or not
  // at all. `tree.Name` is ignored.
  static bool WriteTree(HKEY root, const std::string& path, const TRegTree& tree);
  // Like WriteTree, but first removes every value and subkey that `path`
  // holds, in the same transaction: the key ends up holding exactly `tree`,
  // or (on any failure) exactly what it held before.
  static bool ReplaceTree(HKEY root, const std::string& path, const TRegTree& tree);

  // The database file of a root (empty for HKEY_CLASSES_ROOT).
  static std::string StoreFile(HKEY root);
  // Whether the store of a root can be read, looked at read-only with a
  // check of the whole database: nothing is created or changed. Why (when
  // given) receives the reason of Unreadable: "not a settings store",
  // "damaged or cannot be opened", or the system's text for a file that
  // cannot be reached. The classes root is Missing.
  static TRegStoreState StoreState(HKEY root, std::string* why = nullptr);

 private:
  RegStore* Store();
  bool CanWrite() const;
  static bool PutTree(HKEY root, const std::string& path, const TRegTree& tree, bool replace);
  std::optional<std::int64_t> Resolve(const std::string& key, bool create, bool* created = nullptr);

  HKEY root_ = HKEY_CURRENT_USER;
  std::uint32_t access_;
  std::int64_t keyId_ = -1;
  bool keyWritable_ = false;
  std::string currentPath_;
  std::unique_ptr<RegStore> user_;
  std::unique_ptr<RegStore> machine_;
};

// Splits a backslash path into its non-empty parts.
std::vector<std::string> SplitRegPath(const std::string& path);
// Folds a key or value name for comparison (case-insensitive, Unicode aware).
std::string FoldRegName(const std::string& name);
