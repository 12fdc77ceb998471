/*
 * Keeps registry values enciphered under a per-user key. EncodeEncryptedValue lays each value out
 * as a clear header (a type byte, three zero bytes, and the plain length as 32 bits little-endian
 * at offset 4), followed by the padded data enciphered block by block; DecodeEncryptedValue checks
 * that length and the padding before returning the data. TEncryptedRegistry pairs a TRegistry with
 * the cipher its factory builds and routes every typed read and write through these two functions.
 * The 16-byte key is created at random in a file on first use, and each free Read/Write call
 * builds a fresh registry with it.
 */
#include "foundation/settings/EncryptedRegistry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/Paths.h"

namespace {

// Error may be null, in which case the message is dropped.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Inverse of PutLe32. It reads in[at] to in[at+3] without a bounds check, so callers make sure the
// header is present first.
std::uint32_t GetLe32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in[at + static_cast<std::size_t>(i)]);
  return v;
}

// The double's bit pattern is written least significant byte first, so the stored bytes do not
// depend on the host's byte order; BytesDouble reverses this and needs at least 8 bytes.
std::string DoubleBytes(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

double BytesDouble(std::string_view in) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(in[static_cast<std::size_t>(i)]);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

// ---------------------------------------------------------------------------
// The stored format

std::string EncodeEncryptedValue(const TBlockCipher& Cipher, int DataType, std::string_view Data) {
  // Only the low 8 bits of DataType fit into the first byte, and the three zero bytes put the size
  // at offset 4, where the decoders read it.
  std::string out;
  out.push_back(static_cast<char>(DataType));
  out.append(3, '\0');
  PutLe32(out, static_cast<std::uint32_t>(Data.size()));
  const std::size_t b = static_cast<std::size_t>(Cipher.BlockSize());
  const std::size_t start = out.size();
  out.append(Cipher.CiphertextLength(Data.size()), '\0');
  std::memcpy(out.data() + start, Data.data(), Data.size());
  // Every pad byte holds the pad count; for example, 5 bytes of data in an 8-byte block get 3
  // bytes of value 3. DecodeEncryptedValue rejects any other pattern.
  const std::size_t pad = out.size() - start - Data.size();
  std::memset(out.data() + start + Data.size(), static_cast<int>(pad), pad);
  // Each block is enciphered on its own, in place. The header stays clear, so a reader can size
  // the ciphertext before deciphering it.
  for (std::size_t i = start; i < out.size(); i += b) Cipher.EncryptBlock(reinterpret_cast<std::uint8_t*>(&out[i]));
  return out;
}

namespace {

// The ciphertext length that the header of Stored asks for with blocks of
// `block` bytes, or 0 when Stored is too short for its header or for that
// many bytes.
std::size_t HeaderCiphertextLength(std::string_view Stored, std::size_t block) {
  if (Stored.size() < kEncryptedHeaderSize) return 0;
  const std::size_t size = GetLe32(Stored, 4);
  const std::size_t body = Stored.size() - kEncryptedHeaderSize;
  // Compare before computing the ciphertext length so that a huge header
  // size cannot overflow.
  if (size >= body) return 0;
  // Padding always adds at least one byte, so a size equal to the body is already too large. With
  // 8-byte blocks, a size of 5 asks for 8 bytes and a size of 16 asks for 24.
  const std::size_t length = (size / block + 1) * block;
  return length <= body ? length : 0;
}

}  // namespace

bool HasEncryptedLayout(std::string_view Stored) {
  constexpr std::size_t kBlock = 8;
  // Checks the layout without a cipher, assuming 8-byte blocks. The body must be a whole number of
  // blocks, at least as long as the header's size needs, and the type byte must be one of the
  // three known types; extra whole blocks after that length still pass.
  if (HeaderCiphertextLength(Stored, kBlock) == 0 || (Stored.size() - kEncryptedHeaderSize) % kBlock != 0) return false;
  const int type = static_cast<std::uint8_t>(Stored[0]);
  return type == kEncryptedText || type == kEncryptedText2 || type == kEncryptedBinary;
}

bool DecodeEncryptedValue(const TBlockCipher& Cipher, std::string_view Stored, int& DataType, std::string& Data,
                          std::string* Error) {
  // This is also tested inside HeaderCiphertextLength; testing it here as well gives the more
  // precise message.
  if (Stored.size() < kEncryptedHeaderSize) {
    SetError(Error, "The stored value is shorter than its header.");
    return false;
  }
  const std::size_t size = GetLe32(Stored, 4);
  const std::size_t b = static_cast<std::size_t>(Cipher.BlockSize());
  const std::size_t length = HeaderCiphertextLength(Stored, b);
  if (length == 0) {
    SetError(Error, "The stored value is shorter than its header's size.");
    return false;
  }
  // Only the first length bytes after the header are deciphered; anything stored after them is
  // ignored.
  std::string plain(Stored.substr(kEncryptedHeaderSize, length));
  for (std::size_t i = 0; i < length; i += b) Cipher.DecryptBlock(reinterpret_cast<std::uint8_t*>(&plain[i]));
  const std::size_t pad = static_cast<std::uint8_t>(plain[length - 1]);
  // The last byte names the pad count. It must lie between 1 and the block size and cover exactly
  // the gap from size to length, and every pad byte must equal it. On failure, DataType and Data
  // are left untouched.
  bool padOk = pad >= 1 && pad <= b && length - pad == size;
  for (std::size_t i = size; padOk && i < length; ++i) padOk = static_cast<std::uint8_t>(plain[i]) == pad;
  if (!padOk) {
    SetError(Error, "The stored value does not decipher to its header's size.");
    return false;
  }
  plain.resize(size);
  // The type comes from the clear header byte, not from the deciphered data.
  DataType = static_cast<std::uint8_t>(Stored[0]);
  Data = std::move(plain);
  return true;
}

// ---------------------------------------------------------------------------
// TEncryptedRegistry

TEncryptedRegistry::TEncryptedRegistry(TCipherClass CipherClass, std::string_view Key) {
  // Values live under HKEY_CURRENT_USER unless the root is changed afterwards, as OpenStored does.
  reg_.SetRootKey(HKEY_CURRENT_USER);
  if (CipherClass) cipher_ = CipherClass(Key, &cipherError_);
  // A null factory, or one that fails without a message, leaves "No cipher.", and every later read
  // and write then fails with this message.
  if (!cipher_ && cipherError_.empty()) cipherError_ = "No cipher.";
}

TEncryptedRegistry::~TEncryptedRegistry() = default;

bool TEncryptedRegistry::OpenKey(const std::string& KeyPath, bool CanCreate) {
  // Writing needs full access, so it is set on each open; OpenKeyReadOnly does not change it.
  reg_.SetAccess(KEY_ALL_ACCESS);
  return reg_.OpenKey(KeyPath, CanCreate);
}

bool TEncryptedRegistry::OpenKeyReadOnly(const std::string& KeyPath) { return reg_.OpenKeyReadOnly(KeyPath); }

void TEncryptedRegistry::CloseKey() { reg_.CloseKey(); }

// Records the message and returns false, so each failure path can be written as return Fail(...).
bool TEncryptedRegistry::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool TEncryptedRegistry::WriteData(const std::string& ValueName, std::string_view Data, int DataType) {
  if (!cipher_) return Fail(cipherError_);
  // The length must fit the 32-bit header field with room left below 2^32 for the padding block,
  // so longer data is refused.
  if (Data.size() > 0xFFFFFFF0u) return Fail("Data too long for " + Quoted(ValueName));
  if (!reg_.WriteBinaryData(ValueName, EncodeEncryptedValue(*cipher_, DataType, Data)))
    return Fail("Failed to write data for " + Quoted(ValueName));
  // A success clears the old message, so error_ describes the latest call.
  error_.clear();
  return true;
}

bool TEncryptedRegistry::ReadData(const std::string& ValueName, std::string& Data, int& DataType) {
  if (!cipher_) return Fail(cipherError_);
  std::optional<std::string> raw = reg_.ReadBinaryData(ValueName);
  if (!raw) return Fail("Failed to get raw data for " + Quoted(ValueName));
  std::string detail;
  if (!DecodeEncryptedValue(*cipher_, *raw, DataType, Data, &detail))
    return Fail("Invalid encrypted data for " + Quoted(ValueName) + ": " + detail);
  error_.clear();
  return true;
}

bool TEncryptedRegistry::WriteString(const std::string& ValueName, std::string_view Value) {
  return WriteData(ValueName, Value, kEncryptedText);
}

bool TEncryptedRegistry::ReadString(const std::string& ValueName, std::string& Value) {
  std::string data;
  int type = 0;
  if (!ReadData(ValueName, data, type)) return false;
  // Both text types are accepted on reading, though WriteString stores kEncryptedText.
  if (type != kEncryptedText && type != kEncryptedText2) return Fail("Invalid data type for " + Quoted(ValueName));
  Value = std::move(data);
  return true;
}

bool TEncryptedRegistry::WriteFloat(const std::string& ValueName, double Value) {
  return WriteData(ValueName, DoubleBytes(Value), kEncryptedBinary);
}

bool TEncryptedRegistry::ReadFloat(const std::string& ValueName, double& Value) {
  std::string data;
  int type = 0;
  if (!ReadData(ValueName, data, type)) return false;
  // A float must have the binary type and exactly the 8 bytes that DoubleBytes writes; the size
  // check also keeps BytesDouble within bounds.
  if (type != kEncryptedBinary || data.size() != 8) return Fail("Invalid data type for " + Quoted(ValueName));
  Value = BytesDouble(data);
  return true;
}

// ---------------------------------------------------------------------------
// The per-user key

namespace {

constexpr std::size_t kStoredKeyLength = 16;
const char* kKeyFileName = "stored-values.key";
std::mutex g_keyMutex;

// The key file's bytes when it holds a whole key.
std::optional<std::string> ReadKeyFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the key file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // One byte more than a key is requested, so a file that is too long is noticed and rejected like
  // one that is too short.
  std::string key(kStoredKeyLength + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    // A read interrupted by a signal is retried; end of file or an error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kStoredKeyLength) return std::nullopt;
  key.resize(kStoredKeyLength);
  return key;
}

bool RandomBytes(std::string& out, std::size_t count) {
  out.assign(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    // Flags 0 draw from the system random source and wait until it is ready. An interrupted call
    // is retried, and a zero or failed result counts as failure.
    ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string StoredValueKey(std::string* Error) {
  // The mutex stops two threads of this process from creating keys at once; other processes are
  // handled by the link step below.
  std::lock_guard<std::mutex> lock(g_keyMutex);
  const std::string folder = PrivateDataFolder();
  const std::string path = folder + kKeyFileName;
  // An existing whole key is used as it is. Only a missing file, or one that is short or long,
  // leads to a new key.
  if (auto key = ReadKeyFile(path)) return *key;

  // Write a new key into a private temporary file and put it in place in
  // one step, so that no reader ever sees a partial key. link() does not
  // replace a key that another process put there meanwhile; a file that
  // holds no whole key is replaced.
  std::string fresh;
  if (!RandomBytes(fresh, kStoredKeyLength)) {
    SetError(Error, "No random bytes for the key: " + std::string(std::strerror(errno)));
    return {};
  }
  std::string temp = path + ".XXXXXX";
  // mkostemp replaces the six X's in temp itself, giving a fresh name next to the key file.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    SetError(Error, "Cannot create the key file in " + folder + ": " + std::strerror(errno));
    return {};
  }
  // The fsync makes the key bytes durable before the file can appear under its real name.
  bool ok = WriteAll(fd, fresh) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) {
    if (::link(temp.c_str(), path.c_str()) != 0) {
      // Another process got there first. Its key is used when it is whole, and this temporary file
      // is dropped; otherwise rename replaces the broken file with this one.
      if (errno == EEXIST) {
        if (auto key = ReadKeyFile(path)) {
          ::unlink(temp.c_str());
          return *key;
        }
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
      } else {
        ok = false;
      }
    }
  }
  // errno is saved because unlink may change it before the message is built. After a successful
  // link the key stays reachable through path; after rename the temporary name is already gone,
  // and unlink simply fails.
  int saved = errno;
  ::unlink(temp.c_str());
  if (!ok) {
    SetError(Error, "Cannot write the key file " + path + ": " + std::strerror(saved));
    return {};
  }
  // The key is read back from path so the caller gets the bytes actually in place. An empty return
  // with Error set means there is no key.
  if (auto key = ReadKeyFile(path)) return *key;
  SetError(Error, "Cannot read the key file " + path);
  return {};
}

// ---------------------------------------------------------------------------
// Simple calls

namespace {

std::unique_ptr<TEncryptedRegistry> OpenStored(HKEY root) {
  // Every call fetches the key again, creating it if need be. An empty key means no registry is
  // built, and the caller reports a failure.
  std::string key = StoredValueKey();
  if (key.empty()) return nullptr;
  auto reg = std::make_unique<TEncryptedRegistry>(&TBlowfishCipher::CreateStored, key);
  reg->SetLazyWrite(true);
  reg->SetRootKey(root);
  return reg;
}


// Reads one stored value with Read (a TEncryptedRegistry read into Value)
// and tells what was found.
template <typename T, typename Reader>
TStoredState ReadStored(HKEY root, const std::string& keyPath, const std::string& valueName, T& value, Reader read) {
  {
    // A plain read-only look first separates a missing key or value (Missing) from one that is
    // present but cannot be deciphered. The inner scope closes this key before the enciphered
    // registry opens its own.
    TRegistry plain(KEY_READ);
    plain.SetRootKey(root);
    if (!plain.OpenKeyReadOnly(keyPath) || !plain.ValueExists(valueName)) return TStoredState::Missing;
  }
  auto reg = OpenStored(root);
  // A missing key file, a key path that cannot be opened, or a failed decode all count as
  // Undecipherable.
  if (!reg || !reg->OpenKeyReadOnly(keyPath)) return TStoredState::Undecipherable;
  return read(*reg, value) ? TStoredState::Present : TStoredState::Undecipherable;
}

}  // namespace

TStoredString ReadStoredString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName) {
  TStoredString out;
  out.State = ReadStored(RootKey, KeyPath, ValueName, out.Value,
                         [&](TEncryptedRegistry& reg, std::string& v) { return reg.ReadString(ValueName, v); });
  // Value is emptied unless the state is Present, so a caller that ignores State never sees a
  // stale string.
  if (out.State != TStoredState::Present) out.Value.clear();
  return out;
}

TStoredDate ReadStoredDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName) {
  TStoredDate out;
  out.State = ReadStored(RootKey, KeyPath, ValueName, out.Value,
                         [&](TEncryptedRegistry& reg, double& v) { return reg.ReadDate(ValueName, v); });
  if (out.State != TStoredState::Present) out.Value = 0;
  return out;
}

