// MD5 and RC4 against their published test vectors.

#include <gtest/gtest.h>

#include "writers/PdfDocument.h"
#include "writers/RC4.h"
#include "writers/uMd5.h"

namespace {

// Each input is hashed in one call and hex-encoded by HexBytes into lowercase text to compare with
// the expected digest; the empty input and the 80-byte input (more than one 64-byte MD5 block) are
// covered.
TEST(Md5Test, Rfc1321Vectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(HexBytes(Md5(c.input)), c.digest);
  }
}

TEST(Md5Test, StreamWritesInPiecesAndResets) {
  TMd5Stream md5;
  std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  // Feeding one byte per Write makes the stream buffer across block boundaries; the digest must
  // still equal the one-call result from the first test.
  for (char c : text) md5.Write(&c, 1);
  md5.Write(text.data(), 0);  // adds nothing
  // Seek reports the 80 bytes written so far; Read yields nothing, since the stream only takes
  // input.
  EXPECT_EQ(md5.Seek(), 80u);
  char buf[4];
  EXPECT_EQ(md5.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(HexBytes(md5.GetDigest()), "57edf4a22be3c955ac49da2e2107b67a");
  // The stream is reset after the digest.
  md5.Write("abc", 3);
  // Only "abc" counts after the reset, so the digest equals Md5("abc").
  EXPECT_EQ(HexBytes(md5.GetDigest()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(RC4Test, PublishedVectors) {
  struct Case {
    std::string key, plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(HexBytes(RC4Apply(c.key, c.plain)), c.cipher);
  }
  // RFC 6229, 40-bit key 0x0102030405: keystream at offsets 0 and 16.
  std::string key("\x01\x02\x03\x04\x05", 5);
  // RC4 XORs its keystream into the data, so 32 zero bytes come out as the raw keystream itself.
  std::string stream = RC4Apply(key, std::string(32, '\0'));
  EXPECT_EQ(HexBytes(stream), "b2396305f03dc027ccc3524a0a1118a8"
                              "6982944f18fc82d589c403a47a0d0919");
}

TEST(RC4Test, StateResetBurnAndKeyLengths) {
  TRC4State state;
  // Keys of 0 bytes or over 256 bytes are refused; exactly 256 is accepted.
  EXPECT_FALSE(RC4Init(state, "", 0));
  std::string longKey(257, 'k');
  EXPECT_FALSE(RC4Init(state, longKey.data(), longKey.size()));
  ASSERT_TRUE(RC4Init(state, longKey.data(), 256));

  std::string a(16, 'x'), b(16, 'x');
  RC4Crypt(state, a.data(), a.data(), a.size());
  // The reset returns the state to where RC4Init left it, so b gets the same keystream a did.
  RC4Reset(state);
  RC4Crypt(state, b.data(), b.data(), b.size());
  EXPECT_EQ(a, b);  // the same key stream again after the reset
  RC4Burn(state);
  for (unsigned char c : state.S) EXPECT_EQ(c, 0xFF);
  for (unsigned char c : state.Saved) EXPECT_EQ(c, 0xFF);
}

}  // namespace
