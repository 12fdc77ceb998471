#pragma once

// zlib deflate of whole buffers, reusing one compressor for many buffers
// (each result is a complete zlib stream, as the PDF Flate filter reads it).

#include <memory>
#include <string>
#include <string_view>

class TDeflater {
 public:
  // zlib's default level unless told otherwise.
  explicit TDeflater(int level = -1);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // `data` compressed into `out` (replacing its content); false when zlib
  // fails.
  bool Compress(std::string_view data, std::string& out);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
