/*
 * Converts archive data-value profiles between ".prd" INI files, the stored text entries and the
 * checked rules the scan uses. ReadQuarnProfile and WriteQuarnProfile map the numbered Line keys
 * and the QuarnDataValue sections to a TQuarnProfile, and CheckQuarnRule then turns each entry's
 * texts into TQuarnRule numbers. ListQuarnProfiles builds the chooser list. The text helpers split
 * free-form lines into words and format the list's location columns.
 */
#include "export/QuarnProfiles.h"

#include <filesystem>
#include <optional>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "export/IniFile.h"
#include "export/ProfileStore.h"

bool CheckQuarnRule(const TQuarnDataSearchEntry& E, TQuarnRule& R, std::string& Why) {
  // R is reset first, so after a failure it holds defaults plus only the fields set before the
  // failing check.
  R = {};
  R.Name = TrimText(E.DataName);
  // DataText is not trimmed, because its edge blanks are part of the match.
  R.Text = E.DataText;
  if (R.Name.empty()) {
    Why = "DataName is blank";
    return false;
  }
  if (R.Text.empty()) {
    Why = "DataText is empty";
    return false;
  }
  struct TNumber {
    const char* Key;
    const std::string& Text;
    int* Into;
    int Low, High;
  };
  const TNumber numbers[] = {
      {"DataTextCol", E.DataTextCol, &R.TextCol, 1, kQuarnMaxColumn},
      {"DataTextLen", E.DataTextLen, &R.TextLen, 1, kQuarnMaxColumn},
      {"DataValueCol", E.DataValueCol, &R.ValueCol, 1, kQuarnMaxColumn},
      {"DataValueLen", E.DataValueLen, &R.ValueLen, 1, kQuarnMaxColumn},
      {"DataValueOffset", E.DataValueOffset, &R.Offset, -kQuarnMaxOffset, kQuarnMaxOffset},
  };
  for (const TNumber& n : numbers) {
    std::optional<int> v = TextToInt(n.Text);
    // A text that is not a number gets the same message as one that is out of range. Only the
    // first bad number in table order is named; e.g. DataValueOffset "1000" fails against -999 to
    // 999.
    if (!v || *v < n.Low || *v > n.High) {
      Why = std::string(n.Key) + " \"" + TrimText(n.Text) + "\" is not a whole number from " + std::to_string(n.Low) +
            " to " + std::to_string(n.High);
      return false;
    }
    *n.Into = *v;
  }
  return true;
}

std::vector<std::string> QuarnFreeWords(const std::vector<std::string>& Lines) {
  std::vector<std::string> words;
  for (const std::string& line : Lines) {
    std::string word;
    for (char c : line) {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(std::move(word));
        // Clearing resets the moved-from string. Only space and tab separate words, so "ab
        // cd\tef" gives "ab", "cd" and "ef".
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::string QuarnTextLocation(const std::string& Col, const std::string& Len) { return "Col " + Col + ", Len " + Len; }

std::string QuarnValueLocation(const std::string& Col, const std::string& Len, const std::string& Offset) {
  return QuarnTextLocation(Col, Len) + ", Offset " + Offset;
}

// ---------------------------------------------------------------- files

namespace {

constexpr std::string_view kFreeSection = "FreeFormatQuarnData";
constexpr std::string_view kSearchSection = "QuarnDataValue";

std::string SearchSection(std::size_t N) { return std::string(kSearchSection) + std::to_string(N); }

// "QuarnDataValue" followed by digits only.
bool IsSearchSection(std::string_view Name) {
  // A bare "QuarnDataValue" or "QuarnDataValue1a" is not a search section; "QuarnDataValue12" is.
  if (Name.size() <= kSearchSection.size() || !SameText(Name.substr(0, kSearchSection.size()), kSearchSection))
    return false;
  for (char c : Name.substr(kSearchSection.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool ReadQuarnProfile(const std::string& Path, TQuarnProfile& Profile) {
  Profile = {};
  const TIniFile ini(Path);
  if (ini.Load() == TIniFile::TLoad::Unreadable) return false;
  for (std::size_t n = 1;; ++n) {
    std::optional<std::string> line = ini.Read(kFreeSection, "Line" + std::to_string(n));
    // A missing key ends the list, so Line1, Line2 and Line4 read as two lines; a key that is
    // present but empty still counts.
    if (!line) break;
    Profile.FreeLines.push_back(*line);
  }
  for (std::size_t n = 1;; ++n) {
    const std::string section = SearchSection(n);
    auto value = [&](const char* Key) { return TrimText(ini.ReadString(section, Key, "")); };
    TQuarnDataSearchEntry e{value("DataName"),     ini.ReadString(section, "DataText", ""),
                            value("DataTextCol"),  value("DataTextLen"),
                            value("DataValueCol"), value("DataValueLen"),
                            value("DataValueOffset")};
    // The first section whose trimmed DataName is blank ends the searches, even if later numbered
    // sections exist.
    if (e.DataName.empty()) break;
    Profile.Searches.push_back(std::move(e));
  }
  return true;
}

bool WriteQuarnProfile(const std::string& Path, const TQuarnProfile& Profile) {
  TIniFile ini(Path);
  // The existing file is loaded first so that its other sections, such as Main, are kept.
  if (ini.Load() == TIniFile::TLoad::Unreadable) return false;
  ini.EraseSection(kFreeSection);
  // Every old search section is erased, not just those up to the new count, so shrinking from five
  // searches to three leaves no stale QuarnDataValue4.
  for (const std::string& section : ini.SectionNames())
    if (IsSearchSection(section)) ini.EraseSection(section);
  for (std::size_t i = 0; i < Profile.FreeLines.size(); ++i)
    ini.WriteString(kFreeSection, "Line" + std::to_string(i + 1), Profile.FreeLines[i]);
  for (std::size_t i = 0; i < Profile.Searches.size(); ++i) {
    const TQuarnDataSearchEntry& e = Profile.Searches[i];
    const std::string section = SearchSection(i + 1);
    ini.WriteString(section, "DataName", e.DataName);
    ini.WriteString(section, "DataText", e.DataText);
    ini.WriteString(section, "DataTextCol", e.DataTextCol);
    ini.WriteString(section, "DataTextLen", e.DataTextLen);
    ini.WriteString(section, "DataValueCol", e.DataValueCol);
    ini.WriteString(section, "DataValueLen", e.DataValueLen);
    ini.WriteString(section, "DataValueOffset", e.DataValueOffset);
  }
  return ini.UpdateFile();
}

std::vector<TQuarnProfileItem> ListQuarnProfiles(const std::string& Folder) {
  std::vector<TQuarnProfileItem> out;
  for (const std::filesystem::path& p : ProfileFilesIn(Folder, kQuarnProfileExtension)) {
    const std::string name = p.filename().string();
    // Without a ProfileName the name runs to the first dot, so "Month.end.prd" is listed as
    // "Month".
    out.push_back({TIniFile(p.string()).ReadString("Main", "ProfileName", name.substr(0, name.find('.'))), p.string()});
  }
  if (out.empty()) {
    std::string folder = Folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // This is only a list entry and no file is created; an empty Folder gives just "Global.prd".
    out.push_back({"Global", folder + std::string(kQuarnGlobalProfile)});
  }
  return out;
}

bool IsGlobalQuarnProfile(const std::string& Path) {
  // Only the file name is compared, whatever folder it is in.
  return SameText(std::filesystem::path(Path).filename().string(), kQuarnGlobalProfile);
}
