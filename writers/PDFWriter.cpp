#include "writers/PDFWriter.h"

#include <cctype>
#include <ctime>
#include <new>

#include "foundation/Helpers1.h"
#include "foundation/RegistryUtils.h"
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
  // the document's memory is given back.
  struct TCleanup {
    TPDFWriter& w;
    ~TCleanup() {
      if (w.input_) w.input_->Close();
      w.fileKey_.assign(w.fileKey_.size(), '\0');
      w.objectKey_.assign(w.objectKey_.size(), '\0');
      w.doc_.reset();
      w.images_.clear();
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
    fontResult_ = imageResult_ = 0;
    fontStack_.clear();
    try {
      images_.clear();
      pageImages_.assign(static_cast<std::size_t>(std::max(PageCount + 1, 3)), -1);
    } catch (const std::bad_alloc&) {
      return 9;
    } catch (const std::length_error&) {
      return 9;
    }
    bookmarkSort_ = !TrimText(AnchorText).empty() && KeySort;
    codePage_ = EncodingCodePage(Encoding);

    SetPageSize();

    int read = ReadLines();
    if (read != 0) return read;

    if (Encrypt) ComputeSecurity();
    else fileId_.assign(16, '\0');

    // Header and Info (object 1).
    const int info = doc_->NewObject();
    doc_->Append(TPdfDocument::Header, "%PDF-1.3\r%\xE2\xE3\xCF\xD3\r\n");
    doc_->BeginObject(TPdfDocument::Header, info);
    if (Encrypt) MakeObjectKey(info);
    std::string infoText = "<< \r";
    infoText += "/CreationDate " + StringObject("D:" + LocalTimeText(), info) + "\r";
    infoText += "/Creator " + StringObject("Bramwick", info) + "\r";
    infoText += "/Producer " + StringObject("Harrowgate Software Development Inc", info) + "\r";
    infoText += ">> \rendobj\r";
    doc_->Append(TPdfDocument::Header, infoText);

    if (Encrypt) WriteEncryptDictionary();

    fontResult_ = WriteFonts();
    imageResult_ = SetUpImages();
    WriteResources();
    WriteImages();

    pagesObject_ = doc_->NewObject();
    doc_->BeginObject(TPdfDocument::PagesRoot, pagesObject_);
    doc_->Append(TPdfDocument::PagesRoot, "<< \r/Type /Pages\r/MediaBox [ 0 0 " + std::to_string(geometry_.Width) +
                                              " " + std::to_string(geometry_.Height) + " ]\r");

    int pages = WritePages();
    if (pages != 0) return pages;

    std::string kids = "[ ";
    for (int n : pageObjects_) kids += Ref(n) + " ";
    kids += " ]";
    doc_->Append(TPdfDocument::PagesRoot, "/Count " + std::to_string(pageObjects_.size()) + "\r/Kids " + kids +
                                              "\r>> \rendobj\r");

    WriteOutlines();

    const int catalog = doc_->NewObject();
    doc_->BeginObject(TPdfDocument::Catalog, catalog);
    std::string cat = "<< \r/Type /Catalog\r/Pages " + Ref(pagesObject_) + "\r/Outlines " + Ref(outlinesObject_) + "\r";
    if (outlineItemsFound_ > 0 && !AnchorText.empty()) cat += "/PageMode /UseOutlines\r";
    cat += ">> \rendobj\r";
    doc_->Append(TPdfDocument::Catalog, cat);

    std::vector<std::string_view> file =
        doc_->Assemble(Ref(info), Ref(catalog), Encrypt ? Ref(encryptObject_) : std::string(), fileId_);
    input_->Close();
    if (!WriteFileAtomically(OutputFile, file)) return 4;
  } catch (const std::bad_alloc&) {
    return 6;
  }

  if (OpenAfterWrite && !OpenWrittenDocument(OutputFile)) result = 5;
  if (result == 0) result = imageResult_;
  if (result == 0) result = fontResult_;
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

// ---------------------------------------------------------------- input

int TPDFWriter::ReadLines() {
  try {
    lineStarts_.clear();
    lineStarts_.reserve(500000);
  } catch (const std::bad_alloc&) {
    return 6;
  }
  lineCount_ = 0;
  if (input_->Open(InputFile, 0) != 0) return 1;
  try {
    std::int64_t offset = 0;
    const std::int64_t size = input_->Size();
    lineStarts_.push_back(0);
    while (offset < size) {
      offset = input_->NextLineStart(offset);
      lineStarts_.push_back(offset);
    }
    lineCount_ = lineStarts_.size() - 1;
  } catch (const std::bad_alloc&) {
    return 12;
  }
  return 0;
}

// ---------------------------------------------------------------- pages

int TPDFWriter::WritePages() {
  if (FirstImageMode == 2 && firstImage_ >= 0) {
    int rc = WriteImagePage(firstImage_);
    if (rc) return rc;
  }
  for (std::size_t i = 0; i < lineCount_; ++i) {
    int rc = PlaceLine(input_->LineAt(lineStarts_[i]), i);
    if (rc) return rc;
  }
  if (pageOpen_) {
    int rc = EndPage(true);
    if (rc) return rc;
  }
  if (reportPagesWritten_ == 0) {
    // A report without lines is one empty page: a PDF without pages is
    // refused by readers.
    int rc = BeginPage();
    if (rc) return rc;
    rc = EndPage(true);
    if (rc) return rc;
  }
  if (LastImageMode == 2 && lastImage_ >= 0) {
    int rc = WriteImagePage(lastImage_);
    if (rc) return rc;
  }
  return 0;
}

int TPDFWriter::PlaceLine(std::string_view line, std::size_t index) {
  // A form feed at the start of the line ends the page before it; the rest
  // of the line starts the next page (and each further form feed in front
  // ends that page in turn, giving an empty page).
  while (!line.empty() && line.front() == '\f') {
    if (pageOpen_) {
      int rc = EndPage(false);
      if (rc) return rc;
    }
    int rc = BeginPage();
    if (rc) return rc;
    line.remove_prefix(1);
  }
  if (!pageOpen_) {
    int rc = BeginPage();
    if (rc) return rc;
  }
  ConvertLine(line, ++linesOnPage_);
  if (!TrimText(AnchorText).empty()) {
    int rc = FindBookmark(index);
    if (rc) return rc;
  }
  if (line.find('\f') != std::string_view::npos) {
    // A form feed inside the line: the line stays on this page, which ends.
    return EndPage(index + 1 >= lineCount_);
  }
  return 0;
}

int TPDFWriter::BeginPage() {
  currentPageObject_ = doc_->NewObject();
  doc_->NewObject();  // content stream
  doc_->NewObject();  // its length
  ++pagesWritten_;
  ++reportPagesWritten_;
  pageOpen_ = true;
  linesOnPage_ = 0;
  text_.clear();
  underlines_.clear();
  if (TrimText(AnchorText).empty()) return AddPageItem(pagesWritten_, currentPageObject_);
  return 0;
}

int TPDFWriter::EndPage(bool lastPage) {
  pageOpen_ = false;
  // The report page's number for the overlay choice: with a first-page
  // image that replaces the first page's overlay (modes 1 and 3) the count
  // starts one page later; a first-page image on a page of its own (mode
  // 2) is not a report page.
  const bool coverMode = FirstImageMode > 0 && FirstImageMode != 2;
  const int k = reportPagesWritten_ - (coverMode ? 1 : 0);
  const int image = ImageForPage(k, pagesWritten_ == 1, lastPage);
  std::string content;
  content.reserve(text_.size() + underlines_.size() + clipPath_.size() + 200);
  content += OverlayText(image);
  content += clipPath_;
  content += "BT\r" + ::NumberToText(geometry_.X0) + " " + ::NumberToText(geometry_.Y0) + " TD \r";
  content += "  /F1 " + fontSizeText_ + " Tf \r";
  content += " " + charSpacingText_ + " Tc 0 Tw \r";
  content += " " + leadingText_ + " TL \r";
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

int TPDFWriter::WriteImagePage(int imageIndex) {
  const int page = doc_->NewObject();
  doc_->NewObject();
  doc_->NewObject();
  ++pagesWritten_;
  if (TrimText(AnchorText).empty()) {
    int rc = AddPageItem(pagesWritten_, page);
    if (rc) return rc;
  }
  std::string content = OverlayText(imageIndex) + clipPath_ + "BT\rET\r\n";
  WritePageObjects(page, content);
  return 0;
}

void TPDFWriter::WritePageObjects(int pageObject, const std::string& content) {
  const int contents = pageObject + 1;
  const int length = pageObject + 2;
  doc_->BeginObject(TPdfDocument::Pages, pageObject);
  std::string& out = doc_->Text(TPdfDocument::Pages);
  out += "<< \r/Type /Page \r/Parent " + Ref(pagesObject_) + "\r/Resources " + Ref(resourcesObject_) +
         "\r/Contents " + Ref(contents) + "\r>> \rendobj\r";
  pageObjects_.push_back(pageObject);

  TStreamData data;
  PackStream(content, contents, data);
  doc_->BeginObject(TPdfDocument::Pages, contents);
  out += "<< \r/Length " + Ref(length) + "\r";
  if (data.Compressed) out += "/Filter [/FlateDecode]\r";
  out += ">> \rstream\r\n";
  out.append(data.Bytes);
  // Plain content ends with its own line end; other data gets one before
  // "endstream".
  if (data.Compressed || Encrypt) out += "\r";
  out += "endstream\rendobj\r";
  doc_->BeginObject(TPdfDocument::Pages, length);
  out += std::to_string(data.Bytes.size()) + "\rendobj\r";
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

void TPDFWriter::ConvertLine(std::string_view raw, int lineOnPage) {
  text_ += " T* (";
  if (raw.find('{') == std::string_view::npos) {
    AppendEscaped(text_, raw);
    text_ += ") Tj\r";
    return;
  }
  const std::string line = RemoveAll(RemoveAll(raw, BoldRestart), UnderlineRestart);
  if (line.find(UnderlineStart) != std::string::npos) AddUnderlines(line, lineOnPage);

  bool fontsDone = false;  // a broken font marker ends font processing
  std::size_t i = 0, run = 0;
  auto flush = [&](std::size_t upTo) { AppendEscaped(text_, std::string_view(line).substr(run, upTo - run)); };
  while (i < line.size()) {
    if (line[i] != '{') {
      ++i;
      continue;
    }
    std::string_view rest = std::string_view(line).substr(i);
    auto take = [&](std::size_t length, const std::string& with) {
      flush(i);
      text_ += with;
      i += length;
      run = i;
    };
    if (rest.starts_with(BoldStart)) {
      take(BoldStart.size(), ") Tj /F2 " + fontSizeText_ + " Tf (");
    } else if (rest.starts_with(BoldEnd)) {
      take(BoldEnd.size(), ") Tj /F1 " + fontSizeText_ + " Tf (");
    } else if (rest.starts_with(UnderlineStart) || rest.starts_with(UnderlineEnd)) {
      take(UnderlineStart.size(), std::string());
    } else if (!fontsDone && rest.starts_with(FontEnd)) {
      if (fontStack_.size() > 1) fontStack_.pop_back();
      take(FontEnd.size(), ") Tj " + FontOperators(fontStack_.back()) + "(");
    } else if (!fontsDone && rest.starts_with(FontStart)) {
      std::optional<FontMarker> marker = ParseFontMarker(line, i);
      if (!marker) {
        fontsDone = true;
        ++i;
        continue;
      }
      fontStack_.push_back({marker->Fields.Face, marker->Fields.Size, marker->Fields.Spacing, marker->Fields.Leading});
      take(marker->End - i, ") Tj " + FontOperators(fontStack_.back()) + "(");
    } else {
      if (rest.starts_with(FontAny)) fontsDone = true;
      ++i;
    }
  }
  flush(line.size());
  text_ += ") Tj\r";
}

std::string TPDFWriter::FontOperators(const std::array<std::string, 4>& entry) const {
  // entry: face, size, spacing, leading (as the marker gave them)
  std::string out = "/F" + std::to_string(FontResourceOf(entry[0])) + " ";
  out += ::NumberToText(TextToNumberDef(entry[1], fontSize_)) + " Tf ";
  if (!TrimText(entry[2]).empty()) {
    if (auto spacing = TextToNumber(entry[2])) out += ::NumberToText(*spacing) + " Tc 0 Tw ";
  }
  if (!TrimText(entry[3]).empty()) {
    if (auto leading = TextToNumber(entry[3])) out += ::NumberToText(*leading) + " TL ";
  }
  return out;
}

int TPDFWriter::FontResourceOf(const std::string& face) const {
  // The base face is F1; a face of ExtraFonts its own resource; any other
  // face the bold base font F2.
  std::string wanted = TrimText(face);
  for (std::size_t i = 0; i < fontFaces_.size(); ++i) {
    if (SameText(fontFaces_[i], wanted)) return i == 0 ? 1 : static_cast<int>(i) + 1;
  }
  return 2;
}

double TPDFWriter::TextWidth(std::string_view text) const {
  double units = 0;
  for (unsigned char c : text) units += f1Widths_[c];
  return units * fontSize_ / 1000 + charSpacing_ * static_cast<double>(text.size());
}

void TPDFWriter::AddUnderlines(const std::string& line, int lineOnPage) {
  // Widths of the visible text: markers are left out.
  std::string visible;
  double start = 0;
  bool open = false;
  const double y = geometry_.Y0 - lineOnPage * leading_ - 1;
  const std::string yText = ::NumberToText(RoundTo(y, 6));
  std::size_t i = 0;
  while (i < line.size()) {
    std::string_view rest = std::string_view(line).substr(i);
    if (rest.starts_with(UnderlineStart)) {
      start = TextWidth(visible);
      open = true;
      i += UnderlineStart.size();
    } else if (rest.starts_with(UnderlineEnd)) {
      if (open) {
        double x1 = RoundTo(geometry_.X0 + start, 6);
        double x2 = RoundTo(geometry_.X0 + TextWidth(visible), 6);
        underlines_ += ::NumberToText(x1) + " " + yText + " m " + ::NumberToText(x2) + " " + yText + " l S \r";
        open = false;
      }
      i += UnderlineEnd.size();
    } else if (rest.starts_with(BoldStart) || rest.starts_with(BoldEnd) || rest.starts_with(FontEnd)) {
      i += BoldStart.size();
    } else if (rest.starts_with(FontStart)) {
      std::optional<FontMarker> marker = ParseFontMarker(line, i);
      if (marker) {
        i = marker->End;
      } else {
        visible += line[i++];
      }
    } else {
      visible += line[i++];
    }
  }
}
