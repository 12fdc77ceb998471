#include "writers/RTFWrtr.h"

#include <cmath>
#include <ctime>
#include <iterator>
#include <optional>
#include <vector>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "platform/WholeFile.h"
#include "writers/BookmarkKeys.h"
#include "writers/PageLayout.h"
#include "writers/ReportPages.h"
#include "writers/WriterFiles.h"
#include "writers/WriterNumbers.h"

using ReportMarkers::TMarkerToken;

namespace {

// A document number: rounded to a whole number (RTF control words take
// integers only) and kept within a range any reader accepts.
int Whole(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

std::string Str(int value) { return std::to_string(value); }

// Text as RTF: the three special characters escaped, bytes above 127 as
// \'hh, a tab as \tab and other control characters as \'hh. Nothing that
// follows can merge with it into a control word.
std::string RtfText(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c >= 0x80 || c < 0x20) {
      out += "\\'";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The charset number of the font table for a code page.
std::string FontCharset(int codePage) {
  switch (codePage) {
    case 1250: return "238";
    case 1251: return "204";
    case 1253: return "161";
    default: return "0";
  }
}

// One entry of the font stack, in document units.
struct TRtfFont {
  int Face = 0;                  // place in the font table
  int HalfPoints = 0;            // \fs
  std::optional<int> Spacing;    // \expnd, quarter points
  std::optional<int> Leading;    // \sl-, twips
};

// Turns the events of report lines into RTF, keeping bold, underline and
// the font stack from line to line and page to page.
class TRtfBody {
 public:
  TRtfBody(std::vector<std::string> faces, TRtfFont base) : Faces(std::move(faces)) { Stack.push_back(base); }

  void Marker(const TMarkerToken& token, const ReportMarkers::FontChange* fields, std::string& out) {
    switch (token.Kind) {
      case TMarkerToken::BoldStart: out += "\\b "; Bold = true; break;
      case TMarkerToken::BoldEnd: out += "\\b0 "; Bold = false; break;
      case TMarkerToken::UnderlineStart: out += "\\ul "; Underline = true; break;
      case TMarkerToken::UnderlineEnd: out += "\\ulnone "; Underline = false; break;
      case TMarkerToken::FontStart:
        Stack.push_back(Convert(fields ? *fields : ReportMarkers::FontChange{}));
        SwitchFont(out);
        break;
      case TMarkerToken::FontEnd:
        if (Stack.size() > 1) {
          Stack.pop_back();
          SwitchFont(out);
        }
        break;
      case TMarkerToken::Text: break;
    }
  }

 private:
  TRtfFont Convert(const ReportMarkers::FontChange& change) const {
    TRtfFont font;
    std::string face = TrimText(change.Face);
    for (std::size_t i = 0; i < Faces.size(); ++i) {
      if (SameText(Faces[i], face)) {
        font.Face = static_cast<int>(i);
        break;
      }
    }
    double size = TextToNumberDef(change.Size, 0);
    font.HalfPoints = size > 0 ? Whole(size * 2) : Stack.front().HalfPoints;
    if (!TrimText(change.Spacing).empty()) font.Spacing = Whole(TextToNumberDef(change.Spacing, 0) * 4);
    if (!TrimText(change.Leading).empty()) font.Leading = std::max(0, Whole(TextToNumberDef(change.Leading, 0) * 20));
    return font;
  }

  // Ends the group of the font in force and opens one for the font on top
  // of the stack; bold and underline carry over into it.
  void SwitchFont(std::string& out) const {
    const TRtfFont& f = Stack.back();
    out += "}\\pard ";
    if (f.Leading) out += "\\sl-" + Str(*f.Leading) + "\\slmult0 ";
    out += "{\\f" + Str(f.Face) + " \\fs" + Str(f.HalfPoints);
    if (f.Spacing) out += " \\expnd" + Str(*f.Spacing);
    out += " ";
    if (Bold) out += "\\b ";
    if (Underline) out += "\\ul ";
  }

  std::vector<std::string> Faces;
  std::vector<TRtfFont> Stack;  // the bottom entry is the base font
  bool Bold = false;
  bool Underline = false;
};

}  // namespace

void TRTFWriter::WriteRTF(int& Result) {
  Result = 0;
  std::vector<std::string> lines;
  if (!LoadReportLines(InputFile, lines)) {
    Result = 1;
    return;
  }

  // Page setup.
  int pageWidth = 0, pageHeight = 0, graphicAlignment = 0;
  bool landscape = false;
  double halfPoints = 0, spacing = 0, leading = 0;
  if (IsAutoLayoutCode(Orientation)) {
    TPageLayout layout = ChoosePageLayout(Orientation, RtfLayoutRules());
    Font = layout.Font;
    FontSize = layout.Kind == TLayoutKind::Fixed ? layout.FontSizeText : NumberToText(layout.FontSize);
    LMargin = layout.LMargin;
    TMargin = layout.TMargin;
    RMargin = layout.RMargin;
    BMargin = layout.BMargin;
    pageWidth = layout.Width;
    pageHeight = layout.Height;
    landscape = layout.Landscape;
    graphicAlignment = layout.GraphicAlignment;
    spacing = layout.CharSpacing;
    leading = layout.Leading;
  } else {
    TPaperSize paper = OrientedPaperSize(PageDesc, Orientation);
    pageWidth = paper.Width;
    pageHeight = paper.Height;
    landscape = Orientation != "Portrait";
    spacing = TextToNumberDef(CharSpacing, 0);
    leading = TextToNumberDef(Leading, 0);
  }
  halfPoints = TextToNumberDef(FontSize, 0) * 2;
  const std::string fs = Str(Whole(halfPoints));
  const std::string expnd = Str(Whole(spacing * 4));
  const std::string sl = Str(std::max(0, Whole(leading * 20)));

  std::vector<std::string> faces = {Font};
  for (std::string& face : ReportMarkers::ParseFontFaceList(ExtraFonts)) faces.push_back(std::move(face));
  const std::string cs = FontCharset(EncodingCodePage(Encoding));

  std::vector<std::string> out;
  // Font table.
  out.push_back("{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033\\deflangfe1033");
  out.push_back("{\\fonttbl{\\f0\\fmodern\\fcharset" + cs + "\\fprq2");
  out.push_back("{\\*\\panose 02070309020205020404}" + RtfText(Font) + ";}");
  for (std::size_t n = 1; n < faces.size(); ++n) {
    out.push_back("{\\f" + Str(static_cast<int>(n)) + "\\fmodern\\fcharset" + cs + "\\fprq2 " + RtfText(faces[n]) +
                  ";}");
  }
  out.push_back("}");
  // Stylesheet.
  out.push_back("{\\stylesheet{\\nowidctlpar\\widctlpar\\adjustright");
  out.push_back("\\fs" + fs + "\\cgrid \\snext0 Normal;}");
  out.push_back("{\\*\\cs10 \\additive Default Paragraph Font;}");
  out.push_back("{\\s15\\nowidctlpar\\widctlpar\\adjustright");
  out.push_back("\\fs" + fs + "\\cgrid \\sbasedon0 \\snext15 Body Text;}}");
  // Information group.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto two = [](int v) { return (v < 10 ? "0" : "") + Str(v); };
  out.push_back("{\\info");
  out.push_back("{\\title Bramwick Document " + RtfText(OutputFile) + "}");
  out.push_back("{\\author Bramwick}");
  out.push_back("{\\creatim\\yr" + Str(local.tm_year + 1900) + "\\mo" + two(local.tm_mon + 1) + "\\dy" +
                two(local.tm_mday) + "\\hr" + two(local.tm_hour) + "\\min" + two(local.tm_min) + "}");
  out.push_back("{\\version1}");
  out.push_back("{\\*\\company harrowgate}{\\vern1}}");

  // Header images.
  int imageFailure = 0;
  auto imageGroup = [&](const std::string& opening, const std::string& path, int failure) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
      imageFailure = failure;
      return false;
    }
    out.push_back(opening);
    if (graphicAlignment != 0) {
      out.push_back("{\\*\\shp\\shpleft" + Str(Whole(-LMargin * 1440)) + "\\shptop" + Str(Whole(-TMargin * 1440)) +
                    "\\shpright" + Str(Whole(pageWidth * 20.0 - LMargin * 1440)) + "\\shpbottom" +
                    Str(Whole(pageHeight * 20.0 - TMargin * 1440)));
    } else {
      out.push_back("{\\*\\shp\\shpleft0\\shptop0\\shpright" + Str(Whole(pageWidth * 20.0)) + "\\shpbottom" +
                    Str(Whole(pageHeight * 20.0 - 40)));
    }
    out.push_back(
        "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt0\\shpz0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fFlipH}{\\sv 0}}"
        "{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn pib}{\\sv");
    out.push_back("{\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0\\piccropb0");
    out.push_back("\\jpegblip");
    static const char* hex = "0123456789abcdef";
    for (std::size_t at = 0; at < bytes.size(); at += 128) {
      std::string line;
      for (std::size_t i = at; i < std::min(bytes.size(), at + 128); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        line.push_back(hex[c >> 4]);
        line.push_back(hex[c & 15]);
      }
      out.push_back(std::move(line));
    }
    out.push_back("}}\\par }}}");
    return true;
  };
  if (!TrimText(ImagePath1).empty()) {
    switch (OverlayOption) {
      case 1:
        imageGroup("{\\header\\fs0", ImagePath1, 44);
        break;
      case 2:
        out.push_back("\\titlepg");
        if (imageGroup("{\\headerf\\fs0", ImagePath1, 44) && !TrimText(ImagePath2).empty())
          imageGroup("{\\header\\fs0", ImagePath2, 45);
        break;
      case 3:
        out.push_back("\\facingp");
        if (imageGroup("{\\headerr\\fs0", ImagePath1, 44) && !TrimText(ImagePath2).empty())
          imageGroup("{\\headerl\\fs0", ImagePath2, 45);
        break;
      case 4:
        out.push_back("\\titlepg");
        imageGroup("{\\headerf\\fs0", ImagePath1, 44);
        break;
      default:
        break;
    }
  }

