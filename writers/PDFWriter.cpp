#include "writers/PDFWriter.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <new>
#include <utility>

#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/CodePages.h"
#include "writers/Deflate.h"
#include "writers/MapTextfile.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"
#include "writers/ReportMarkers.h"
#include "writers/WriterFiles.h"
#include "writers/WriterNumbers.h"

using namespace ReportMarkers;

namespace {

const char kPdfWriterKey[] = "\\Software\\HGSD\\Shared\\PDFWriter";

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

}  // namespace

TPDFWriter::TPDFWriter() : FontList{"Courier", "Helvetica", "Times-Roman"} {
  TRegistry reg(KEY_READ);
  DecimalSeparator = ReadRegString(reg, HKEY_CURRENT_USER, kPdfWriterKey, "DecimalSeparator", ".");
}

TPDFWriter::~TPDFWriter() = default;

std::string TPDFWriter::NumberToText(double value) { return ::NumberToText(value); }

std::string TPDFWriter::EscapeText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

int TPDFWriter::WritePDF() {
  int result = 0;
  // However the run ends: the input is unmapped, the keys are wiped and
  // the document is given up unless it was finished (the output file is
  // then left as it was).
  struct TCleanup {
    TPDFWriter& w;
    ~TCleanup() {
      if (w.input_) w.input_->Close();
      w.fileKey_.assign(w.fileKey_.size(), '\0');
      w.objectKey_.assign(w.objectKey_.size(), '\0');
      w.doc_.reset();
      std::vector<int>().swap(w.pageObjects_);
      std::vector<std::string>().swap(w.outlineTitles_);
      std::vector<int>().swap(w.outlinePages_);
    }
  } cleanup{*this};
  try {
    doc_ = std::make_unique<TPdfDocument>();
    input_ = std::make_unique<TMapTextfile>();
    deflater_ = std::make_unique<TDeflater>();
    outlineTitles_.clear();
    outlinePages_.clear();
    bookmarks_.emplace(
        TBookmarkOptions{AnchorText, AnchorColumn, AnchorLength, KeyColumn, KeyLength, KeyOffset, KeySort});
    pageObjects_.clear();
    pagesWritten_ = reportPagesWritten_ = 0;
    pageOpen_ = false;
    fontResult_ = imageResult_ = pageImageResult_ = endImageResult_ = 0;
    imageObjects_.clear();
    graphicOne_ = graphicTwo_ = firstImage_ = lastImage_ = 0;
    pageImagePage_ = pageImageObject_ = 0;
    fontChanges_ = TFontNesting<TFontEntry>();
    markerSkip_ = 0;
    underlineOpen_ = false;
    bookmarkSort_ = !TrimText(AnchorText).empty() && KeySort;
    codePage_ = EncodingCodePage(Encoding);

    SetPageSize();

    if (input_->Open(InputFile, 0) != 0) return 1;
    doc_->SetFlushToDisk(FlushOutput);
    if (!doc_->Open(OutputFile)) return 4;

    if (Encrypt) ComputeSecurity();
    else fileId_.assign(16, '\0');

    // Header and Info (object 1).
    const int info = doc_->NewObject();
    doc_->Append("%PDF-1.3\r%\xE2\xE3\xCF\xD3\r\n");
    doc_->BeginObject(info);
    if (Encrypt) MakeObjectKey(info);
    std::string infoText = "<< \r";
    infoText += "/CreationDate " + StringObject("D:" + LocalTimeText(), info) + "\r";
    infoText += "/Creator " + StringObject("Bramwick", info) + "\r";
    infoText += "/Producer " + StringObject("Harrowgate Software Development Inc", info) + "\r";
    infoText += ">> \rendobj\r";
    doc_->Append(infoText);

    if (Encrypt) WriteEncryptDictionary();

    fontResult_ = WriteFonts();
    // The Resources dictionary lists every image, so it is written after
    // the pages; its number comes before the images' as it always has.
    resourcesObject_ = doc_->NewObject();
    SetUpImages();
    pagesObject_ = doc_->NewObject();

    int pages = WritePages();
    if (pages != 0) return pages;
    WriteResources();

    // The Pages root, with the page objects as Kids in their order.
    doc_->BeginObject(pagesObject_);
    doc_->Append("<< \r/Type /Pages\r/MediaBox [ 0 0 " + std::to_string(geometry_.Width) + " " +
                 std::to_string(geometry_.Height) + " ]\r/Count " + std::to_string(pageObjects_.size()) +
                 "\r/Kids [ ");
    for (int n : pageObjects_) doc_->Append(Ref(n) + " ");
    doc_->Append(" ]\r>> \rendobj\r");

    WriteOutlines();

    const int catalog = doc_->NewObject();
    doc_->BeginObject(catalog);
    std::string cat = "<< \r/Type /Catalog\r/Pages " + Ref(pagesObject_) + "\r/Outlines " + Ref(outlinesObject_) + "\r";
    if (outlineItems_ > 0 && !AnchorText.empty()) cat += "/PageMode /UseOutlines\r";
    cat += ">> \rendobj\r";
    doc_->Append(cat);

    input_->Close();
    if (!doc_->Finish(Ref(info), Ref(catalog), Encrypt ? Ref(encryptObject_) : std::string(), fileId_)) return 4;
  } catch (const std::bad_alloc&) {
    return 6;
  }

  if (OpenAfterWrite && !OpenWrittenDocument(OutputFile)) result = 5;
  for (int code : {imageResult_, pageImageResult_, endImageResult_, fontResult_})
    if (result == 0) result = code;
  return result;
}

