/*
 * Checks the fixed-position host records against golden strings built field by field. Each builder
 * fills a buffer of filler characters ('#' or '~') and writes values at 1-based positions through
 * Put, so any position that no field covers is left as filler. Each test parses the record,
 * compares the fields, and then requires Format or Text to give back the exact input, which keeps
 * parsing and formatting in step. Shorter inputs must be refused, and longer ones are read only up
 * to the record's length. The attribute tests also cover the display helpers that turn raw numeric
 * text into special words, trimmed integers, dates and locale-dependent decimals.
 */
#include <gtest/gtest.h>

#include "foundation/host/HostRecords.h"
#include "foundation/host/SplfAttributes.h"

namespace {

// Puts Value at the 1-based position From of Record.
void Put(std::string& Record, std::size_t From, const std::string& Value) {
  // Exactly Value.size() characters are overwritten, starting at index From-1, so the record never
  // changes length. For example, Put(r, 31, "123456") replaces indices 30 to 35.
  Record.replace(From - 1, Value.size(), Value);
}

// A spooled-file list entry written field by field at the documented
// positions.
std::string GoldenListEntry() {
  // The length is 143 because Parse needs that many characters: 142 is refused below. The '#'
  // filler marks every position that no Put has reached yet.
  std::string r(143, '#');
  Put(r, 1, "QSYSPRT   ");
  Put(r, 11, "PAYROLL   ");
  Put(r, 21, "JSMITH    ");
  Put(r, 31, "123456");
  Put(r, 37, "Week 12   ");
  Put(r, 47, "PRT01     ");
  Put(r, 57, "QGPL      ");
  Put(r, 67, "00000012");
  Put(r, 75, "*HELD     ");
  Put(r, 85, "00000002");
  Put(r, 93, "5 ");
  Put(r, 95, "1");
  Put(r, 96, "240531");
  Put(r, 102, "123000");
  Put(r, 108, "000007");
  Put(r, 114, "PRT01     ");
  Put(r, 124, "*STD      ");
  Put(r, 134, "*SCS      ");
  return r;
}

TEST(SplfListEntryTest, GoldenRecord) {
  const std::string rec = GoldenListEntry();
  // Every Put lands inside the 143 positions and no '#' remains, so the fields tile the whole
  // entry with no gap. A misplaced offset or width would leave a '#' behind or shift a later
  // field.
  ASSERT_EQ(rec.find('#'), std::string::npos) << "every position is a field";
  auto e = TSplfListEntry::Parse(rec);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->FileName, "QSYSPRT   ");
  EXPECT_EQ(e->JobName, "PAYROLL   ");
  EXPECT_EQ(e->JobUser, "JSMITH    ");
  EXPECT_EQ(e->JobNumber, "123456");
  EXPECT_EQ(e->UserData, "Week 12   ");
  EXPECT_EQ(e->OutputQueue, "PRT01     ");
  EXPECT_EQ(e->OutputQueueLibrary, "QGPL      ");
  EXPECT_EQ(e->TotalPages, "00000012");
  EXPECT_EQ(e->Status, "*HELD     ");
  EXPECT_EQ(e->Copies, "00000002");
  EXPECT_EQ(e->Priority, "5 ");
  EXPECT_EQ(e->Century, "1");
  EXPECT_EQ(e->OpenDate, "240531");
  EXPECT_EQ(e->OpenTime, "123000");
  EXPECT_EQ(e->FileNumber, "000007");
  EXPECT_EQ(e->Device, "PRT01     ");
  EXPECT_EQ(e->FormType, "*STD      ");
  EXPECT_EQ(e->DataStreamType, "*SCS      ");
  // Formatting the parsed fields must reproduce the input byte for byte. Changing any field's
  // offset or width in either direction breaks this round trip.
  EXPECT_EQ(e->Format(), rec);

