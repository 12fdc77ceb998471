/*
 * Implements the padded electronic-codebook operations of the cipher family and the Blowfish
 * cipher they run on. The base class pushes whole blocks through the virtual EncryptBlock and
 * DecryptBlock, either in buffered passes over streams or over a whole string, and adds or checks
 * the trailing pad through PadCount. TBlowfishCipher builds its P-array and S-boxes once, in the
 * constructor, from the key. Each block is then loaded as two 32-bit halves in the chosen word
 * order, run through 16 Feistel rounds and stored back in the same order.
 */
#include "foundation/settings/BlockCiphers.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "foundation/settings/BlowfishPi.h"

namespace {

// Streams are worked through in buffers of this many blocks.
constexpr std::size_t kBufferBlocks = 512;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string LengthNotMultipleText(int blockSize) {
  return "Ciphertext length is not a multiple of " + std::to_string(blockSize) + ".";
}

const char* kBadPadText = "Ciphertext has an invalid pad.";

// Little-endian makes p[0] the lowest byte: bytes 01 02 03 04 load as 0x04030201 here, and as
// 0x01020304 big-endian.
std::uint32_t LoadWord(const std::uint8_t* p, TWordOrder order) {
  if (order == TWordOrder::BigEndian)
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

void StoreWord(std::uint8_t* p, std::uint32_t v, TWordOrder order) {
  if (order == TWordOrder::BigEndian) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
  } else {
    p[3] = static_cast<std::uint8_t>(v >> 24);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[0] = static_cast<std::uint8_t>(v);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TBlockCipher

std::size_t TBlockCipher::CiphertextLength(std::size_t PlaintextLength) const {
  // There is always one block more than the whole blocks of plaintext: 13 bytes with b = 8 give (1
  // + 1) * 8 = 16, and 16 bytes give 24, the extra block being all pad.
  const std::size_t b = static_cast<std::size_t>(BlockSize());
  return (PlaintextLength / b + 1) * b;
}

std::string TBlockCipher::KeyTooShortText(int MinKeyLength) {
  return "Key must be at least " + std::to_string(MinKeyLength) + " bytes long.";
}

// The last byte names the pad count p, which must lie in 1..b and fill each of the last p bytes.
// With b = 8 and a last byte of 3, bytes 5 to 7 must all be 3, and the result is 3. Any mismatch
// returns 0.
std::size_t TBlockCipher::PadCount(const std::uint8_t* LastBlock) const {
  const std::size_t b = static_cast<std::size_t>(BlockSize());
  const std::size_t p = LastBlock[b - 1];
  if (p < 1 || p > b) return 0;
  for (std::size_t i = b - p; i < b; ++i)
    if (LastBlock[i] != p) return 0;
  return p;
}

bool TBlockCipher::EncryptStream(std::istream& Source, std::ostream& Dest, std::string* Error) const {
  const std::size_t b = static_cast<std::size_t>(BlockSize());
  const std::size_t full = kBufferBlocks * b;
  std::vector<std::uint8_t> buf(full + b);
  for (;;) {
    Source.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(full));
    const std::size_t n = static_cast<std::size_t>(Source.gcount());
    if (Source.bad()) {
      SetError(Error, "Failed to read the data to encrypt.");
      return false;
    }
    const std::size_t whole = n / b * b;
    for (std::size_t i = 0; i < whole; i += b) EncryptBlock(buf.data() + i);
    // A full buffer is never the end, because the pad always goes into a final block. When the
    // source ends exactly on a buffer boundary, the next read gets n = 0 and writes one block of b
    // pad bytes.
    if (n == full) {
      Dest.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(full));
      if (!Dest) break;
      continue;
    }
    // The pad is 1..b: n = 13 with b = 8 gives pad 3, fills bytes 13 to 15 with 3, encrypts the
    // block at 8 and writes 16 bytes.
    const std::size_t pad = b - n % b;
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(n), buf.begin() + static_cast<std::ptrdiff_t>(n + pad),
              static_cast<std::uint8_t>(pad));
    EncryptBlock(buf.data() + whole);
    Dest.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n + pad));
    break;
  }
  if (!Dest) {
    SetError(Error, "Failed to write the encrypted data.");
    return false;
  }
  return true;
}

