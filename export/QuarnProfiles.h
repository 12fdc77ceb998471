#pragma once

// Archive data-value profiles: the searches that find index values in a
// report and the free search words sent with each document to the archive.
// A profile is a ".prd" file in the profiles folder:
//
//   [FreeFormatQuarnData]  Line1, Line2, ... (no gaps): the free search text
//   [QuarnDataValue1], [QuarnDataValue2], ... (no gaps, up to the first
//       whose DataName is blank): DataName, DataText, DataTextCol,
//       DataTextLen, DataValueCol, DataValueLen, DataValueOffset
//   [Main] ProfileName: a display name (the file name when absent)
//
// A search says: on a line whose DataTextLen characters from column
// DataTextCol equal DataText, the value of DataName is the DataValueLen
// characters from column DataValueCol of the line DataValueOffset lines
// further down. Window-free.

#include <string>
#include <string_view>
#include <vector>

// One search as stored (all text).
struct TQuarnDataSearchEntry {
  std::string DataName, DataText, DataTextCol, DataTextLen, DataValueCol, DataValueLen, DataValueOffset;
  bool operator==(const TQuarnDataSearchEntry&) const = default;
};

// A search whose numbers are checked.
struct TQuarnRule {
  std::string Name;
  std::string Text;  // compared as it stands, blanks at its edges included
  int TextCol = 1, TextLen = 1, ValueCol = 1, ValueLen = 1, Offset = 0;
};

inline constexpr int kQuarnMaxColumn = 999;
inline constexpr int kQuarnMaxOffset = 999;
inline constexpr int kQuarnMaxTextLength = 132;

// Checks a stored search: a data name, a text, whole numbers with columns
// and lengths 1-999 and an offset of -999 to 999. False with Why naming
// what is wrong ("DataTextCol 0 is not from 1 to 999").
bool CheckQuarnRule(const TQuarnDataSearchEntry& Entry, TQuarnRule& Rule, std::string& Why);

// The free search words of the free-form lines: each line split at blanks;
// a run of blanks separates two words and makes no empty one.
std::vector<std::string> QuarnFreeWords(const std::vector<std::string>& Lines);

// The display texts of a search's two locations in the searches list.
std::string QuarnTextLocation(const std::string& Col, const std::string& Len);
std::string QuarnValueLocation(const std::string& Col, const std::string& Len, const std::string& Offset);

// ---------------------------------------------------------------- files

inline constexpr std::string_view kQuarnProfileExtension = ".prd";
inline constexpr std::string_view kQuarnGlobalProfile = "Global.prd";

struct TQuarnProfile {
  std::vector<std::string> FreeLines;
  std::vector<TQuarnDataSearchEntry> Searches;
  bool operator==(const TQuarnProfile&) const = default;
};

// Reads a profile: the free lines while the next numbered key exists, the
// searches while the next numbered section has a DataName (values trimmed,
// DataText as stored: a quoted text keeps its edge blanks). A missing file
// reads as an empty profile; false when the file cannot be read.
bool ReadQuarnProfile(const std::string& Path, TQuarnProfile& Profile);

// Writes a profile whole: the free lines and searches replace every
// FreeFormatQuarnData and QuarnDataValue section of the file (other
// sections and lines stay), and the file is replaced atomically. False when
// it could not be written.
bool WriteQuarnProfile(const std::string& Path, const TQuarnProfile& Profile);

// One entry of the profile lists.
struct TQuarnProfileItem {
  std::string Name;  // ProfileName of section Main, else the file name up to its first "."
  std::string Path;
  bool operator==(const TQuarnProfileItem&) const = default;
};
// The ".prd" files of Folder sorted by name (ignoring case); "Global" for
// Folder + "Global.prd" when there is none.
std::vector<TQuarnProfileItem> ListQuarnProfiles(const std::string& Folder);

// Whether Path names the global profile ("Global.prd", case ignored).
bool IsGlobalQuarnProfile(const std::string& Path);
