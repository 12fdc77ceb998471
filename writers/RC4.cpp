/*
 * Implements RC4: the key schedule fills S and keeps a copy in Saved, and RC4Crypt XORs data with
 * the keystream drawn from S. RC4Reset restores S from that copy, and RC4Burn fills the whole
 * state with 0xFF. RC4Apply runs these steps in order on a copy of the data.
 */
#include "writers/RC4.h"

#include <cstring>
#include <utility>

bool RC4Init(TRC4State& state, const void* key, std::size_t keyLength) {
  if (keyLength < 1 || keyLength > 256) return false;
  const auto* k = static_cast<const std::uint8_t*>(key);
  for (int i = 0; i < 256; ++i) state.S[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The uint8_t arithmetic wraps j modulo 256, and the key bytes repeat cyclically over the 256
    // steps.
    j = static_cast<std::uint8_t>(j + state.S[i] + k[i % keyLength]);
    std::swap(state.S[i], state.S[j]);
  }
  std::memcpy(state.Saved, state.S, 256);
  return true;
}

void RC4Crypt(TRC4State& state, const void* input, void* output, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  // The indexes are local, so they start at zero on every call, while S keeps any changes made by
  // earlier calls.
  std::uint8_t i = 0, j = 0;
  for (std::size_t n = 0; n < length; ++n) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + state.S[i]);
    std::swap(state.S[i], state.S[j]);
    out[n] = in[n] ^ state.S[static_cast<std::uint8_t>(state.S[i] + state.S[j])];
  }
}

void RC4Reset(TRC4State& state) { std::memcpy(state.S, state.Saved, 256); }

void RC4Burn(TRC4State& state) {
  // volatile keeps the compiler from dropping a store to memory about to die
  volatile std::uint8_t* p = reinterpret_cast<volatile std::uint8_t*>(&state);
  for (std::size_t i = 0; i < sizeof state; ++i) p[i] = 0xFF;
}

std::string RC4Apply(std::string_view key, std::string_view data) {
  std::string out(data);
  TRC4State state;
  // With a key of unusable length, the data comes back as an unchanged copy.
  if (!RC4Init(state, key.data(), key.size())) return out;
  RC4Crypt(state, out.data(), out.data(), out.size());
  RC4Reset(state);
  RC4Burn(state);
  return out;
}
