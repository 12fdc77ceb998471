#include "writers/PageLayout.h"

#include <array>

#include "foundation/settings/RegistryUtils.h"
#include "writers/WriterNumbers.h"

namespace {

struct TPaperEntry {
  std::string_view Name;
  TPaperSize Size;
};

const std::array<TPaperEntry, 5> kPapers = {{
    {PaperLetter, {612, 792}},
    {PaperLegal, {612, 1008}},
    {PaperA4, {596, 842}},
    {PaperA3, {842, 1191}},
    {PaperA5, {419, 596}},
}};

// Layout values are rounded so that sums of decimal steps print without
// binary noise: sizes and points to a millionth, margins in inches finer,
// so that a margin times 72 still lands on the millionth of a point.
constexpr int kDecimals = 6;
constexpr int kMarginDecimals = 9;

// The start size of the size search, in points, and the width of a
// character of a monospaced face as a share of its size.
constexpr double kStartSize = 4;
constexpr double kCharWidth = 0.6;
constexpr double kLeadingStep = 0.1;
// Letter's aspect; a text whose aspect exceeds it by more than this gets
// Legal with AutoPaperSelect.
constexpr double kLetterAspect = 22.0 / 17.0;
constexpr double kLegalThreshold = 0.2;

// Each search below stops long before this on any input; it only keeps a
// search finite whatever the numbers.
constexpr int kMaxSteps = 1000000;

std::string ThreeDigits(int n) {
  if (n < 0) n = 0;
  n %= 1000;
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '0') + s;
}

// Paper and orientation for a text of `rows` lines of `cols` columns, as
// it would be set at the start size.
void ChoosePaper(int rows, int cols, bool autoPaperSelect, TPageLayout& layout) {
  double height = rows * kStartSize;
  double width = cols * kCharWidth * kStartSize;
  if (height > width) {
    bool legal = autoPaperSelect && width > 0 && height / width - kLetterAspect > kLegalThreshold;
    layout.Width = 612;
    layout.Height = legal ? 1008 : 792;
    layout.Landscape = false;
  } else {
    bool legal = autoPaperSelect && height > 0 && width / height - kLetterAspect > kLegalThreshold;
    layout.Width = legal ? 1008 : 792;
    layout.Height = 612;
    layout.Landscape = true;
  }
}

void ComputeLayout(int rows, int cols, const TLayoutRules& rules, bool autoLeading, bool autoCharSpacing,
                   bool autoPaperSelect, TPageLayout& layout) {
  layout.Kind = TLayoutKind::Computed;
  layout.LMargin = layout.TMargin = layout.RMargin = layout.BMargin = rules.Margin;
  layout.CharSpacing = 0;
  ChoosePaper(rows, cols, autoPaperSelect, layout);

  const double aw = layout.Width - (layout.LMargin + layout.RMargin) * 72;
  const double ah = layout.Height - (layout.BMargin + layout.TMargin) * 72;

  // Grow size and leading together while the text fits; take the last
  // size that fitted (one step below the start size when none did).
  int k = 0;
  auto sizeAt = [&](int step) { return kStartSize + step * rules.SizeStep; };
  while (k < kMaxSteps && rows * sizeAt(k) < ah && cols * kCharWidth * sizeAt(k) < aw) ++k;
  const double size = sizeAt(k - 1);
  double leading = size;

  if (autoLeading) {
    int j = 0;
    while (j < kMaxSteps && rows * (size + (j + 1) * kLeadingStep) <= ah) ++j;
    leading = RoundTo(size + j * kLeadingStep, kDecimals);
  }

  const double textWidth = cols * kCharWidth * size;
  if (autoCharSpacing) {
    // Raise the spacing while width remains, then step back once.
    int j = 0;
    while (j < kMaxSteps && aw - (cols * j * rules.SpacingStep + textWidth) > 0) ++j;
    double spacing = RoundTo((j - 1) * rules.SpacingStep, kDecimals);
    if (spacing < 0.1) spacing = 0;
    layout.CharSpacing = spacing;
    double rest = aw - (cols * spacing + textWidth);
    layout.LMargin += rules.CentreWithSpacing ? rest / 72 / 2 : rest / 72;
  } else {
    layout.LMargin += (aw - textWidth) / 72 / 2;
  }
  layout.LMargin = RoundTo(layout.LMargin, kMarginDecimals);
  if (layout.LMargin < rules.MinLeftMargin) layout.LMargin = rules.MinLeftMargin;
  layout.FontSize = size;
  layout.Leading = leading;
  if (rules.ComputedRightMargin) layout.RMargin = *rules.ComputedRightMargin;
}