// ---------------------------------------------------------------- geometry

void TPDFWriter::SetPageSize() {
  int width = 0, height = 0;
  if (IsAutoLayoutCode(Orientation)) {
    TPageLayout layout = ChoosePageLayout(Orientation, PdfLayoutRules());
    Font = layout.Font;
    if (layout.Kind == TLayoutKind::Fixed) {
      FontSize = layout.FontSizeText;
      Leading = layout.LeadingText;
      CharSpacing = layout.CharSpacingText;
    } else {
      FontSize = ::NumberToText(layout.FontSize);
      Leading = ::NumberToText(layout.Leading);
      CharSpacing = ::NumberToText(layout.CharSpacing);
    }
    LMargin = layout.LMargin;
    TMargin = layout.TMargin;
    RMargin = layout.RMargin;
    BMargin = layout.BMargin;
    width = layout.Width;
    height = layout.Height;
  } else {
    TPaperSize size = OrientedPaperSize(PageDesc, Orientation);
    width = size.Width;
    height = size.Height;
  }
  geometry_ = MakePageGeometry(width, height, LMargin, TMargin, RMargin, BMargin);

  // Sizes that are not numbers would break the page content: the size
  // falls back to 10 points, the leading to the size, the spacing to 0.
  fontSize_ = TextToNumberDef(FontSize, 10);
  leading_ = TextToNumberDef(Leading, fontSize_);
  charSpacing_ = TextToNumberDef(CharSpacing, 0);
  fontSizeText_ = ::NumberToText(fontSize_);
  leadingText_ = ::NumberToText(leading_);
  charSpacingText_ = ::NumberToText(charSpacing_);

  auto corner = [](double x, double y) { return ::NumberToText(x) + " " + ::NumberToText(y); };
  const std::string c1 = corner(geometry_.ClipLeft, geometry_.ClipBottom);
  const std::string c2 = corner(geometry_.ClipRight, geometry_.ClipBottom);
  const std::string c3 = corner(geometry_.ClipRight, geometry_.ClipTop);
  const std::string c4 = corner(geometry_.ClipLeft, geometry_.ClipTop);
  clipPath_ = " " + c1 + " m \r " + c2 + " l \r " + c3 + " l \r " + c4 + " l \r " + c1 + " l \r W n \r";
}

