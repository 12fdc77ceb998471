/*
 * Checks a Blowfish cipher against published test vectors in both word orders, its key-length and
 * ciphertext error messages, and its padded string and stream forms. Hex helpers turn the vectors
 * into bytes, and SwapWords reverses each 32-bit word so the same vectors also test the
 * little-endian order. Single blocks are enciphered in place through the data buffer of an 8-byte
 * string.
 */
#include "foundation/settings/BlockCiphers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Reads pairs of hex digits; an odd trailing digit is ignored.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  // Upper-case digits, so the result compares directly with the vector strings.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

// The bytes of each 32-bit word reversed: a big-endian block in the
// little-endian word order.
std::string SwapWords(std::string block) {
  // A trailing part shorter than four bytes stays as it is. For example, bytes 01 02 03 04 become
  // 04 03 02 01.
  for (std::size_t i = 0; i + 4 <= block.size(); i += 4) {
    std::swap(block[i], block[i + 3]);
    std::swap(block[i + 1], block[i + 2]);
  }
  return block;
}

// Hex texts for the key, the plaintext and the expected ciphertext. The keys run from 16 to 48 hex
// digits, that is 8 to 24 bytes.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published Blowfish test vectors (16 rounds, big-endian words).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    // Longer keys: prefixes of F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677.
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(BlowfishTest, PublishedVectorsInBothWordOrders) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.key);
    const std::string key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);

    // Each vector must encipher to its ciphertext and decipher back to the plaintext.
    auto big = TBlowfishCipher::Create(key, TWordOrder::BigEndian);
    ASSERT_TRUE(big);
    std::string block = plain;
    big->EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(ToHex(block), v.cipher);
    big->DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block, plain);

    // The stored form takes the same words little-endian.
    auto little = TBlowfishCipher::Create(key, TWordOrder::LittleEndian);
    ASSERT_TRUE(little);
    block = SwapWords(plain);
    little->EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    // Swapping the input and the output of each word gives the same ciphertext as the big-endian
    // cipher produces.
    EXPECT_EQ(ToHex(block), ToHex(SwapWords(cipher)));
    little->DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block, SwapWords(plain));
  }
}

TEST(BlowfishTest, KeyLengthAndErrors) {
  std::string error;
  // A 7-byte key is one byte short. Create then returns nothing and fills the error text.
  EXPECT_FALSE(TBlowfishCipher::Create("1234567", TWordOrder::LittleEndian, &error));
  EXPECT_EQ(error, "Key must be at least 8 bytes long.");
  auto cipher = TBlowfishCipher::Create("12345678", TWordOrder::LittleEndian);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->MinKeyLength(), 8);
  EXPECT_EQ(cipher->MaxKeyLength(), 56);
  EXPECT_EQ(cipher->BlockSize(), 8);

  std::string plain;
  // Empty input counts as a bad length too, as do 7 and 12 bytes.
  for (std::string bad : {std::string(), std::string(7, 'x'), std::string(12, 'x')}) {
    EXPECT_FALSE(cipher->DecryptString(bad, plain, &error));
    EXPECT_EQ(error, "Ciphertext is not a multiple of 8 bytes.");
  }
  // A block that does not decipher to a pad.
  std::string block(8, '\0');
  // A block of zeros, enciphered, deciphers back to zeros. A last byte of 0 is no pad count in the
  // 1 to 8 range.
  cipher->EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_FALSE(cipher->DecryptString(block, plain, &error));
  EXPECT_EQ(error, "Ciphertext has an invalid pad.");

  std::istringstream empty;
  std::ostringstream out;
  // The stream form also refuses empty input, with its own wording of the message.
  EXPECT_FALSE(cipher->DecryptStream(empty, out, &error));
  EXPECT_EQ(error, "Ciphertext length is not a multiple of 8.");
  std::istringstream odd(std::string(9, 'x'));
  EXPECT_FALSE(cipher->DecryptStream(odd, out, &error));
  EXPECT_EQ(error, "Ciphertext length is not a multiple of 8.");
}

TEST(BlowfishTest, PaddingAndStreamsAcrossTheBufferSize) {
  // A 10-byte key, inside the 8 to 56 range.
  auto cipher = TBlowfishCipher::Create("stored-key", TWordOrder::LittleEndian);
  ASSERT_TRUE(cipher);
  // Lengths around the 512-block buffer of the streams.
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 4095u, 4096u, 4097u, 4104u, 10000u}) {
    SCOPED_TRACE(length);
    std::string data(length, '\0');
    // Varied bytes, wrapping modulo 256, so that a misplaced byte would show.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i * 7 + 3);

    const std::string text = cipher->EncryptString(data);
    // Padding always adds 1 to 8 bytes: a length of 0 gives 8, 8 gives 16, and 9 gives 16.
    ASSERT_EQ(text.size(), (length / 8 + 1) * 8);
    EXPECT_EQ(text.size(), cipher->CiphertextLength(length));

    std::istringstream in(data);
    std::ostringstream enc;
    ASSERT_TRUE(cipher->EncryptStream(in, enc));
    EXPECT_EQ(enc.str(), text);  // stream and text forms agree

    std::istringstream back(enc.str());
    std::ostringstream dec;
    ASSERT_TRUE(cipher->DecryptStream(back, dec));
    EXPECT_EQ(dec.str(), data);
    std::string plain;
    ASSERT_TRUE(cipher->DecryptString(text, plain));
    EXPECT_EQ(plain, data);

    // The last block holds the remaining bytes and pad bytes of the pad count.
    std::string last = text.substr(text.size() - 8);
    cipher->DecryptBlock(reinterpret_cast<std::uint8_t*>(last.data()));
    // For example, a length of 9 gives a pad of 7: the last block holds one data byte followed by
    // seven bytes of value 7. A length of 8 gives a whole block of 8s.
    const std::size_t pad = 8 - length % 8;
    EXPECT_EQ(last.substr(8 - pad), std::string(pad, static_cast<char>(pad)));
  }
}

}  // namespace
