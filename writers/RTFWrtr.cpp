#include "writers/RTFWrtr.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "writers/BookmarkKeys.h"
#include "writers/JpegInfo.h"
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

// Appends text as RTF: the three special characters escaped, bytes above
// 127 as \'hh, a tab as \tab and other control characters as \'hh.
// Nothing that follows can merge with it into a control word.
void AppendRtfText(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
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
}

std::string RtfText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendRtfText(out, text);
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

// Turns the laid-out report into the body of the document: a paragraph per
// output line, the last line of a page ending with the page break instead
// (an empty page is a page break alone); bold, underline and the font in
// force carry on from line to line and page to page.
class TRtfBody : public TReportSink {
 public:
  TRtfBody(TWriterOutput& out, std::vector<std::string> faces, TRtfFont base)
      : Out(out), Faces(std::move(faces)), Base(base) {}

  void BeginPage() override { LinesOnPage = 0; }

  void Line(const std::vector<TItemEvent>& events, TLineEnd end) override {
    Text.clear();
    for (const TItemEvent& event : events) {
      switch (event.Kind) {
        case TItemEvent::Text: AppendRtfText(Text, event.Bytes); break;
        case TItemEvent::Marker: Marker(*event.Token, event.Font); break;
        case TItemEvent::BookmarkOpen:
          Text += "{\\*\\bkmkstart ";
          AppendRtfText(Text, event.Bytes);
          Text += "}";
          break;
        case TItemEvent::BookmarkClose:
          Text += "{\\*\\bkmkend ";
          AppendRtfText(Text, event.Bytes);
          Text += "}";
          break;
      }
    }
    Text += end == TLineEnd::PageBreak ? "\\page " : "\\par";
    Out.Line(Text);
    ++LinesOnPage;
  }

  void EndPage(bool lastPage) override {
    if (!lastPage && LinesOnPage == 0) Out.Line("\\page ");
  }

  bool Stopped() const override { return Out.Failed(); }

 private:
  void Marker(const TMarkerToken& token, const ReportMarkers::FontChange* fields) {
    switch (token.Kind) {
      case TMarkerToken::BoldStart: Text += "\\b "; Bold = true; break;
      case TMarkerToken::BoldEnd: Text += "\\b0 "; Bold = false; break;
      case TMarkerToken::UnderlineStart: Text += "\\ul "; Underline = true; break;
      case TMarkerToken::UnderlineEnd: Text += "\\ulnone "; Underline = false; break;
      case TMarkerToken::FontStart:
        Fonts.Push(Convert(fields ? *fields : ReportMarkers::FontChange{}));
        SwitchFont();
        break;
      case TMarkerToken::FontEnd:
        if (Fonts.Pop()) SwitchFont();
        break;
      case TMarkerToken::Text: break;
    }
  }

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
    font.HalfPoints = size > 0 ? Whole(size * 2) : Base.HalfPoints;
    if (!TrimText(change.Spacing).empty()) font.Spacing = Whole(TextToNumberDef(change.Spacing, 0) * 4);
    if (!TrimText(change.Leading).empty()) font.Leading = std::max(0, Whole(TextToNumberDef(change.Leading, 0) * 20));
    return font;
  }

  // Ends the group of the font in force and opens one for the font now in
  // force; bold and underline carry over into it.
  void SwitchFont() {
    const TRtfFont& f = Fonts.Empty() ? Base : Fonts.Top();
    Text += "}\\pard ";
    if (f.Leading) Text += "\\sl-" + Str(*f.Leading) + "\\slmult0 ";
    Text += "{\\f" + Str(f.Face) + " \\fs" + Str(f.HalfPoints);
    if (f.Spacing) Text += " \\expnd" + Str(*f.Spacing);
    Text += " ";
    if (Bold) Text += "\\b ";
    if (Underline) Text += "\\ul ";
  }

  TWriterOutput& Out;
  std::vector<std::string> Faces;
  TRtfFont Base;
  TFontNesting<TRtfFont> Fonts;  // font changes in force over the base font
  bool Bold = false;
  bool Underline = false;
  std::size_t LinesOnPage = 0;
  std::string Text;  // the output line being made
};

}  // namespace

