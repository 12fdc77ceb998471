#include "writers/HTMLWrtr.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <vector>

#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "writers/BookmarkKeys.h"
#include "writers/PageLayout.h"
#include "writers/ReportPages.h"
#include "writers/WriterFiles.h"

using ReportMarkers::TMarkerToken;

namespace {

struct TPicture {
  int Width = 0;
  int Height = 0;
  std::string Address;
};

// Width and height of a picture file; false (and 0 x 0) when it is missing
// or cannot be read as a picture.
bool ReadPictureSize(const std::string& path, TPicture& picture) {
  picture.Width = picture.Height = 0;
  if (path.empty()) return false;
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull()) return false;
  picture.Width = image.width();
  picture.Height = image.height();
  return true;
}

bool EndsWithJpg(std::string_view path) {
  return path.size() >= 4 && SameText(path.substr(path.size() - 4), ".jpg");
}

// Report bytes as HTML text: markup characters and quotes as entities,
// bytes above 127 as character references of the code page, control
// characters other than the tab as the replacement character. A byte the
// code page leaves undefined shows as the C1 control of the same number
// (0x80 to 0x9F) or as the replacement character.
class THtmlText {
 public:
  explicit THtmlText(int codePage) : Unicode(CodePageToUnicode(codePage)) {}

  std::string operator()(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          if (c >= 0x80) {
            const char32_t u = Unicode[c] ? Unicode[c] : c < 0xA0 ? c : 0xFFFD;
            out += "&#" + std::to_string(static_cast<unsigned>(u)) + ";";
          } else if (c < 0x20 && c != '\t') {
            out += "&#65533;";
          } else {
            out.push_back(ch);
          }
      }
    }
    return out;
  }

 private:
  const std::array<char32_t, 256>& Unicode;
};

// A font change's face and size, cut to lengths no font name or size
// reaches, so that a font element costs a bounded number of bytes each time
// a page opens it again.
constexpr std::size_t kMaxFaceBytes = 64;
constexpr std::size_t kMaxSizeBytes = 16;

// Bold, underline and font changes as nested inline elements. The markers
// may open and close in any order and across lines; the elements stay
// properly nested: closing one that is not the innermost closes the ones
// inside it and opens them again after it. A page closes everything open
// and the next page opens the same state again: bold, underline and the
// font changes in force, at most kMaxFontNesting of them.
class TInlineMarkup {
 public:
  explicit TInlineMarkup(const THtmlText& escape) : Escape(escape) {}

  void Apply(const TMarkerToken& token, const ReportMarkers::FontChange* fields, std::string& out) {
    switch (token.Kind) {
      case TMarkerToken::BoldStart:
        if (!Bold) Push({TElement::Bold, "<b>", "</b>"}, out);
        Bold = true;
        break;
      case TMarkerToken::BoldEnd:
        if (Bold) CloseLast(TElement::Bold, out);
        Bold = false;
        break;
      case TMarkerToken::UnderlineStart:
        if (!Underline) Push({TElement::Underline, "<u>", "</u>"}, out);
        Underline = true;
        break;
      case TMarkerToken::UnderlineEnd:
        if (Underline) CloseLast(TElement::Underline, out);
        Underline = false;
        break;
      case TMarkerToken::FontStart: {
        const ReportMarkers::FontChange change = fields ? *fields : ReportMarkers::FontChange{};
        TElement font{TElement::Font,
                      "<font face=\"" + Escape(std::string_view(change.Face).substr(0, kMaxFaceBytes)) + "\" size=\"" +
                          Escape(std::string_view(change.Size).substr(0, kMaxSizeBytes)) + "\">",
                      "</font>"};
        // Beyond the deepest nesting the new font takes the place of the
        // innermost one.
        if (!Fonts.Push(font)) CloseLast(TElement::Font, out);
        Push(font, out);
        break;
      }
      case TMarkerToken::FontEnd:
        if (Fonts.Pop()) CloseLast(TElement::Font, out);
        break;
      case TMarkerToken::Text:
        break;
    }
  }

  void OpenAnchor(std::string_view name, std::string& out) {
    Push({TElement::Anchor, "<b><A NAME=\"" + Escape(name) + "\">", "</A></b>"}, out);
  }
  void CloseAnchor(std::string& out) { CloseLast(TElement::Anchor, out); }

  void EndPage(std::string& out) {
    for (auto it = Open.rbegin(); it != Open.rend(); ++it) out += it->Close;
    Open.clear();
  }
  void StartPage(std::string& out) {
    for (const TElement& font : Fonts.All()) Push(font, out);
    if (Bold) Push({TElement::Bold, "<b>", "</b>"}, out);
    if (Underline) Push({TElement::Underline, "<u>", "</u>"}, out);
  }

