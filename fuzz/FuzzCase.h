#pragma once

// The case an input drives, and how a target tells it.
//
// A target whose inputs fall into cases reads the case from one byte:
// its kind is the byte modulo the number of kinds, a flag is a group of
// bits that is set when all of them are, and a field is the bits from a
// shift up modulo its number of values. The kind and the flags overlap on
// purpose: this is how the targets have always read the byte, so the
// inputs a fuzzer found still drive the case they were found in.
// fuzz/make-seeds (case_byte) writes for each seed a byte that this
// decoding reads as the seed's case.
//
// Once it knows its case, a target tells it in words of its own
// vocabulary (TellCase). The corpus runner prints the case beside each
// seed's name and fails where they differ: a seed's name starts with the
// words of its case, in the order the target tells them, and the next
// word of the name is none of the target's case words. A name that
// starts with "found-" is an input a fuzzer found, kept as it was found:
// its case is printed, not checked.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

class TFuzzCase {
 public:
  explicit TFuzzCase(std::uint8_t Byte) : byte_(Byte) {}
  unsigned Kind(unsigned Kinds) const { return byte_ % Kinds; }
  bool Flag(std::uint8_t Bits) const { return (byte_ & Bits) == Bits; }
  unsigned Field(unsigned Shift, unsigned Values) const { return (byte_ >> Shift) % Values; }

 private:
  std::uint8_t byte_;
};

// What the target told of the input now running.
struct TToldCase {
  std::vector<std::string> Vocabulary;  // every word the target tells cases in
  std::vector<std::string> Words;       // this input's case
  // Called as the case is told (the corpus runner prints it there, so that
  // a seed that then breaks a promise shows its case); unset in a fuzz run.
  std::function<void()> Heard;
};

inline TToldCase& ToldCase() {
  static TToldCase told;
  return told;
}

// Words in their order, joined by "-" as a seed's name has them.
inline std::string CaseName(const std::vector<std::string>& Words) {
  std::string out;
  for (const std::string& w : Words) out += (out.empty() ? "" : "-") + w;
  return out;
}

// The case of this input: Words, each one of Vocabulary.
inline void TellCase(const std::vector<std::string>& Vocabulary, std::vector<std::string> Words) {
  for (const std::string& w : Words) {
    Require(std::find(Vocabulary.begin(), Vocabulary.end(), w) != Vocabulary.end(),
            "a case is told in the target's words: " + w);
  }
  TToldCase& told = ToldCase();
  told.Vocabulary = Vocabulary;
  told.Words = std::move(Words);
  if (told.Heard) told.Heard();
}
