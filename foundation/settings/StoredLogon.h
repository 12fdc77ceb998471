#pragma once

// The logon values kept between runs under HKEY_CURRENT_USER
// \Software\HGSD\Vellicor: AS400UserID (clear text, read and written with
// the registry helpers), and the password AS400Password with the day it was
// stored, AS400Date, which are kept only as encrypted values.

#include <optional>
#include <string>

class TStoredLogon {
 public:
  virtual ~TStoredLogon() = default;
  // The day the password was stored (a day number, see TodayDate); nothing
  // when it is missing or cannot be read.
  virtual std::optional<double> ReadPasswordDate() = 0;
  // The stored password; nothing when it is missing or cannot be read.
  virtual std::optional<std::string> ReadPassword() = 0;
  // Stores the password and the day. False when it could not be stored.
  virtual bool WritePassword(const std::string& Password, double Date) = 0;
};

// The user's stored logon values in the settings store.
TStoredLogon& DefaultStoredLogon();

// Today as a day number: whole days since 30 December 1899, the form the
// stored dates have.
double TodayDate();

inline const std::string kVellicorKey = "\\Software\\HGSD\\Vellicor";
