// Font resources of the PDF writer: F1 the base face, F2 its bold, F3 on
// one per face of ExtraFonts. Courier, Helvetica and Times-Roman are the
// PDF's own Type1 fonts; any other face is a TrueType font described from
// the installed face and, on request, embedded.

#include <cstdint>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "platform/FontInfo.h"
#include "writers/Deflate.h"
#include "writers/PDFWriter.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"
#include "writers/ReportMarkers.h"
#include "writers/WriterNumbers.h"

namespace {

// Differences from WinAnsiEncoding for codes 128 to 255.
const char kDifferences1250[] =
    "/Differences [128 /Euro /.notdef /quotesinglbase /.notdef /quotedblbase /ellipsis /dagger /daggerdbl /.notdef "
    "/perthousand /Scaron /guilsinglleft /Sacute /Tcaron /Zcaron /Zacute /.notdef /quoteleft /quoteright "
    "/quotedblleft /quotedblright /bullet /endash /emdash /.notdef /trademark /scaron /guilsinglright /sacute "
    "/tcaron /zcaron /zacute /space /caron /breve /Lslash /currency /Aogonek /brokenbar /section /dieresis "
    "/copyright /Scedilla /guillemotleft /.notdef /hyphen /registered /Zdot /degree /plusminus /ogonek /lslash "
    "/acute /mu1 /paragraph /middot /cedilla /aogonek /scedilla /guillemotright /Lcaron /hungarumlaut /lcaron "
    "/zdot /Racute /Aacute /Acircumflex /Abreve /Adieresis /Lacute /Cacute /Ccedilla /Ccaron /Eacute /Eogonek "
    "/Edieresis /Ecaron /Iacute /Icircumflex /Dcaron /Dslash /Nacute /Ncaron /Oacute /Ocircumflex /Odblacute "
    "/Odieresis /multiply /Rcaron /Uring /Uacute /Udblacute /Udieresis /Yacute /Tcedilla /germandbls /racute "
    "/aacute /acircumflex /abreve /adieresis /lacute /cacute /ccedilla /ccaron /eacute /eogonek /edieresis "
    "/ecaron /iacute /icircumflex /dcaron /dmacron /nacute /ncaron /oacute /ocircumflex /odblacute /odieresis "
    "/divide /rcaron /uring /uacute /udblacute /udieresis /yacute /tcedilla /dotaccent]";

const char kDifferences1251[] =
    "/Differences [128 /afii10051 /afii10052 /quotesinglbase /afii10100 /quotedblbase /ellipsis /dagger "
    "/daggerdbl /Euro /perthousand /afii10058 /guilsinglleft /afii10059 /afii10061 /afii10060 /afii10145 "
    "/afii10099 /quoteleft /quoteright /quotedblleft /quotedblright /bullet /endash /emdash /.notdef /trademark "
    "/afii10106 /guilsinglright /afii10107 /afii10109 /afii10108 /afii10193 /space /afii10062 /afii10110 "
    "/afii10057 /currency /afii10050 /brokenbar /section /afii10023 /copyright /afii10053 /guillemotleft "
    "/logicalnot /hyphen /registered /afii10056 /degree /plusminus /afii10055 /afii10103 /afii10098 /mu1 "
    "/paragraph /middot /afii10071 /afii61352 /afii10101 /guillemotright /afii10105 /afii10054 /afii10102 "
    "/afii10104 /afii10017 /afii10018 /afii10019 /afii10020 /afii10021 /afii10022 /afii10024 /afii10025 "
    "/afii10026 /afii10027 /afii10028 /afii10029 /afii10030 /afii10031 /afii10032 /afii10033 /afii10034 "
    "/afii10035 /afii10036 /afii10037 /afii10038 /afii10039 /afii10040 /afii10041 /afii10042 /afii10043 "
    "/afii10044 /afii10045 /afii10046 /afii10047 /afii10048 /afii10049 /afii10065 /afii10066 /afii10067 "
    "/afii10068 /afii10069 /afii10070 /afii10072 /afii10073 /afii10074 /afii10075 /afii10076 /afii10077 "
    "/afii10078 /afii10079 /afii10080 /afii10081 /afii10082 /afii10083 /afii10084 /afii10085 /afii10086 "
    "/afii10087 /afii10088 /afii10089 /afii10090 /afii10091 /afii10092 /afii10093 /afii10094 /afii10095 "
    "/afii10096 /afii10097]";

const char kDifferences1253[] =
    "/Differences [128 /Euro /.notdef /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl /.notdef "
    "/perthousand /.notdef /guilsinglleft /.notdef /.notdef /.notdef /.notdef /.notdef /quoteleft /quoteright "
    "/quotedblleft /quotedblright /bullet /endash /emdash /.notdef /trademark /.notdef /guilsinglright /.notdef "
    "/.notdef /.notdef /.notdef /space /dieresistonos /Alphatonos /sterling /currency /yen /brokenbar /section "
    "/dieresis /copyright /.notdef /guillemotleft /logicalnot /hyphen /registered /afii00208 /degree /plusminus "
    "/twosuperior /threesuperior /tonos /mu1 /paragraph /middot /Epsilontonos /Etatonos /Iotatonos "
    "/guillemotright /Omicrontonos /onehalf /Upsilontonos /Omegatonos /iotadieresistonos /Alpha /Beta /Gamma "
    "/Delta /Epsilon /Zeta /Eta /Theta /Iota /Kappa /Lambda /Mu /Nu /Xi /Omicron /Pi /Rho /.notdef /Sigma /Tau "
    "/Upsilon /Phi /Chi /Psi /Omega /Iotadieresis /Upsilondieresis /alphatonos /epsilontonos /etatonos "
    "/iotatonos /upsilondieresistonos /alpha /beta /gamma /delta /epsilon /zeta /eta /theta /iota /kappa "
    "/lambda /mu /nu /xi /omicron /pi /rho /sigma1 /sigma /tau /upsilon /phi /chi /psi /omega /iotadieresis "
    "/upsilondieresis /omicrontonos /upsilontonos /omegatonos /.notdef]";

// The canonical name of one of the PDF's three base fonts, or empty, and the
// installed family that has its metrics.
struct TBaseFont {
  const char* Name;
  const char* Bold;
  const char* Family;
};
const TBaseFont kBaseFonts[] = {
    {"Courier", "Courier-Bold", "Courier"},
    {"Helvetica", "Helvetica-Bold", "Helvetica"},
    {"Times-Roman", "Times-Bold", "Times"},
};

const TBaseFont* FindBaseFont(const std::string& face) {
  for (const TBaseFont& f : kBaseFonts)
    if (SameText(face, f.Name)) return &f;
  return nullptr;
}

std::array<double, 256> Rounded(const std::array<double, 256>& widths) {
  std::array<double, 256> out{};
  for (int i = 0; i < 256; ++i) out[i] = RoundTo(widths[i], 3);
  return out;
}

std::string WidthsArray(const std::array<double, 256>& widths) {
  std::string out = "[ \r";
  for (double w : widths) out += " " + NumberToText(w);
  out += "\r] \rendobj \r";
  return out;
}

std::uint32_t BigEndian(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::string FindTrueTypeName(std::string_view font, int nameId) {
  // Table directory: numTables at 4, records of 16 bytes from 12.
  if (font.size() < 12) return {};
  const std::uint32_t tables = BigEndian(font, 4, 2);
  for (std::uint32_t t = 0; t < tables; ++t) {
    const std::size_t rec = 12 + 16 * static_cast<std::size_t>(t);
    if (rec + 16 > font.size()) return {};
    if (font.substr(rec, 4) != "name") continue;
    const std::size_t table = BigEndian(font, rec + 8, 4);
    const std::size_t length = BigEndian(font, rec + 12, 4);
    if (table + 6 > font.size() || length > font.size() - table) return {};
    const std::uint32_t count = BigEndian(font, table + 2, 2);
    const std::size_t strings = table + BigEndian(font, table + 4, 2);
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::size_t nr = table + 6 + 12 * static_cast<std::size_t>(r);
      if (nr + 12 > table + length) return {};
      if (BigEndian(font, nr, 2) != 1 || BigEndian(font, nr + 2, 2) != 0 || BigEndian(font, nr + 4, 2) != 0 ||
          BigEndian(font, nr + 6, 2) != static_cast<std::uint32_t>(nameId))
        continue;
      const std::size_t size = BigEndian(font, nr + 8, 2);
      const std::size_t at = strings + BigEndian(font, nr + 10, 2);
      if (at > font.size() || size > font.size() - at) return {};
      return std::string(font.substr(at, size));
    }
    return {};
  }
  return {};
}

int TPDFWriter::WriteFonts() {
  fontFaces_.clear();
  fontRefs_.clear();
  int result = 0;
  auto keep = [&](int rc) {
    if (result == 0) result = rc;
  };
  TFontShared base;
  std::string ref;
  keep(WriteFont(Font, 1, false, base, ref, &f1Widths_));
  fontFaces_.push_back(Font);
  fontRefs_.push_back(ref);
  keep(WriteFont(Font, 2, true, base, ref, nullptr));
  fontFaces_.push_back(Font);
  fontRefs_.push_back(ref);
  int n = 3;
  for (const std::string& face : ReportMarkers::ParseFontFaceList(ExtraFonts)) {
    TFontShared own;
    keep(WriteFont(face, n++, false, own, ref, nullptr));
    fontFaces_.push_back(face);
    fontRefs_.push_back(ref);
  }
  baseFont_ = {Font, FontSize, CharSpacing, Leading};
  fontChanges_ = TFontNesting<TFontEntry>();
  return result;
}

int TPDFWriter::WriteFont(const std::string& requested, int resource, bool bold, TFontShared& shared,
                          std::string& reference, std::array<double, 256>* widthsOut) {
  int result = 0;
  std::string face = requested;
  bool listed = false;
  for (const std::string& name : FontList) listed = listed || SameText(name, face);
  if (!listed) {
    result = resource + 60;
    face = "Courier";
  }
  const auto& unicode = CodePageToUnicode(codePage_);
  const bool differences = codePage_ != 1252;
  const TBaseFont* base = FindBaseFont(face);

  // What the font is made of: a Type1 base font, or a TrueType face
  // described from the installed face (or the face that stands in for it)
  // and embedded when asked and allowed. The bold resource of a TrueType
  // family is its bold face when the family has one; a family without one
  // is named bold and shares the regular face's objects.
  std::array<double, 256> widths{};
  std::string baseFont;
  TFontFaceInfo info;
  std::string fontFile;
  bool embed = false;
  bool ownFace = true;  // a face of its own, not the regular face shared
  if (base) {
    // Widths (thousandths of the em) from the installed face with the same
    // metrics; Courier's are 600 throughout.
    widths.fill(600);
    std::optional<TFontFaceInfo> metrics = LoadFontFace(base->Family, bold, unicode);
    if (metrics && metrics->Installed) widths = Rounded(metrics->Widths);
    baseFont = bold ? base->Bold : base->Name;
  } else {
    std::optional<TFontFaceInfo> metrics = LoadFontFace(face, false, unicode);
    if (bold) {
      std::optional<TFontFaceInfo> boldFace = LoadFontFace(face, true, unicode);
      ownFace = metrics && boldFace && boldFace->Bold && !metrics->Bold &&
                (boldFace->File != metrics->File || boldFace->Index != metrics->Index);
      if (ownFace) metrics = boldFace;
    }
    if (metrics) {
      info = *metrics;
    } else {
      info.Widths.fill(600);
      info.BBoxRight = 600;
      info.BBoxTop = info.Ascent = info.CapHeight = 800;
      info.Descent = -200;
      info.StemV = 80;
    }
    // An embedded face is named as its font program names itself; one that
    // is not embedded by the face asked for, so that a reader elsewhere
    // finds that face, with the widths of the face measured here.
    if (ownFace) {
      std::string psName;
      embed = EmbedFonts && info.Installed && info.Embeddable;
      if (embed) {
        fontFile = ReadFontFile(info);
        embed = !fontFile.empty();
        psName = FindTrueTypeName(fontFile, 6);
        if (psName.empty()) psName = info.PostScriptName;
      }
      if (!embed) psName = RequestedPostScriptName(face, bold, info);
      if (psName.empty()) {
        for (char c : face)
          if (c != ' ') psName.push_back(c);
        if (bold) psName += ",Bold";
      }
      baseFont = PdfName(psName);
    } else {
      embed = shared.FontFile != 0;
      baseFont = shared.Name + ",Bold";
    }
    if (shared.Name.empty()) shared.Name = baseFont;
    widths = Rounded(info.Widths);
  }

  // Object numbers in the order the objects are written: the dictionary,
  // the widths, the descriptor, the encoding, the font file. A bold face
  // shares the regular widths unless its own differ (Helvetica-Bold and
  // Times-Bold are wider than their regular faces).
  const int dictObject = doc_->NewObject();
  reference = Ref(dictObject);
  const bool ownWidths = shared.Widths == 0 || widths != shared.WidthValues;
  const int widthsObject = ownWidths ? doc_->NewObject() : shared.Widths;
  const int descriptorObject = base ? 0 : doc_->NewObject();
  const bool ownEncoding = differences && shared.Encoding == 0;
  const int encodingObject = ownEncoding ? doc_->NewObject() : shared.Encoding;
  const bool ownFile = embed && ownFace;
  const int fileObject = ownFile ? doc_->NewObject() : (embed ? shared.FontFile : 0);

  std::string out;
  if (base) {
    out += "<< \r/Type /Font \r/Subtype /Type1 \r/BaseFont /" + baseFont + " \r";
    out += "/Widths " + Ref(widthsObject) + " \r/FirstChar 0 \r/LastChar 255 \r";
  } else {
    out += "<< \r/Type /Font \r/Subtype /TrueType \r/FirstChar 0 \r/LastChar 255 \r";
    out += "/Widths " + Ref(widthsObject) + " \r/FontDescriptor " + Ref(descriptorObject) + " \r";
    out += "/BaseFont /" + baseFont + " \r";
  }
  out += "/Name /F" + std::to_string(resource) + " \r";
  out += differences ? "/Encoding " + Ref(encodingObject) + "\r" : std::string("/Encoding /WinAnsiEncoding \r");
  out += ">> \rendobj\r";
  doc_->BeginObject(dictObject);
  doc_->Append(out);

  if (ownWidths) {
    doc_->BeginObject(widthsObject);
    doc_->Append(WidthsArray(widths));
    if (shared.Widths == 0) {
      shared.Widths = widthsObject;
      shared.WidthValues = widths;
    }
  }

  if (descriptorObject) {
    // Non-symbolic; ForceBold only for the bold resource: readers that
    // stand another face in for one not embedded draw a face marked
    // ForceBold in bold, and the regular text must not look bold.
    int flags = 32;
    if (bold) flags += 262144;
    if (info.FixedPitch) flags += 1;
    if (info.Italic) flags += 64;
    auto num = [](double v) { return NumberToText(RoundTo(v, 3)); };
    out = "<< \r/Type /FontDescriptor \r/FontName /" + baseFont + " \r";
    out += "/Flags " + std::to_string(flags) + " \r";
    out += "/FontBBox [" + num(info.BBoxLeft) + " " + num(info.BBoxBottom) + " " + num(info.BBoxRight) + " " +
           num(info.BBoxTop) + "] \r";
    out += "/Ascent " + num(info.Ascent) + " \r/Descent " + num(info.Descent) + " \r";
    out += "/ItalicAngle " + num(info.ItalicAngle) + " \r";
    out += "/CapHeight " + num(info.CapHeight) + " \r/StemV " + num(info.StemV) + " \r";
    if (fileObject) out += "/FontFile2 " + Ref(fileObject) + " \r";
    out += ">> \rendobj \r";
    doc_->BeginObject(descriptorObject);
    doc_->Append(out);
  }

  if (ownEncoding) {
    const char* diff = codePage_ == 1250 ? kDifferences1250 : codePage_ == 1251 ? kDifferences1251 : kDifferences1253;
    doc_->BeginObject(encodingObject);
    doc_->Append(std::string("<< \r/Type /Encoding \r/BaseEncoding /WinAnsiEncoding \r") + diff + "\r>> \rendobj \r");
    shared.Encoding = encodingObject;
  }

  if (ownFile) {
    TStreamData data;
    PackStream(fontFile, fileObject, data);
    doc_->BeginObject(fileObject);
    out = "<< \r";
    if (data.Compressed) out += "/Filter [/FlateDecode]\r";
    out += "/Length " + std::to_string(data.Bytes.size()) + "\r/Length1 " + std::to_string(fontFile.size()) +
           "\r>> \rstream\r\n";
    doc_->Append(out);
    doc_->Append(data.Bytes);
    doc_->Append(" \rendstream \rendobj \r");
    if (shared.FontFile == 0) shared.FontFile = fileObject;
  }
  if (widthsOut) *widthsOut = widths;
  return result;
}

void TPDFWriter::WriteResources() {
  doc_->BeginObject(resourcesObject_);
  std::string out = "<< \r/Font << \r";
  for (std::size_t i = 0; i < fontRefs_.size(); ++i) {
    std::string face = fontFaces_[i];
    for (char& c : face)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // a comment ends at a line end
    out += "         /F" + std::to_string(i + 1) + " " + fontRefs_[i] + " %" + face + " \r";
  }
  out += "      >> \r/ProcSet [ /PDF /Text";
  if (!imageObjects_.empty()) out += " /ImageB /ImageC /ImageI";
  out += " ] \r/XObject <<\r";
  doc_->Append(out);
  for (int image : imageObjects_) doc_->Append("            /I" + std::to_string(image) + " " + Ref(image) + " \r");
  doc_->Append(">> \r>> \rendobj \r");
}
