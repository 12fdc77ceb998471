#pragma once

// Settings values kept enciphered (passwords and the day a password was
// stored). Each value is one REG_BINARY value in this layout:
//
//   bytes 0      data type: 1 text, 4 binary (a double or a date)
//   bytes 1-3    reserved (written as zeros, ignored on reading)
//   bytes 4-7    data size in bytes, 32-bit little-endian
//   bytes 8-     the data enciphered with the cipher's padding:
//                (size div 8 + 1) * 8 bytes
//
// Texts are stored as their bytes without a terminator; doubles and dates
// as their 8-byte IEEE little-endian form (a date counts days since
// 30 December 1899, the fraction being the time of day).
//
// The key of the stored values is kept per user in a key file of random
// bytes (StoredValueKey). Nothing here throws: failures are reported by
// result and an error text.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/settings/BlockCiphers.h"
#include "platform/Registry.h"

// Data types of the header.
constexpr int kEncryptedText = 1;
constexpr int kEncryptedText2 = 2;  // read as text too
constexpr int kEncryptedBinary = 4;
constexpr std::size_t kEncryptedHeaderSize = 8;

// The stored bytes of one value: header and ciphertext.
std::string EncodeEncryptedValue(const TBlockCipher& Cipher, int DataType, std::string_view Data);
// Reads stored bytes back. False with Error set when they are too short for
// the header, shorter than the header's size implies, or do not decipher to
// a valid pad and the header's size; extra bytes after the ciphertext are
// ignored. Never reads beyond Stored and never allocates more than its size.
bool DecodeEncryptedValue(const TBlockCipher& Cipher, std::string_view Stored, int& DataType, std::string& Data,
                          std::string* Error = nullptr);
// True when Stored has this layout with the 8-byte blocks of the suite's
// cipher: a header of type 1, 2 or 4 and the whole blocks its size needs
// (trailing whole blocks allowed, as the reader ignores them). Tells a
// stored secret without deciphering it; says nothing of whether it would
// decipher.
bool HasEncryptedLayout(std::string_view Stored);

class TEncryptedRegistry {
 public:
  // Creates the wrapped registry (root HKEY_CURRENT_USER) and the cipher
  // CipherClass(Key). When the cipher refuses the key every read and write
  // fails with the cipher's error text.
  TEncryptedRegistry(TCipherClass CipherClass, std::string_view Key);
  ~TEncryptedRegistry();
  TEncryptedRegistry(const TEncryptedRegistry&) = delete;
  TEncryptedRegistry& operator=(const TEncryptedRegistry&) = delete;

  HKEY RootKey() const { return reg_.RootKey(); }
  void SetRootKey(HKEY Root) { reg_.SetRootKey(Root); }
  // Kept for the callers' pattern; every write of the store is committed at
  // once whatever this says.
  bool LazyWrite() const { return lazyWrite_; }
  void SetLazyWrite(bool Lazy) { lazyWrite_ = Lazy; }
  const std::string& CurrentPath() const { return reg_.CurrentPath(); }
  TRegistry& Registry() { return reg_; }

  // Opens the key (read and write access; with CanCreate created when
  // missing). True when opened.
  bool OpenKey(const std::string& KeyPath, bool CanCreate);
  // Opens the key for reading only.
  bool OpenKeyReadOnly(const std::string& KeyPath);
  void CloseKey();

  // Writes return true when the value was stored. Reads return true with
  // the value; false with LastError() set:
  //   "Failed to get raw data for 'Name'"   the value is missing (or not binary)
  //   "Invalid data type for 'Name'"        the stored type does not fit the read
  //   "Invalid encrypted data for 'Name'"   the stored bytes are corrupt
  bool WriteString(const std::string& ValueName, std::string_view Value);
  bool ReadString(const std::string& ValueName, std::string& Value);
  bool WriteFloat(const std::string& ValueName, double Value);
  bool ReadFloat(const std::string& ValueName, double& Value);
  bool WriteDate(const std::string& ValueName, double Value) { return WriteFloat(ValueName, Value); }
  bool ReadDate(const std::string& ValueName, double& Value) { return ReadFloat(ValueName, Value); }
  bool WriteData(const std::string& ValueName, std::string_view Data, int DataType);
  // The data and its stored type.
  bool ReadData(const std::string& ValueName, std::string& Data, int& DataType);

  const std::string& LastError() const { return error_; }

 private:
  bool Fail(std::string text);

  TRegistry reg_;
  std::unique_ptr<TBlockCipher> cipher_;
  std::string cipherError_;
  bool lazyWrite_ = false;
  std::string error_;
};

// --- The per-user key of stored values -------------------------------------

// The key of this user's stored values: 16 random bytes kept in the file
// "stored-values.key" in PrivateDataFolder() (mode 0600), created with
// getrandom at first use. Empty (with Error set) when the file can neither
// be read nor created. Safe to call from several threads and processes.
std::string StoredValueKey(std::string* Error = nullptr);

// --- Simple calls for dialogs and profile stores ---------------------------
// Each opens its own TEncryptedRegistry with the stored-value key.

// What reading a stored value found: the value; nothing stored (the key or
// the value is not there); or a value that is there but cannot be
// deciphered (corrupt bytes, another type, a value stored under another
// key). A caller must not take an undecipherable password for an empty one.
enum class TStoredState { Present, Missing, Undecipherable };
struct TStoredString {
  TStoredState State = TStoredState::Missing;
  std::string Value;  // when Present
};
struct TStoredDate {
  TStoredState State = TStoredState::Missing;
  double Value = 0;  // when Present
};
TStoredString ReadStoredString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName);
TStoredDate ReadStoredDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName);

// The stored text, or Default on any failure (missing, corrupt, no key).
std::string ReadEncryptedString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                                const std::string& Default = std::string());
// The stored date (or double), or nothing on any failure.
std::optional<double> ReadEncryptedDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName);
// 0 written; 2 the key could not be opened or created; 1 any other failure.
int WriteEncryptedString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                         std::string_view Value);
int WriteEncryptedDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName, double Value);

// Dates as stored: days since 30 December 1899 (the whole part is the day).
double DateValue(std::chrono::year_month_day Day);
std::chrono::year_month_day DayOfDateValue(double Value);
