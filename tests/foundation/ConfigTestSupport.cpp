/*
 * Works directly on the SQLite file behind the user's settings store, below the TRegistry layer,
 * so tests can make writes fail and compare the whole store before and after a step. RefuseWrites
 * and AllowWrites form a pair that shares g_chmodded: the way writes were refused decides how they
 * are allowed again. Exec opens the existing file for each batch of statements, and Dump turns a
 * tree read through TRegistry into one line per key and value.
 */
#include "tests/foundation/ConfigTestSupport.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/Registry.h"

namespace cfgtest {
namespace {

// Set when RefuseWrites changed the file mode, so that AllowWrites restores the mode instead of
// dropping triggers.
bool g_chmodded = false;

void Exec(const std::string& sql) {
  sqlite3* db = nullptr;
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // Without SQLITE_OPEN_CREATE a missing store is not created. Errors from the statements are
  // ignored.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Waits up to five seconds for a lock held by another connection before a statement fails.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Called even when opening failed, because SQLite may return a handle in that case; closing a
  // null handle does nothing.
  sqlite3_close_v2(db);
}

// A key's values come before its subkeys, and subkeys are walked depth first. From the root path
// "", a subkey Software prints as \Software and its value X prints as \Software [X] type data.
void Dump(const TRegTree& tree, const std::string& path, std::ostringstream& out) {
  for (const auto& v : tree.Values) out << path << " [" << v.Name << "] " << v.Type << " " << v.Data << "\n";
  for (const auto& sub : tree.SubKeys) {
    out << path << "\\" << sub.Name << "\n";
    Dump(sub, path + "\\" + sub.Name, out);
  }
}

}  // namespace

void RefuseWrites() {
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // When not running as root, the file becomes owner read-only (0400), and the store's writes then
  // fail.
  if (::geteuid() != 0) {
    ::chmod(file.c_str(), 0400);
    g_chmodded = true;
    return;
  }
  // The triggers abort inserts, updates and deletes on vals, and inserts and deletes on keys. IF
  // NOT EXISTS lets a second call pass without error.
  Exec(
      "CREATE TRIGGER IF NOT EXISTS ro_vi BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER IF NOT EXISTS ro_vu BEFORE UPDATE ON vals BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER IF NOT EXISTS ro_vd BEFORE DELETE ON vals BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER IF NOT EXISTS ro_ki BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER IF NOT EXISTS ro_kd BEFORE DELETE ON keys BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
}

void AllowWrites() {
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // If writes were refused by changing the file mode, this restores owner read-write (0600) and
  // returns.
  if (g_chmodded) {
    ::chmod(file.c_str(), 0600);
    g_chmodded = false;
    return;
  }
  // IF EXISTS makes this harmless when no trigger was made. The fail_text trigger is not among
  // those dropped.
  Exec(
      "DROP TRIGGER IF EXISTS ro_vi; DROP TRIGGER IF EXISTS ro_vu; DROP TRIGGER IF EXISTS ro_vd;"
      "DROP TRIGGER IF EXISTS ro_ki; DROP TRIGGER IF EXISTS ro_kd;");
}

void FailWritesOfText(const std::string& data) {
  std::string quoted;
  // Single quotes are doubled for the SQL literal, so it's becomes it''s.
  for (char c : data) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
  // Only inserts into vals are checked, and the data is compared as text. Because of IF NOT
  // EXISTS, a later call with other text keeps the first trigger.
  Exec("CREATE TRIGGER IF NOT EXISTS fail_text BEFORE INSERT ON vals WHEN CAST(NEW.data AS TEXT) = '" + quoted +
       "' BEGIN SELECT RAISE(ABORT, 'injected'); END;");
}

std::string SnapshotUserStore() {
  auto tree = TRegistry::ReadTree(HKEY_CURRENT_USER, "\\");
  // A store that cannot be read snapshots as this fixed text.
  if (!tree) return "<unreadable>";
  std::ostringstream out;
  Dump(*tree, "", out);
  return out.str();
}

}  // namespace cfgtest
