/*
 * Holds a spooled file's fixed-width attribute record as one text and reads its fields by
 * position. Each field is mapped to a 1-based start and width through a table indexed by the
 * field's enum value. Field and SetField address the text through SplfAttrPlace, and Number parses
 * a field as a decimal. The *Text methods turn special numbers into host keywords, or format
 * implied decimals with FixedDecimalText and the system's decimal separator. ExtractAttributes
 * fills the record from host text or marks a local file.
 */
#include "foundation/host/SplfAttributes.h"

#include <QLocale>

#include "foundation/host/HostProtocol.h"

namespace {

using F = TSplfAttrField;

struct TPlaceEntry {
  F Field;
  TSplfAttrPlace Place;
};

// Starts are 1-based and the gaps between entries are skipped bytes. The table is indexed by enum
// value, so entries must stay in enum order; the assert below checks only the count.
constexpr TPlaceEntry kPlaces[] = {
    {F::JobName, {1, 10}},
    {F::JobUser, {11, 10}},
    {F::JobNumber, {21, 6}},
    {F::FileName, {27, 10}},
    {F::FileNumber, {37, 8}},
    {F::FormType, {45, 10}},
    {F::UserData, {55, 10}},
    {F::Status, {65, 10}},
    {F::FileAvailable, {75, 10}},
    {F::HoldFile, {85, 10}},
    {F::SaveFile, {95, 10}},
    {F::TotalPages, {105, 8}},
    {F::StartingPage, {121, 8}},
    {F::EndingPage, {129, 8}},
    {F::LastPagePrinted, {137, 8}},
    {F::RestartPrinting, {145, 8}},
    {F::TotalCopies, {153, 8}},
    {F::CopiesLeft, {161, 8}},
    {F::LinesPerInch, {169, 8}},
    {F::CharactersPerInch, {177, 8}},
    {F::OutputPriority, {185, 2}},
    {F::OutputQueue, {187, 10}},
    {F::OutputQueueLibrary, {197, 10}},
    {F::OpenDate, {207, 7}},
    {F::OpenTime, {214, 6}},
    {F::DeviceFile, {220, 10}},
    {F::DeviceFileLibrary, {230, 10}},
    {F::OpeningProgram, {240, 10}},
    {F::OpeningProgramLibrary, {250, 10}},
    {F::AccountingCode, {260, 15}},
    {F::RecordLength, {285, 8}},
    {F::MaximumRecords, {293, 8}},
    {F::DeviceType, {301, 10}},
    {F::DataStreamType, {311, 10}},
    {F::PrintFidelity, {405, 10}},
    {F::ReplaceUnprintable, {415, 1}},
    {F::ReplacementCharacter, {416, 1}},
    {F::PageLength, {417, 8}},
    {F::PageWidth, {425, 8}},
    {F::Separators, {433, 8}},
    {F::OverflowLine, {441, 8}},
    {F::FormDefinition, {517, 10}},
    {F::FormDefinitionLibrary, {527, 10}},
    {F::SourceDrawer, {537, 8}},
    {F::PageRotation, {561, 8}},
    {F::Justification, {569, 8}},
    {F::Duplex, {577, 10}},
    {F::FoldRecords, {587, 10}},
    {F::ControlCharacter, {597, 10}},
    {F::AlignPage, {607, 10}},
    {F::PrintQuality, {617, 10}},
    {F::FormFeed, {627, 10}},
    {F::PagesPerSide, {753, 8}},
    {F::FrontOverlay, {761, 10}},
    {F::FrontOverlayLibrary, {771, 10}},
    {F::FrontOffsetDown, {781, 15}},
    {F::FrontOffsetAcross, {796, 15}},
    {F::BackOverlay, {811, 10}},
    {F::BackOverlayLibrary, {821, 10}},
    {F::BackOffsetDown, {831, 15}},
    {F::BackOffsetAcross, {846, 15}},
    {F::UnitOfMeasure, {861, 10}},
    {F::MeasurementMethod, {1006, 10}},
    {F::ReduceOutput, {1107, 10}},
    {F::OutputBin, {1118, 8}},
    {F::UserDefinedText, {1134, 100}},
    {F::SystemCreated, {1234, 8}},
    {F::UserCreated, {1250, 10}},
    {F::AspNumber, {1619, 8}},
    {F::FileSize, {1627, 8}},
    {F::SizeMultiplier, {1635, 8}},
};

// One entry per enumerator up to SizeMultiplier, the last one.
static_assert(sizeof(kPlaces) / sizeof(kPlaces[0]) == static_cast<std::size_t>(F::SizeMultiplier) + 1,
              "every field has a place");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The century: "19" when the C digit is "0", else "20".
std::string Century(char C) { return C == '0' ? "19" : "20"; }

}  // namespace

