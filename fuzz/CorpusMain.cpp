// Runs a fuzz target over files without libFuzzer: each argument is a file
// or a folder of files, each file fed once to LLVMFuzzerTestOneInput, in
// name order. A broken promise aborts; otherwise the count is printed.
//
// A target that tells the case of its input (fuzz/FuzzCase.h) has it
// printed beside each seed's name, and the run fails where a seed's name
// says another case than the one it drove.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzCase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

namespace {

// The words at the front of a seed's name that are case words of its
// target: the case the name says.
std::vector<std::string> NamedCase(const std::string& Name, const std::vector<std::string>& Vocabulary) {
  std::vector<std::string> words;
  for (std::size_t from = 0; from <= Name.size();) {
    const std::size_t end = std::min(Name.find('-', from), Name.size());
    std::string word = Name.substr(from, end - from);
    if (std::find(Vocabulary.begin(), Vocabulary.end(), word) == Vocabulary.end()) break;
    words.push_back(std::move(word));
    from = end + 1;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no input files\n");
    return 2;
  }
  std::string seed;
  std::size_t told = 0, misnamed = 0;
  TToldCase& heard = ToldCase();
  heard.Heard = [&] {
    ++told;
    const std::string drove = CaseName(heard.Words);
    if (seed.rfind("found-", 0) == 0) {
      std::printf("%s: drove %s (found by a fuzzer, kept as it was found)\n", seed.c_str(), drove.c_str());
    } else if (NamedCase(seed, heard.Vocabulary) == heard.Words) {
      std::printf("%s: drove %s\n", seed.c_str(), drove.c_str());
    } else {
      ++misnamed;
      const std::string named = CaseName(NamedCase(seed, heard.Vocabulary));
      std::printf("%s: drove %s, not the case its name says (%s)\n", seed.c_str(), drove.c_str(),
                  named.empty() ? "none" : named.c_str());
    }
    std::fflush(stdout);
  };
  for (const auto& file : files) {
    seed = file.filename().string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs run\n", files.size());
  if (misnamed > 0) {
    std::fprintf(stderr, "%zu of %zu seeds drove another case than their name says\n", misnamed, told);
    return 1;
  }
  return 0;
}