 private:
  struct TElement {
    enum TKind { Bold, Underline, Font, Anchor };
    TKind Kind;
    std::string OpenText, Close;
  };

  void Push(const TElement& element, std::string& out) {
    out += element.OpenText;
    Open.push_back(element);
  }

  // Closes the innermost open element of that kind; the ones inside it are
  // opened again, except a bookmark anchor, whose name must stay unique.
  void CloseLast(TElement::TKind kind, std::string& out) {
    std::size_t index = Open.size();
    while (index > 0 && Open[index - 1].Kind != kind) --index;
    if (index == 0) return;
    --index;
    std::vector<TElement> inside(Open.begin() + static_cast<std::ptrdiff_t>(index) + 1, Open.end());
    for (std::size_t i = Open.size(); i > index; --i) out += Open[i - 1].Close;
    Open.resize(index);
    for (const TElement& element : inside) {
      if (element.Kind != TElement::Anchor) Push(element, out);
    }
  }

  const THtmlText& Escape;
  bool Bold = false;
  bool Underline = false;
  TFontNesting<TElement> Fonts;  // font changes in force, oldest first
  std::vector<TElement> Open;    // elements open now, innermost last
};

std::string CellOpening(const TPicture& picture, const THtmlText& escape) {
  if (picture.Width == 0) return "<td>";
  return "<td align=\"left\" valign=\"top\" width=\"" + std::to_string(picture.Width) + "\" height=\"" +
         std::to_string(picture.Height) + "\" background=\"" + escape(picture.Address) + "\">";
}

// Counts the pages of a report (what a form feed ends), for a choice that
// depends on whether a page is the last one. 0 when it cannot be read.
int CountReportPages(const std::string& path) {
  struct TCounter : TReportSink {
    int Pages = 0;
    void BeginPage() override { ++Pages; }
    void Line(const std::vector<TItemEvent>&, TLineEnd) override {}
    void EndPage(bool) override {}
  } counter;
  TReportLineReader reader;
  TReportStream report(TBookmarkOptions{}, nullptr);
  if (!reader.Open(path) || !report.Run(reader, counter)) return 0;
  return counter.Pages;
}

// Turns the laid-out report into table rows, a row and cell per page, and
// writes them as they are made.
class THtmlPages : public TReportSink {
 public:
  THtmlPages(const THTMLWriter& w, TWriterOutput& out, const THtmlText& escape, TPicture& one, const TPicture& two,
             const TPicture& first, const TPicture& last, int pageCount)
      : W(w), Out(out), Escape(escape), One(one), Two(two), First(first), Last(last), PageCount(pageCount),
        Markup(escape),
        PageFont("<font face=\"" + escape(w.Font) + "\" Size=\"" + escape(w.FontSize) + "\">") {}

  void BeginPage() override {
    ++Pages;
    ++Counted;
    Out.Line("<tr>");
    bool imageChosen = false;
    if (Pages == 1 && W.FirstImageMode >= 1 && W.FirstImageMode <= 3) {
      Out.Line(W.FirstImageMode == 1 ? "<td>" : CellOpening(First, Escape));
      imageChosen = W.FirstImageMode != 2;
      if (W.FirstImageMode == 2) {
        Out.Line("</td></tr><tr>");
        ++Counted;
      }
    }
    if (!imageChosen) {
      const int k = Counted - (W.FirstImageMode > 0 ? 1 : 0);
      if (W.OverlayOption == 5) {
        ReadPictureSize(ReplacePageNumber(W.ImagePath1, k), One);
        One.Address = ReplacePageNumber(W.ImageWebPath1, k);
      }
      const bool lastPage = Pages == PageCount;
      const TPicture* picture = nullptr;
      if (k == 1) {
        picture = &One;
      } else if (lastPage && W.LastImageMode == 3) {
        picture = &Last;
      } else if (!(lastPage && W.LastImageMode == 1)) {
        switch (W.OverlayOption) {
          case 1: case 5: picture = &One; break;
          case 2: picture = &Two; break;
          case 3: picture = k % 2 == 1 ? &One : &Two; break;
          default: break;
        }
      }
      Out.Line(picture ? CellOpening(*picture, Escape) : "<td>");
    }
    Current = (W.TextTag.empty() ? "" : "<pre>") + PageFont;
    Markup.StartPage(Current);
    LinesOnPage = 0;
  }

  void Line(const std::vector<TItemEvent>& events, TLineEnd) override {
    if (LinesOnPage++ > 0) {
      Out.Line(Current);
      Current.clear();
    }
    for (const TItemEvent& event : events) {
      switch (event.Kind) {
        case TItemEvent::Text: Current += Escape(event.Bytes); break;
        case TItemEvent::Marker: Markup.Apply(*event.Token, event.Font, Current); break;
        case TItemEvent::BookmarkOpen: Markup.OpenAnchor(event.Bytes, Current); break;
        case TItemEvent::BookmarkClose: Markup.CloseAnchor(Current); break;
      }
    }
  }