void TRTFWriter::WriteRTF(int& Result) {
  Result = 0;
  TReportLineReader reader;
  if (!reader.Open(InputFile)) {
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

  // Bookmarks, named after the anchor text and the key with blanks, colons
  // and double quotes made underscores.
  TBookmarkOptions options{AnchorText, AnchorColumn, AnchorLength, KeyColumn, KeyLength, KeyOffset, KeySort};
  TReportStream report(options, [](std::string_view anchor, std::string_view key) {
    std::string name = std::string(anchor) + TrimText(key);
    for (char& c : name) {
      if (c == ' ' || c == ':' || c == '"') c = '_';
    }
    return name;
  });
  // The Links page goes before the body but is known only after it.
  TWriterOutput out;
  out.SetFlushToDisk(FlushOutput);
  if (!out.Open(OutputFile, report.FindsBookmarks())) {
    Result = 4;
    return;
  }
  // Font table.
  out.Line("{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033\\deflangfe1033");
  out.Line("{\\fonttbl{\\f0\\fmodern\\fcharset" + cs + "\\fprq2");
  out.Line("{\\*\\panose 02070309020205020404}" + RtfText(Font) + ";}");
  for (std::size_t n = 1; n < faces.size(); ++n) {
    out.Line("{\\f" + Str(static_cast<int>(n)) + "\\fmodern\\fcharset" + cs + "\\fprq2 " + RtfText(faces[n]) + ";}");
  }
  out.Line("}");
  // Stylesheet.
  out.Line("{\\stylesheet{\\nowidctlpar\\widctlpar\\adjustright");
  out.Line("\\fs" + fs + "\\cgrid \\snext0 Normal;}");
  out.Line("{\\*\\cs10 \\additive Default Paragraph Font;}");
  out.Line("{\\s15\\nowidctlpar\\widctlpar\\adjustright");
  out.Line("\\fs" + fs + "\\cgrid \\sbasedon0 \\snext15 Body Text;}}");
  // Information group.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto two = [](int v) { return (v < 10 ? "0" : "") + Str(v); };
  out.Line("{\\info");
  out.Line("{\\title Bramwick Document " + RtfText(DocumentFile.empty() ? OutputFile : DocumentFile) + "}");
  out.Line("{\\author Bramwick}");
  out.Line("{\\creatim\\yr" + Str(local.tm_year + 1900) + "\\mo" + two(local.tm_mon + 1) + "\\dy" + two(local.tm_mday) +
           "\\hr" + two(local.tm_hour) + "\\min" + two(local.tm_min) + "}");
  out.Line("{\\version1}");
  out.Line("{\\*\\company harrowgate}{\\vern1}}");

  // Header images.
  int imageFailure = 0;
  auto imageGroup = [&](const std::string& opening, const std::string& path, int failure) {
    std::string bytes;
    TJpegInfo info;
    if (!ReadJpegFile(path, bytes, info)) {
      imageFailure = failure;
      return false;
    }
    out.Line(opening);
    if (graphicAlignment != 0) {
      out.Line("{\\*\\shp\\shpleft" + Str(Whole(-LMargin * 1440)) + "\\shptop" + Str(Whole(-TMargin * 1440)) +
               "\\shpright" + Str(Whole(pageWidth * 20.0 - LMargin * 1440)) + "\\shpbottom" +
               Str(Whole(pageHeight * 20.0 - TMargin * 1440)));
    } else {
      out.Line("{\\*\\shp\\shpleft0\\shptop0\\shpright" + Str(Whole(pageWidth * 20.0)) + "\\shpbottom" +
               Str(Whole(pageHeight * 20.0 - 40)));
    }
    out.Line(
        "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt0\\shpz0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fFlipH}{\\sv 0}}"
        "{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn pib}{\\sv");
    out.Line("{\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0\\piccropb0");
    out.Line("\\jpegblip");
    static const char* hex = "0123456789abcdef";
    for (std::size_t at = 0; at < bytes.size(); at += 128) {
      std::string hexLine;
      for (std::size_t i = at; i < std::min(bytes.size(), at + 128); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        hexLine.push_back(hex[c >> 4]);
        hexLine.push_back(hex[c & 15]);
      }
      out.Line(std::move(hexLine));
    }
    out.Line("}}\\par }}}");
    return true;
  };
  if (!TrimText(ImagePath1).empty()) {
    switch (OverlayOption) {
      case 1:
        imageGroup("{\\header\\fs0", ImagePath1, 44);
        break;
      case 2:
        out.Line("\\titlepg");
        if (imageGroup("{\\headerf\\fs0", ImagePath1, 44) && !TrimText(ImagePath2).empty())
          imageGroup("{\\header\\fs0", ImagePath2, 45);
        break;
      case 3:
        out.Line("\\facingp");
        if (imageGroup("{\\headerr\\fs0", ImagePath1, 44) && !TrimText(ImagePath2).empty())
          imageGroup("{\\headerl\\fs0", ImagePath2, 45);
        break;
      case 4:
        out.Line("\\titlepg");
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
  out.Line("\\margl" + twips(LMargin) + "\\margr" + twips(RMargin) + "\\margt" + twips(TMargin) + "\\margb" +
           twips(BMargin));
  out.Line(std::string("\\viewkind1\\viewzk1 ") + (landscape ? "\\landscape" : "") + "\\headery0");
  out.Line("\\pard " + paragraph);
  out.Line("\\paperw" + Str(Whole(pageWidth * 20.0)) + " \\paperh" + Str(Whole(pageHeight * 20.0)));
  // The base font is named, not only implied by \deff0, so that every reader
  // applies its character set.
  out.Line("{\\f0\\fs" + fs + "\\expnd" + expnd + " ");

  out.BeginBody();
  TRtfBody body(out, faces, TRtfFont{0, Whole(halfPoints), Whole(spacing * 4), std::max(0, Whole(leading * 20))});
  if (!report.Run(reader, body)) {
    Result = 1;
    return;
  }
  out.Line("}}");

  // The Links page, before the report.
  std::vector<std::string> page;
  const std::vector<TReportStream::TLink> links = report.Links(KeySort);
  if (!links.empty()) {
    page.push_back("}\\pard{\\adjustright\\b\\f0\\fs28\\kerning28\\cgrid\\qc {Links\\par}\\b0}\\pard");
    page.push_back("{\\f0\\fs" + fs + "\\cgrid \\expnd" + expnd + "\\qc ");
    for (const TReportStream::TLink& link : links) {
      page.push_back("{\\field{\\*\\fldinst { HYPERLINK  \\\\l \"" + RtfText(link.Name) + "\" }}{\\fldrslt " +
                     RtfText(link.Text) + "}}\\par");
    }
    page.push_back("\\page\\pard " + paragraph + " ");
  }
  Result = FinishWrittenDocument(out, page, OutputFile, OpenAfterWrite, imageFailure);
}