// ---------------------------------------------------------------- pages

namespace {

// The furthest a bookmark's key line may lie from its anchor line.
constexpr int kKeyReach = 999;
// The input's memory is given back in steps of this many bytes.
constexpr std::int64_t kReleaseStep = 8 << 20;

// The line starts of the input around the line being placed: up to
// `behind` lines before it and `ahead` lines after it, found as the window
// moves on, so that memory does not grow with the report.
class TLineWindow {
 public:
  TLineWindow(const TMapTextfile& file, std::size_t behind, std::size_t ahead)
      : file_(file), size_(file.Size()), behind_(behind), ahead_(ahead) {
    starts_.push_back(0);
    Fill();
  }
  // The start of the line `offset` lines from the current one; -1 when the
  // report has no such line.
  std::int64_t Start(int offset) const {
    const long long i = static_cast<long long>(current_) + offset;
    if (i < 0 || i >= static_cast<long long>(starts_.size())) return -1;
    const std::int64_t start = starts_[static_cast<std::size_t>(i)];
    return start < size_ ? start : -1;
  }
  void Next() {
    ++current_;
    while (current_ > behind_) {
      starts_.pop_front();
      --current_;
    }
    Fill();
  }
  // The start of the first line the window still holds.
  std::int64_t Oldest() const { return starts_.front(); }

 private:
  void Fill() {
    while (starts_.size() <= current_ + ahead_ && starts_.back() < size_)
      starts_.push_back(file_.NextLineStart(starts_.back()));
  }
  const TMapTextfile& file_;
  const std::int64_t size_;
  const std::size_t behind_, ahead_;
  std::deque<std::int64_t> starts_;  // the last may be the end of the input
  std::size_t current_ = 0;
};

}  // namespace

int TPDFWriter::WritePages() {
  if (FirstImageMode == 2 && firstImage_) {
    int rc = WriteImagePage(firstImage_);
    if (rc) return rc;
  }
  const bool anchors = !TrimText(AnchorText).empty();
  const int reach = anchors ? std::min(std::abs(KeyOffset), kKeyReach) : 0;
  // The window reaches the key lines and, always, the next line.
  TLineWindow lines(*input_, KeyOffset < 0 ? static_cast<std::size_t>(reach) : 0,
                    static_cast<std::size_t>(std::max(KeyOffset > 0 ? reach : 0, 1)));
  std::string line, next, keyLine;
  std::int64_t released = 0;
  if (lines.Start(0) >= 0) line = input_->LineAt(lines.Start(0));
  for (; lines.Start(0) >= 0; lines.Next()) {
    const std::int64_t nextStart = lines.Start(1);
    next.clear();
    if (nextStart >= 0) next = input_->LineAt(nextStart);
    int rc = PlaceLine(line, nextStart >= 0 ? std::optional<std::string_view>(next) : std::nullopt, nextStart < 0);
    if (rc) return rc;
    // The key line is read only for an anchor line.
    if (anchors && bookmarks_->IsAnchor(line)) {
      std::optional<std::string_view> key;
      if (KeyOffset == 0) {
        key = line;
      } else if (std::abs(KeyOffset) <= kKeyReach && lines.Start(KeyOffset) >= 0) {
        keyLine = input_->LineAt(lines.Start(KeyOffset));
        key = keyLine;
      }
      rc = AddBookmark(key);
      if (rc) return rc;
    }
    line.swap(next);
    if (lines.Oldest() - released >= kReleaseStep) {
      released = lines.Oldest();
      input_->Release(released);
    }
  }
  if (pageOpen_) {
    int rc = EndPage(true);
    if (rc) return rc;
  }
  if (reportPagesWritten_ == 0) {
    // A report without lines is one empty page: a PDF without pages is
    // refused by readers.
    int rc = BeginPage(false);
    if (rc) return rc;
    rc = EndPage(true);
    if (rc) return rc;
  }
  if (LastImageMode == 2 && lastImage_) {
    int rc = WriteImagePage(lastImage_);
    if (rc) return rc;
  }
  return 0;
}

