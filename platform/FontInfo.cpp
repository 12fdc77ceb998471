/*
 * Looks up a family with fontconfig under one mutex, opens the matched file with FreeType, and
 * converts its metrics to thousandths of the em. MatchFamily builds a pattern with the family,
 * weight and upright slant and lets the configuration add aliases and defaults. It keeps the
 * match's families, file and face index. A match counts as installed when one of its families
 * equals a strongly bound name of the substituted pattern. LoadFontFace opens that file through
 * TFreeType, which frees the face and the library when it goes, and fills TFontFaceInfo from
 * FreeType's tables.
 */
#include "platform/FontInfo.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_TYPE1_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/WholeFile.h"

namespace {

// fontconfig's configuration is shared; its calls are serialised here.
std::mutex g_fcMutex;

// Compares bytes ASCII-case-insensitively, and names of different lengths never match: "Arial"
// matches "ARIAL" but not "Arial ".
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// What MatchFamily copies out of a match, so that fontconfig's patterns can be freed before the
// caller uses it.
struct TMatch {
  std::vector<std::string> Families;  // of the matched font
  std::string File;
  int Index = 0;
  bool Installed = false;
};

// Holds g_fcMutex throughout. Returns nullopt when FcInit or pattern creation fails, when nothing
// matches, or when the match has no file path.
std::optional<TMatch> MatchFamily(const std::string& family, bool bold) {
  std::lock_guard<std::mutex> lock(g_fcMutex);
  if (!FcInit()) return std::nullopt;
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // The configuration adds its aliases for the family, and FcDefaultSubstitute fills in the values
  // left unset, before matching.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::optional<TMatch> out;
  if (match) {
    TMatch m;
    FcChar8* text = nullptr;
    // Copies every family name of the match, stopping at the first index with no value; index 0
    // comes first.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &text) == FcResultMatch; ++i)
      m.Families.emplace_back(reinterpret_cast<const char*>(text));
    if (FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch) m.File = reinterpret_cast<const char*>(text);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) m.Index = index;
    // The requested family and its metric-compatible aliases are bound
    // strongly in the substituted pattern; default faces that the
    // configuration appends are bound weakly. A match among the strong
    // ones is the face asked for or its stand-in.
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
      // Weakly bound names are the appended default faces; skipping them keeps a fallback font
      // from counting as installed.
      if (binding == FcValueBindingWeak || value.type != FcTypeString) continue;
      std::string name(reinterpret_cast<const char*>(value.u.s));
      for (const std::string& f : m.Families) m.Installed = m.Installed || SameName(f, name);
      if (m.Installed) break;
    }
    if (!m.File.empty()) out = m;
    // The strings read from match point into it, so it is destroyed only after they have been
    // copied into m.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

class TFreeType {
 public:
  // ok_ records whether the library started; both Open and the destructor depend on it.
  TFreeType() { ok_ = FT_Init_FreeType(&lib_) == 0; }
  ~TFreeType() {
    if (face_) FT_Done_Face(face_);
    if (ok_) FT_Done_FreeType(lib_);
  }
  bool Open(const std::string& file, int index) {
    // A face with units_per_EM of 0 is refused, because LoadFontFace divides by it. The face is
    // still kept and is freed by the destructor.
    return ok_ && FT_New_Face(lib_, file.c_str(), index, &face_) == 0 && face_->units_per_EM > 0;
  }
  FT_Face face() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

}  // namespace

// Only the regular weight is asked for; Installed does not depend on the weight.
bool FontFaceInstalled(const std::string& family) {
  std::optional<TMatch> m = MatchFamily(family, false);
  return m && m->Installed;
}

std::optional<TFontFaceInfo> LoadFontFace(const std::string& family, bool bold,
                                          const std::array<char32_t, 256>& codes) {
  std::optional<TMatch> m = MatchFamily(family, bold);
  if (!m) return std::nullopt;
  TFreeType ft;
  if (!ft.Open(m->File, m->Index)) return std::nullopt;
  FT_Face face = ft.face();
  // Converts font units to thousandths of the em. For 2048 units per em the scale is about 0.488,
  // so an ascender of 1854 becomes about 905.3.
  const double scale = 1000.0 / face->units_per_EM;

  TFontFaceInfo info;
  // The matched file's first family name, or the requested name when the match carries none.
  info.Family = m->Families.empty() ? family : m->Families.front();
  info.File = m->File;
  info.Index = m->Index;
  info.Installed = m->Installed;
  // StandIn starts true and becomes false once any family of the match equals the requested one,
  // ignoring case.
  for (const std::string& f : m->Families) info.StandIn = info.StandIn && !SameName(f, family);
  if (const char* ps = FT_Get_Postscript_Name(face)) info.PostScriptName = ps;
  info.FixedPitch = FT_IS_FIXED_WIDTH(face);
  info.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  info.BBoxLeft = face->bbox.xMin * scale;
  info.BBoxBottom = face->bbox.yMin * scale;
  info.BBoxRight = face->bbox.xMax * scale;
  info.BBoxTop = face->bbox.yMax * scale;
  info.Ascent = face->ascender * scale;
  info.Descent = face->descender * scale;
  // The ascent stands in for the cap height unless an OS/2 table of version 2 or later gives a
  // positive sCapHeight.
  info.CapHeight = info.Ascent;
  int weight = bold ? 700 : 400;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->version >= 2 && os2->sCapHeight > 0) info.CapHeight = os2->sCapHeight * scale;
    if (os2->usWeightClass > 0) weight = os2->usWeightClass;
  }
  // StemV grows with the square of weight/65. Weight 400 gives 50 + 6.15² ≈ 87.9, and weight 700
  // gives about 166.0.
  info.StemV = 50 + (weight / 65.0) * (weight / 65.0);
  // Bold is set by a weight class of 600 or more, or by FreeType's bold style flag.
  info.Bold = weight >= 600 || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    // italicAngle is 16.16 fixed point, so -786432 divided by 65536 gives -12 degrees.
    info.ItalicAngle = post->italicAngle / 65536.0;
  } else {
    PS_FontInfoRec ps;
    // Without a post table, Type 1 font info may give the angle; otherwise it stays 0.
    if (FT_Get_PS_Font_Info(face, &ps) == 0) info.ItalicAngle = ps.italic_angle;
  }

  if (FT_IS_SFNT(face)) {
    FT_ULong length = 0;
    // A null buffer asks only for the table's length, and a non-empty glyf table marks TrueType
    // outlines.
    bool glyf = FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &length) == 0 && length > 0;
    // num_faces of 1 leaves out collection files, which hold more faces than this one.
    info.TrueTypeOutlines = glyf && face->num_faces == 1;
    info.Embeddable = info.TrueTypeOutlines && (FT_Get_FSType_Flags(face) & FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING) == 0;
  }

  // Widths through the Unicode character map, or a symbol map (codes at
  // 0xF000 + code) for a symbol font.
  bool unicode = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
  // A symbol map is tried only when the face has no Unicode map.
  bool symbol = !unicode && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
  FT_Fixed missing = 0;
  // Glyph 0 is the missing-glyph symbol, and its unscaled advance is the default width for every
  // code; it stays 0 if the call fails.
  FT_Get_Advance(face, 0, FT_LOAD_NO_SCALE, &missing);
  for (int code = 0; code < 256; ++code) {
    FT_UInt glyph = 0;
    // A code whose entry in codes is 0 is not looked up, so it takes the missing-glyph width.
    if (unicode && codes[code]) glyph = FT_Get_Char_Index(face, codes[code]);
    // A symbol font maps code c at 0xF000 + c, so code 0x41 looks up 0xF041.
    if (symbol) glyph = FT_Get_Char_Index(face, 0xF000 + code);
    FT_Fixed advance = missing;
    if (glyph) FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
    // Advances are in font units (FT_LOAD_NO_SCALE), so the same scale as the other metrics
    // applies.
    info.Widths[code] = advance * scale;
  }
  return info;
}

