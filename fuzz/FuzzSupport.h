#pragma once

// What the fuzz targets share: reading the fuzzer's bytes as a script of
// operations, a private folder and environment for the files and settings a
// reader touches, and a check that stops the run when a reader breaks its
// promise (the fuzzer then keeps the input that broke it).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The fuzzer's bytes, taken from the front. Once they are used up every
// read gives 0 or an empty text, so a target never runs past them.
class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* Data, std::size_t Size) : data_(reinterpret_cast<const char*>(Data), Size) {}

  bool Empty() const { return data_.empty(); }
  std::size_t Left() const { return data_.size(); }
  std::uint8_t Byte();
  bool Flag() { return (Byte() & 1) != 0; }
  // A number from 0 to Most (two bytes when Most passes 255).
  unsigned Number(unsigned Most);
  // Up to Count bytes.
  std::string Bytes(std::size_t Count);
  // A text of 0 to Most bytes, its length read first.
  std::string Text(std::size_t Most) { return Bytes(Number(static_cast<unsigned>(Most))); }
  // A text of 0 to Most characters of Alphabet: small alphabets make the
  // names of keys and sections collide, as real ones do.
  std::string TextOf(std::string_view Alphabet, std::size_t Most);
  // Everything that is left.
  std::string Rest();

 private:
  std::string_view data_;
};

// Stops the run, naming the broken promise, unless Ok.
void Require(bool Ok, const std::string& What);

// A private folder of this process (made at first use, removed at exit) in
// which HOME, the XDG folders, TMPDIR and the settings store lie, so that a
// target never touches the user's own files. Call it before anything reads
// settings.
const std::filesystem::path& FuzzFolder();

// Writes Bytes to a file of that name in FuzzFolder(); its path.
std::string WriteFuzzFile(const std::string& Name, std::string_view Bytes);
// The bytes of a file; empty when it cannot be read.
std::string ReadFuzzFile(const std::string& Path);
// Every entry below Folder (symbolic links not followed), sorted: what a
// reader that must stay in its folders may not change elsewhere.
std::vector<std::string> ListTree(const std::filesystem::path& Folder);

// Runs the program Argv[0] (looked up on PATH) with the arguments that
// follow, for at most a minute; Output gets what it wrote to its standard
// output and error. Its exit status; -1 when it could not run or was
// stopped.
int RunProgram(const std::vector<std::string>& Argv, std::string& Output);

// Whether this input's output is judged by real programs as well: every
// input when the environment sets HGSD_FUZZ_TOOLS (the corpus test does),
// else every Every-th input (a program a run is slow for a fuzzer).
bool RealToolsNow(unsigned Every);