int TPDFWriter::PlaceLine(std::string_view line, std::optional<std::string_view> next, bool lastLine) {
  // A form feed at the start of the line ends the page before it; the rest
  // of the line starts the next page (and each further form feed in front
  // ends that page in turn, giving an empty page). A line that a font
  // change of the line before goes on into never starts with one.
  while (!line.empty() && line.front() == '\f') {
    if (pageOpen_) {
      int rc = EndPage(false);
      if (rc) return rc;
    }
    int rc = BeginPage(false);
    if (rc) return rc;
    line.remove_prefix(1);
  }
  if (!pageOpen_) {
    int rc = BeginPage(false);
    if (rc) return rc;
  } else if (linesOnPage_ > 0 && state_.Leading > 0) {
    // A line below the text area goes on a new PDF page that continues
    // this report page, provided a page can show a line at all.
    const double bottom = geometry_.ClipBottom - 1e-9;
    if (baseline_ - state_.Leading < bottom && geometry_.Y0 - state_.Leading >= bottom) {
      int rc = EndPage(false);
      if (rc) return rc;
      rc = BeginPage(true);
      if (rc) return rc;
    }
  }
  ++linesOnPage_;
  baseline_ -= state_.Leading;
  ConvertLine(line, next);
  if (line.find('\f') != std::string_view::npos) {
    // A form feed inside the line: the line stays on this page, which ends.
    return EndPage(lastLine);
  }
  return 0;
}

int TPDFWriter::BeginPage(bool continuation) {
  currentPageObject_ = doc_->NewObject();
  doc_->NewObject();  // content stream
  doc_->NewObject();  // its length
  try {
    pageObjects_.push_back(currentPageObject_);
  } catch (const std::bad_alloc&) {
    return TrimText(AnchorText).empty() ? 81 : 6;
  }
  ++pagesWritten_;
  if (!continuation) ++reportPagesWritten_;
  pageOpen_ = true;
  linesOnPage_ = 0;
  baseline_ = geometry_.Y0;
  text_.clear();
  underlines_.clear();
  // A new report page starts in the base font, unless bold or a font change
  // begun on an earlier page has not ended yet (as in the RTF and HTML
  // documents); a continued page always goes on where the text stood.
  const TTextState base{"/F1 " + fontSizeText_ + " Tf ", charSpacing_, leading_};
  const bool carried = continuation || (reportPagesWritten_ > 1 && state_ != base);
  if (carried) {
    // The text goes on in the font, spacing and leading it had reached.
    pageStart_ = " " + state_.Font + ::NumberToText(state_.Spacing) + " Tc 0 Tw " + ::NumberToText(state_.Leading) +
                 " TL \r";
  } else {
    pageStart_.clear();
    state_ = base;
  }
  return 0;
}

int TPDFWriter::EndPage(bool lastPage) {
  pageOpen_ = false;
  // The report page's number for the overlay choice: with a first-page
  // image that replaces the first page's overlay (modes 1 and 3) the count
  // starts one page later; a first-page image on a page of its own (mode
  // 2) is not a report page. A continued report page keeps its number.
  const bool coverMode = FirstImageMode > 0 && FirstImageMode != 2;
  const int k = reportPagesWritten_ - (coverMode ? 1 : 0);
  const int image = OverlayForPage(k, pagesWritten_ == 1, lastPage);
  std::string content;
  content.reserve(text_.size() + underlines_.size() + clipPath_.size() + pageStart_.size() + 200);
  content += OverlayText(image);
  content += clipPath_;
  content += "BT\r" + ::NumberToText(geometry_.X0) + " " + ::NumberToText(geometry_.Y0) + " TD \r";
  content += "  /F1 " + fontSizeText_ + " Tf \r";
  content += " " + charSpacingText_ + " Tc 0 Tw \r";
  content += " " + leadingText_ + " TL \r";
  content += pageStart_;
  content += text_;
  content += "ET\r\n";
  if (!underlines_.empty()) {
    content += "q 1 0 0 1 0 0 cm \r";
    content += underlines_;
    content += "Q \r";
  }
  WritePageObjects(currentPageObject_, content);
  return 0;
}