TSplfAttrPlace SplfAttrPlace(TSplfAttrField Field) { return kPlaces[static_cast<std::size_t>(Field)].Place; }

// Only a single ASCII separator is taken; anything else keeps the TNumberLocale default.
TNumberLocale SystemNumberLocale() {
  TNumberLocale l;
  QString point = QLocale::system().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) l.DecimalSeparator = static_cast<char>(point[0].unicode());
  return l;
}

// Worked example: "-00125" with 1 decimal gives whole "0012" and fraction "5", then "-12.5". With
// 5 decimals, "5" is first zero-padded to "000005", giving "0.00005". Text that is not a plain
// signed digit string is returned trimmed as is.
std::string FixedDecimalText(std::string_view Digits, int Decimals, const TNumberLocale& Locale) {
  std::string_view t = TrimBlanks(Digits);
  bool negative = !t.empty() && t[0] == '-';
  std::string_view body = negative ? t.substr(1) : t;
  if (body.empty() || Decimals < 0) return std::string(t);
  for (char c : body)
    if (!IsDigit(c)) return std::string(t);
  std::string digits(body);
  if (digits.size() <= static_cast<std::size_t>(Decimals))
    digits.insert(0, static_cast<std::size_t>(Decimals) + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(Decimals));
  std::string fraction = digits.substr(whole.size());
  // Leading zeros are cut but at least one digit is kept: when all are zeros, npos is clamped to
  // leave the final "0".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  // When the fraction is all zeros, npos + 1 wraps to 0 and the whole fraction is erased.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  // A value that comes out as zero loses its sign, so "-000" gives "0", not "-0".
  if (whole == "0" && fraction.empty()) negative = false;
  std::string out = negative ? "-" + whole : whole;
  if (!fraction.empty()) out += Locale.DecimalSeparator + fraction;
  return out;
}

// A new record is all blanks, kLength wide, so every place in the table can be read.
TSplfAttributes::TSplfAttributes() : text_(kLength, ' ') {}

std::string_view TSplfAttributes::Field(TSplfAttrField F) const {
  TSplfAttrPlace p = SplfAttrPlace(F);
  // Places are 1-based, hence the minus one.
  return std::string_view(text_).substr(p.From - 1, p.Width);
}

void TSplfAttributes::SetField(TSplfAttrField F, std::string_view Value) {
  TSplfAttrPlace p = SplfAttrPlace(F);
  // The value is fitted to the field's width so the fields after it do not shift.
  text_.replace(p.From - 1, p.Width, PadText(Value, p.Width));
}

long long TSplfAttributes::Number(TSplfAttrField F, long long Default) const { return DecimalField(Field(F), Default); }

std::string TSplfAttributes::IntegerText(TSplfAttrField F) const { return std::to_string(Number(F)); }

std::string TSplfAttributes::StartingPageText() const {
  long long v = Number(F::StartingPage);
  // -1 shows as *END, and 0 or 1 as "1"; any other value returns the raw field text, blanks
  // included.
  if (v == -1) return "*END";
  if (v == 0 || v == 1) return "1";
  return std::string(Field(F::StartingPage));
}

std::string TSplfAttributes::EndingPageText() const {
  long long v = Number(F::EndingPage);
  // 0, 999999999 and 2147483647 all show as *END.
  if (v == 0 || v == 999999999 || v == 2147483647) return "*END";
  return std::to_string(v);
}