  // The key keeps the fields as delivered, blank-padded.
  EXPECT_EQ(e->Key(), "QSYSPRT   000007PAYROLL   JSMITH    123456");
  // A longer record is read up to position 143.
  EXPECT_EQ(TSplfListEntry::Parse(rec + "extra")->Format(), rec);
  // A shorter one is refused.
  EXPECT_FALSE(TSplfListEntry::Parse(rec.substr(0, 142)));
  // An empty string is refused like any record shorter than 143.
  EXPECT_FALSE(TSplfListEntry::Parse(""));
}

TEST(SplfKeyTest, FieldsArePaddedAndSplitBack) {
  std::string key = MakeSplfKey("QPRINT", "5", "MYJOB", "QUSER", "123456");
  // The key has a fixed length whatever lengths the inputs have. Its layout, as the Key() example
  // above shows, is file name 10, file number 6, job name 10, job user 10 and job number 6.
  ASSERT_EQ(key.size(), kSplfKeyLength);
  // A job user of 5 characters is followed by 5 blanks at positions 27-36.
  EXPECT_EQ(key.substr(26, 10), "QUSER     ");
  // Splitting gives back the blank-padded fields, not the trimmed inputs, so "5" comes back as "5"
  // followed by five blanks.
  auto parts = SplitSplfKey(key);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->FileName, "QPRINT    ");
  EXPECT_EQ(parts->FileNumber, "5     ");
  EXPECT_EQ(parts->JobName, "MYJOB     ");
  EXPECT_EQ(parts->JobNumber, "123456");
  // Values longer than their fields are cut.
  EXPECT_EQ(MakeSplfKey("ABCDEFGHIJKL", "1234567", "J", "U", "1").substr(0, 16), "ABCDEFGHIJ123456");
  // A key that is one character short is refused rather than split at shifted positions.
  EXPECT_FALSE(SplitSplfKey(key.substr(1)));
}

std::string GoldenSecurityRecord() {
  // The security record is 148 characters long; 147 is refused further down.
  std::string r(148, '#');
  Put(r, 1, "U");
  Put(r, 2, "JSMITH    ");
  Put(r, 12, "QUEUE     ");
  Put(r, 22, "N");
  Put(r, 23, "SYSA      ");
  Put(r, 33, "Y");
  Put(r, 34, "Y");
  // The queue default is a 21-character field at positions 35 to 55, wide enough for
  // library/queue.
  Put(r, 35, "QGPL/PRT01           ");
  Put(r, 56, "N");
  Put(r, 57, "Y");
  Put(r, 58, "          ");
  Put(r, 68, "Y");
  Put(r, 69, "N");
  Put(r, 70, "*STD      ");
  Put(r, 80, "Y");
  Put(r, 81, "Y");
  Put(r, 82, "Week 12   ");
  Put(r, 92, "N");
  Put(r, 93, "N");
  Put(r, 94, "QSYSPRT   ");
  Put(r, 104, "Y");
  Put(r, 105, "Y");
  // The job default is a 28-character field at positions 106 to 133.
  Put(r, 106, "PAYROLL/JSMITH/123456       ");
  Put(r, 134, "Y");
  Put(r, 135, "N");
  // The blank among the flags at positions 134 to 137 shows that Granted accepts a blank as well
  // as 'Y'.
  Put(r, 136, " ");
  Put(r, 137, "Y");
  Put(r, 138, "ACCOUNTS  ");
  Put(r, 148, "1");
  return r;
}