std::vector<std::string> InstalledFontFamilies() {
  std::vector<std::string> families;
  {
    std::lock_guard<std::mutex> lock(g_fcMutex);
    // An empty list comes back when fontconfig cannot start.
    if (!FcInit()) return families;
    FcPattern* pattern = FcPatternCreate();
    // Only family and slant are listed, so one family can appear once per face; the deduplication
    // below folds these repeats.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SLANT, nullptr);
    FcFontSet* set = (pattern && objects) ? FcFontList(FcConfigGetCurrent(), pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      // A face with no slant value keeps the roman default and counts as upright.
      if (slant != FC_SLANT_ROMAN) continue;
      FcChar8* text = nullptr;
      // The first family name is the font's own; later ones are other
      // languages' names for it.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &text) == FcResultMatch)
        families.emplace_back(reinterpret_cast<const char*>(text));
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
  }
  auto less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  };
  // Sorting ignoring case puts names that differ only in case next to each other.
  std::sort(families.begin(), families.end(), less);
  // unique with SameName then keeps one name from each such run.
  families.erase(std::unique(families.begin(), families.end(), SameName), families.end());
  return families;
}

void ReleaseFontConfiguration() {
  std::lock_guard<std::mutex> lock(g_fcMutex);
  // The functions above call FcInit again before their next use of fontconfig.
  FcFini();
}

std::string RequestedPostScriptName(const std::string& family, bool bold, const TFontFaceInfo& found) {
  if (found.Installed && !found.StandIn) return found.PostScriptName;
  // The faces that the metric-compatible stand-ins of the installed font
  // packages replace, under the names their own font files carry.
  struct TKnown {
    const char* Family;
    const char* Regular;
    const char* Bold;
  };
  static const TKnown kKnown[] = {
      {"Courier New", "CourierNewPSMT", "CourierNewPS-BoldMT"},
      {"Arial", "ArialMT", "Arial-BoldMT"},
      {"Times New Roman", "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT"},
  };
  // The table lookup ignores case: "arial" in bold gives "Arial-BoldMT", and any family outside
  // the table gives an empty name.
  for (const TKnown& k : kKnown)
    if (SameName(family, k.Family)) return bold ? k.Bold : k.Regular;
  return {};
}

std::string ReadFontFile(const TFontFaceInfo& face) {
  std::string bytes;
  ReadWholeFile(face.File, bytes);
  return bytes;
}
