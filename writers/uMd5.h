#pragma once

// MD5 message digest (RFC 1321) as a write-only stream: write any number of
// bytes, then take the 16-byte digest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TMd5Stream {
 public:
  TMd5Stream() { Reset(); }

  // Nothing can be read back from a digest stream: always 0.
  std::size_t Read(void* buffer, std::size_t count);
  // Feeds the bytes to the digest; returns the count (0 adds nothing).
  std::size_t Write(const void* buffer, std::size_t count);
  std::size_t Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // The number of bytes written so far.
  std::uint64_t Seek() const { return blocks_ * 64 + used_; }

  void AddByte(std::uint8_t b);
  // The digest of everything written, as 16 bytes; the stream is reset
  // afterwards for the next message.
  std::string GetDigest();
  void Reset();

 private:
  void Finish(std::uint8_t digest[16]);
  void Transform();

  std::uint32_t state_[4];
  std::uint8_t block_[64];
  std::size_t used_ = 0;
  std::uint64_t blocks_ = 0;
};

// MD5 of one message.
std::string Md5(std::string_view bytes);