bool TBlockCipher::DecryptStream(std::istream& Source, std::ostream& Dest, std::string* Error) const {
  const std::size_t b = static_cast<std::size_t>(BlockSize());
  const std::size_t full = kBufferBlocks * b;
  std::vector<std::uint8_t> buf(full);
  std::vector<std::uint8_t> last;  // the newest decrypted block, held back until the data ends
  std::size_t total = 0;
  for (;;) {
    Source.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(full));
    const std::size_t n = static_cast<std::size_t>(Source.gcount());
    if (Source.bad()) {
      SetError(Error, "Failed to read the data to decrypt.");
      return false;
    }
    total += n;
    if (n % b != 0) {
      SetError(Error, LengthNotMultipleText(BlockSize()));
      return false;
    }
    if (n > 0) {
      for (std::size_t i = 0; i < n; i += b) DecryptBlock(buf.data() + i);
      // The block held back from the previous read is now known not to be the last, so it goes out
      // first. Then all of this read's blocks but the final one are written, and that one becomes
      // the new held block. For example, 24 bytes in one read write 16 and hold 8.
      if (!last.empty()) Dest.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(b));
      Dest.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n - b));
      last.assign(buf.begin() + static_cast<std::ptrdiff_t>(n - b), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (n < full) break;
  }
  // Empty input has no final block to check, so it is refused with the length message.
  if (total == 0) {
    SetError(Error, LengthNotMultipleText(BlockSize()));
    return false;
  }
  const std::size_t pad = PadCount(last.data());
  if (pad == 0) {
    SetError(Error, kBadPadText);
    return false;
  }
  Dest.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(b - pad));
  if (!Dest) {
    SetError(Error, "Failed to write the decrypted data.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// T64BitBlockCipher

std::string T64BitBlockCipher::EncryptString(std::string_view S) const {
  // A 3-byte text gives 8 bytes whose last 5 are each 5; a 16-byte text gets a whole extra block
  // of 8s.
  std::string out(CiphertextLength(S.size()), '\0');
  std::memcpy(out.data(), S.data(), S.size());
  const std::size_t pad = out.size() - S.size();
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(S.size()), out.end(), static_cast<char>(pad));
  for (std::size_t i = 0; i < out.size(); i += 8) EncryptBlock(reinterpret_cast<std::uint8_t*>(out.data() + i));
  return out;
}

bool T64BitBlockCipher::DecryptString(std::string_view S, std::string& Plain, std::string* Error) const {
  // Plain is assigned only on success, so it keeps its old value after any refusal.
  if (S.empty() || S.size() % 8 != 0) {
    SetError(Error, "Ciphertext is not a multiple of 8 bytes.");
    return false;
  }
  std::string out(S);
  for (std::size_t i = 0; i < out.size(); i += 8) DecryptBlock(reinterpret_cast<std::uint8_t*>(out.data() + i));
  const std::size_t pad = PadCount(reinterpret_cast<const std::uint8_t*>(out.data() + out.size() - 8));
  if (pad == 0) {
    SetError(Error, kBadPadText);
    return false;
  }
  out.resize(out.size() - pad);
  Plain = std::move(out);
  return true;
}

// ---------------------------------------------------------------------------
// TBlowfishCipher

std::unique_ptr<TBlowfishCipher> TBlowfishCipher::Create(std::string_view Key, TWordOrder Order, std::string* Error) {
  // The key schedule cycles through the key bytes, so short keys stop here before the constructor
  // runs. The object is made with new because the constructor is private.
  if (Key.size() < 8) {
    SetError(Error, KeyTooShortText(8));
    return nullptr;
  }
  return std::unique_ptr<TBlowfishCipher>(new TBlowfishCipher(Key, Order));
}

std::unique_ptr<TBlockCipher> TBlowfishCipher::CreateStored(std::string_view Key, std::string* Error) {
  return Create(Key, TWordOrder::LittleEndian, Error);
}

TBlowfishCipher::TBlowfishCipher(std::string_view Key, TWordOrder Order) : order_(Order) {
  std::memcpy(p_, blowfish_pi::kP, sizeof p_);
  std::memcpy(s_[0], blowfish_pi::kS0, sizeof s_[0]);
  std::memcpy(s_[1], blowfish_pi::kS1, sizeof s_[1]);
  std::memcpy(s_[2], blowfish_pi::kS2, sizeof s_[2]);
  std::memcpy(s_[3], blowfish_pi::kS3, sizeof s_[3]);

  // Key bytes go into words big-endian whatever order_ is, wrapping back to the first byte; an
  // 8-byte key fills the 72 bytes of P words nine times.
  const std::size_t len = std::min<std::size_t>(Key.size(), 56);
  std::size_t j = 0;
  for (std::uint32_t& p : p_) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = (word << 8) | static_cast<std::uint8_t>(Key[j]);
      j = (j + 1) % len;
    }
    p ^= word;
  }
  // l and r carry over from a zero block, and each encryption already uses the entries replaced
  // before it. 9 encryptions refill the P entries and 512 refill the S-boxes, in this order.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

// x splits into four bytes, high byte first, one per S-box; the additions wrap modulo 2^32.
std::uint32_t TBlowfishCipher::F(std::uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void TBlowfishCipher::EncryptHalves(std::uint32_t& L, std::uint32_t& R) const {
  std::uint32_t l = L, r = R;
  for (int i = 0; i < 16; ++i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  // This undoes the last round's swap; P[16] and P[17] then whiten the output.
  std::swap(l, r);
  r ^= p_[16];
  l ^= p_[17];
  L = l;
  R = r;
}

void TBlowfishCipher::DecryptHalves(std::uint32_t& L, std::uint32_t& R) const {
  std::uint32_t l = L, r = R;
  // The P entries are taken in reverse, 17 down to 2 in the rounds and then 1 and 0, which undoes
  // EncryptHalves.
  for (int i = 17; i > 1; --i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p_[1];
  l ^= p_[0];
  L = l;
  R = r;
}

void TBlowfishCipher::EncryptBlock(std::uint8_t* Block) const {
  std::uint32_t l = LoadWord(Block, order_), r = LoadWord(Block + 4, order_);
  EncryptHalves(l, r);
  StoreWord(Block, l, order_);
  StoreWord(Block + 4, r, order_);
}

void TBlowfishCipher::DecryptBlock(std::uint8_t* Block) const {
  std::uint32_t l = LoadWord(Block, order_), r = LoadWord(Block + 4, order_);
  DecryptHalves(l, r);
  StoreWord(Block, l, order_);
  StoreWord(Block + 4, r, order_);
}
