#include "writers/ReportMarkers.h"

#include <algorithm>

namespace ReportMarkers {

namespace {

// Reads one double-quoted field at `pos` (which must hold the opening
// quote); a doubled quote inside stands for one. Returns the offset after
// the closing quote, or npos when the field is not closed.
std::size_t ReadField(std::string_view text, std::size_t pos, std::string& out) {
  out.clear();
  std::size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        out.push_back('"');
        i += 2;
        continue;
      }
      return i + 1;
    }
    out.push_back(text[i]);
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<FontMarker> ParseFontMarker(std::string_view text, std::size_t pos) {
  if (pos > text.size() || text.substr(pos, FontStart.size()) != FontStart) return std::nullopt;
  // Nothing past the longest marker can close this one.
  text = text.substr(0, pos + std::min(MaxFontMarkerLength, text.size() - pos));
  FontMarker m;
  m.Begin = pos;
  std::string* fields[] = {&m.Fields.Face, &m.Fields.Size, &m.Fields.Spacing, &m.Fields.Leading};
  std::size_t i = pos + FontStart.size();
  for (std::string* field : fields) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '"') break;
    std::size_t next = ReadField(text, i, *field);
    if (next == std::string_view::npos) return std::nullopt;
    // The closing quote of a field may be the one of the marker end.
    if (text.substr(next - 1, FontClose.size()) == FontClose) {
      m.End = next - 1 + FontClose.size();
      return m;
    }
    i = next;
  }
  // Fields end without the marker's own closing: look for it further on.
  std::size_t close = text.find(FontClose, i > 0 ? i - 1 : 0);
  if (close == std::string_view::npos) return std::nullopt;
  m.End = close + FontClose.size();
  return m;
}

std::string MakeFontMarker(const FontChange& change) {
  auto quote = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    return out;
  };
  return std::string(FontStart) + quote(change.Face) + " " + quote(change.Size) + " " + quote(change.Spacing) + " " +
         quote(change.Leading) + "'}";
}

std::vector<std::string> ParseFontFaceList(std::string_view list) {
  std::vector<std::string> faces;
  std::string face;
  std::size_t i = list.find('"');
  while (i != std::string_view::npos) {
    std::size_t next = ReadField(list, i, face);
    if (next == std::string_view::npos) break;
    faces.push_back(face);
    i = list.find('"', next);
  }
  return faces;
}

std::string RemoveAll(std::string_view text, std::string_view what) { return ReplaceAll(text, what, {}); }

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  if (what.empty()) return std::string(text);
  out.reserve(text.size());
  std::size_t i = 0;
  while (true) {
    std::size_t hit = text.find(what, i);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(i, hit - i));
    out.append(with);
    i = hit + what.size();
  }
  out.append(text.substr(i));
  return out;
}

TScannedLine ScanMarkers(std::string_view line, std::size_t skip, std::optional<std::string_view> nextLine) {
  TScannedLine out;
  std::size_t pos = std::min(skip, line.size());
  std::size_t textStart = pos;
  // The line without its trailing blanks: a marker continued on the next
  // line ends here on this one.
  const std::size_t lineEnd = line.find_last_not_of(' ') + 1;
  auto flushText = [&](std::size_t end) {
    if (end > textStart) out.Tokens.push_back({TMarkerToken::Text, textStart, end});
  };
  auto addMarker = [&](TMarkerToken::TKind kind, std::size_t length) {
    flushText(pos);
    out.Tokens.push_back({kind, pos, pos + length});
    pos += length;
    textStart = pos;
  };
  struct Simple {
    std::string_view Text;
    TMarkerToken::TKind Kind;
  };
  static constexpr Simple simple[] = {
      {BoldStart, TMarkerToken::BoldStart},           {BoldEnd, TMarkerToken::BoldEnd},
      {UnderlineStart, TMarkerToken::UnderlineStart}, {UnderlineEnd, TMarkerToken::UnderlineEnd},
      {FontEnd, TMarkerToken::FontEnd},
  };

  while (pos < line.size()) {
    if (line[pos] != '{' || line.substr(pos, 2) != "{'") {
      ++pos;
      continue;
    }
    std::string_view rest = line.substr(pos);
    if (rest.starts_with(BoldRestart) || rest.starts_with(UnderlineRestart)) {
      flushText(pos);
      pos += BoldRestart.size();
      textStart = pos;
      continue;
    }
    bool matched = false;
    for (const Simple& m : simple) {
      if (rest.starts_with(m.Text)) {
        addMarker(m.Kind, m.Text.size());
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (rest.starts_with(FontStart)) {
      if (auto marker = ParseFontMarker(line, pos)) {
        flushText(pos);
        out.Tokens.push_back({TMarkerToken::FontStart, pos, marker->End, static_cast<int>(out.Fonts.size())});
        out.Fonts.push_back(std::move(marker->Fields));
        pos = marker->End;
        textStart = pos;
        continue;
      }
      // Not closed on this line: the closing may start the next line. The
      // part here (without trailing blanks) must hold no closing, and both
      // parts together must fit in the longest marker.
      const std::string_view part = line.substr(pos, lineEnd - pos);
      if (nextLine && part.size() < MaxFontMarkerLength && part.find(FontClose) == std::string_view::npos) {
        const std::string_view head = nextLine->substr(0, MaxFontMarkerLength - part.size());
        const std::size_t close = head.find(FontClose);
        if (close != std::string_view::npos && head.substr(0, close).find('\f') == std::string_view::npos) {
          std::string joined(part);
          joined.append(head.substr(0, close + FontClose.size()));
          if (auto marker = ParseFontMarker(joined, 0)) {
            flushText(pos);
            out.Tokens.push_back({TMarkerToken::FontStart, pos, line.size(), static_cast<int>(out.Fonts.size())});
            out.Fonts.push_back(std::move(marker->Fields));
            out.NextLineSkip = close + FontClose.size();
            return out;
          }
        }
      }
    }
    ++pos;  // looks like a marker but is none: ordinary text
  }
  flushText(line.size());
  return out;
}

}  // namespace ReportMarkers