  // Page settings.
  // Whole twips, cut off (after rounding away binary noise: 0.825 inch is 1188).
  auto twips = [](double inches) { return Str(static_cast<int>(RoundTo(std::clamp(inches * 1440, -1e9, 1e9), 6))); };
  const std::string paragraph = "\\sl-" + sl + "\\slmult0\\nowidctlpar\\widctlpar\\adjustright";
  out.push_back("\\margl" + twips(LMargin) + "\\margr" + twips(RMargin) + "\\margt" + twips(TMargin) + "\\margb" +
                twips(BMargin));
  out.push_back(std::string("\\viewkind1\\viewzk1 ") + (landscape ? "\\landscape" : "") + "\\headery0");
  out.push_back("\\pard " + paragraph);
  out.push_back("\\paperw" + Str(Whole(pageWidth * 20.0)) + " \\paperh" + Str(Whole(pageHeight * 20.0)));
  // The base font is named, not only implied by \deff0, so that every reader
  // applies its character set.
  out.push_back("{\\f0\\fs" + fs + "\\expnd" + expnd + " ");
  const std::size_t linksAt = out.size();

  // Bookmarks, named after the anchor text and the key with blanks, colons
  // and double quotes made underscores.
  TBookmarkOptions options{AnchorText, AnchorColumn, AnchorLength, KeyColumn, KeyLength, KeyOffset, KeySort};
  TReportBookmarks bookmarks(lines, options, [](std::string_view anchor, std::string_view key) {
    std::string name = std::string(anchor) + TrimText(key);
    for (char& c : name) {
      if (c == ' ' || c == ':' || c == '"') c = '_';
    }
    return name;
  });

