#pragma once

// Settings planted in both stores for the registry browser's tests, the
// secrets among them, and a check that the store files stay as they were.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace regscope_test {

// A stored secret: where it lies, its clear text and its bytes as stored.
struct TPlantedSecret {
  HKEY Root;
  std::string Key;
  std::string Name;
  std::string Clear;
  std::string Stored;
};

// Empties the stores and plants the settings of the tests in both roots
// (see the .cpp for what); returns the secrets among them.
std::vector<TPlantedSecret> PlantStores();

// What of a secret must never show: its clear text and its stored bytes as
// hexadecimal pairs (with and without blanks, either case).
std::vector<std::string> Giveaways(const TPlantedSecret& Secret);

// The first giveaway of any secret found in Text, or empty.
std::string FindGiveaway(const std::vector<TPlantedSecret>& Secrets, const std::string& Text);

// The bytes of every file of the store folder, to compare before and after.
using TStoreFiles = std::map<std::string, std::string>;
TStoreFiles StoreFiles();
// The store database files only (user.db, machine.db); journal files of a
// reader may come and go.
TStoreFiles StoreDatabases();

// Percent-decoded text of a mailto: address part.
std::string PercentDecoded(const std::string& Text);

// The fields of a mailto: address: "to" (the address before "?") and each
// field after it, decoded; a field given more than once keeps the last.
std::map<std::string, std::string> MailtoFields(const std::string& Url);

// A stand-in mail program for xdg-email's MAILER: records the address it
// is given in a file. Make() writes it into Dir; Record() reads what it got.
struct TMailRecorder {
  std::filesystem::path Program;
  std::filesystem::path RecordFile;
  static TMailRecorder Make(const std::filesystem::path& Dir);
  std::optional<std::string> Record() const;
};

}  // namespace regscope_test
