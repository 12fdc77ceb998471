#pragma once

// The inline markers of report text, shared by the formatter (which writes
// them) and the PDF, RTF and HTML writers (which read them), and the bounded
// nesting of font changes that each writer keeps while it reads them.
//
//   {'Bs'} {'Be'}   bold starts / ends
//   {'Us'} {'Ue'}   underline starts / ends
//   {'Fs"face" "size" "spacing" "leading"'}   font change (each field in
//                   double quotes, a double quote inside doubled, fields
//                   separated by one blank); {'Fe'} ends the latest change
//   {'L0'}          at a line start: the line replaces the one before it
//                   (RTF and HTML)

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ReportMarkers {

inline constexpr std::string_view BoldStart = "{'Bs'}";
inline constexpr std::string_view BoldEnd = "{'Be'}";
inline constexpr std::string_view UnderlineStart = "{'Us'}";
inline constexpr std::string_view UnderlineEnd = "{'Ue'}";
inline constexpr std::string_view FontStart = "{'Fs";   // followed by the fields
inline constexpr std::string_view FontClose = "\"'}";   // ends a font-change marker
inline constexpr std::string_view FontEnd = "{'Fe'}";
inline constexpr std::string_view FontAny = "{'F";
inline constexpr std::string_view LineReplace = "{'L0'}";
// The longest text read as one font-change marker. Its four fields (a face
// name and three numbers) take well under a hundred bytes even with blanks
// around them; text beyond this length that begins like a marker is text.
// Every search for a marker's closing stays within this length, so a line
// full of unclosed markers is read in one pass.
inline constexpr std::size_t MaxFontMarkerLength = 256;
// Pairs that writers read as no change.
inline constexpr std::string_view BoldRestart = "{'Be'}{'Bs'}";
inline constexpr std::string_view UnderlineRestart = "{'Ue'}{'Us'}";

// The four fields of a font change, as written (not trimmed).
struct FontChange {
  std::string Face;
  std::string Size;
  std::string Spacing;
  std::string Leading;
};

// A font-change marker found in a line.
struct FontMarker {
  FontChange Fields;
  std::size_t Begin = 0;  // offset of "{'Fs"
  std::size_t End = 0;    // offset just past the closing "'}
};

// Parses the font-change marker that starts at `pos` of `text` ("{'Fs"
// there). Missing fields are empty. nullopt when the text at pos is not
// "{'Fs" or the marker has no closing double quote followed by "'}" within
// MaxFontMarkerLength bytes from pos.
std::optional<FontMarker> ParseFontMarker(std::string_view text, std::size_t pos);

// Writes the marker text for a font change (fields quoted, quotes doubled).
std::string MakeFontMarker(const FontChange& change);

// The face names of a font-face list as the formatter reports them and the
// writers take them (ExtraFonts): each name in double quotes (a double
// quote inside doubled), followed by a blank. An unclosed name ends the list.
std::vector<std::string> ParseFontFaceList(std::string_view list);

// Every occurrence of `what` removed from `text`.
std::string RemoveAll(std::string_view text, std::string_view what);
// Every occurrence of `what` replaced by `with`.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

// One piece of a report line: a run of text or one marker. Begin and End
// are byte offsets into the line (End just past the piece).
struct TMarkerToken {
  enum TKind { Text, BoldStart, BoldEnd, UnderlineStart, UnderlineEnd, FontStart, FontEnd };
  TKind Kind = Text;
  std::size_t Begin = 0;
  std::size_t End = 0;
  int Font = -1;  // FontStart: index of its fields in TScannedLine::Fonts
};

// The pieces of one report line.
struct TScannedLine {
  std::vector<TMarkerToken> Tokens;
  std::vector<FontChange> Fonts;  // the fields of the line's font changes
  // Bytes at the start of the next line that belong to a font-change marker
  // begun at the end of this one (0 when none): the caller passes it as
  // `skip` when scanning the next line.
  std::size_t NextLineSkip = 0;
};

// Splits a report line into text runs and markers, starting at byte `skip`.
// "{'Be'}{'Bs'}" and "{'Ue'}{'Us'}" give no token (no change). A font-change
// marker whose closing is on the next line (`nextLine`, when there is one,
// before any form feed there) is read as one marker: its token ends this
// line and NextLineSkip tells how much of the next line it took; trailing
// blanks of this line's part are dropped first, and the two parts together
// are at most MaxFontMarkerLength bytes. Text that only looks like a
// marker (an unknown "{'F..." or a font change that is never closed) stays
// text, and scanning goes on after it.
TScannedLine ScanMarkers(std::string_view line, std::size_t skip = 0,
                         std::optional<std::string_view> nextLine = std::nullopt);

}  // namespace ReportMarkers

// The deepest nesting of font changes a writer keeps open.
inline constexpr std::size_t kMaxFontNesting = 8;

// The font changes in force, innermost last, at most kMaxFontNesting deep.
// A change beyond that takes the place of the innermost one (the newest font
// is the one in force); the ends of such changes are counted, and the font
// stays until the changes beyond the bound are all ended. So every
// unended change costs nothing more once the bound is reached, however many
// there are.
template <typename T>
class TFontNesting {
 public:
  // Adds a change. False when it replaced the innermost one instead.
  bool Push(T entry) {
    if (Entries.size() < kMaxFontNesting) {
      Entries.push_back(std::move(entry));
      return true;
    }
    Entries.back() = std::move(entry);
    ++Beyond;
    return false;
  }
  // Ends the latest change. True when the innermost entry was taken off
  // (the font changes back), false when nothing changes.
  bool Pop() {
    if (Beyond > 0) {
      --Beyond;
      return false;
    }
    if (Entries.empty()) return false;
    Entries.pop_back();
    return true;
  }
  bool Empty() const { return Entries.empty(); }
  const T& Top() const { return Entries.back(); }
  const std::vector<T>& All() const { return Entries; }

 private:
  std::vector<T> Entries;
  unsigned long long Beyond = 0;
};