TEST(UserSecurityRecordTest, GoldenRecord) {
  const std::string rec = GoldenSecurityRecord();
  ASSERT_EQ(rec.find('#'), std::string::npos);
  auto s = TUserSecurityRecord::Parse(rec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Class, 'U');
  EXPECT_EQ(s->Name, "JSMITH    ");
  EXPECT_EQ(s->StartWith, "QUEUE     ");
  EXPECT_EQ(s->SystemAllowChanges, 'N');
  EXPECT_EQ(s->SystemDefault, "SYSA      ");
  EXPECT_EQ(s->Queue.AllowChanges, 'Y');
  EXPECT_EQ(s->Queue.Default, "QGPL/PRT01           ");
  EXPECT_EQ(s->User.AllowChanges, 'N');
  EXPECT_EQ(s->User.Enabled, 'Y');
  EXPECT_EQ(s->FormType.Enabled, 'N');
  EXPECT_EQ(s->FormType.Default, "*STD      ");
  EXPECT_EQ(s->UserData.Default, "Week 12   ");
  EXPECT_EQ(s->FileName.Default, "QSYSPRT   ");
  EXPECT_EQ(s->Job.Default, "PAYROLL/JSMITH/123456       ");
  EXPECT_EQ(s->QueueSublist, "ACCOUNTS  ");
  EXPECT_TRUE(s->ReadOnlyDocuments());
  // "Y" and a blank grant an operation right; anything else refuses it.
  EXPECT_TRUE(TUserSecurityRecord::Granted(s->ChangeAttributes));
  EXPECT_FALSE(TUserSecurityRecord::Granted(s->Delete));
  EXPECT_TRUE(TUserSecurityRecord::Granted(s->Hold));
  EXPECT_TRUE(TUserSecurityRecord::Granted(s->Release));
  EXPECT_EQ(s->Format(), rec);
  // A record one character short is refused.
  EXPECT_FALSE(TUserSecurityRecord::Parse(rec.substr(0, 147)));
  // The record drops its first 11 characters for the viewer: position 1 of
  // what remains is the record's position 12.
  EXPECT_EQ(rec.substr(11, 10), s->StartWith);
}

TEST(SplfPartHeaderTest, DefaultsForFieldsThatAreNotUsable) {
  // The header is read as a 9-digit part size, then 5-digit lines per page, then 5-digit page
  // width. Here "000032000" gives 32000, "00066" gives 66 and "00132" gives 132, and the trailing
  // "00" is ignored.
  auto h = TSplfPartHeader::Parse("000032000000660013200");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->PartSize, 32000);
  EXPECT_EQ(h->LinesPerPage, 66);
  EXPECT_EQ(h->PageWidth, 132);
  // A part size that is not numeric ("ABCDEFGHI") falls back to 1000, while the two page fields
  // are still read (51 and 198).
  h = TSplfPartHeader::Parse("ABCDEFGHI0005100198");
  EXPECT_EQ(h->PartSize, 1000);
  EXPECT_EQ(h->LinesPerPage, 51);
  EXPECT_EQ(h->PageWidth, 198);
  // Blank, zero and negative page sizes take the defaults.
  h = TSplfPartHeader::Parse("000000001     -0001");
  EXPECT_EQ(h->LinesPerPage, 66);
  EXPECT_EQ(h->PageWidth, 132);
  h = TSplfPartHeader::Parse("0000000010000000000");
  EXPECT_EQ(h->LinesPerPage, 66);
  // Fourteen characters is fewer than the 19 that the three fields need, so Parse refuses it.
  EXPECT_FALSE(TSplfPartHeader::Parse("00000000100066"));
  // Format zero-pads each value back to widths 9, 5 and 5, which gives the 19-character header.
  EXPECT_EQ((TSplfPartHeader{4096, 51, 198}).Format(), "0000040960005100198");
}

// ---------------------------------------------------------------- attributes

