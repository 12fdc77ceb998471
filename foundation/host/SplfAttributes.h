#pragma once

// TSplfAttributes: the host's 1642-character description of one spooled
// file, as returned to "GetAttr   ". The record keeps every character as
// received (the positions that no field names are carried unread) and
// offers the named fields, their numbers and their display forms.

#include <cstddef>
#include <string>
#include <string_view>

enum class TSplfAttrField {
  JobName,
  JobUser,
  JobNumber,
  FileName,
  FileNumber,
  FormType,
  UserData,
  Status,
  FileAvailable,
  HoldFile,
  SaveFile,
  TotalPages,
  StartingPage,
  EndingPage,
  LastPagePrinted,
  RestartPrinting,
  TotalCopies,
  CopiesLeft,
  LinesPerInch,
  CharactersPerInch,
  OutputPriority,
  OutputQueue,
  OutputQueueLibrary,
  OpenDate,
  OpenTime,
  DeviceFile,
  DeviceFileLibrary,
  OpeningProgram,
  OpeningProgramLibrary,
  AccountingCode,
  RecordLength,
  MaximumRecords,
  DeviceType,
  DataStreamType,
  PrintFidelity,
  ReplaceUnprintable,
  ReplacementCharacter,
  PageLength,
  PageWidth,
  Separators,
  OverflowLine,
  FormDefinition,
  FormDefinitionLibrary,
  SourceDrawer,
  PageRotation,
  Justification,
  Duplex,
  FoldRecords,
  ControlCharacter,
  AlignPage,
  PrintQuality,
  FormFeed,
  PagesPerSide,
  FrontOverlay,
  FrontOverlayLibrary,
  FrontOffsetDown,
  FrontOffsetAcross,
  BackOverlay,
  BackOverlayLibrary,
  BackOffsetDown,
  BackOffsetAcross,
  UnitOfMeasure,
  MeasurementMethod,
  ReduceOutput,
  OutputBin,
  UserDefinedText,
  SystemCreated,
  UserCreated,
  AspNumber,
  FileSize,
  SizeMultiplier,
};

struct TSplfAttrPlace {
  std::size_t From;  // 1-based
  std::size_t Width;
};

// Where a field lies in the record.
TSplfAttrPlace SplfAttrPlace(TSplfAttrField Field);

// How numbers are shown where the display depends on the user's locale.
struct TNumberLocale {
  char DecimalSeparator = '.';
};
// The decimal separator of the system's locale.
TNumberLocale SystemNumberLocale();

// Digits with Decimals implied decimal places shown as a number in its
// shortest form with the locale's separator ("00000060", 1 -> "6";
// "00000065", 1 -> "6.5"; "000000000112500", 5 -> "1.125"). Text that is not
// a (signed) run of digits is shown trimmed as it is.
std::string FixedDecimalText(std::string_view Digits, int Decimals, const TNumberLocale& Locale);

class TSplfAttributes {
 public:
  static constexpr std::size_t kLength = 1642;

  // A record of blanks.
  TSplfAttributes();

  // The whole record, 1642 characters.
  const std::string& Text() const { return text_; }

  // A field as received.
  std::string_view Field(TSplfAttrField F) const;
  // Replaces a field, cut or blank-padded to its width.
  void SetField(TSplfAttrField F, std::string_view Value);
  // A numeric field; Default when it is not a number.
  long long Number(TSplfAttrField F, long long Default = 0) const;
  // A numeric field shown as an integer (the default 0 when not a number).
  std::string IntegerText(TSplfAttrField F) const;

  // Display forms with their special values.
  std::string StartingPageText() const;
  std::string EndingPageText() const;
  std::string LastPagePrintedText() const;
  std::string RestartPrintingText() const;
  std::string RecordLengthText() const;
  std::string FormDefinitionText() const;
  std::string PageRotationText() const;
  std::string OutputBinText() const;
  std::string PagesPerSideText() const;
  std::string LinesPerInchText(const TNumberLocale& Locale) const;
  std::string CharactersPerInchText(const TNumberLocale& Locale) const;
  // One of the four overlay offsets (10 digits and 5 implied decimals).
  std::string OffsetText(TSplfAttrField F, const TNumberLocale& Locale) const;
  // FileSize x SizeMultiplier, the size in kilobytes.
  std::string FileSizeKText() const;
  // The open date as YYYY-MM-DD and the open time as HH.MM.SS.
  std::string OpenDateIsoText() const;
  std::string OpenTimeDotText() const;

  // Takes the first 1642 characters of Text. False (and nothing changed)
  // when Text is shorter.
  bool Assign(std::string_view Text);
  // DataStreamType becomes "*SCS" (blank-padded, so nothing of an earlier,
  // longer type stays behind); the rest of the record is kept.
  void MarkLocalFile();

 private:
  std::string text_;
};

// Fills Attr from an attribute reply: the text "*UNKNOWN" (a local file,
// blanks around it allowed) marks the record as SCS data and keeps the rest;
// any other text must hold at least 1642 characters. Returns 0 when Attr was
// filled, 1 when the text is too short (Attr unchanged).
int ExtractAttributes(TSplfAttributes& Attr, std::string_view Text);
