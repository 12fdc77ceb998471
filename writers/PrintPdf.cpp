/*
 * Writes a PDF one page at a time for a fixed-pitch TrueType face: SetFace checks the face and
 * reads its font file, Open writes the header and the font objects, and each BeginPage/EndPage
 * pair sends one content stream to the file. Drawing calls append operators to the single page
 * buffer, and the flags inText_ and clipped_ keep BT/ET and q/Q properly nested. The Pages,
 * Resources and font object numbers are reserved in Open so that pages can refer to them, and
 * Finish writes the Pages tree, resources, Info and Catalog last.
 */
#include "writers/PrintPdf.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/CodePages.h"
#include "platform/FontInfo.h"
#include "writers/Deflate.h"
#include "writers/PDFWriter.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"
#include "writers/WriterNumbers.h"

namespace {

// A page's content goes out once it is this large, compressed or not.
constexpr std::size_t kPageReserve = 256 * 1024;

// UTF-16BE with a leading byte-order mark, as a hex string; "A" becomes <FEFF0041>.
std::string HexUtf16(const std::u16string& Text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t c : Text) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return "<" + HexBytes(bytes) + ">";
}

}  // namespace

TPrintPdf::TPrintPdf() : doc_(std::make_unique<TPdfDocument>()), deflater_(std::make_unique<TDeflater>()) {}

TPrintPdf::~TPrintPdf() = default;

bool TPrintPdf::SetFace(const TFace& Face) {
  // Cleared first, so a failed call leaves Open refusing to start.
  fontFile_.clear();
  if (Face.Family.empty() || Face.Size <= 0 || Face.Cell <= 0) return false;
  const std::optional<TFontFaceInfo> info = LoadFontFace(Face.Family, Face.Bold, CodePageToUnicode(1252));
  // Only the face a painter would draw with: the family itself, in the
  // weight asked for, and one that may be embedded.
  if (!info || !info->Installed || info->StandIn || !info->Embeddable || !info->FixedPitch || info->Italic ||
      info->Bold != Face.Bold)
    return false;
  // Every character advances as far: one extra spacing makes it the cell.
  const double advance = RoundTo(info->Widths['M'], 3);
  // Each byte 32 to 255 must round to the same advance as 'M' at three decimals, or the face is
  // rejected.
  for (int c = 32; c < 256; ++c)
    if (RoundTo(info->Widths[static_cast<std::size_t>(c)], 3) != advance) return false;
  std::string file = ReadFontFile(*info);
  if (file.empty()) return false;
  // Falls back to the face info's PostScript name when the file yields none.
  fontName_ = FindTrueTypeName(file, 6);
  if (fontName_.empty()) fontName_ = info->PostScriptName;
  if (fontName_.empty()) return false;
  fontFile_ = std::move(file);
  face_ = Face;
  widths_.assign(256, advance);
  // Widths are thousandths of the size; with Size 100, advance 600 and Cell 62, each byte gets 62
  // - 60 = 2 device pixels of extra spacing.
  spacing_ = Face.Cell - advance * Face.Size / 1000.0;
  ascent_ = info->Ascent;
  descent_ = info->Descent;
  capHeight_ = info->CapHeight;
  stemV_ = info->StemV;
  bbox_[0] = info->BBoxLeft;
  bbox_[1] = info->BBoxBottom;
  bbox_[2] = info->BBoxRight;
  bbox_[3] = info->BBoxTop;
  return true;
}

bool TPrintPdf::Open(const std::string& Path, const std::u16string& Title, const TPaper& Paper) {
  // fontFile_ is filled only by SetFace and released by WriteFace, so every Open needs a SetFace
  // before it.
  if (fontFile_.empty() || !doc_->Open(Path)) return false;
  paper_ = Paper;
  title_ = Title;
  pageObjects_.clear();
  doc_->Append("%PDF-1.4\r%\xE2\xE3\xCF\xD3\r\n");
  // Numbered now so the font and pages can refer to them; their bodies are written later, in
  // WriteFace and Finish.
  pagesObject_ = doc_->NewObject();
  resourcesObject_ = doc_->NewObject();
  fontObject_ = doc_->NewObject();
  WriteFace();
  page_.reserve(kPageReserve);
  return true;
}

