/*
 * Keeps a registry-like tree of keys and typed values in SQLite files, one file per root (user and
 * machine). Table keys holds the tree through parent ids, with id 0 standing for the root, which
 * has no row. Table vals holds the values of each key. Names are stored as given and compared
 * through their folded form. TRegistry holds the open key as keyId_ (-1: none) with its path. It
 * reaches the data only through a RegStore made lazily per root, and each operation runs in its
 * own transaction.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A connection waits up to this long for a lock held by another connection before a statement
// fails as busy.
constexpr int kBusyTimeoutMs = 10000;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// A prepared statement that finalizes itself.
class Stmt {
 public:
  // When db is null or preparing fails, st_ stays null: bind does nothing and step returns
  // SQLITE_ERROR, so callers only need to check ok() or the step result.
  Stmt(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return st_ != nullptr; }
  Stmt& bind(int i, std::int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before step runs.
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bindBlob(int i, const std::string& v) {
    if (st_) sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  std::int64_t i64(int col) { return sqlite3_column_int64(st_, col); }
  std::string text(int col) {
    const unsigned char* p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    // A NULL column gives an empty string.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  std::string blob(int col) {
    const void* p = sqlite3_column_blob(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Opens `file` read-only, creating and changing nothing, and looks at its
// tables. Readable: Db holds the connection. Otherwise Db is null and, for
// Unreadable, Why says why.
TRegStoreState OpenStoreReadOnly(const std::string& file, sqlite3*& Db, std::string& Why) {
  Db = nullptr;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // A missing file is not an error: it reads as an empty store, and any other stat failure is
    // Unreadable with the system's reason.
    if (errno == ENOENT) return TRegStoreState::Missing;
    Why = std::strerror(errno);
    return TRegStoreState::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    Why = "not a file";
    return TRegStoreState::Unreadable;
  }
  // A zero-length file is what Create leaves before the first write, so it also counts as missing.
  if (st.st_size == 0) return TRegStoreState::Missing;
  auto fail = [&](const std::string& why) {
    if (Db) sqlite3_close_v2(Db);
    Db = nullptr;
    Why = why;
    return TRegStoreState::Unreadable;
  };
  // Without SQLITE_OPEN_CREATE this open never makes a file, and READONLY makes SQLite write
  // nothing.
  if (sqlite3_open_v2(file.c_str(), &Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    const int error = Db ? sqlite3_system_errno(Db) : 0;
    return fail(error != 0 ? std::strerror(error) : "damaged or cannot be opened");
  }
  sqlite3_busy_timeout(Db, kBusyTimeoutMs);
  bool keys = false, vals = false, other = false;
  {
    Stmt st(Db, "SELECT name FROM sqlite_master WHERE type='table'");
    int rc = SQLITE_DONE;
    while (st.ok() && (rc = st.step()) == SQLITE_ROW) {
      const std::string name = st.text(0);
      if (name == "keys")
        keys = true;
      else if (name == "vals")
        vals = true;
      else
        other = true;
    }
    // A scan that did not reach SQLITE_DONE means the file could not be read; SQLITE_NOTADB tells
    // apart a file that is no SQLite database at all.
    if (!st.ok() || rc != SQLITE_DONE) {
      const bool notADatabase = sqlite3_errcode(Db) == SQLITE_NOTADB;
      return fail(notADatabase ? "not a settings store" : "damaged or cannot be opened");
    }
  }
  // A valid database without any table has never been set up and reads as an empty store.
  if (!keys && !vals && !other) {
    sqlite3_close_v2(Db);
    Db = nullptr;
    return TRegStoreState::Missing;
  }
  // Both tables are required; other tables next to them are tolerated.
  if (!keys || !vals) return fail("not a settings store");
  return TRegStoreState::Readable;
}

}  // namespace

// One open database file. Not shared between threads.
//
// The user's store is private (0600) and runs in WAL mode, so that several
// programs and threads read while one writes. The machine store is read by
// every user and written only by whoever may write its file (root, or the
// installer): it is created 0644 in folders of 0755 and keeps a rollback
// journal, because a reader of a WAL database needs write access to its
// shared-memory file or its folder, which ordinary users do not have. A
// reader without write access opens it read-only and creates no file.
class RegStore {
 public:
  RegStore(const std::string& file, bool shared) : file_(file), shared_(shared) {}
  ~RegStore() {
    if (db_) sqlite3_close_v2(db_);
  }

  // Reads of an owner with read access only open the file read-only
  // (OpenStoreReadOnly): nothing is set up or created for them.
  void SetReadOnlyReads(bool on) { readOnlyReads_ = on; }

  // Opens lazily. A file that does not exist reads as an empty store; it is
  // created (with its folder) on the first write.
  sqlite3* Db(bool forWrite) {
    // A cached connection is reused when it can write, or when only reading is asked; a read-only
    // one is reopened for a write.
    if (db_ && (writable_ || !forWrite)) return db_;
    if (file_.empty()) return nullptr;
    if (db_ && forWrite && !writable_) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    // For read-only owners broken_ is set only for Unreadable; Missing leaves db_ null, which
    // callers read as an empty store.
    if (!forWrite && readOnlyReads_) {
      std::string why;
      broken_ = OpenStoreReadOnly(file_, db_, why) == TRegStoreState::Unreadable;
      writable_ = false;
      return db_;
    }
    std::error_code ec;
    bool exists = fs::exists(file_, ec);
    // Reading a missing file creates nothing; only a write creates it, and only then is the schema
    // set up.
    if (!exists && !forWrite) return nullptr;
    if (!exists) Create();
    bool canWrite = ::access(file_.c_str(), W_OK) == 0;
    // The access check decides both whether a write may go on and which open flags are used.
    if (forWrite && !canWrite) return nullptr;
    int flags = (canWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      if (db_) sqlite3_close_v2(db_);
      db_ = nullptr;
      return nullptr;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    writable_ = canWrite;
    // Journal mode, sync level and schema are set only on writable connections; a read-only one
    // uses the file as it is.
    if (canWrite) {
      // The machine store leaves WAL mode should an earlier writer have set
      // it, so that its readers need no shared-memory file.
      sqlite3_exec(db_, shared_ ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL", nullptr, nullptr,
                   nullptr);
      sqlite3_exec(db_, shared_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr,
                   nullptr);
      // Table keys is unique on (parent, fold) and table vals on (key, fold), so two names
      // differing only in case are the same key or value.
      const char* schema =
          "BEGIN IMMEDIATE;"
          "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
          " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
          "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
          " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB,"
          " UNIQUE(key, fold));"
          "COMMIT;";
      if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // A file that is not a database (or is damaged) stays as it is; the
        // store then reads as empty and refuses writes.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        broken_ = true;
        return nullptr;
      }
    }
    return db_;
  }

  bool Broken() const { return broken_; }

  // A write transaction takes the write lock at once (IMMEDIATE), so its statements wait on busy
  // here rather than failing halfway; a read transaction only gives a consistent view.
  bool Begin(bool write) {
    sqlite3* db = Db(write);
    if (!db) return false;
    return sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // A failed commit is rolled back, so the connection is never left inside a transaction.
  bool Commit() {
    if (!db_) return false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    Rollback();
    return false;
  }
  void Rollback() {
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // Child key id, or nullopt. -2 signals a store error.
  std::optional<std::int64_t> Child(std::int64_t parent, const std::string& name, bool* error) {
    // A missing child returns nullopt with error untouched; error is set only when the lookup
    // itself fails.
    Stmt st(db_, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    if (!st.ok()) {
      *error = true;
      return std::nullopt;
    }
    st.bind(1, parent).bind(2, FoldRegName(name));
    int rc = st.step();
    if (rc == SQLITE_ROW) return st.i64(0);
    if (rc != SQLITE_DONE) *error = true;
    return std::nullopt;
  }

  std::optional<std::int64_t> AddChild(std::int64_t parent, const std::string& name) {
    Stmt st(db_, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    st.bind(1, parent).bind(2, name).bind(3, FoldRegName(name));
    if (st.step() != SQLITE_DONE) return std::nullopt;
    // The new key's id is the rowid just inserted on this connection.
    return sqlite3_last_insert_rowid(db_);
  }

  // Walks (and with create makes) a path of names from `start`.
  // Must run inside a transaction when create is true.
  std::optional<std::int64_t> Walk(std::int64_t start, const std::vector<std::string>& parts, bool create,
                                   bool* created) {
    // For parts {"Software", "App"} from 0, each name is looked up under the previous id and, with
    // create, added when missing; empty parts return start unchanged. Any failed step returns
    // nullopt, leaving the caller to roll back what was added.
    std::int64_t id = start;
    for (const auto& part : parts) {
      bool err = false;
      auto child = Child(id, part, &err);
      if (err) return std::nullopt;
      if (!child) {
        if (!create) return std::nullopt;
        child = AddChild(id, part);
        if (!child) return std::nullopt;
        if (created) *created = true;
      }
      id = *child;
    }
    return id;
  }

  bool KeyAlive(std::int64_t id) {
    // Id 0 is the root, which has no row, so it is always alive.
    if (id == 0) return true;
    Stmt st(db_, "SELECT 1 FROM keys WHERE id=?1");
    st.bind(1, id);
    return st.step() == SQLITE_ROW;
  }

  bool PutValue(std::int64_t key, const std::string& name, TRegDataType type, const std::string& data) {
    Stmt up(db_,
            "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    up.bind(1, key).bind(2, name).bind(3, FoldRegName(name)).bind(4, static_cast<std::int64_t>(type));
    up.bindBlob(5, data);
    return up.step() == SQLITE_DONE;
  }

  bool DeleteTree(std::int64_t id) { return DeleteBelow(id, false); }
  // Removes the values and subkeys of a key, keeping the key itself.
  bool ClearKey(std::int64_t id) { return DeleteBelow(id, true); }

  // Deletes the values of a key and all its subkeys, and the key itself
  // unless keepKey.
  bool DeleteBelow(std::int64_t id, bool keepKey) {
    // The recursive query collects the id itself and every key below it, at any depth.
    const char* subtree =
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) ";
    // Values are deleted before keys, both by the same subtree; with keepKey the starting key
    // drops out of the key delete only, so its values go too.
    std::string delVals = std::string(subtree) + "DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
    std::string delKeys = std::string(subtree) + "DELETE FROM keys WHERE id IN (SELECT id FROM sub)";
    if (keepKey) delKeys += " AND id <> ?1";
    Stmt a(db_, delVals.c_str());
    a.bind(1, id);
    if (a.step() != SQLITE_DONE) return false;
    Stmt b(db_, delKeys.c_str());
    b.bind(1, id);
    return b.step() == SQLITE_DONE;
  }

  bool ReadTreeAt(std::int64_t id, TRegTree& out, int depth) {
    // A tree deeper than 512 levels fails the whole read instead of recursing further.
    if (depth > 512) return false;
    {
      Stmt st(db_, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id");
      if (!st.ok()) return false;
      st.bind(1, id);
      int rc;
      while ((rc = st.step()) == SQLITE_ROW)
        out.Values.push_back({st.text(0), static_cast<TRegDataType>(st.i64(1)), st.blob(2)});
      if (rc != SQLITE_DONE) return false;
    }
    // Children are collected and their statement is finalized before recursing, so no statement
    // stays open across levels.
    std::vector<std::pair<std::int64_t, std::string>> kids;
    {
      Stmt st(db_, "SELECT id, name FROM keys WHERE parent=?1 ORDER BY id");
      if (!st.ok()) return false;
      st.bind(1, id);
      int rc;
      while ((rc = st.step()) == SQLITE_ROW) kids.emplace_back(st.i64(0), st.text(1));
      if (rc != SQLITE_DONE) return false;
    }
    for (auto& [kid, name] : kids) {
      TRegTree sub;
      sub.Name = name;
      if (!ReadTreeAt(kid, sub, depth + 1)) return false;
      out.SubKeys.push_back(std::move(sub));
    }
    return true;
  }

  // Merges into what is there: values are replaced by folded name, and existing values and subkeys
  // absent from tree are kept.
  bool WriteTreeAt(std::int64_t id, const TRegTree& tree, int depth) {
    if (depth > 512) return false;
    for (const auto& v : tree.Values)
      if (!PutValue(id, v.Name, v.Type, v.Data)) return false;
    for (const auto& sub : tree.SubKeys) {
      // A subkey name that is empty or contains a backslash would not survive a path split, so it
      // fails the whole write.
      if (sub.Name.empty() || sub.Name.find('\\') != std::string::npos) return false;
      auto kid = Walk(id, {sub.Name}, true, nullptr);
      if (!kid || !WriteTreeAt(*kid, sub, depth + 1)) return false;
    }
    return true;
  }

 private:
  // Creates the empty file and the folders missing above it: private for
  // the user's store, readable by everyone for the machine store, whatever
  // the umask says.
  void Create() {
    const fs::path folder = fs::path(file_).parent_path();
    std::vector<fs::path> missing;
    std::error_code ec;
    // Missing folders are listed before creation, so only folders made here get 0755; the walk
    // stops at the filesystem root, which is its own parent.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (shared_)
      for (const fs::path& p : missing) ::chmod(p.c_str(), 0755);
    const mode_t mode = shared_ ? 0644 : 0600;
    // O_EXCL leaves a file made meanwhile by another process as it is, and fchmod sets the mode
    // regardless of the umask.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
      ::close(fd);
    }
  }

  std::string file_;
  bool shared_;
  sqlite3* db_ = nullptr;
  bool writable_ = false;
  bool broken_ = false;
  bool readOnlyReads_ = false;
};

// Backslashes separate names and empty segments are dropped: "\\A\\\\B\\" gives {"A", "B"}, and ""
// or "\\" give none.
std::vector<std::string> SplitRegPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

std::string FoldRegName(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII only lowers A to Z; a name with any byte from 0x80 up goes through Unicode case
  // folding, so both ways give the form used in the UNIQUE columns.
  if (ascii) {
    std::string out = name;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toStdString();
}

std::string TRegistry::StoreFile(HKEY root) {
  // HGSD_REGISTRY_DIR moves both stores into one folder, as user.db and machine.db; a root other
  // than these two gets no file and hence no store.
  std::string dir = EnvOr("HGSD_REGISTRY_DIR", "");
  if (root == HKEY_CURRENT_USER) {
    if (dir.empty()) {
      std::string home = EnvOr("HOME", "/tmp");
      dir = EnvOr("XDG_CONFIG_HOME", home + "/.config") + "/HGSD";
    }
    return dir + "/user.db";
  }
  if (root == HKEY_LOCAL_MACHINE) {
    if (dir.empty()) dir = "/etc/xdg/HGSD";
    return dir + "/machine.db";
  }
  return {};
}

TRegistry::TRegistry(std::uint32_t access) : access_(access) {}
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
  // The open key's id belongs to one store and its rights to one access, so both setters close it.
  CloseKey();
  root_ = root;
}

void TRegistry::SetAccess(std::uint32_t access) {
  CloseKey();
  access_ = access;
}

RegStore* TRegistry::Store() {
  RegStore* store = nullptr;
  if (root_ == HKEY_CURRENT_USER) {
    if (!user_) user_ = std::make_unique<RegStore>(StoreFile(HKEY_CURRENT_USER), false);
    store = user_.get();
  } else if (root_ == HKEY_LOCAL_MACHINE) {
    if (!machine_) machine_ = std::make_unique<RegStore>(StoreFile(HKEY_LOCAL_MACHINE), true);
    store = machine_.get();
  }
  // Read-only reads follow the current access on every call, so a SetAccess in between takes
  // effect.
  if (store) store->SetReadOnlyReads(!CanWrite());
  return store;
}

TRegStoreState TRegistry::StoreState(HKEY root, std::string* why) {
  const std::string file = StoreFile(root);
  if (file.empty()) return TRegStoreState::Missing;
  sqlite3* db = nullptr;
  std::string reason;
  TRegStoreState state = OpenStoreReadOnly(file, db, reason);
  if (state == TRegStoreState::Readable) {
    // The structure of every page, without reading the store into memory:
    // damage anywhere is found before a reader meets it.
    Stmt check(db, "PRAGMA quick_check(1)");
    // quick_check(1) gives one row, "ok" or the first problem found, so anything other than "ok"
    // marks the store as damaged.
    if (check.step() != SQLITE_ROW || check.text(0) != "ok") {
      state = TRegStoreState::Unreadable;
      reason = "damaged or cannot be opened";
    }
  }
  if (db) sqlite3_close_v2(db);
  if (why) *why = state == TRegStoreState::Unreadable ? reason : std::string();
  return state;
}

// Only the bits of KEY_WRITE that KEY_READ does not also carry count, and the classes root is
// never writable.
bool TRegistry::CanWrite() const { return (access_ & KEY_WRITE & ~KEY_READ) != 0 && root_ != HKEY_CLASSES_ROOT; }

std::optional<std::int64_t> TRegistry::Resolve(const std::string& key, bool create, bool* created) {
  RegStore* s = Store();
  if (!s) {
    // The classes root is an empty key.
    if (root_ == HKEY_CLASSES_ROOT && SplitRegPath(key).empty() && !create) return 0;
    return std::nullopt;
  }
  bool absolute = !key.empty() && key[0] == '\\';
  // A path without a leading backslash starts at the open key; with none open it starts at the
  // root.
  std::int64_t start = (absolute || keyId_ < 0) ? 0 : keyId_;
  auto parts = SplitRegPath(key);
  if (!create) {
    if (!s->Db(false)) {
      if (parts.empty() && start == 0) return 0;  // an empty store still has its root
      return std::nullopt;
    }
    if (!s->Begin(false)) return std::nullopt;
    auto id = s->Walk(start, parts, false, nullptr);
    // Commit here just ends the read transaction; its result does not change the found id.
    s->Commit();
    return id;
  }
  if (!s->Begin(true)) return std::nullopt;
  // The start key is checked inside the write transaction, since another connection may have
  // deleted the open key since it was opened.
  if (!s->KeyAlive(start)) {
    s->Rollback();
    return std::nullopt;
  }
  auto id = s->Walk(start, parts, true, created);
  if (!id || !s->Commit()) {
    s->Rollback();
    return std::nullopt;
  }
  return id;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  bool absolute = !key.empty() && key[0] == '\\';
  // The base path is taken before Resolve, which does not change the open key, so that a relative
  // key extends the current path; the root is shown as "\\".
  std::string base = (absolute || keyId_ < 0) ? std::string() : currentPath_;
  auto id = Resolve(key, canCreate && CanWrite());
  if (!id) return false;
  keyId_ = *id;
  keyWritable_ = CanWrite();
  std::string path = base;
  for (const auto& p : SplitRegPath(key)) path += "\\" + p;
  currentPath_ = path.empty() ? "\\" : path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  // access_ is narrowed only for the call, so OpenKey neither creates nor opens for write; the key
  // then stays read-only for value writes.
  std::uint32_t saved = access_;
  access_ = KEY_READ;
  bool ok = OpenKey(key, false);
  access_ = saved;
  if (ok) keyWritable_ = false;
  return ok;
}

void TRegistry::CloseKey() {
  keyId_ = -1;
  keyWritable_ = false;
  currentPath_.clear();
}

bool TRegistry::CreateKey(const std::string& key) {
  if (!CanWrite()) return false;
  return Resolve(key, true).has_value();
}

bool TRegistry::KeyExists(const std::string& key) { return Resolve(key, false).has_value(); }

bool TRegistry::DeleteKey(const std::string& key) {
  if (!CanWrite()) return false;
  RegStore* s = Store();
  if (!s || SplitRegPath(key).empty()) return false;  // roots cannot be deleted
  auto id = Resolve(key, false);
  if (!id) return false;
  if (!s->Begin(true)) return false;
  if (!s->DeleteTree(*id) || !s->Commit()) {
    s->Rollback();
    return false;
  }
  // Only the open key itself is closed when it is the one deleted.
  if (*id == keyId_) CloseKey();
  return true;
}

bool TRegistry::ValueExists(const std::string& name) { return GetDataInfo(name).has_value(); }

std::optional<TRegRawValue> TRegistry::ReadRaw(const std::string& name) {
  if (keyId_ < 0) return std::nullopt;
  RegStore* s = Store();
  if (!s) return std::nullopt;
  sqlite3* db = s->Db(false);
  if (!db) return std::nullopt;
  // The value is found by folded name and returned under its stored name.
  Stmt st(db, "SELECT name, type, data FROM vals WHERE key=?1 AND fold=?2");
  if (!st.ok()) return std::nullopt;
  st.bind(1, keyId_).bind(2, FoldRegName(name));
  if (st.step() != SQLITE_ROW) return std::nullopt;
  return TRegRawValue{st.text(0), static_cast<TRegDataType>(st.i64(1)), st.blob(2)};
}

std::optional<TRegValueInfo> TRegistry::GetDataInfo(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v) return std::nullopt;
  return TRegValueInfo{v->Name, v->Type, v->Data.size()};
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (keyId_ < 0 || !keyWritable_) return false;
  RegStore* s = Store();
  if (!s || !s->Begin(true)) return false;
  sqlite3* db = s->Db(true);
  Stmt st(db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
  st.bind(1, keyId_).bind(2, FoldRegName(name));
  // Deleting a value that does not exist changes no row and returns false.
  bool ok = st.step() == SQLITE_DONE && sqlite3_changes(db) > 0;
  if (!ok) {
    s->Rollback();
    return false;
  }
  return s->Commit();
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> out;
  if (keyId_ < 0) return out;
  RegStore* s = Store();
  sqlite3* db = s ? s->Db(false) : nullptr;
  if (!db) return out;
  Stmt st(db, "SELECT name FROM keys WHERE parent=?1 ORDER BY id");
  st.bind(1, keyId_);
  while (st.step() == SQLITE_ROW) out.push_back(st.text(0));
  return out;
}

std::vector<TRegValueInfo> TRegistry::GetValues() {
  std::vector<TRegValueInfo> out;
  if (keyId_ < 0) return out;
  RegStore* s = Store();
  sqlite3* db = s ? s->Db(false) : nullptr;
  if (!db) return out;
  // length(data) gives each size without reading the blobs.
  Stmt st(db, "SELECT name, type, length(data) FROM vals WHERE key=?1 ORDER BY id");
  st.bind(1, keyId_);
  while (st.step() == SQLITE_ROW)
    out.push_back({st.text(0), static_cast<TRegDataType>(st.i64(1)), static_cast<std::size_t>(st.i64(2))});
  return out;
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> out;
  for (auto& v : GetValues()) out.push_back(v.Name);
  return out;
}

std::optional<std::string> TRegistry::ReadString(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || (v->Type != REG_SZ && v->Type != REG_EXPAND_SZ)) return std::nullopt;
  return v->Data;
}

std::optional<std::int32_t> TRegistry::ReadInteger(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || v->Type != REG_DWORD || v->Data.size() != 4) return std::nullopt;
  std::uint32_t u = 0;
  // Four bytes in little-endian order: 01 00 00 00 reads as 1, FF FF FF FF as -1.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v->Data[static_cast<size_t>(i)]);
  return static_cast<std::int32_t>(u);
}

std::optional<bool> TRegistry::ReadBool(const std::string& name) {
  auto v = ReadInteger(name);
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<double> TRegistry::ReadFloat(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || v->Type != REG_BINARY || v->Data.size() != 8) return std::nullopt;
  std::uint64_t u = 0;
  // The double's bits are kept as 8 little-endian bytes of REG_BINARY, so ReadBinaryData returns
  // the same value as raw bytes.
  for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v->Data[static_cast<size_t>(i)]);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

std::optional<std::string> TRegistry::ReadBinaryData(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || v->Type != REG_BINARY) return std::nullopt;
  return v->Data;
}

std::optional<std::vector<std::string>> TRegistry::ReadMultiString(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || v->Type != REG_MULTI_SZ) return std::nullopt;
  std::vector<std::string> out;
  std::string cur;
  for (char c : v->Data) {
    if (c == '\0') {
      // The list ends at the first empty string: "a\0b\0\0" gives {"a", "b"}, and anything after
      // that is ignored.
      if (cur.empty()) break;  // the empty string ends the list
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // A last string without its terminating NUL is still kept.
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<std::int64_t> TRegistry::ReadQWord(const std::string& name) {
  auto v = ReadRaw(name);
  if (!v || v->Type != REG_QWORD || v->Data.size() != 8) return std::nullopt;
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v->Data[static_cast<size_t>(i)]);
  return static_cast<std::int64_t>(u);
}

bool TRegistry::WriteRaw(const std::string& name, TRegDataType type, const std::string& bytes) {
  if (keyId_ < 0 || !keyWritable_) return false;
  RegStore* s = Store();
  if (!s || !s->Begin(true)) return false;
  // The open key may have been deleted by another connection; writing a value under a missing key
  // is refused.
  if (!s->KeyAlive(keyId_) || !s->PutValue(keyId_, name, type, bytes)) {
    s->Rollback();
    return false;
  }
  return s->Commit();
}

namespace {
std::string LittleEndian(std::uint64_t v, int bytes) {
  std::string out;
  // Lowest byte first: 1 over 4 bytes gives 01 00 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
}  // namespace

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
  return WriteRaw(name, REG_SZ, value);
}
bool TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  return WriteRaw(name, REG_EXPAND_SZ, value);
}
bool TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  return WriteRaw(name, REG_DWORD, LittleEndian(static_cast<std::uint32_t>(value), 4));
}
bool TRegistry::WriteBool(const std::string& name, bool value) { return WriteInteger(name, value ? 1 : 0); }
bool TRegistry::WriteFloat(const std::string& name, double value) {
  std::uint64_t u;
  std::memcpy(&u, &value, sizeof u);
  return WriteRaw(name, REG_BINARY, LittleEndian(u, 8));
}
bool TRegistry::WriteBinaryData(const std::string& name, const std::string& bytes) {
  return WriteRaw(name, REG_BINARY, bytes);
}
bool TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& value) {
  std::string data;
  for (const auto& s : value) {
    // An empty string or an embedded NUL would end the list early when read back, so such a list
    // is refused whole.
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    data += s;
    data.push_back('\0');
  }
  // The extra NUL is the empty string that marks the end of the list.
  data.push_back('\0');
  return WriteRaw(name, REG_MULTI_SZ, data);
}
bool TRegistry::WriteQWord(const std::string& name, std::int64_t value) {
  return WriteRaw(name, REG_QWORD, LittleEndian(static_cast<std::uint64_t>(value), 8));
}

std::optional<TRegTree> TRegistry::ReadTree(HKEY root, const std::string& path) {
  // A registry limited to KEY_READ makes the store open for read-only reads, so reading a tree
  // never creates a file.
  TRegistry reg(KEY_READ);
  reg.SetRootKey(root);
  RegStore* s = reg.Store();
  if (!s || !s->Begin(false)) return std::nullopt;
  auto id = s->Walk(0, SplitRegPath(path), false, nullptr);
  TRegTree tree;
  auto parts = SplitRegPath(path);
  // The tree takes the last name of the path; the root gives an empty name.
  tree.Name = parts.empty() ? std::string() : parts.back();
  bool ok = id && s->ReadTreeAt(*id, tree, 0);
  s->Commit();
  if (!ok) return std::nullopt;
  return tree;
}

bool TRegistry::WriteTree(HKEY root, const std::string& path, const TRegTree& tree) {
  return PutTree(root, path, tree, false);
}

bool TRegistry::ReplaceTree(HKEY root, const std::string& path, const TRegTree& tree) {
  return PutTree(root, path, tree, true);
}

bool TRegistry::PutTree(HKEY root, const std::string& path, const TRegTree& tree, bool replace) {
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(root);
  RegStore* s = reg.Store();
  // Replacing at a root would clear every key in the store, so it is refused.
  if (replace && SplitRegPath(path).empty()) return false;  // never clear a whole root
  if (!s || !reg.CanWrite() || !s->Begin(true)) return false;
  auto id = s->Walk(0, SplitRegPath(path), true, nullptr);
  // Walk, clear, write and commit share one write transaction: any failure rolls back all of it,
  // including keys Walk created.
  if (!id || (replace && !s->ClearKey(*id)) || !s->WriteTreeAt(*id, tree, 0) || !s->Commit()) {
    s->Rollback();
    return false;
  }
  return true;
}
