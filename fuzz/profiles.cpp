// Profile files (".prq" writer profiles, ".prd" archive data-value
// profiles) against what they promise: a file reads as a plain model of
// its rules reads it (sections and "key=value" lines, names without case
// or the blanks around them, the first section and key of a name, values
// trimmed and out of their quotes) and the same after it is written back;
// every value written reads back (line ends as blanks), every value not
// written reads as the file had it, an erased section is gone, a name the
// file cannot hold is not written; an archive profile and the editor's
// settings of a writer profile read back as they were saved; the loaders
// take any file.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "export/IniFile.h"
#include "export/ProfileStore.h"
#include "export/QuarnProfiles.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/RTFWrtr.h"

namespace {

// Names of a few letters that collide in case and blanks, with the
// characters a file cannot hold in a name now and then.
constexpr std::string_view kNameChars = "aAbB  \t[]=\r";

std::string_view TrimBlanksAndTabs(std::string_view Text) {
  const std::size_t from = Text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return Text.substr(from, Text.find_last_not_of(" \t") - from + 1);
}

std::string Fold(std::string_view Name) {
  std::string out(TrimBlanksAndTabs(Name));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

using TModel = std::map<std::string, std::map<std::string, std::string>>;

// The file as its rules read it: the sections in order (names as they
// stand), and each name's first section with each key's first value.
struct TModelFile {
  std::vector<std::string> Sections;
  TModel Values;
  std::vector<std::pair<std::string, std::string>> Names;  // every section and key as they stand
};

TModelFile ModelRead(std::string_view Text) {
  TModelFile m;
  std::string current;
  bool counts = false;  // the first section of its name
  std::size_t at = 0;
  while (at < Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view line = Text.substr(at, end - at);
    at = end < Text.size() && Text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    const std::string_view t = TrimBlanksAndTabs(line);
    if (!t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos) {
      const std::string name(TrimBlanksAndTabs(t.substr(1, t.find(']') - 1)));
      m.Sections.push_back(name);
      current = Fold(name);
      counts = !m.Values.count(current);
      m.Values[current];
      m.Names.emplace_back(name, "");
      continue;
    }
    const std::size_t eq = line.find('=');
    if (m.Sections.empty() || eq == std::string_view::npos) continue;
    const std::string key(TrimBlanksAndTabs(line.substr(0, eq)));
    m.Names.emplace_back(m.Sections.back(), key);
    std::string_view value = TrimBlanksAndTabs(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (counts) m.Values[current].emplace(Fold(key), std::string(value));
  }
  return m;
}

std::optional<std::string> Lookup(const TModel& Model, std::string_view Section, std::string_view Key) {
  const auto sec = Model.find(Fold(Section));
  if (sec == Model.end()) return std::nullopt;
  const auto it = sec->second.find(Fold(Key));
  if (it == sec->second.end()) return std::nullopt;
  return it->second;
}

bool HoldableSection(const std::string& Name) { return Name.find_first_of("]\r\n") == std::string::npos; }
bool HoldableKey(const std::string& Name) {
  return Name.find_first_of("=\r\n") == std::string::npos && Fold(Name).rfind('[', 0) != 0;
}

// The same reads from two files for the names the model knows and a few
// more.
void RequireSameReads(const TIniFile& A, const TIniFile& B, const std::vector<std::string>& Sections,
                      const std::vector<std::string>& Keys, const std::string& What) {
  Require(A.SectionNames() == B.SectionNames(), What + ": the same sections");
  for (const std::string& s : Sections)
    for (const std::string& k : Keys) Require(A.Read(s, k) == B.Read(s, k), What + ": [" + s + "] " + k);
}

void CheckIniFile(TFuzzInput& In, const std::string& Path, const std::string& Text) {
  TIniFile ini(Path);
  const TModelFile file = ModelRead(Text);
  Require(ini.SectionNames() == file.Sections, "the sections of the file, in order");
  std::vector<std::string> sections, keys = {"a", "b", "ab", "Line1", "DataName"};
  for (const auto& [section, key] : file.Names)
    Require(ini.Read(section, key) == Lookup(file.Values, section, key),
            "a key reads as the file has it: [" + section + "] " + key);
  for (const std::string& s : file.Sections)
    if (s.size() < 8) keys.push_back(s);  // names seen as sections, tried as keys too
  RequireSameReads(ini, TIniFile(WriteFuzzFile("reread.ini", ini.Text())), file.Sections, keys, "a file read back");

  // Writes and erasures against the model of what they leave.
  TModel model = file.Values;
  for (unsigned n = In.Number(24); n > 0 && !In.Empty(); --n) {
    const std::string section = In.TextOf(kNameChars, 4), key = In.TextOf(kNameChars, 4);
    sections.push_back(section);
    keys.push_back(key);
    switch (In.Byte() % 4) {
      case 0: {
        ini.EraseSection(section);
        model.erase(Fold(section));
        break;
      }
      case 1: {
        const int value = static_cast<int>(In.Number(65535) << 16 | In.Number(65535));
        ini.WriteInteger(section, key, value);
        if (HoldableSection(section) && HoldableKey(key)) model[Fold(section)][Fold(key)] = std::to_string(value);
        Require(!HoldableSection(section) || !HoldableKey(key) || ini.ReadInteger(section, key, value ^ 1) == value,
                "an integer reads back");
        break;
      }
      default: {
        std::string value = In.Text(40);
        ini.WriteString(section, key, value);
        for (char& c : value)
          if (c == '\r' || c == '\n') c = ' ';
        if (HoldableSection(section) && HoldableKey(key)) model[Fold(section)][Fold(key)] = value;
        break;
      }
    }
  }
  // Every name of the file and of the writes, against the model.
  auto check = [&](const TIniFile& File, const std::string& What) {
    for (const auto& [section, key] : file.Names)
      Require(File.Read(section, key) == Lookup(model, section, key),
              What + ": [" + section + "] " + key + " reads what the file had or what was written last");
    for (const std::string& s : sections)
      for (const std::string& k : keys)
        Require(File.Read(s, k) == Lookup(model, s, k), What + ": [" + s + "] " + k + " reads what was written last");
  };
  check(ini, "written");
  Require(ini.UpdateFile(), "the file is written");
  const TIniFile back(Path);
  check(back, "read back");
  sections.insert(sections.end(), file.Sections.begin(), file.Sections.end());
  RequireSameReads(ini, back, sections, keys, "a written file read back");
}

void CheckQuarnProfile(const std::string& Path) {
  TQuarnProfile profile;
  if (!ReadQuarnProfile(Path, profile)) return;
  for (const std::string& line : profile.FreeLines)
    Require(line.find_first_of("\r\n") == std::string::npos, "a free line is one line");
  // Written over the file itself (its other lines stay) and to a new file.
  for (const std::string& target : {Path, WriteFuzzFile("new.prd", "")}) {
    Require(WriteQuarnProfile(target, profile), "the profile is written");
    TQuarnProfile back;
    Require(ReadQuarnProfile(target, back), "the written profile is read");
    Require(back == profile, "an archive profile reads back as written");
  }
}

void CheckWriterProfile(const std::string& Path) {
  const TProfileRef file = TProfileRef::File(Path);
  for (TWriterKind kind : {TWriterKind::Pdf, TWriterKind::Rtf, TWriterKind::Html}) {
    // What the editor saves of what it read reads back the same.
    const TProfileSettings first = ReadProfileSettings(file, kind).Settings;
    const std::string a = WriteFuzzFile("a.prq", ""), b = WriteFuzzFile("b.prq", "");
    Require(SaveProfileAs(a, kind, first, file).Ok, "the settings are saved");
    const TProfileSettings second = ReadProfileSettings(TProfileRef::File(a), kind).Settings;
    Require(SaveProfileAs(b, kind, second, TProfileRef::File(a)).Ok, "the settings are saved again");
    Require(ReadProfileSettings(TProfileRef::File(b), kind).Settings == second, "saved settings read back");
  }
  TPDFWriter pdf;
  TRTFWriter rtf;
  THTMLWriter html;
  for (const TProfileLoad& load : {LoadPdfWriterSettings(pdf, file, 66, 132), LoadRtfWriterSettings(rtf, file, 0, 0),
                                   LoadHtmlWriterSettings(html, file, 66, 132, TProfileReader::Worker)})
    Require(load.Usable || !load.Error.empty(), "an unusable profile says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const unsigned what = in.Byte() % 3;
  const std::string file = in.Text(4000);
  const std::string path = WriteFuzzFile(what == 2 ? "profile.prq" : "profile.prd", file);
  switch (what) {
    case 0: CheckIniFile(in, path, file); break;
    case 1: CheckQuarnProfile(path); break;
    default: CheckWriterProfile(path); break;
  }
  return 0;
}