  // Body: a paragraph per output line; the last line of a page ends with
  // the page break instead.
  const TReportLayout layout = LayoutReport(lines);
  TRtfBody body(faces, TRtfFont{0, Whole(halfPoints), Whole(spacing * 4), std::max(0, Whole(leading * 20))});
  for (std::size_t p = 0; p < layout.Pages.size(); ++p) {
    const bool lastPage = p + 1 == layout.Pages.size();
    const std::vector<TReportItem>& items = layout.Pages[p].Items;
    for (std::size_t n = 0; n < items.size(); ++n) {
      const TReportItem& item = items[n];
      const std::size_t line = static_cast<std::size_t>(item.Line);
      const int b = bookmarks.At(item.Line);
      std::optional<TKeySpan> key;
      if (b >= 0) key = bookmarks.Span(b);
      std::string text;
      for (const TItemEvent& event : ItemEvents(lines[line], layout.Scans[line], item, key)) {
        switch (event.Kind) {
          case TItemEvent::Text: text += RtfText(event.Bytes); break;
          case TItemEvent::Marker: body.Marker(*event.Token, event.Font, text); break;
          case TItemEvent::BookmarkOpen:
            text += "{\\*\\bkmkstart " + RtfText(bookmarks.Name(b)) + "}";
            bookmarks.Placed(b);
            break;
          case TItemEvent::BookmarkClose:
            text += "{\\*\\bkmkend " + RtfText(bookmarks.Name(b)) + "}";
            break;
        }
      }
      text += !lastPage && n + 1 == items.size() ? "\\page " : "\\par";
      out.push_back(std::move(text));
    }
    if (!lastPage && items.empty()) out.push_back("\\page ");
  }
  out.push_back("}}");

  // The Links page, before the report.
  const std::vector<TReportBookmarks::TLink> links = bookmarks.Links(KeySort);
  if (!links.empty()) {
    std::vector<std::string> page;
    page.push_back("}\\pard{\\adjustright\\b\\f0\\fs28\\kerning28\\cgrid\\qc {Links\\par}\\b0}\\pard");
    page.push_back("{\\f0\\fs" + fs + "\\cgrid \\expnd" + expnd + "\\qc ");
    for (const TReportBookmarks::TLink& link : links) {
      page.push_back("{\\field{\\*\\fldinst { HYPERLINK  \\\\l \"" + RtfText(link.Name) + "\" }}{\\fldrslt " +
                     RtfText(link.Text) + "}}\\par");
    }
    page.push_back("\\page\\pard " + paragraph + " ");
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(linksAt), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
  }

  Result = SaveWrittenLines(OutputFile, out, OpenAfterWrite, imageFailure);
}