std::string ReadEncryptedString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                                const std::string& Default) {
  // Missing and Undecipherable both give Default.
  TStoredString stored = ReadStoredString(RootKey, KeyPath, ValueName);
  return stored.State == TStoredState::Present ? stored.Value : Default;
}

std::optional<double> ReadEncryptedDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName) {
  TStoredDate stored = ReadStoredDate(RootKey, KeyPath, ValueName);
  if (stored.State != TStoredState::Present) return std::nullopt;
  return stored.Value;
}

int WriteEncryptedString(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                         std::string_view Value) {
  auto reg = OpenStored(RootKey);
  // Return codes: 0 when written, 1 when there is no key or the write failed, 2 when the key path
  // could not be opened or created.
  if (!reg) return 1;
  if (!reg->OpenKey(KeyPath, true)) return 2;
  return reg->WriteString(ValueName, Value) ? 0 : 1;
}

int WriteEncryptedDate(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName, double Value) {
  auto reg = OpenStored(RootKey);
  if (!reg) return 1;
  if (!reg->OpenKey(KeyPath, true)) return 2;
  return reg->WriteDate(ValueName, Value) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Dates

namespace {
// Stored dates count whole days from this day, which is 0; the next day is 1 and the day before is
// -1.
constexpr std::chrono::sys_days kDateEpoch{std::chrono::year{1899} / std::chrono::December / 30};
}

double DateValue(std::chrono::year_month_day Day) {
  // The difference of two sys_days is a whole day count, so the result never has a fraction.
  return static_cast<double>((std::chrono::sys_days{Day} - kDateEpoch).count());
}

std::chrono::year_month_day DayOfDateValue(double Value) {
  // Clamp to a range that the day count holds; whole days only.
  if (!(Value > -1e7)) Value = -1e7;
  if (Value > 1e7) Value = 1e7;
  // floor rounds toward earlier days: 2.75 gives day 2, and -0.5 gives day -1, the day before the
  // epoch.
  auto days = std::chrono::days{static_cast<long>(std::floor(Value))};
  return std::chrono::year_month_day{kDateEpoch + days};
}