void FixedLayout(TRegistry& reg, const std::string& subkey, const std::string& fontSizeText, int rows, int cols,
                 bool autoPaperSelect, TPageLayout& layout) {
  layout.Kind = TLayoutKind::Fixed;
  layout.FontSizeText = fontSizeText;
  layout.LeadingText = ReadRegString(reg, HKEY_CURRENT_USER, subkey, "Leading", "0.0");
  layout.CharSpacingText = ReadRegString(reg, HKEY_CURRENT_USER, subkey, "CharSpacing", "0.0");
  layout.FontSize = TextToNumberDef(layout.FontSizeText, 0);
  layout.Leading = TextToNumberDef(layout.LeadingText, 0);
  layout.CharSpacing = TextToNumberDef(layout.CharSpacingText, 0);
  auto margin = [&](const char* name) {
    return TextToNumberDef(ReadRegString(reg, HKEY_CURRENT_USER, subkey, name, "0.0"), 0.25);
  };
  layout.LMargin = margin("LeftMargin");
  layout.TMargin = margin("TopMargin");
  layout.BMargin = margin("BottomMargin");
  layout.RMargin = margin("RightMargin");
  int width = ReadRegInteger(reg, HKEY_CURRENT_USER, subkey, "PageWidth", 0);
  int height = ReadRegInteger(reg, HKEY_CURRENT_USER, subkey, "PageHeight", 0);
  if (width > 0 && height > 0) {
    layout.Width = width;
    layout.Height = height;
    layout.Landscape = width > height;
  } else {
    // A stored layout without a page size would give a page of no size:
    // the paper is chosen as for a computed layout instead.
    ChoosePaper(rows, cols, autoPaperSelect, layout);
  }
}

}  // namespace

std::optional<TPaperSize> FindPaperSize(std::string_view pageDesc) {
  for (const TPaperEntry& p : kPapers)
    if (p.Name == pageDesc) return p.Size;
  return std::nullopt;
}

TPaperSize OrientedPaperSize(std::string_view pageDesc, std::string_view orientation) {
  TPaperSize size = FindPaperSize(pageDesc).value_or(kPapers[0].Size);
  if (orientation != "Portrait") std::swap(size.Width, size.Height);
  return size;
}

bool IsAutoLayoutCode(std::string_view orientation) { return orientation.substr(0, 2) == "PL"; }

std::string AutoLayoutCode(int lines, int columns) { return "PL" + ThreeDigits(lines) + ThreeDigits(columns); }

bool ParseAutoLayoutCode(std::string_view code, int& lines, int& columns) {
  lines = columns = 0;
  if (code.size() < 8 || !IsAutoLayoutCode(code)) return false;
  int values[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    char c = code[2 + i];
    if (c < '0' || c > '9') return false;
    values[i / 3] = values[i / 3] * 10 + (c - '0');
  }
  lines = values[0];
  columns = values[1];
  return true;
}

std::string PageLayoutKey(int lines, int columns) {
  return std::to_string(columns) + " Columns, " + std::to_string(lines) + " Rows";
}

TPageGeometry MakePageGeometry(int width, int height, double lMargin, double tMargin, double rMargin,
                               double bMargin) {
  TPageGeometry g;
  g.Width = width;
  g.Height = height;
  g.X0 = RoundTo(lMargin * 72, kDecimals);
  g.Y0 = RoundTo(height - tMargin * 72, kDecimals);
  g.ClipLeft = g.X0;
  g.ClipBottom = RoundTo(bMargin * 72, kDecimals);
  g.ClipRight = RoundTo(width - rMargin * 72, kDecimals);
  g.ClipTop = g.Y0;
  return g;
}

TLayoutRules PdfLayoutRules() {
  TLayoutRules r;
  r.RegistryKey = "\\Software\\HGSD\\Shared\\PDFWriter";
  return r;
}

TLayoutRules RtfLayoutRules() {
  TLayoutRules r;
  r.RegistryKey = "\\Software\\HGSD\\Shared\\RTFWriter";
  r.Margin = 0.35;
  r.MinLeftMargin = 0.35;
  r.SizeStep = 0.5;
  r.SpacingStep = 0.25;
  r.CentreWithSpacing = true;
  r.ComputedRightMargin = 0.25;
  return r;
}

TPageLayout ChoosePageLayout(std::string_view code, const TLayoutRules& rules) {
  TPageLayout layout;
  layout.LMargin = layout.TMargin = layout.RMargin = layout.BMargin = rules.Margin;
  if (rules.ComputedRightMargin) layout.RMargin = *rules.ComputedRightMargin;
  int rows = 0, cols = 0;
  if (!ParseAutoLayoutCode(code, rows, cols) || rows == 0 || cols == 0) return layout;  // Fallback

  TRegistry reg(KEY_READ);
  const std::string& key = rules.RegistryKey;
  bool autoLeading = ReadRegBool(reg, HKEY_CURRENT_USER, key, "AutoLeading", false);
  bool autoPaperSelect = ReadRegBool(reg, HKEY_CURRENT_USER, key, "AutoPaperSelect", true);
  bool autoCharSpacing = ReadRegBool(reg, HKEY_CURRENT_USER, key, "AutoCharSpacing", false);
  std::string subkey = key + "\\" + PageLayoutKey(rows, cols);
  std::string fontSizeText = ReadRegString(reg, HKEY_CURRENT_USER, subkey, "FontSize", "-1");
  std::optional<double> fixedSize = TextToNumber(fontSizeText);
  if (fixedSize && *fixedSize >= 1) {
    FixedLayout(reg, subkey, fontSizeText, rows, cols, autoPaperSelect, layout);
    layout.GraphicAlignment = ReadRegInteger(reg, HKEY_CURRENT_USER, key, "GraphicAlignment", 0);
  } else {
    ComputeLayout(rows, cols, rules, autoLeading, autoCharSpacing, autoPaperSelect, layout);
  }
  return layout;
}
