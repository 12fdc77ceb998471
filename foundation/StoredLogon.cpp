#include "foundation/StoredLogon.h"

#include <QDate>

namespace {

// PASSWORD STORE: the one place where the logon dialog's password and its
// date are read and written. They must only ever be stored as encrypted
// values (AS400Password and AS400Date under \Software\HGSD\Vellicor). Until
// the encrypted store is wired in here, nothing is stored and nothing is
// offered: the user types the password at each logon.
class TEncryptedStoredLogon : public TStoredLogon {
 public:
  std::optional<double> ReadPasswordDate() override { return std::nullopt; }
  std::optional<std::string> ReadPassword() override { return std::nullopt; }
  bool WritePassword(const std::string&, double) override { return false; }
};

}  // namespace

TStoredLogon& DefaultStoredLogon() {
  static TEncryptedStoredLogon store;
  return store;
}

double TodayDate() { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }
