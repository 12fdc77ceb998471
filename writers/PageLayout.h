#pragma once

// Page geometry shared by the PDF and RTF writers: the paper table, the
// text origin and clip box of a page, and the automatic page layout that
// picks paper, orientation and font size for a report of known lines and
// columns.
//
// Automatic-layout code: "PL" + lines as 3 digits + columns as 3 digits
// (PL066132: 66 lines of 132 columns). A writer whose Orientation option
// holds such a code chooses its layout with ChoosePageLayout.
//
// Settings read by ChoosePageLayout (current user, read only), below the
// writer's key (\Software\HGSD\Shared\PDFWriter or ...\RTFWriter):
//   AutoLeading (bool, false), AutoPaperSelect (bool, true),
//   AutoCharSpacing (bool, false), GraphicAlignment (integer, 0)
// and in its subkey "<cols> Columns, <rows> Rows" a fixed layout:
//   FontSize (text, "-1"; 1 or more selects the fixed layout), Leading,
//   CharSpacing, LeftMargin, TopMargin, BottomMargin, RightMargin (texts,
//   "0.0"), PageWidth, PageHeight (integers, 0).

#include <optional>
#include <string>
#include <string_view>

// Paper names as the settings give them.
inline constexpr std::string_view PaperLetter = "Letter (8.5/11 Inches)";
inline constexpr std::string_view PaperLegal = "Legal (8.5/14 Inches)";
inline constexpr std::string_view PaperA4 = "A4 (210/297 mm)";
inline constexpr std::string_view PaperA3 = "A3 (297/420 mm)";
inline constexpr std::string_view PaperA5 = "A5 (148/210 mm)";

// Width and height in points.
struct TPaperSize {
  int Width = 0;
  int Height = 0;
};

// The portrait size of a listed paper name (exact match); nullopt when the
// name is not listed.
std::optional<TPaperSize> FindPaperSize(std::string_view pageDesc);

// The page of a paper name and orientation: "Portrait" exactly is portrait,
// anything else landscape (width and height swapped). An unlisted paper
// name gives Letter, so that the page always has a size.
TPaperSize OrientedPaperSize(std::string_view pageDesc, std::string_view orientation);

// True when an Orientation option holds an automatic-layout code (it begins
// with "PL").
bool IsAutoLayoutCode(std::string_view orientation);

// "PL" + lines + columns, each as exactly three digits (zero-padded; of a
// longer number only the last three digits, of a negative number 000).
std::string AutoLayoutCode(int lines, int columns);

// The lines and columns of a code: the 3 digits after "PL" and the next 3.
// false (and 0, 0) when the code does not have that form.
bool ParseAutoLayoutCode(std::string_view code, int& lines, int& columns);

// The settings subkey of a fixed layout: "132 Columns, 66 Rows".
std::string PageLayoutKey(int lines, int columns);

// Text origin and clip box of a page, in points.
struct TPageGeometry {
  int Width = 0;   // media box
  int Height = 0;
  double X0 = 0;   // first text line's origin: left margin
  double Y0 = 0;   // and height minus top margin
  double ClipLeft = 0, ClipBottom = 0, ClipRight = 0, ClipTop = 0;
};

// Geometry of a page of the given size with margins in inches.
TPageGeometry MakePageGeometry(int width, int height, double lMargin, double tMargin, double rMargin,
                               double bMargin);

// What differs between the writers' automatic layouts.
struct TLayoutRules {
  std::string RegistryKey;      // the writer's settings key
  double Margin = 0.25;         // the four margins of a computed layout, inches
  double MinLeftMargin = 0.25;  // the left margin never ends below this
  double SizeStep = 0.25;       // font size and leading grow by this from 4 points
  double SpacingStep = 0.1;     // automatic character spacing grows by this
  // The width that remains after automatic character spacing: false adds
  // all of it to the left margin, true half of it (centring the text).
  bool CentreWithSpacing = false;
  // The right margin a computed layout ends with (when set).
  std::optional<double> ComputedRightMargin;
};

// The rules of the PDF writer and of the RTF writer.
TLayoutRules PdfLayoutRules();
TLayoutRules RtfLayoutRules();

enum class TLayoutKind {
  Computed,  // paper and font size chosen for the code's lines and columns
  Fixed,     // the stored layout of the code's settings subkey
  Fallback,  // the code is not usable (not 6 digits, or 0 lines or columns)
};

// The chosen layout. Sizes in points, margins in inches.
struct TPageLayout {
  TLayoutKind Kind = TLayoutKind::Fallback;
  std::string Font = "Courier";
  double FontSize = 10;
  double Leading = 10;
  double CharSpacing = 0;
  double LMargin = 0.25, TMargin = 0.25, RMargin = 0.25, BMargin = 0.25;
  int Width = 612;
  int Height = 792;
  bool Landscape = false;
  // Fixed layout only: FontSize, Leading and CharSpacing as stored (the
  // numbers above are these texts read as numbers, 0 when not a number).
  std::string FontSizeText, LeadingText, CharSpacingText;
  // The writer key's GraphicAlignment for a fixed layout, 0 otherwise.
  int GraphicAlignment = 0;
};

// Chooses the layout for an automatic-layout code.
//
// Computed: margins `rules.Margin`; paper Letter (or Legal with
// AutoPaperSelect when the text's aspect is more than 0.2 beyond Letter's),
// portrait when the text at 4 points is taller than wide, else landscape;
// the largest font size (and equal leading) from 4 points in SizeStep steps
// at which rows x leading and cols x 0.6 x size stay below the printable
// height and width; then optional automatic leading and character spacing;
// the left margin takes the remaining width so that the text is centred.
//
// Fallback: a code that is not "PL" + 6 digits or that names 0 lines or 0
// columns has nothing to fit; it gets Courier 10 on 10 points leading,
// Letter portrait and the rules' margins.
TPageLayout ChoosePageLayout(std::string_view code, const TLayoutRules& rules);
