#include "writers/Deflate.h"

#include <zlib.h>

struct TDeflater::TState {
  z_stream Stream{};
  bool Ready = false;
};

TDeflater::TDeflater(int level) : state_(std::make_unique<TState>()) {
  state_->Ready = deflateInit(&state_->Stream, level) == Z_OK;
}

TDeflater::~TDeflater() {
  if (state_->Ready) deflateEnd(&state_->Stream);
}

bool TDeflater::Compress(std::string_view data, std::string& out) {
  out.clear();
  if (!state_->Ready) return false;
  // One call with room for the worst case (deflateBound) finishes the
  // stream; zlib's counters take up to 4 GiB, far above any page, image or
  // font file.
  if (data.size() > 0x7FFFFFFFu) return false;
  z_stream& zs = state_->Stream;
  if (deflateReset(&zs) != Z_OK) return false;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
    out.clear();
    return false;
  }
  out.resize(zs.total_out);
  return true;
}
