#pragma once

// Block ciphers with padding for short secrets kept in settings and for the
// logon password block.
//
// TBlockCipher is the family's base: it encrypts byte streams and texts in
// electronic-codebook mode with the padding of the stored format: the data in
// whole blocks, then one final block holding the remaining 0 to BlockSize-1
// bytes followed by pad bytes, each holding the pad count (1 to BlockSize).
// Data whose length is a multiple of the block size ends with a whole block
// of pad bytes.
//
// Nothing here throws. A key that is too short is refused by Create (null
// with the error text); operations that can fail return false and give the
// reason through an optional error text.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

class TBlockCipher {
 public:
  virtual ~TBlockCipher() = default;

  // (PlaintextLength div BlockSize + 1) * BlockSize.
  std::size_t CiphertextLength(std::size_t PlaintextLength) const;

  // Encrypts Source from its position to its end onto Dest, with padding.
  // False only when a stream fails.
  bool EncryptStream(std::istream& Source, std::ostream& Dest, std::string* Error = nullptr) const;
  // Decrypts Source from its position to its end onto Dest and removes the
  // padding. Refused ("Ciphertext length is not a multiple of 8.") when
  // there are no bytes or their count is not a multiple of the block size,
  // and when the pad is not a valid pad; Dest then may hold the blocks
  // before the last.
  bool DecryptStream(std::istream& Source, std::ostream& Dest, std::string* Error = nullptr) const;

  // One block of BlockSize() bytes, in place.
  virtual void EncryptBlock(std::uint8_t* Block) const = 0;
  virtual void DecryptBlock(std::uint8_t* Block) const = 0;
  virtual int MinKeyLength() const = 0;
  virtual int MaxKeyLength() const { return MinKeyLength(); }
  virtual int BlockSize() const = 0;

 protected:
  // The error text for a key shorter than the minimum.
  static std::string KeyTooShortText(int MinKeyLength);
  // Pad count of a decrypted final block, or 0 when it is not a valid pad.
  std::size_t PadCount(const std::uint8_t* LastBlock) const;
};

// Factory of a cipher class: the cipher for Key, or null with Error set.
using TCipherClass = std::unique_ptr<TBlockCipher> (*)(std::string_view Key, std::string* Error);

class T64BitBlockCipher : public TBlockCipher {
 public:
  int BlockSize() const override { return 8; }

  // The 64-bit primitive on the two 32-bit halves of a block.
  virtual void EncryptHalves(std::uint32_t& L, std::uint32_t& R) const = 0;
  virtual void DecryptHalves(std::uint32_t& L, std::uint32_t& R) const = 0;

  // Texts as byte strings: EncryptString pads (result length
  // (size div 8 + 1) * 8); DecryptString refuses ("Ciphertext is not a
  // multiple of 8 bytes.") an empty text or one whose length is not a
  // multiple of 8, and a text whose pad is not valid.
  std::string EncryptString(std::string_view S) const;
  bool DecryptString(std::string_view S, std::string& Plain, std::string* Error = nullptr) const;
};

// How the 8 bytes of a block map onto the two 32-bit halves. The published
// algorithm and its test vectors take them big-endian; the stored settings
// values take them little-endian (bytes 0-3 the left half, 4-7 the right).
enum class TWordOrder { LittleEndian, BigEndian };

// Blowfish: 16 rounds, the standard key schedule (key bytes cycled
// big-endian into 32-bit words), keys of 8 to 56 bytes. A longer key is
// used up to its 56th byte.
class TBlowfishCipher : public T64BitBlockCipher {
 public:
  // Null with "Key must be at least 8 bytes long." when Key is too short.
  static std::unique_ptr<TBlowfishCipher> Create(std::string_view Key, TWordOrder Order, std::string* Error = nullptr);
  // The stored-value form (little-endian words); usable as a TCipherClass.
  static std::unique_ptr<TBlockCipher> CreateStored(std::string_view Key, std::string* Error);

  void EncryptBlock(std::uint8_t* Block) const override;
  void DecryptBlock(std::uint8_t* Block) const override;
  int MinKeyLength() const override { return 8; }
  int MaxKeyLength() const override { return 56; }
  void EncryptHalves(std::uint32_t& L, std::uint32_t& R) const override;
  void DecryptHalves(std::uint32_t& L, std::uint32_t& R) const override;

  TWordOrder Order() const { return order_; }

 private:
  TBlowfishCipher(std::string_view Key, TWordOrder Order);
  std::uint32_t F(std::uint32_t x) const;

  TWordOrder order_;
  std::uint32_t p_[18];
  std::uint32_t s_[4][256];
};