int TPDFWriter::WriteImagePage(int imageObject) {
  const int page = doc_->NewObject();
  doc_->NewObject();
  doc_->NewObject();
  try {
    pageObjects_.push_back(page);
  } catch (const std::bad_alloc&) {
    return TrimText(AnchorText).empty() ? 81 : 6;
  }
  ++pagesWritten_;
  std::string content = OverlayText(imageObject) + clipPath_ + "BT\rET\r\n";
  WritePageObjects(page, content);
  return 0;
}

void TPDFWriter::WritePageObjects(int pageObject, const std::string& content) {
  const int contents = pageObject + 1;
  const int length = pageObject + 2;
  doc_->BeginObject(pageObject);
  doc_->Append("<< \r/Type /Page \r/Parent " + Ref(pagesObject_) + "\r/Resources " + Ref(resourcesObject_) +
               "\r/Contents " + Ref(contents) + "\r>> \rendobj\r");

  TStreamData data;
  PackStream(content, contents, data);
  doc_->BeginObject(contents);
  std::string head = "<< \r/Length " + Ref(length) + "\r";
  if (data.Compressed) head += "/Filter [/FlateDecode]\r";
  head += ">> \rstream\r\n";
  doc_->Append(head);
  doc_->Append(data.Bytes);
  // Plain content ends with its own line end; other data gets one before
  // "endstream".
  doc_->Append(data.Compressed || Encrypt ? "\rendstream\rendobj\r" : "endstream\rendobj\r");
  doc_->BeginObject(length);
  doc_->Append(std::to_string(data.Bytes.size()) + "\rendobj\r");
}

void TPDFWriter::PackStream(std::string_view data, int objectNumber, TStreamData& out) {
  // Stored as it is when not compressed, also when zlib fails.
  out.Compressed = Compress && deflater_->Compress(data, out.Packed);
  out.Bytes = out.Compressed ? std::string_view(out.Packed) : data;
  if (Encrypt) {
    MakeObjectKey(objectNumber);
    out.Packed = EncryptBytes(out.Bytes);
    out.Bytes = out.Packed;
  }
}

// ---------------------------------------------------------------- one line

void TPDFWriter::ConvertLine(std::string_view line, std::optional<std::string_view> next) {
  const std::size_t skip = std::exchange(markerSkip_, 0);
  text_ += " T* (";
  if (skip == 0 && !underlineOpen_ && line.find('{') == std::string_view::npos) {
    AppendEscaped(text_, line);
    text_ += ") Tj\r";
    return;
  }
  // The markers as every writer reads them; a font change whose closing is
  // on the next line takes effect at the end of this one, and the part of
  // the next line it took is passed over there.
  const TScannedLine scan = ScanMarkers(line, skip, next);
  markerSkip_ = scan.NextLineSkip;
  bool underlines = underlineOpen_;
  for (const TMarkerToken& t : scan.Tokens) underlines = underlines || t.Kind == TMarkerToken::UnderlineStart;
  if (underlines) AddUnderlines(line, scan.Tokens);
  for (const TMarkerToken& t : scan.Tokens) {
    switch (t.Kind) {
      case TMarkerToken::Text:
        AppendEscaped(text_, line.substr(t.Begin, t.End - t.Begin));
        break;
      case TMarkerToken::BoldStart:
      case TMarkerToken::BoldEnd:
        text_ += ") Tj " + SwitchBold(t.Kind == TMarkerToken::BoldStart) + "(";
        break;
      case TMarkerToken::FontStart: {
        const FontChange& f = scan.Fonts[static_cast<std::size_t>(t.Font)];
        fontChanges_.Push({f.Face, f.Size, f.Spacing, f.Leading});
        text_ += ") Tj " + SwitchFont(CurrentFont()) + "(";
        break;
      }
      case TMarkerToken::FontEnd:
        // The base font stays; an end sets the font in force again.
        fontChanges_.Pop();
        text_ += ") Tj " + SwitchFont(CurrentFont()) + "(";
        break;
      case TMarkerToken::UnderlineStart:
      case TMarkerToken::UnderlineEnd:
        break;
    }
  }
  text_ += ") Tj\r";
}

