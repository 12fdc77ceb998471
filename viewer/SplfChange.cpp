// The change request's parameter text. Names are upper-cased and limited to
// the host's name characters, numbers to the host's ranges, offsets are sent
// with "." whatever the typed separator, user data is quoted with its quotes
// doubled, and a special value (starting with "*") is never qualified with a
// library.

#include "viewer/SplfChange.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"

namespace {

struct TRefusal {
  std::string Why;
};

std::string Trimmed(const std::string& Text) { return std::string(TrimBlanks(Text)); }

// The comparison is exact, so callers pass the value already trimmed and upper-cased.
bool IsSpecial(const TAttrRow& Row, const std::string& Value, std::initializer_list<const char*> Extra) {
  if (std::find(Row.PickList.begin(), Row.PickList.end(), Value) != Row.PickList.end()) return true;
  return std::any_of(Extra.begin(), Extra.end(), [&](const char* e) { return Value == e; });
}

// A host object name (up to 10 of A-Z 0-9 $ # @ _ .) or one of the row's
// special values.
std::optional<std::string> Name(const TAttrRow& Row, std::initializer_list<const char*> Extra = {}) {
  // " qprint " is checked and sent as "QPRINT".
  const std::string v = UpperText(Trimmed(Row.Value));
  // A value that starts with '*' skips the character checks and is accepted only as a special
  // value of the row or of Extra.
  if (!v.empty() && v[0] == '*') return IsSpecial(Row, v, Extra) ? std::optional(v) : std::nullopt;
  if (v.empty() || v.size() > 10) return std::nullopt;
  for (char c : v)
    if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) &&
        std::string_view("$#@_.").find(c) == std::string_view::npos)
      return std::nullopt;
  // A digit may not come first: "1ABC" is refused and "A1BC" is accepted.
  if (std::isdigit(static_cast<unsigned char>(v[0]))) return std::nullopt;
  return v;
}

// One of the row's values only.
std::optional<std::string> Choice(const TAttrRow& Row, std::initializer_list<const char*> Extra = {}) {
  const std::string v = UpperText(Trimmed(Row.Value));
  return IsSpecial(Row, v, Extra) ? std::optional(v) : std::nullopt;
}

