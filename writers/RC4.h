#pragma once

// The RC4 stream cipher: key schedule and keystream, with a saved copy of
// the state right after the key schedule so that one key can be applied to
// several buffers from the start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TRC4State {
  std::uint8_t S[256];
  std::uint8_t Saved[256];
};

// Runs the key schedule and saves the state. false (state untouched) when
// the key length is outside 1 to 256.
bool RC4Init(TRC4State& state, const void* key, std::size_t keyLength);
// One pass of the keystream over `length` bytes (indexes start at 0 on
// every call); input and output may be the same buffer.
void RC4Crypt(TRC4State& state, const void* input, void* output, std::size_t length);
// Back to the state right after the key schedule.
void RC4Reset(TRC4State& state);
// Overwrites the whole state.
void RC4Burn(TRC4State& state);

// RC4 of a buffer under a key (the state is burnt afterwards); the input
// unchanged when the key length is not usable.
std::string RC4Apply(std::string_view key, std::string_view data);
