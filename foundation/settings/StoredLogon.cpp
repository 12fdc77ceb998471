#include "foundation/settings/StoredLogon.h"

#include <QDate>

#include "foundation/settings/EncryptedRegistry.h"

namespace {

// The one place where the logon dialog's password and its date are read
// and written: only ever as encrypted values (AS400Password, AS400Date
// under \Software\HGSD\Vellicor), enciphered with the user's stored-value
// key.
class TEncryptedStoredLogon : public TStoredLogon {
 public:
  std::optional<double> ReadPasswordDate() override {
    return ReadEncryptedDate(HKEY_CURRENT_USER, kVellicorKey, "AS400Date");
  }
  std::optional<std::string> ReadPassword() override {
    TStoredString password = ReadStoredString(HKEY_CURRENT_USER, kVellicorKey, "AS400Password");
    if (password.State != TStoredState::Present) return std::nullopt;
    return password.Value;
  }
  bool WritePassword(const std::string& Password, double Date) override {
    // The date goes only after the password it dates: a failed password
    // write must not make an older password look like today's.
    if (WriteEncryptedString(HKEY_CURRENT_USER, kVellicorKey, "AS400Password", Password) != 0) return false;
    return WriteEncryptedDate(HKEY_CURRENT_USER, kVellicorKey, "AS400Date", Date) == 0;
  }
};

}  // namespace

TStoredLogon& DefaultStoredLogon() {
  static TEncryptedStoredLogon store;
  return store;
}

double TodayDate() { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }
