/*
 * Tests a registry wrapper that stores each value as an eight-byte header followed by
 * Blowfish-enciphered data. The header holds a type byte, three reserved zero bytes and a 32-bit
 * little-endian size, and the data is padded out to whole eight-byte blocks. The fixture resets
 * the test registry before each test and opens the wrapper with a fixed eight-byte key. It also
 * reads and writes raw bytes through a plain TRegistry, so tests can check the stored layout and
 * plant corrupt values. Later tests cover the free helpers that take their key from a per-user key
 * file, and the readers that tell a missing value from one that cannot be deciphered.
 */
#include "foundation/settings/EncryptedRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/Paths.h"
#include "tests/support/TestEnv.h"

namespace {

// The registry key under which every test in this file reads and writes.
const std::string kKey = "\\Software\\HGSD\\Vellicor";
// Eight bytes, the shortest key the cipher accepts; the "short" key below is refused.
const std::string kTestKey = "8bytekey";

class EncryptedRegistryTest : public ::testing::Test {
 protected:
  // Each test starts from an empty registry, so values written by one test never reach another.
  void SetUp() override { testenv::ResetRegistry(); }

  // EXPECT rather than ASSERT on OpenKey, because an ASSERT cannot return from a function with a
  // value; a failed open is still reported and the wrapper is returned.
  std::unique_ptr<TEncryptedRegistry> Open(bool create = true) {
    auto reg = std::make_unique<TEncryptedRegistry>(&TBlowfishCipher::CreateStored, kTestKey);
    reg->SetLazyWrite(true);
    reg->SetRootKey(HKEY_CURRENT_USER);
    EXPECT_TRUE(reg->OpenKey(kKey, create));
    return reg;
  }

  // Reads the stored bytes without deciphering them. A missing value gives "<missing>", so the
  // size checks fail instead of indexing an empty string.
  std::string Raw(const std::string& name) {
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(kKey, false));
    return reg.ReadBinaryData(name).value_or("<missing>");
  }

  // Stores the bytes exactly as given, creating the key if needed, so a test can plant values the
  // wrapper would never write.
  void PutRaw(const std::string& name, const std::string& bytes) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteBinaryData(name, bytes));
  }
};

TEST_F(EncryptedRegistryTest, StoredSizesAndRoundTrips) {
  auto reg = Open();
  struct Case {
    std::string text;
    std::size_t stored;
  } cases[] = {{"", 16}, {"1234567", 16}, {"12345678", 24}, {"a longer password text", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(reg->WriteString("AS400Password", c.text));
    const std::string raw = Raw("AS400Password");
    ASSERT_EQ(raw.size(), c.stored);
    EXPECT_EQ(raw[0], '\x01');                                       // type text
    EXPECT_EQ(raw.substr(1, 3), std::string(3, '\0'));                // reserved
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(raw[4])), c.text.size());  // size, little-endian
    EXPECT_EQ(raw.substr(5, 3), std::string(3, '\0'));
    std::string back;
    ASSERT_TRUE(reg->ReadString("AS400Password", back));
    EXPECT_EQ(back, c.text);
  }

  // The empty text is one block of eight 8s; seven characters end in one pad byte 1.
  auto cipher = TBlowfishCipher::CreateStored(kTestKey, nullptr);
  ASSERT_TRUE(reg->WriteString("Empty", ""));
  // Dropping the header leaves the single cipher block, which a cipher built from the same key
  // deciphers in place.
  std::string block = Raw("Empty").substr(8);
  cipher->DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_EQ(block, std::string(8, '\x08'));
  ASSERT_TRUE(reg->WriteString("Seven", "abcdefg"));
  block = Raw("Seven").substr(8);
  cipher->DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_EQ(block, std::string("abcdefg\x01", 8));

  // A date: type 4, size 8, 8 + 16 bytes; reads back to the same day.
  const double day = DateValue(std::chrono::year{2024} / 3 / 15);
  // The day number that DateValue gives for this date; the write below stores it as a double.
  EXPECT_EQ(day, 45366.0);
  ASSERT_TRUE(reg->WriteDate("AS400Date", day));
  const std::string raw = Raw("AS400Date");
  // The double is 8 bytes, so it fills one block and the padding adds a whole second block: 8 + 16
  // = 24.
  ASSERT_EQ(raw.size(), 24u);
  EXPECT_EQ(raw[0], '\x04');
  EXPECT_EQ(raw[4], '\x08');
  double back = 0;
  ASSERT_TRUE(reg->ReadDate("AS400Date", back));
  EXPECT_EQ(DayOfDateValue(back), std::chrono::year{2024} / 3 / 15);
}

TEST_F(EncryptedRegistryTest, TypeAndMissingValueErrors) {
  auto reg = Open();
  ASSERT_TRUE(reg->WriteDate("AS400Date", 45000.5));
  ASSERT_TRUE(reg->WriteString("AS400Password", "secret"));
  std::string text;
  double number = 0;
  // A value stored as a date read as text fails, and LastError names the value; the reverse case
  // below is refused the same way.
  EXPECT_FALSE(reg->ReadString("AS400Date", text));
  EXPECT_EQ(reg->LastError(), "Invalid data type for 'AS400Date'");
  EXPECT_FALSE(reg->ReadFloat("AS400Password", number));
  EXPECT_EQ(reg->LastError(), "Invalid data type for 'AS400Password'");
  // A value that was never written fails earlier, when its raw bytes are fetched.
  EXPECT_FALSE(reg->ReadString("Nothing", text));
  EXPECT_EQ(reg->LastError(), "Failed to get raw data for 'Nothing'");

  // A key that the cipher refuses fails every call with its text.
  TEncryptedRegistry shortKey(&TBlowfishCipher::CreateStored, "short");
  // Opening succeeds because the key already exists; the refusal comes only from the cipher, on
  // each read and write.
  ASSERT_TRUE(shortKey.OpenKey(kKey, false));
  EXPECT_FALSE(shortKey.ReadString("AS400Password", text));
  EXPECT_EQ(shortKey.LastError(), "Key must be at least 8 bytes long.");
  EXPECT_FALSE(shortKey.WriteString("AS400Password", "x"));
}

TEST_F(EncryptedRegistryTest, CorruptValuesAreRefused) {
  auto cipher = TBlowfishCipher::CreateStored(kTestKey, nullptr);
  // "password" is exactly 8 characters, so the encoded value is the header plus two blocks, the
  // second all padding.
  const std::string good = EncodeEncryptedValue(*cipher, kEncryptedText, "password");  // 8 + 16 bytes
  // Copy of the good value with only its 32-bit size field at offset 4 replaced.
  auto withSize = [&](std::uint32_t size) {
    std::string v = good;
    std::memcpy(&v[4], &size, 4);  // the test machine is little-endian like the format
    return v;
  };
  // A block deciphering to a bad pad byte (0) after a valid header.
  std::string badPad = good.substr(0, 8);
  badPad[4] = 0;
  std::string zeros(8, '\0');
  cipher->EncryptBlock(reinterpret_cast<std::uint8_t*>(zeros.data()));
  badPad += zeros;

  // The 20-byte case leaves a partial cipher block. Size 16 claims more text than one data block
  // can hold. Size 3 disagrees with the 8 data bytes the full pad block leaves.
  struct Case {
    const char* what;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"shorter than the header", good.substr(0, 5)},
      {"header only", good.substr(0, 8)},
      {"ciphertext cut short", good.substr(0, 20)},
      {"size larger than the data", withSize(16)},
      {"huge size", withSize(0xFFFFFFFFu)},
      {"size smaller than the pad says", withSize(3)},
      {"bad pad byte", badPad},
  };
  auto reg = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int type = 0;
    std::string data, error;
    // The decoder itself refuses each case and fills in an error text.
    EXPECT_FALSE(DecodeEncryptedValue(*cipher, c.stored, type, data, &error));
    EXPECT_FALSE(error.empty());
    PutRaw("AS400Password", c.stored);
    EXPECT_FALSE(reg->ReadString("AS400Password", data));
    // rfind at position 0 checks that LastError begins with this text; the decoder's detail may
    // follow it.
    EXPECT_EQ(reg->LastError().rfind("Invalid encrypted data for 'AS400Password'", 0), 0u) << reg->LastError();
  }
  // Bytes after the ciphertext are not read.
  int type = 0;
  std::string data;
  // The decoder reads only the header and the ciphertext it announces, so extra bytes after them
  // do not make the value invalid.
  ASSERT_TRUE(DecodeEncryptedValue(*cipher, good + "trailing", type, data));
  EXPECT_EQ(data, "password");
  EXPECT_EQ(type, kEncryptedText);
}

TEST_F(EncryptedRegistryTest, PerUserKeyFileAndSimpleCalls) {
  const std::string file = PrivateDataFolder() + "stored-values.key";
  // Removing the file makes the first StoredValueKey call create a new one.
  std::filesystem::remove(file);
  std::string error;
  const std::string key = StoredValueKey(&error);
  ASSERT_EQ(key.size(), 16u) << error;
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The key file is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(StoredValueKey(), key);  // the same key on later calls

  // The simple readers give the default, or no date, when nothing is stored; the writers return 0
  // on success.
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, kKey, "AS400Password", "dflt"), "dflt");
  EXPECT_FALSE(ReadEncryptedDate(HKEY_CURRENT_USER, kKey, "AS400Date"));
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kKey, "AS400Password", "s3cret"), 0);
  ASSERT_EQ(WriteEncryptedDate(HKEY_CURRENT_USER, kKey, "AS400Date", 45366.0), 0);
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, kKey, "AS400Password", "dflt"), "s3cret");
  EXPECT_EQ(ReadEncryptedDate(HKEY_CURRENT_USER, kKey, "AS400Date"), 45366.0);
  // The stored value is not the clear text.
  EXPECT_EQ(Raw("AS400Password").find("s3cret"), std::string::npos);
  // Wrong type, and the read-only classes root: the default, or 2 for a write.
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, kKey, "AS400Date", "dflt"), "dflt");
  // A write under the read-only classes root returns 2, not 0.
  EXPECT_EQ(WriteEncryptedString(HKEY_CLASSES_ROOT, "\\x", "v", "s"), 2);

  // A key file that holds no whole key is replaced; values stored under the
  // old key then read as the default.
  testenv::WriteFile(file, "short");
  // The five-byte file is not a whole 16-byte key, so it is replaced with a new random key.
  const std::string fresh = StoredValueKey();
  ASSERT_EQ(fresh.size(), 16u);
  EXPECT_NE(fresh, key);
  // The value written under the old key no longer deciphers, and the simple reader falls back to
  // its default.
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, kKey, "AS400Password", "dflt"), "dflt");
}

TEST_F(EncryptedRegistryTest, ReadersTellMissingFromUndecipherable) {
  using S = TStoredState;
  // Only the state of the three-state text reader, for the cases that need nothing more.
  auto state = [](const std::string& name) { return ReadStoredString(HKEY_CURRENT_USER, kKey, name).State; };
  EXPECT_EQ(state("OwnerPass"), S::Missing);  // no key yet
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kKey, "Empty", ""), 0);
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kKey, "Good", "pw"), 0);
  ASSERT_EQ(WriteEncryptedDate(HKEY_CURRENT_USER, kKey, "Date", 45366.5), 0);
  // A text header claiming 2 bytes, followed by one 8-byte block that the cipher never produced.
  PutRaw("Corrupt", std::string("\x01\0\0\0\x02\0\0\0", 8) + std::string(8, 'x'));
  // Two bytes, too short even for the header.
  PutRaw("Short", "\x01\0");
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // A plain registry string, not an encrypted binary value; it counts as undecipherable, not as
    // missing.
    ASSERT_TRUE(reg.WriteString("Clear", "plain text"));
  }
  struct Case {
    const char* name;
    S expected;
    std::string value;
  } cases[] = {
      {"Missing", S::Missing, ""},       {"Good", S::Present, "pw"},          {"Empty", S::Present, ""},
      {"Corrupt", S::Undecipherable, ""}, {"Short", S::Undecipherable, ""},   {"Clear", S::Undecipherable, ""},
      {"Date", S::Undecipherable, ""},  // a date is no text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStoredString got = ReadStoredString(HKEY_CURRENT_USER, kKey, c.name);
    EXPECT_EQ(got.State, c.expected);
    EXPECT_EQ(got.Value, c.value);
  }
  EXPECT_EQ(ReadStoredDate(HKEY_CURRENT_USER, kKey, "Date").State, S::Present);
  EXPECT_EQ(ReadStoredDate(HKEY_CURRENT_USER, kKey, "Date").Value, 45366.5);
  // The date reader refuses a text value, just as the text reader refuses a date.
  EXPECT_EQ(ReadStoredDate(HKEY_CURRENT_USER, kKey, "Good").State, S::Undecipherable);
  EXPECT_EQ(ReadStoredDate(HKEY_CURRENT_USER, kKey, "Nothing").State, S::Missing);

  // Values stored under a key the user no longer has cannot be deciphered;
  // the simple reader still gives its default for them.
  testenv::WriteFile(PrivateDataFolder() + "stored-values.key", "short");
  // A new key file makes every stored value undecipherable, while an absent value still reads as
  // missing.
  EXPECT_EQ(state("Good"), S::Undecipherable);
  EXPECT_EQ(state("Missing"), S::Missing);
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, kKey, "Good", "dflt"), "dflt");
}

}  // namespace