  void EndPage(bool) override {
    Markup.EndPage(Current);
    Current += "</font>";
    if (!W.TextTag.empty()) Current += "</pre>";
    Out.Line(Current);
    if (One.Width == 0) Out.Line("<hr>");
    Out.Line("</td></tr>");
  }

  bool Stopped() const override { return Out.Failed(); }

 private:
  const THTMLWriter& W;
  TWriterOutput& Out;
  const THtmlText& Escape;
  TPicture& One;
  const TPicture &Two, &First, &Last;
  const int PageCount;  // 0 when no choice needs it
  TInlineMarkup Markup;
  const std::string PageFont;
  int Pages = 0;    // report pages begun
  int Counted = 0;  // pages counted for the images, a first image's own row included
  std::size_t LinesOnPage = 0;
  std::string Current;  // the output line being made
};

}  // namespace

void THTMLWriter::WriteHTML(int& Result) {
  Result = 0;
  TReportLineReader reader;
  if (!reader.Open(InputFile)) {
    Result = 1;
    return;
  }
  if (IsAutoLayoutCode(Orientation)) {
    int rows = 0, columns = 0;
    ParseAutoLayoutCode(Orientation, rows, columns);
    Font = "Courier";
    TRegistry reg(KEY_READ);
    FontSize = ReadRegString(reg, HKEY_CURRENT_USER,
                             "\\Software\\HGSD\\Shared\\HTMLWriter\\" + PageLayoutKey(rows, columns), "FontSize", "");
  }

  const int codePage = EncodingCodePage(Encoding);
  const THtmlText escape(codePage);

  // Image sizes.
  int imageFailure = 0;
  TPicture one, two, first, last;
  auto load = [&](const std::string& path, TPicture& picture, int failure) {
    if (!ReadPictureSize(path, picture)) imageFailure = failure;
  };
  if (OverlayOption >= 1 && OverlayOption <= 4 && !TrimText(ImagePath1).empty()) load(ImagePath1, one, 44);
  if ((OverlayOption == 2 || OverlayOption == 3) && !TrimText(ImagePath2).empty()) load(ImagePath2, two, 45);
  if (!TrimText(FirstPageImage).empty() && EndsWithJpg(FirstPageImage)) load(FirstPageImage, first, 46);
  if (!TrimText(LastPageImage).empty() && EndsWithJpg(LastPageImage)) load(LastPageImage, last, 47);
  one.Address = ImageWebPath1;
  two.Address = ImageWebPath2;
  first.Address = FirstImageWebPath;
  last.Address = LastImageWebPath;

  // Bookmarks, named after the anchor text and the key.
  TBookmarkOptions options{AnchorText, AnchorColumn, AnchorLength, KeyColumn, KeyLength, KeyOffset, KeySort};
  TReportStream report(options, [](std::string_view anchor, std::string_view key) {
    return std::string(anchor) + TrimText(key);
  });
  // The Links list goes before the table but is known only after it.
  TWriterOutput out;
  out.SetFlushToDisk(FlushOutput);
  if (!out.Open(OutputFile, report.FindsBookmarks())) {
    Result = 4;
    return;
  }
  out.Line("<html><head>");
  out.Line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(CharsetName(codePage)) +
           "\">");
  out.Line("</head>");
  out.Line("<body>");
  out.BeginBody();
  out.Line("<table>");
  // Whether a page is the last one matters only to a last-page image choice.
  const int pageCount = LastImageMode == 1 || LastImageMode == 3 ? CountReportPages(InputFile) : 0;
  THtmlPages pages(*this, out, escape, one, two, first, last, pageCount);
  if (!report.Run(reader, pages)) {
    Result = 1;
    return;
  }
  if (last.Width > 0 && LastImageMode == 2) {
    out.Line("<tr>");
    out.Line(CellOpening(last, escape) + "&nbsp;</td></tr>");
  }
  out.Line("</table>");
  out.Line("</body></html>");

  std::vector<std::string> list;
  const std::vector<TReportStream::TLink> links = report.Links(KeySort);
  if (!links.empty()) {
    list.push_back("<center><b><font size=\"+2\">Links</font></b></center>");
    list.push_back("<ul compact>");
    for (const TReportStream::TLink& link : links) {
      list.push_back("<LI><A Href=\"#" + escape(link.Name) + "\">" + escape(link.Text) + "</A></LI>");
    }
    list.push_back("</ul>");
    list.push_back("<hr>");
  }
  Result = FinishWrittenDocument(out, list, OutputFile, OpenAfterWrite, imageFailure);
}