void TPrintPdf::WriteFace() {
  const int widths = doc_->NewObject();
  const int descriptor = doc_->NewObject();
  const int file = doc_->NewObject();
  const std::string name = PdfName(fontName_);
  auto num = [](double v) { return NumberToText(RoundTo(v, 3)); };

  std::string out = "<< \r/Type /Font \r/Subtype /TrueType \r/BaseFont /" + name + " \r";
  out += "/FirstChar 0 \r/LastChar 255 \r/Widths " + Ref(widths) + " \r/FontDescriptor " + Ref(descriptor) + " \r";
  out += "/Encoding /WinAnsiEncoding \r>> \rendobj\r";
  doc_->BeginObject(fontObject_);
  doc_->Append(out);

  out = "[ \r";
  for (double w : widths_) out += " " + num(w);
  out += "\r] \rendobj \r";
  doc_->BeginObject(widths);
  doc_->Append(out);

  // Fixed pitch and non-symbolic (32), bold forced for a bold face.
  const int flags = 1 + 32 + (face_.Bold ? 262144 : 0);
  out = "<< \r/Type /FontDescriptor \r/FontName /" + name + " \r/Flags " + std::to_string(flags) + " \r";
  out += "/FontBBox [" + num(bbox_[0]) + " " + num(bbox_[1]) + " " + num(bbox_[2]) + " " + num(bbox_[3]) + "] \r";
  out += "/Ascent " + num(ascent_) + " \r/Descent " + num(descent_) + " \r/ItalicAngle 0 \r";
  out += "/CapHeight " + num(capHeight_) + " \r/StemV " + num(stemV_) + " \r/FontFile2 " + Ref(file) + " \r";
  out += ">> \rendobj \r";
  doc_->BeginObject(descriptor);
  doc_->Append(out);

  WriteStream(file, fontFile_, "/Length1 " + std::to_string(fontFile_.size()) + " \r");
  // Swapping with an empty string frees the font file's memory once it is written.
  std::string().swap(fontFile_);
}

void TPrintPdf::AppendInt(long long Value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  page_.append(buf, r.ptr);
}

void TPrintPdf::AppendNumber(double Value) {
  // Values within 1e-9 of a whole number are written as integers; others get up to five decimals.
  const double whole = std::round(Value);
  if (std::fabs(Value - whole) < 1e-9)
    AppendInt(static_cast<long long>(whole));
  else
    page_ += NumberToText(RoundTo(Value, 5));
}

void TPrintPdf::AppendRect(int X, int Y, int Width, int Height) {
  for (int v : {X, Y, Width, Height}) {
    AppendInt(v);
    page_ += ' ';
  }
  page_ += "re";
}

void TPrintPdf::WriteStream(int Object, std::string_view Data, const std::string& Entries) {
  // packed_ is reused for every stream; when compression fails, the raw data goes out without
  // /Filter, and /Length always counts the bytes actually written.
  const bool packed = deflater_->Compress(Data, packed_);
  const std::string_view bytes = packed ? std::string_view(packed_) : Data;
  std::string head = "<< \r";
  if (packed) head += "/Filter /FlateDecode \r";
  head += "/Length " + std::to_string(bytes.size()) + " \r" + Entries + ">> \rstream\r\n";
  doc_->BeginObject(Object);
  doc_->Append(head);
  doc_->Append(bytes);
  doc_->Append("\rendstream \rendobj \r");
}

// Clearing page_ keeps its reserved capacity for the next page.
void TPrintPdf::BeginPage() {
  page_.clear();
  pageOpen_ = true;
  inText_ = clipped_ = false;
  // Device pixels, y downwards from the printable area's top-left corner;
  // the face and its spacing hold for the whole page.
  AppendNumber(paper_.Scale);
  page_ += " 0 0 ";
  AppendNumber(-paper_.Scale);
  page_ += ' ';
  AppendNumber(paper_.Left);
  page_ += ' ';
  AppendNumber(paper_.Height - paper_.Top);
  // Black fill and stroke; the width is in device pixels because it sits inside the cm.
  page_ += " cm\r0 g 0 G 0.1 w\r";
}