std::string TPDFWriter::SwitchBold(bool bold) {
  state_.Font = (bold ? "/F2 " : "/F1 ") + fontSizeText_ + " Tf ";
  return state_.Font;
}

std::string TPDFWriter::SwitchFont(const TFontEntry& entry) {
  // entry: face, size, spacing, leading (as the marker gave them)
  state_.Font = "/F" + std::to_string(FontResourceOf(entry[0])) + " " +
                ::NumberToText(TextToNumberDef(entry[1], fontSize_)) + " Tf ";
  std::string out = state_.Font;
  if (!TrimText(entry[2]).empty()) {
    if (auto spacing = TextToNumber(entry[2])) {
      state_.Spacing = *spacing;
      out += ::NumberToText(*spacing) + " Tc 0 Tw ";
    }
  }
  if (!TrimText(entry[3]).empty()) {
    if (auto leading = TextToNumber(entry[3])) {
      state_.Leading = *leading;
      out += ::NumberToText(*leading) + " TL ";
    }
  }
  return out;
}

int TPDFWriter::FontResourceOf(const std::string& face) const {
  // The base face is F1 and a face of ExtraFonts its own resource; a face
  // that has none is set in the base font as it is.
  std::string wanted = TrimText(face);
  for (std::size_t i = 0; i < fontFaces_.size(); ++i) {
    if (SameText(fontFaces_[i], wanted)) return i < 2 ? 1 : static_cast<int>(i) + 1;
  }
  return 1;
}

double TPDFWriter::TextWidth(std::string_view text) const {
  double units = 0;
  for (unsigned char c : text) units += f1Widths_[c];
  return units * fontSize_ / 1000 + charSpacing_ * static_cast<double>(text.size());
}

void TPDFWriter::AddUnderlines(std::string_view line, const std::vector<TMarkerToken>& tokens) {
  // Widths of the visible text: markers are left out. The line sits one
  // point below the baseline. An underline still open at the end of the
  // line goes on to the end of its text (trailing blanks left out) and
  // carries on from the start of the next line.
  double width = 0, start = 0, textEnd = 0;
  bool open = underlineOpen_;
  const std::string yText = ::NumberToText(RoundTo(baseline_ - 1, 6));
  auto segment = [&](double to) {
    if (to <= start) return;
    const double x1 = RoundTo(geometry_.X0 + start, 6);
    const double x2 = RoundTo(geometry_.X0 + to, 6);
    underlines_ += ::NumberToText(x1) + " " + yText + " m " + ::NumberToText(x2) + " " + yText + " l S \r";
  };
  for (const TMarkerToken& t : tokens) {
    if (t.Kind == TMarkerToken::Text) {
      const std::string_view text = line.substr(t.Begin, t.End - t.Begin);
      const std::size_t last = text.find_last_not_of(' ');
      if (last != std::string_view::npos) textEnd = width + TextWidth(text.substr(0, last + 1));
      width += TextWidth(text);
    } else if (t.Kind == TMarkerToken::UnderlineStart && !open) {
      start = width;
      open = true;
    } else if (t.Kind == TMarkerToken::UnderlineEnd && open) {
      segment(width);
      open = false;
    }
  }
  if (open) segment(textEnd);
  underlineOpen_ = open;
}