// A whole number within Low..High or a special value.
std::optional<std::string> Number(const TAttrRow& Row, long long Low, long long High,
                                  std::initializer_list<const char*> Extra = {}) {
  const std::string v = UpperText(Trimmed(Row.Value));
  if (!v.empty() && v[0] == '*') return IsSpecial(Row, v, Extra) ? std::optional(v) : std::nullopt;
  // The limit of 10 digits keeps std::stoll within the range of long long.
  if (v.empty() || v.size() > 10 || !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const long long n = std::stoll(v);
  if (n < Low || n > High) return std::nullopt;
  // The value is rebuilt from the number, so leading zeros go: "007" is sent as "7".
  return std::to_string(n);
}

// An overlay offset: up to 10 digits and 5 decimals, typed with "." or ",",
// sent with "."; empty counts as 0.
std::optional<std::string> Offset(const TAttrRow& Row) {
  std::string v = UpperText(Trimmed(Row.Value));
  if (v.empty()) return std::string("0");
  if (v[0] == '*') return IsSpecial(Row, v, {}) ? std::optional(v) : std::nullopt;
  // "12,5" is sent as "12.5".
  std::replace(v.begin(), v.end(), ',', '.');
  const std::size_t dot = v.find('.');
  const std::string whole = v.substr(0, dot), part = dot == std::string::npos ? "" : v.substr(dot + 1);
  auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  if (whole.empty() || whole.size() > 10 || part.size() > 5 || !digits(whole) || !digits(part)) return std::nullopt;
  // A separator with no decimals after it, as in "12.", is refused.
  if (dot != std::string::npos && part.empty()) return std::nullopt;
  return v;
}

// User data: at most 10 characters of Windows-1252, quotes doubled; the
// value is kept untrimmed.
std::optional<std::string> UserData(const TAttrRow& Row) {
  // The limit counts Windows-1252 bytes, not UTF-8 bytes, so "é" counts as one. A value with no
  // exact Windows-1252 form is refused.
  const std::optional<std::string> bytes = Utf8ToCodePageExact(Row.Value, 1252);
  if (!bytes || bytes->size() > 10) return std::nullopt;
  std::string quoted;
  // Quotes are doubled after the length check, so "O'NEIL" passes as 6 characters and becomes
  // "O''NEIL". The untrimmed Value is used.
  for (char c : Row.Value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

// Walks the rows with the index i_. Step reads the row at i_ and any rows that belong to it, then
// moves i_ past them. Text is added as rows are accepted, and the first refusal ends the walk with
// no text.
class TBuilder {
 public:
  explicit TBuilder(const std::vector<TAttrRow>& Rows) : rows_(Rows) {}

  TChangeParameters Run() {
    TChangeParameters out;
    for (i_ = 0; i_ < rows_.size(); ++i_) {
      if (!Step()) {
        out.RefusedRow = static_cast<int>(refused_);
        out.RefusedLabel = Trimmed(rows_[refused_].Label);
        // The value is shown untrimmed, just as it was typed.
        out.Why = "The value of \"" + out.RefusedLabel + "\" is not valid: \"" + rows_[refused_].Value + "\"";
        return out;
      }
    }
    out.Ok = true;
    out.Text = text_;
    out.AnyChange = anyChange_;
    return out;
  }

 private:
  const TAttrRow& Row(std::size_t Offset = 0) const {
    static const TAttrRow none;
    // Past the end, a shared empty row is returned (not modified, empty value), so a group cut
    // short at the end of the list reads blanks instead of going out of range.
    return i_ + Offset < rows_.size() ? rows_[i_ + Offset] : none;
  }
  // From is counted from the current row, not from the first row.
  bool Changed(std::size_t From, std::size_t Count) const {
    for (std::size_t k = From; k < From + Count; ++k)
      if (Row(k).Modified) return true;
    return false;
  }
  // Value of the row at Offset, refusing the row when it is not valid.
  bool Take(std::size_t Offset, const std::optional<std::string>& Value, std::string& Out) {
    if (!Value) {
      // The index is clamped to the last row so that Run can read the label even when Offset
      // points past the end.
      refused_ = std::min(i_ + Offset, rows_.size() - 1);
      return false;
    }
    Out = *Value;
    return true;
  }
  // The file's own keywords (FILE, JOB, SPLNBR) pass false, so AnyChange reports only real
  // changes.
  void Add(const std::string& Keyword, const std::string& Value, bool Change = true) {
    // Each keyword ends with a blank, as in "FILE(QSYSPRT) COPIES(2) ".
    text_ += Keyword + "(" + Value + ") ";
    anyChange_ = anyChange_ || Change;
  }
  // A changed row of one keyword, not sent when "*SAME".
  bool Simple(const char* Keyword, const std::optional<std::string>& Value) {
    // A row that was not modified is neither checked nor sent.
    if (!Row().Modified) return true;
    std::string v;
    if (!Take(0, Value, v)) return false;
    if (v != "*SAME") Add(Keyword, v);
    return true;
  }
  // Overlay and library, down and across from the next four rows.
  bool Overlay(const char* Keyword, std::initializer_list<const char*> Specials) {
    // The label row has no value of its own. The next four rows are the overlay, its library, down
    // and across, and they are checked only when one of them changed.
    if (!Changed(1, 4)) return true;
    std::string overlay, library, down, across;
    if (!Take(1, Name(Row(1)), overlay)) return false;
    if (overlay == "*NONE") {
      // *NONE is sent alone, without offsets or library.
      Add(Keyword, "*NONE");
      return true;
    }
    if (!Take(3, Offset(Row(3)), down) || !Take(4, Offset(Row(4)), across)) return false;
    if (overlay[0] == '*') {
      if (!IsSpecial(Row(1), overlay, Specials)) return Take(1, std::nullopt, overlay);
      // A special overlay is sent with its offsets but no library, for example "FRONTOVL(*SAME 0
      // 0)".
      Add(Keyword, overlay + " " + down + " " + across);
      return true;
    }
    if (!Take(2, Name(Row(2)), library)) return false;
    // For example "FRONTOVL(MYLIB/OVL1 1.5 0)".
    Add(Keyword, library + "/" + overlay + " " + down + " " + across);
    return true;
  }

  bool Step() {
    // Labels are compared after trimming because they keep their leading blanks. A label that
    // matches nothing adds nothing.
    const std::string label = Trimmed(Row().Label);
    std::string v;
    if (label == "Spooled File") {
      if (!Take(0, Name(Row()), v)) return false;
      Add("FILE", v, false);
    } else if (label == "Job") {
      std::string name, user, number;
      // All three job rows are checked every time, whether or not they were modified.
      if (!Take(0, Name(Row()), name) || !Take(1, Name(Row(1)), user) || !Take(2, Number(Row(2), 0, 999999), number))
        return false;
      while (number.size() < 6) number.insert(0, "0");
      Add("JOB", number + "/" + user + "/" + name, false);
      // This skips the user and number rows; the ++i_ of Run then passes the last one.
      i_ += 2;
    } else if (label == "File Number") {
      if (!Take(0, Number(Row(), 1, 999999), v)) return false;
      Add("SPLNBR", v, false);
    } else if (label == "Printer") {
      // The printer is kept even when it is unmodified, because the Output queue row, which comes
      // later, depends on it.
      printer_ = UpperText(Trimmed(Row().Value));
      return Simple("DEV", Name(Row()));
    } else if (label == "Print sequence") {
      return Simple("PRTSEQ", Choice(Row()));
    } else if (label == "Form type") {
      return Simple("FORMTYPE", Name(Row(), {"*ALL"}));
    } else if (label == "Copies") {
      return Simple("COPIES", Number(Row(), 1, 255));
    } else if (label == "Restart printing") {
      return Simple("RESTART", Number(Row(), 1, 2147483647, {"*ENDPAGE", "*NEXT"}));
    } else if (label == "Output queue") {
      if (Changed(0, 2)) {
        std::string queue, library;
        if (!Take(0, Name(Row()), queue)) return false;
        // If no Printer row came first, printer_ is empty, so the queue goes as *DEV.
        const bool toQueue = printer_ == "*OUTQ" || printer_ == "*SAME";
        // For a printer such as PRT01, a typed queue is still sent as OUTQ(*DEV).
        if (queue == "*DEV" || !toQueue) {
          Add("OUTQ", "*DEV");
        } else if (queue != "*SAME") {
          if (!Take(1, Name(Row(1)), library)) return false;
          Add("OUTQ", library + "/" + queue);
        }
      }
      // This skips the queue's library row.
      ++i_;
    } else if (label == "File separators") {
      return Simple("FILESEP", Number(Row(), 0, 9));
    } else if (label == "Page range to print:") {
      // The range is sent whole when either end changes, as in "PAGERANGE(1 *END)".
      if (Changed(1, 2)) {
        std::string start, end;
        if (!Take(1, Number(Row(1), 1, 2147483647, {"*ENDPAGE"}), start) ||
            !Take(2, Number(Row(2), 1, 2147483647, {"*END"}), end))
          return false;
        Add("PAGERANGE", start + " " + end);
      }
      i_ += 2;
    } else if (label == "File becomes available") {
      return Simple("SCHEDULE", Choice(Row()));
    } else if (label == "Save file") {
      return Simple("SAVE", Choice(Row()));
    } else if (label == "Output priority") {
      return Simple("OUTPTY", Number(Row(), 1, 9));
    } else if (label == "User data") {
      // *SAME is detected on the trimmed text, but the value is sent untrimmed and quoted: "AB"
      // becomes USRDTA('AB').
      if (Row().Modified && Trimmed(Row().Value) != "*SAME") {
        if (!Take(0, UserData(Row()), v)) return false;
        Add("USRDTA", "'" + v + "'");
      }
    } else if (label == "Align Page") {
      return Simple("ALIGN", Choice(Row()));
    } else if (label == "Print quality") {
      return Simple("PRTQLTY", Choice(Row()));
    } else if (label == "Form feed") {
      return Simple("FORMFEED", Choice(Row()));
    } else if (label == "Source drawer") {
      return Simple("DRAWER", Number(Row(), 1, 255));
    } else if (label == "Print fidelity") {
      return Simple("FIDELITY", Choice(Row()));
    } else if (label == "Print on both sides") {
      return Simple("DUPLEX", Choice(Row()));
    } else if (label == "Pages per side") {
      return Simple("MULTIUP", Number(Row(), 1, 4));
    } else if (label == "Form definition") {
      if (Changed(0, 2)) {
        std::string form, library;
        if (!Take(0, Name(Row()), form)) return false;
        if (form[0] == '*') {
          // A special form definition is sent without a library, and *SAME sends nothing.
          if (form != "*SAME") Add("FORMDF", form);
        } else {
          if (!Take(1, Name(Row(1)), library)) return false;
          Add("FORMDF", library + "/" + form);
        }
      }
      ++i_;
    } else if (label == "Front side overlay:") {
      if (!Overlay("FRONTOVL", {"*SAME"})) return false;
      // The four overlay rows are skipped even when they were not changed.
      i_ += 4;
    } else if (label == "Back side overlay:") {
      // The back overlay also accepts *FRONTOVL.
      if (!Overlay("BACKOVL", {"*SAME", "*FRONTOVL"})) return false;
      i_ += 4;
    }
    return true;
  }

  // The builder holds the caller's rows by reference, so they must outlive it.
  const std::vector<TAttrRow>& rows_;
  std::size_t i_ = 0;
  std::size_t refused_ = 0;
  // This is the Printer row's value as typed, trimmed and upper-cased, and it is checked only
  // where it is sent.
  std::string printer_;
  std::string text_;
  bool anyChange_ = false;
};

}  // namespace

// The builder lives only for this call.
TChangeParameters BuildChangeParameters(const std::vector<TAttrRow>& Rows) { return TBuilder(Rows).Run(); }