// The attribute record of the tests: every named field filled at its
// documented position; the positions between named fields carry '~'.
std::string GoldenAttributes() {
  // The record is 1642 characters long, the smallest length that ExtractAttributes accepts (1641
  // fails below). The '~' filler lets the loop at the end of the first attributes test detect a
  // field that reaches past its own positions.
  std::string r(1642, '~');
  Put(r, 1, "PAYROLL   ");
  Put(r, 11, "JSMITH    ");
  Put(r, 21, "123456");
  Put(r, 27, "QSYSPRT   ");
  Put(r, 37, "00000007");
  Put(r, 45, "*STD      ");
  Put(r, 55, "Week 12   ");
  Put(r, 65, "*READY    ");
  Put(r, 75, "*FILEEND  ");
  Put(r, 85, "*NO       ");
  Put(r, 95, "*YES      ");
  Put(r, 105, "00000012");
  Put(r, 121, "00000005");
  Put(r, 129, "00000009");
  Put(r, 137, "00000003");
  Put(r, 145, "00000004");
  Put(r, 153, "00000002");
  Put(r, 161, "00000001");
  Put(r, 169, "00000060");
  Put(r, 177, "00000165");
  Put(r, 185, "5 ");
  Put(r, 187, "PRT01     ");
  Put(r, 197, "QGPL      ");
  // The open date is seven characters: a leading century digit followed by YYMMDD. OpenDateIsoText
  // shows "1240531" as 2024-05-31.
  Put(r, 207, "1240531");
  Put(r, 214, "123000");
  Put(r, 220, "QSYSPRT   ");
  Put(r, 230, "QSYS      ");
  Put(r, 240, "PAYCALC   ");
  Put(r, 250, "PAYLIB    ");
  Put(r, 260, "ACCT-0042      ");
  Put(r, 285, "00000000");
  Put(r, 293, "00100000");
  Put(r, 301, "*PRINTER  ");
  Put(r, 311, "*SCS      ");
  Put(r, 405, "*CONTENT  ");
  Put(r, 415, "Y");
  Put(r, 416, " ");
  Put(r, 417, "00000066");
  Put(r, 425, "00000132");
  Put(r, 433, "00000000");
  Put(r, 441, "00000060");
  Put(r, 517, "          ");
  Put(r, 527, "          ");
  Put(r, 537, "00000001");
  Put(r, 561, "00000090");
  Put(r, 569, "00000000");
  Put(r, 577, "*NO       ");
  Put(r, 587, "*NO       ");
  Put(r, 597, "*NONE     ");
  Put(r, 607, "*NO       ");
  Put(r, 617, "*STD      ");
  Put(r, 627, "*CONT     ");
  Put(r, 753, "        ");
  Put(r, 761, "LOGO      ");
  Put(r, 771, "QGPL      ");
  // The offsets are 15-digit numbers with 5 implied decimals. "000000000112500" reads as 1.125 and
  // "000000002000000" as 20 in the OffsetText checks further down.
  Put(r, 781, "000000000112500");
  Put(r, 796, "000000002000000");
  Put(r, 811, "*FRONTOVL ");
  Put(r, 821, "          ");
  Put(r, 831, "000000000000000");
  Put(r, 846, "000000000000000");
  Put(r, 861, "*INCH     ");
  Put(r, 1006, "*ROWCOL   ");
  Put(r, 1107, "*TEXT     ");
  Put(r, 1118, "00000000");
  // User-defined text is a 100-character field: 24 characters of text followed by 76 blanks.
  Put(r, 1134, std::string("Monthly payroll register") + std::string(76, ' '));
  Put(r, 1234, "SYSA    ");
  Put(r, 1250, "JSMITH    ");
  Put(r, 1619, "00000001");
  Put(r, 1627, "00000024");
  Put(r, 1635, "00000004");
  return r;
}

TEST(SplfAttributesTest, GoldenRecordFields) {
  const std::string rec = GoldenAttributes();
  TSplfAttributes a;
  // ExtractAttributes returns 0 when it accepts the record and 1 when the record is too short.
  ASSERT_EQ(ExtractAttributes(a, rec), 0);
  EXPECT_EQ(a.Text(), rec);
  using F = TSplfAttrField;
  EXPECT_EQ(a.Field(F::JobName), "PAYROLL   ");
  EXPECT_EQ(a.Field(F::FileName), "QSYSPRT   ");
  EXPECT_EQ(a.Field(F::FormType), "*STD      ");
  EXPECT_EQ(a.Field(F::OutputQueue), "PRT01     ");
  EXPECT_EQ(a.Field(F::OpenDate), "1240531");
  EXPECT_EQ(a.Field(F::DataStreamType), "*SCS      ");
  EXPECT_EQ(a.Field(F::AccountingCode), "ACCT-0042      ");
  EXPECT_EQ(a.Field(F::UserDefinedText).substr(0, 24), "Monthly payroll register");
  EXPECT_EQ(a.Field(F::UserCreated), "JSMITH    ");
  // IntegerText drops leading zeros, so "00000007" is shown as "7".
  EXPECT_EQ(a.IntegerText(F::FileNumber), "7");
  EXPECT_EQ(a.IntegerText(F::TotalCopies), "2");
  EXPECT_EQ(a.IntegerText(F::AspNumber), "1");
  EXPECT_EQ(a.PagesPerSideText(), "1");  // blank: default 1
  EXPECT_EQ(a.FileSizeKText(), "96");
  EXPECT_EQ(a.FormDefinitionText(), "*NONE");
  EXPECT_EQ(a.RecordLengthText(), "132");  // 0 shows the page width
  EXPECT_EQ(a.OutputBinText(), "*DEVD");
  EXPECT_EQ(a.PageRotationText(), "90");
  EXPECT_EQ(a.OpenDateIsoText(), "2024-05-31");
  EXPECT_EQ(a.OpenTimeDotText(), "12.30.00");
  // No field reaches into the filler between the named fields.
  for (int f = 0; f <= static_cast<int>(F::SizeMultiplier); ++f)
    EXPECT_EQ(a.Field(static_cast<F>(f)).find('~'), std::string_view::npos) << "field " << f;
}

