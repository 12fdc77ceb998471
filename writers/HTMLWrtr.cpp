#include "writers/HTMLWrtr.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <vector>

#include "foundation/Helpers1.h"
#include "foundation/RegistryUtils.h"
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

// Bold, underline and font changes as nested inline elements. The markers
// may open and close in any order and across lines; the elements stay
// properly nested: closing one that is not the innermost closes the ones
// inside it and opens them again after it. A page closes everything open
// and the next page opens the same state again.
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
                      "<font face=\"" + Escape(change.Face) + "\" size=\"" + Escape(change.Size) + "\">", "</font>"};
        Fonts.push_back(font);
        Push(font, out);
        break;
      }
      case TMarkerToken::FontEnd:
        if (!Fonts.empty()) {
          Fonts.pop_back();
          CloseLast(TElement::Font, out);
        }
        break;
      case TMarkerToken::Text:
        break;
    }
  }

  void OpenAnchor(const std::string& name, std::string& out) {
    Push({TElement::Anchor, "<b><A NAME=\"" + Escape(name) + "\">", "</A></b>"}, out);
  }
  void CloseAnchor(std::string& out) { CloseLast(TElement::Anchor, out); }

  void EndPage(std::string& out) {
    for (auto it = Open.rbegin(); it != Open.rend(); ++it) out += it->Close;
    Open.clear();
  }
  void StartPage(std::string& out) {
    for (const TElement& font : Fonts) Push(font, out);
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
  std::vector<TElement> Fonts;  // font changes in force, oldest first
  std::vector<TElement> Open;   // elements open now, innermost last
};

std::string CellOpening(const TPicture& picture, const THtmlText& escape) {
  if (picture.Width == 0) return "<td>";
  return "<td align=\"left\" valign=\"top\" width=\"" + std::to_string(picture.Width) + "\" height=\"" +
         std::to_string(picture.Height) + "\" background=\"" + escape(picture.Address) + "\">";
}

}  // namespace

void THTMLWriter::WriteHTML(int& Result) {
  Result = 0;
  std::vector<std::string> lines;
  if (!LoadReportLines(InputFile, lines)) {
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

  const THtmlText escape(EncodingCodePage(Encoding));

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
  TReportBookmarks bookmarks(lines, options, [](std::string_view anchor, std::string_view key) {
    return std::string(anchor) + TrimText(key);
  });

  const TReportLayout layout = LayoutReport(lines);
  const bool preformatted = !TextTag.empty();
  const std::string pageFont = "<font face=\"" + escape(Font) + "\" Size=\"" + escape(FontSize) + "\">";
  const int pageOffset = FirstImageMode > 0 ? 1 : 0;
  int pageCount = 0;
  TInlineMarkup markup(escape);
  std::vector<std::string> table;

  for (std::size_t p = 0; p < layout.Pages.size(); ++p) {
    const bool lastPage = p + 1 == layout.Pages.size();
    ++pageCount;
    table.push_back("<tr>");
    bool imageChosen = false;
    if (p == 0 && FirstImageMode >= 1 && FirstImageMode <= 3) {
      table.push_back(FirstImageMode == 1 ? "<td>" : CellOpening(first, escape));
      imageChosen = FirstImageMode != 2;
      if (FirstImageMode == 2) {
        table.push_back("</td></tr><tr>");
        ++pageCount;
      }
    }
    if (!imageChosen) {
      const int k = pageCount - pageOffset;
      if (OverlayOption == 5) {
        ReadPictureSize(ReplacePageNumber(ImagePath1, k), one);
        one.Address = ReplacePageNumber(ImageWebPath1, k);
      }
      const TPicture* picture = nullptr;
      if (k == 1) {
        picture = &one;
      } else if (lastPage && LastImageMode == 3) {
        picture = &last;
      } else if (!(lastPage && LastImageMode == 1)) {
        switch (OverlayOption) {
          case 1: case 5: picture = &one; break;
          case 2: picture = &two; break;
          case 3: picture = k % 2 == 1 ? &one : &two; break;
          default: break;
        }
      }
      table.push_back(picture ? CellOpening(*picture, escape) : "<td>");
    }

    std::string current = (preformatted ? "<pre>" : "") + pageFont;
    markup.StartPage(current);
    const std::vector<TReportItem>& items = layout.Pages[p].Items;
    for (std::size_t n = 0; n < items.size(); ++n) {
      if (n > 0) {
        table.push_back(std::move(current));
        current.clear();
      }
      const TReportItem& item = items[n];
      const int b = bookmarks.At(item.Line);
      std::optional<TKeySpan> key;
      if (b >= 0) key = bookmarks.Span(b);
      for (const TItemEvent& event :
           ItemEvents(lines[static_cast<std::size_t>(item.Line)], layout.Scans[static_cast<std::size_t>(item.Line)],
                      item, key)) {
        switch (event.Kind) {
          case TItemEvent::Text: current += escape(event.Bytes); break;
          case TItemEvent::Marker: markup.Apply(*event.Token, event.Font, current); break;
          case TItemEvent::BookmarkOpen:
            markup.OpenAnchor(bookmarks.Name(b), current);
            bookmarks.Placed(b);
            break;
          case TItemEvent::BookmarkClose: markup.CloseAnchor(current); break;
        }
      }
    }
    markup.EndPage(current);
    current += "</font>";
    if (preformatted) current += "</pre>";
    table.push_back(std::move(current));
    if (one.Width == 0) table.push_back("<hr>");
    table.push_back("</td></tr>");
  }
  if (last.Width > 0 && LastImageMode == 2) {
    table.push_back("<tr>");
    table.push_back(CellOpening(last, escape) + "&nbsp;</td></tr>");
  }

  std::vector<std::string> out = {
      "<html><head>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
          std::string(CharsetName(EncodingCodePage(Encoding))) + "\">",
      "</head>", "<body>"};
  const std::vector<TReportBookmarks::TLink> links = bookmarks.Links(KeySort);
  if (!links.empty()) {
    out.push_back("<center><b><font size=\"+2\">Links</font></b></center>");
    out.push_back("<ul compact>");
    for (const TReportBookmarks::TLink& link : links) {
      out.push_back("<LI><A Href=\"#" + escape(link.Name) + "\">" + escape(link.Text) + "</A></LI>");
    }
    out.push_back("</ul>");
    out.push_back("<hr>");
  }
  out.push_back("<table>");
  out.insert(out.end(), std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));
  out.push_back("</table>");
  out.push_back("</body></html>");

  Result = SaveWrittenLines(OutputFile, out, OpenAfterWrite, imageFailure);
}
