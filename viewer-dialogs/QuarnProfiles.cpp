/*
 * Turns a profile's search entry into a checked rule, splits free-form memo lines into words, and
 * builds the location texts shown in the search list. CheckQuarnRule fills the rule field by field
 * and stops at the first bad field, naming it in Why.
 */
#include "viewer-dialogs/QuarnProfiles.h"

#include <optional>

#include "foundation/ConfigSettings.h"
#include "foundation/Helpers1.h"

bool CheckQuarnRule(const TQuarnDataSearchEntry& E, TQuarnRule& R, std::string& Why) {
  // Reset first, so that after a failure the fields past the bad one keep their default values.
  R = {};
  R.Name = TrimText(E.DataName);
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
  // Columns and lengths run from 1 to kQuarnMaxColumn; only the offset may be negative, down to
  // -kQuarnMaxOffset.
  const TNumber numbers[] = {
      {"DataTextCol", E.DataTextCol, &R.TextCol, 1, kQuarnMaxColumn},
      {"DataTextLen", E.DataTextLen, &R.TextLen, 1, kQuarnMaxColumn},
      {"DataValueCol", E.DataValueCol, &R.ValueCol, 1, kQuarnMaxColumn},
      {"DataValueLen", E.DataValueLen, &R.ValueLen, 1, kQuarnMaxColumn},
      {"DataValueOffset", E.DataValueOffset, &R.Offset, -kQuarnMaxOffset, kQuarnMaxOffset},
  };
  for (const TNumber& n : numbers) {
    std::optional<int> v = TextToInt(n.Text);
    // For example, a DataTextCol of "0" fails here, and Why reads: DataTextCol "0" is not a whole
    // number from 1 to kQuarnMaxColumn.
    if (!v || *v < n.Low || *v > n.High) {
      Why = std::string(n.Key) + " \"" + TrimText(n.Text) + "\" is not a whole number from " + std::to_string(n.Low) +
            " to " + std::to_string(n.High);
      return false;
    }
    *n.Into = *v;
  }
  return true;
}

// Blanks and tabs separate words, and a run of them gives no empty word: "  a\tb " gives "a" and
// "b".
std::vector<std::string> QuarnFreeWords(const std::vector<std::string>& Lines) {
  std::vector<std::string> words;
  for (const std::string& line : Lines) {
    std::string word;
    for (char c : line) {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// For example, "5" and "10" give "Col 5, Len 10"; QuarnValueLocation with an offset of "-1" adds
// ", Offset -1".
std::string QuarnTextLocation(const std::string& Col, const std::string& Len) { return "Col " + Col + ", Len " + Len; }

std::string QuarnValueLocation(const std::string& Col, const std::string& Len, const std::string& Offset) {
  return QuarnTextLocation(Col, Len) + ", Offset " + Offset;
}