// Font and Tc are set again in each text object, because their values last only until the ET that
// closes it.
void TPrintPdf::BeginText() {
  if (inText_) return;
  inText_ = true;
  page_ += "BT /F1 ";
  AppendNumber(face_.Size);
  page_ += " Tf ";
  AppendNumber(spacing_);
  page_ += " Tc\r";
}

void TPrintPdf::EndText() {
  if (!inText_) return;
  inText_ = false;
  page_ += "ET\r";
}

// Any earlier clip is restored first, since a clip can only grow back through Q; q and Q may not
// appear inside a text object, so the text object is closed before them.
void TPrintPdf::Clip(int X, int Y, int Width, int Height) {
  EndText();
  Unclip();
  clipped_ = true;
  page_ += "q ";
  AppendRect(X, Y, Width, Height);
  page_ += " W n\r";
}

void TPrintPdf::Unclip() {
  if (!clipped_) return;
  EndText();
  clipped_ = false;
  page_ += "Q\r";
}

void TPrintPdf::Text(int X, int Baseline, std::string_view Bytes) {
  if (Bytes.empty()) return;
  BeginText();
  // Upright glyphs in the flipped device space.
  page_ += "1 0 0 -1 ";
  AppendInt(X);
  page_ += ' ';
  AppendInt(Baseline);
  page_ += " Tm (";
  AppendEscaped(page_, Bytes);
  page_ += ") Tj\r";
}

void TPrintPdf::Box(int X, int Y, int Width, int Height) {
  EndText();
  AppendRect(X, Y, Width, Height);
  page_ += " S\r";
}

// Only the page's content goes out here; its /Parent is written in Finish.
void TPrintPdf::EndPage() {
  if (!pageOpen_) return;
  EndText();
  Unclip();
  pageOpen_ = false;
  const int page = doc_->NewObject();
  const int contents = doc_->NewObject();
  pageObjects_.push_back(page);
  std::string out = "<< \r/Type /Page \r/Parent " + Ref(pagesObject_) + " \r/Resources " + Ref(resourcesObject_) +
                    " \r/Contents " + Ref(contents) + " \r>> \rendobj \r";
  doc_->BeginObject(page);
  doc_->Append(out);
  WriteStream(contents, page_, std::string());
}

bool TPrintPdf::Finish() {
  // Closes a page left open, so its content is not lost.
  EndPage();
  doc_->BeginObject(resourcesObject_);
  doc_->Append("<< \r/Font << /F1 " + Ref(fontObject_) + " >> \r/ProcSet [ /PDF /Text ] \r>> \rendobj \r");

  auto num = [](double v) { return NumberToText(RoundTo(v, 3)); };
  doc_->BeginObject(pagesObject_);
  doc_->Append("<< \r/Type /Pages \r/MediaBox [ 0 0 " + num(paper_.Width) + " " + num(paper_.Height) +
               " ] \r/Count " + std::to_string(pageObjects_.size()) + " \r/Kids [ ");
  // Kids are listed in the order the pages ended.
  for (int n : pageObjects_) doc_->Append(Ref(n) + " ");
  doc_->Append("] \r>> \rendobj \r");

  const int info = doc_->NewObject();
  doc_->BeginObject(info);
  doc_->Append("<< \r/Title " + HexUtf16(title_) + " \r>> \rendobj \r");
  const int catalog = doc_->NewObject();
  doc_->BeginObject(catalog);
  doc_->Append("<< \r/Type /Catalog \r/Pages " + Ref(pagesObject_) + " \r>> \rendobj \r");
  return doc_->Finish(Ref(info), Ref(catalog), std::string(), std::string(16, '\0'));
}
