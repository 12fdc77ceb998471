// Output-name templates and zip entry names against what they promise: a
// template resolves as the plain rule says (token by token, each place
// found in the upper-cased name replaced, the inserted text not searched
// again for its token, "/" and control bytes of a value as "_"), the
// folder stays the template's, a name past the file system's limit is
// refused; zip names stay in their folder, a
// cleaned token holds no folder step, and an entry name joining an archive
// is new and the first free one.

#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Helpers1.h"
#include "foundation/host/SplfAttributes.h"
#include "fuzz/FuzzSupport.h"
#include "export/ZipSpool.h"
#include "export/ExportNames.h"

namespace {

using F = TSplfAttrField;

std::string Folder(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string Name(const std::string& Path) { return Path.substr(Folder(Path).size()); }

// Without the blanks and control bytes below 0x20 around it.
std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}

bool Control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A value as a file name may hold it: "/" and control bytes become "_",
// "." and ".." "_".
std::string Safe(std::string Value) {
  for (char& c : Value)
    if (c == '/' || Control(c)) c = '_';
  return Value == "." || Value == ".." ? "_" : Value;
}

// The rule as plainly as it can be said, one replacement at a time. False
// when the name passes Limit after a token's pass.
bool ModelResolve(std::string& Name, const std::vector<std::pair<std::string, std::string>>& Tokens,
                  std::size_t Limit) {
  for (const auto& [token, value] : Tokens) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = UpperText(Name).find(token, from);
      if (at == std::string::npos) break;
      Name = UpperText(Name);
      Name.replace(at, 2, value);
      from = at + value.size();
    }
    if (Name.size() > Limit) return false;
  }
  return true;
}

void CheckTemplate(TFuzzInput& In) {
  // Values of letters that spell tokens, "&", "/", "." and control bytes;
  // fields padded as the host pads them.
  constexpr std::string_view kValue = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&/. _\x01\x7f";
  TSplfAttributes attr;
  const F textFields[] = {F::FileName, F::JobUser, F::JobName, F::UserData, F::OpenTime};
  for (F f : textFields) attr.SetField(f, In.TextOf(kValue, SplfAttrPlace(f).Width));
  attr.SetField(F::JobNumber, In.TextOf("0123456789", 6));
  attr.SetField(F::FileNumber, In.TextOf("0123456789", 8));
  attr.SetField(F::OpenDate, In.TextOf("0123456789", 7));
  // 13 December 2026, 09:05:07.
  const std::time_t when = 1797152707;
  std::tm now{};
  gmtime_r(&when, &now);
  // Long templates now and then, to reach the limit without tokens.
  const std::string tmpl = In.TextOf("&&NnUuJjRrSsDdMmHhYyTt/._ apf", In.Flag() ? 300 : 40);

  const std::string_view date = attr.Field(F::OpenDate);
  auto number = [&](F Field) {
    const std::string digits = Trimmed(attr.Field(Field));
    return digits.empty() ? std::string("0") : std::to_string(std::stoll(digits));
  };
  const std::vector<std::pair<std::string, std::string>> tokens = {
      {"&N", Safe(Trimmed(attr.Field(F::FileName)))},
      {"&U", Safe(Trimmed(attr.Field(F::JobUser)))},
      {"&J", Safe(Trimmed(attr.Field(F::JobName)))},
      {"&R", number(F::JobNumber)},
      {"&S", number(F::FileNumber)},
      {"&D", Safe(Trimmed(attr.Field(F::UserData)))},
      {"&M", "20261213"},
      {"&H", "090507"},
      {"&Y", Safe(Trimmed((date.substr(0, 1) == "0" ? "19" : "20") + std::string(date.substr(1, 6))))},
      {"&T", Safe(Trimmed(attr.Field(F::OpenTime)))},
  };

  const std::string got = ResolveFileName(tmpl, attr, now);
  Require(Folder(got) == Folder(tmpl), "the folder is the template's: " + tmpl + " -> " + got);
  // The extension keeps its case unless it holds a token.
  std::string name = Name(tmpl);
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (ext.find('&') != std::string::npos) ext.clear();
  name.resize(name.size() - ext.size());
  const std::size_t limit = std::max(kMaxFileNameBytes, name.size());
  if (ModelResolve(name, tokens, limit)) {
    Require(got == Folder(tmpl) + name + ext, "the template resolves by the rule: " + tmpl + " -> " + got);
  } else {
    Require(Name(got).size() > kMaxFileNameBytes, "a name past the limit stays past it: " + tmpl);
    Require(!FileNameProblem(got).empty(), "a name past the limit is refused: " + tmpl);
  }
  if (Name(got).size() > kMaxFileNameBytes) Require(!FileNameProblem(got).empty(), "a long name is refused");
}

void CheckZipNames(TFuzzInput& In) {
  constexpr std::string_view kChars = "ab.(1)/\\ &Nn\x01\x7f";
  const std::string token = In.TextOf(kChars, 24);
  const std::string clean = CleanNameToken(token);
  Require(clean.size() == token.size() && clean.find_first_of("/\\") == std::string::npos &&
              clean.find("..") == std::string::npos &&
              std::none_of(clean.begin(), clean.end(), Control),
          "a cleaned token is one plain name part: " + clean);

  // An entry joining an archive that lists names of the same few letters.
  std::vector<std::string> listing;
  for (unsigned n = In.Number(12); n > 0; --n) listing.push_back(In.TextOf("ab.(1)2", 10));
  const std::string entry = In.TextOf("ab.(1)2", 8);
  const std::string unique =
      UniqueEntryName(entry, std::unordered_set<std::string>(listing.begin(), listing.end()));
  auto listed = [&](const std::string& s) { return std::find(listing.begin(), listing.end(), s) != listing.end(); };
  Require(!listed(unique), "the entry name is new: " + unique);
  Require(listed(entry) != (unique == entry), "a name not listed stays as it is: " + entry);
  if (unique != entry) {
    // unique = stem + "(n)" + ext with stem + ext = entry, and every
    // smaller n is taken.
    bool found = false;
    for (std::size_t open = unique.find('('); open != std::string::npos && !found; open = unique.find('(', open + 1)) {
      const std::size_t close = unique.find(')', open);
      if (close == std::string::npos || close == open + 1) continue;
      const std::string digits = unique.substr(open + 1, close - open - 1);
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
      const std::string stem = unique.substr(0, open), ext = unique.substr(close + 1);
      if (stem + ext != entry) continue;
      found = true;
      for (int m = 1; m < std::stoi(digits); ++m)
        Require(listed(stem + "(" + std::to_string(m) + ")" + ext), "the first free number is taken: " + unique);
    }
    Require(found, "a taken name gets a number before its extension: " + entry + " -> " + unique);
  }

  // The archive's name stays in the folder typed, or the first file's.
  TZipChoices choices;
  choices.ZipFileName = In.TextOf("ab/&Nn.zip ", 16);
  choices.SelfExtracting = In.Flag();
  const std::vector<std::string> files = {In.TextOf("/ab.&Nn\\", 16) + "x"};
  const std::string archive = ZipArchiveName(files, choices);
  std::string typed = choices.ZipFileName;
  typed.erase(0, typed.find_first_not_of(' '));
  std::string folder = typed.empty() ? Folder(files[0]) : Folder(typed);
  if (folder.empty()) folder = Folder(files[0]);
  Require(Folder(archive) == folder, "the archive stays in its folder: " + archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  CheckTemplate(in);
  CheckZipNames(in);
  return 0;
}
