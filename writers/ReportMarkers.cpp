#include "writers/ReportMarkers.h"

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

}  // namespace ReportMarkers
