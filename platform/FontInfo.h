#pragma once

// Installed fonts: finding a face by family name (fontconfig) and reading
// its metrics and font file (FreeType). A family that is not installed
// itself but has a metric-compatible stand-in (Arial -> Liberation Sans,
// Courier New -> Liberation Mono, Helvetica -> Nimbus Sans) counts as
// installed and is measured through the stand-in.

#include <array>
#include <optional>
#include <string>
#include <vector>

// A face's metrics, lengths in thousandths of the em (the PDF glyph space).
struct TFontFaceInfo {
  std::string Family;          // the family of the font file found
  std::string File;            // its path
  int Index = 0;               // the face's index in that file
  bool Installed = false;      // the family asked for, or a stand-in, was found
  bool StandIn = true;         // the face found is not of the family asked for
  bool Bold = false;           // the face found has a bold weight
  std::string PostScriptName;  // as the font names itself; may be empty
  bool TrueTypeOutlines = false;  // an sfnt font with glyf outlines in a file of its own
  bool Embeddable = false;        // TrueTypeOutlines and its licence allows embedding
  bool FixedPitch = false;
  bool Italic = false;
  double ItalicAngle = 0;  // degrees, counter-clockwise from vertical
  double BBoxLeft = 0, BBoxBottom = 0, BBoxRight = 0, BBoxTop = 0;
  double Ascent = 0;
  double Descent = 0;  // negative below the baseline
  double CapHeight = 0;
  double StemV = 0;  // an estimate from the weight class
  // Advance width of the character of each code: `codes` passed to
  // LoadFontFace gives the Unicode character per code; codes without a
  // glyph get the width of the missing-glyph symbol.
  std::array<double, 256> Widths{};
};

// True when fontconfig finds the family itself or a metric-compatible
// stand-in (not merely some default face).
bool FontFaceInstalled(const std::string& family);

// Finds the best face for the family (bold or regular, upright) and measures
// it. Returns the metrics of whatever face fontconfig offers (check
// Installed); nullopt when no font file at all can be read.
std::optional<TFontFaceInfo> LoadFontFace(const std::string& family, bool bold,
                                          const std::array<char32_t, 256>& codes);

// The PostScript name by which a document that does not carry the font
// names the face of `family` (regular or bold) that `found` measures: the
// face's own name when the family asked for is installed itself, the name of
// the original face when a metric-compatible stand-in replaces a well-known
// family ("Courier New" gives "CourierNewPSMT" and "CourierNewPS-BoldMT"),
// empty when neither is known.
std::string RequestedPostScriptName(const std::string& family, bool bold, const TFontFaceInfo& found);

// The whole font file of a face; empty when it cannot be read.
std::string ReadFontFile(const TFontFaceInfo& face);

// The families of the installed fonts that have an upright face, each
// once, sorted ignoring case: what a font box offers.
std::vector<std::string> InstalledFontFamilies();

// Frees the font configuration loaded by the calls above (it is loaded
// again when needed). For the end of a process that checks for leaks; no
// other thread may be using fonts meanwhile.
void ReleaseFontConfiguration();