TEST(SplfAttributesTest, ExtractNeedsTheWholeRecord) {
  const std::string rec = GoldenAttributes();
  TSplfAttributes a;
  // Trailing characters beyond 1642 are ignored, and Text keeps exactly the record.
  ASSERT_EQ(ExtractAttributes(a, rec + "more"), 0);
  EXPECT_EQ(a.Text(), rec);

  // Too short: refused, the record keeps what it held.
  EXPECT_EQ(ExtractAttributes(a, rec.substr(0, 1641)), 1);
  EXPECT_EQ(a.Text(), rec);

  // "*UNKNOWN" (a local file): only the data-stream type changes, and no
  // trace of the earlier, longer type stays behind.
  a.SetField(TSplfAttrField::DataStreamType, "*AFPDS");
  // The "*UNKNOWN" reply, padded with blanks, is accepted with 0 even though it is far shorter
  // than a record. Only the data-stream type is reset, to "*SCS" padded to 10.
  EXPECT_EQ(ExtractAttributes(a, "  *UNKNOWN  "), 0);
  EXPECT_EQ(a.Field(TSplfAttrField::DataStreamType), "*SCS      ");
  std::string expected = rec;
  Put(expected, 311, "*SCS      ");
  EXPECT_EQ(a.Text(), expected);
}

// Each case gives a field to overwrite, the raw text to write into it, the display member to call
// and the text that member must return.
struct TSpecialCase {
  TSplfAttrField Field;
  std::string Value;
  // This is a pointer to a const member function returning std::string; the loop calls it as
  // (a.*Show)().
  std::string (TSplfAttributes::*Show)() const;
  std::string Shown;
};