std::string TSplfAttributes::LastPagePrintedText() const {
  long long v = Number(F::LastPagePrinted);
  // 0 shows as empty text.
  return v == 0 ? std::string() : std::to_string(v);
}

std::string TSplfAttributes::RestartPrintingText() const {
  switch (Number(F::RestartPrinting)) {
    case -3:
      return "*NEXT";
    case -2:
      return "*ENDPAGE";
    case 0:
    case -1:
      return "*STRPAGE";
    default:
      return IntegerText(F::RestartPrinting);
  }
}

std::string TSplfAttributes::RecordLengthText() const {
  long long v = Number(F::RecordLength);
  if (v == -1) return "*RCDFMT";
  // 0 falls back to the page width.
  if (v == 0) return IntegerText(F::PageWidth);
  return std::to_string(v);
}

std::string TSplfAttributes::FormDefinitionText() const {
  std::string_view v = Field(F::FormDefinition);
  return TrimBlanks(v).empty() ? "*NONE" : std::string(v);
}

std::string TSplfAttributes::PageRotationText() const {
  std::string_view t = TrimBlanks(Field(F::PageRotation));
  // A value none of the cases names, including the -9999 default, gives empty text.
  long long v = DecimalField(t, -9999);
  switch (v) {
    case 0:
      return "*NONE";
    case 90:
    case 180:
    case 270:
      return std::to_string(v);
    case -3:
      return "*COR";
    case -2:
      return "*DEVD";
    case -1:
      return "*AUTO";
    default:
      return {};
  }
}

std::string TSplfAttributes::OutputBinText() const {
  long long v = Number(F::OutputBin);
  return v == 0 ? "*DEVD" : std::to_string(v);
}

// The default is 1, not 0.
std::string TSplfAttributes::PagesPerSideText() const { return std::to_string(Number(F::PagesPerSide, 1)); }

std::string TSplfAttributes::LinesPerInchText(const TNumberLocale& Locale) const {
  // One implied decimal: "060" gives "6", and "065" gives "6.5" with a point separator.
  return FixedDecimalText(Field(F::LinesPerInch), 1, Locale);
}

std::string TSplfAttributes::CharactersPerInchText(const TNumberLocale& Locale) const {
  return FixedDecimalText(Field(F::CharactersPerInch), 1, Locale);
}

std::string TSplfAttributes::OffsetText(TSplfAttrField F, const TNumberLocale& Locale) const {
  return FixedDecimalText(Field(F), 5, Locale);
}

std::string TSplfAttributes::FileSizeKText() const {
  // The size field times its multiplier; the result is not rounded or scaled further.
  return std::to_string(Number(F::FileSize) * Number(F::SizeMultiplier));
}

std::string TSplfAttributes::OpenDateIsoText() const {
  // The date field is century digit then YYMMDD: "1240315" becomes "2024-03-15", and a "0" century
  // digit gives 19xx.
  std::string_view d = Field(F::OpenDate);
  return Century(d[0]) + std::string(d.substr(1, 2)) + "-" + std::string(d.substr(3, 2)) + "-" +
         std::string(d.substr(5, 2));
}

std::string TSplfAttributes::OpenTimeDotText() const {
  // "143005" becomes "14.30.05".
  std::string_view t = Field(F::OpenTime);
  return std::string(t.substr(0, 2)) + "." + std::string(t.substr(2, 2)) + "." + std::string(t.substr(4, 2));
}

bool TSplfAttributes::Assign(std::string_view Text) {
  // Short text is rejected and leaves the record unchanged; longer text is cut to kLength.
  if (Text.size() < kLength) return false;
  text_.assign(Text.substr(0, kLength));
  return true;
}

// Only the data stream type changes; every other field keeps its value.
void TSplfAttributes::MarkLocalFile() { SetField(F::DataStreamType, "*SCS"); }

int ExtractAttributes(TSplfAttributes& Attr, std::string_view Text) {
  // "*UNKNOWN" in place of a record marks a local file and counts as success.
  if (TrimBlanks(Text) == "*UNKNOWN") {
    Attr.MarkLocalFile();
    return 0;
  }
  // 0 when the record was taken, 1 when the text is too short.
  return Attr.Assign(Text) ? 0 : 1;
}