TEST(SplfAttributesTest, SpecialValues) {
  using A = TSplfAttributes;
  using F = TSplfAttrField;
  // Special numbers map to words and other values keep their own rules. StartingPage -1 shows
  // *END, 0 and 1 show "1", and other values are returned as received. EndingPage 0 shows *END.
  // PageRotation values outside 0, 90-style angles and -1 to -3 show empty text.
  const TSpecialCase cases[] = {
      {F::StartingPage, "-0000001", &A::StartingPageText, "*END"},
      {F::StartingPage, "00000000", &A::StartingPageText, "1"},
      {F::StartingPage, "00000001", &A::StartingPageText, "1"},
      {F::StartingPage, "00000005", &A::StartingPageText, "00000005"},  // as received
      {F::EndingPage, "00000000", &A::EndingPageText, "*END"},
      {F::EndingPage, "99999999", &A::EndingPageText, "99999999"},
      {F::EndingPage, "00000009", &A::EndingPageText, "9"},
      {F::LastPagePrinted, "00000000", &A::LastPagePrintedText, ""},
      {F::LastPagePrinted, "00000003", &A::LastPagePrintedText, "3"},
      {F::RestartPrinting, "-0000003", &A::RestartPrintingText, "*NEXT"},
      {F::RestartPrinting, "-0000002", &A::RestartPrintingText, "*ENDPAGE"},
      {F::RestartPrinting, "-0000001", &A::RestartPrintingText, "*STRPAGE"},
      {F::RestartPrinting, "00000000", &A::RestartPrintingText, "*STRPAGE"},
      {F::RestartPrinting, "00000004", &A::RestartPrintingText, "4"},
      {F::RecordLength, "-0000001", &A::RecordLengthText, "*RCDFMT"},
      {F::RecordLength, "00000080", &A::RecordLengthText, "80"},
      {F::PageRotation, "00000000", &A::PageRotationText, "*NONE"},
      {F::PageRotation, "00000270", &A::PageRotationText, "270"},
      {F::PageRotation, "-0000003", &A::PageRotationText, "*COR"},
      {F::PageRotation, "-0000002", &A::PageRotationText, "*DEVD"},
      {F::PageRotation, "-0000001", &A::PageRotationText, "*AUTO"},
      {F::PageRotation, "00000045", &A::PageRotationText, ""},
      {F::PageRotation, "        ", &A::PageRotationText, ""},
      {F::OutputBin, "00000002", &A::OutputBinText, "2"},
      {F::PagesPerSide, "00000004", &A::PagesPerSideText, "4"},
      {F::FormDefinition, "F1C10110  ", &A::FormDefinitionText, "F1C10110  "},
  };
  for (const TSpecialCase& c : cases) {
    TSplfAttributes a;
    // A fresh golden record is used for every case, so a SetField from an earlier case cannot
    // change a later one.
    ASSERT_EQ(a.Assign(GoldenAttributes()), true);
    a.SetField(c.Field, c.Value);
    EXPECT_EQ((a.*c.Show)(), c.Shown) << "value '" << c.Value << "'";
  }
}

// FixedDecimalText puts the locale's separator Decimals places from the right and drops leading
// zeros and trailing fractional zeros. For example, "00000065" with 1 decimal gives 6.5, and
// "00001000" gives 100.0, shown as "100". Blank text gives "", and text that is not a number is
// returned as it is.
TEST(SplfAttributesTest, FixedDecimalsUnderTwoLocales) {
  struct {
    std::string Digits;
    int Decimals;
    std::string Dot, Comma;
  } cases[] = {
      {"00000060", 1, "6", "6"},
      {"00000065", 1, "6.5", "6,5"},
      {"00000000", 1, "0", "0"},
      {"00001000", 1, "100", "100"},
      {"000000000112500", 5, "1.125", "1,125"},
      {"000000002000000", 5, "20", "20"},
      {"123456789012345", 5, "1234567890.12345", "1234567890,12345"},
      {"000000000000001", 5, "0.00001", "0,00001"},
      {"-0000015", 1, "-1.5", "-1,5"},
      {"        ", 1, "", ""},
      {"12AB    ", 1, "12AB", "12AB"},
  };
  // A TNumberLocale carries only the decimal separator character used by the display helpers.
  const TNumberLocale dot{'.'}, comma{','};
  for (const auto& c : cases) {
    EXPECT_EQ(FixedDecimalText(c.Digits, c.Decimals, dot), c.Dot) << c.Digits;
    EXPECT_EQ(FixedDecimalText(c.Digits, c.Decimals, comma), c.Comma) << c.Digits;
  }
  TSplfAttributes a;
  ASSERT_TRUE(a.Assign(GoldenAttributes()));
  EXPECT_EQ(a.LinesPerInchText(dot), "6");
  // The golden record holds "00000060" and "00000165" as one-decimal values, which show as 6 and
  // 16.5.
  EXPECT_EQ(a.CharactersPerInchText(dot), "16.5");
  EXPECT_EQ(a.CharactersPerInchText(comma), "16,5");
  EXPECT_EQ(a.OffsetText(TSplfAttrField::FrontOffsetDown, comma), "1,125");
  EXPECT_EQ(a.OffsetText(TSplfAttrField::FrontOffsetAcross, dot), "20");
}

}  // namespace
