/*
 * Builds a fixed sample data set for the simulated host and writes it below a folder. The data
 * includes spooled files with their attribute records, security records, sign-on users and the
 * host's text settings files. SampleFiles creates each file's content with one of the report
 * generators, all of which draw from a single seeded TRng. AttributesOf turns each sample file
 * into a TSplfAttributes record. WriteSampleData then writes the .attr and .data pair of every
 * file and the fixed text files. Report text goes through TScsWriter, which converts ASCII to
 * EBCDIC with a reverse table built from the code page 037 table, so the output is byte-for-byte
 * the same on every run.
 */
#include "tools/hostsim/SampleData.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/SplfAttributes.h"

namespace hostsim {

namespace {

namespace fs = std::filesystem;
using F = TSplfAttrField;

// EBCDIC code page 037 to ISO 8859-1, code by code: the host's ASCII
// translation table.
constexpr std::string_view kCp037ToLatin1 =
    "000102039C09867F978D8E0B0C0D0E0F101112139D8508871819928F1C1D1E1F80818283840A171B88898A8B8C050607909116939495960498"
    "999A9B14159E1A20A0E2E4E0E1E3E5E7F1A22E3C282B7C26E9EAEBE8EDEEEFECDF21242A293BAC2D2FC2C4C0C1C3C5C7D1A62C255F3E3FF8C9"
    "CACBC8CDCECFCC603A2340273D22D8616263646566676869ABBBF0FDFEB1B06A6B6C6D6E6F707172AABAE6B8C6A4B57E737475767778797AA1"
    "BFD0DDDEAE5EA3A5B7A9A7B6BCBDBE5B5DAFA8B4D77B414243444546474849ADF4F6F2F3F57D4A4B4C4D4E4F505152B9FBFCF9FAFF5CF75354"
    "55565758595AB2D4D6D2D3D530313233343536373839B3DBDCD9DA9F";

// EBCDIC code page 875 (Greek) to Windows-1253; '?' where it has no match.
constexpr std::string_view kCp875ToCp1253 =
    "000102033F093F7F3F3F3F0B0C0D0E0F101112133F3F083F18193F3F1C1D1E1F3F3F3F3F3F0A171B3F3F3F3F3F0506073F3F163F3F3F3F043F"
    "3F3F3F14153F1A20C1C2C3C4C5C6C7C8C95B2E3C282B2126CACBCCCDCECFD0D1D35D242A293B5E2D2FD4D5D6D7D8D9DADB7C2C255F3E3FA8A2"
    "B8B9A0BABCBEBF603A2340273D22A1616263646566676869E1E2E3E4E5E6B06A6B6C6D6E6F707172E7E8E9EAEBEC3F7E737475767778797AED"
    "EEEFF0F1F3A3DCDDDEFADFFCFDFBFEF2F4F5F6F7F87B414243444546474849ADF9C0E091AF7D4A4B4C4D4E4F505152B1BD1A3F92A65C1A5354"
    "55565758595AB2A71A1AABAC30313233343536373839B3A91A1ABB3F";

// Expects an uppercase hexadecimal digit ('0'-'9' or 'A'-'F'), which is the only form the tables
// here use; a lowercase digit would give a wrong value.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// ASCII 0x20-0x7E to EBCDIC 037: the inverse of the table above.
const std::array<std::uint8_t, 128>& AsciiToEbcdic() {
  // Built once, on the first call, through the static local's initialiser; later calls return the
  // same table.
  static const std::array<std::uint8_t, 128> table = [] {
    std::array<std::uint8_t, 128> t{};
    t.fill(0x6F);  // '?'
    // Walks all 256 EBCDIC codes and reads the two hex digits of each one's Latin-1 value at
    // positions 2e and 2e+1; the tables must therefore hold at least 512 digits.
    for (int e = 0; e < 256; ++e) {
      int a = HexValue(kCp037ToLatin1[2 * e]) * 16 + HexValue(kCp037ToLatin1[2 * e + 1]);
      // Only printable ASCII gets a slot, so control characters such as '\n' keep the fill value;
      // line and page breaks must go through NewLine and FormFeed, not Text. When two EBCDIC codes
      // map to the same character, the higher code wins.
      if (a >= 0x20 && a < 0x7F) t[a] = static_cast<std::uint8_t>(e);
    }
    return t;
  }();
  return table;
}

// A small deterministic generator, so the sample is the same every time.
class TRng {
 public:
  explicit TRng(std::uint32_t Seed) : s_(Seed) {}
  // A linear congruential step; the multiply and add wrap modulo 2^32 through unsigned arithmetic.
  std::uint32_t Next() {
    s_ = s_ * 1664525u + 1013904223u;
    // Drops the low 8 bits, so results range from 0 to 2^24-1.
    return s_ >> 8;
  }
  // N must be positive, because the modulo by zero is undefined; the result lies in 0..N-1, for
  // example Below(4000) gives 0..3999.
  int Below(int N) { return static_cast<int>(Next() % static_cast<std::uint32_t>(N)); }
  // Chooses a random element of a built-in array whose size is deduced at compile time, and
  // consumes one Next() call.
  template <typename T, std::size_t N>
  const T& Pick(const T (&Items)[N]) {
    return Items[Below(static_cast<int>(N))];
  }

 private:
  std::uint32_t s_;
};

const char* const kFirstNames[] = {"ANNA",  "BRUCE", "CARLA", "DAVID", "ELENA", "FRANK", "GRACE",
                                   "HENRY", "IRENE", "JAMES", "KAREN", "LEO",   "MARIA", "NORA"};
const char* const kLastNames[] = {"ADAMS",  "BAKER", "CLARK",  "DIAZ",   "EVANS", "FISHER", "GARCIA",
                                  "HUGHES", "IVES",  "JORDAN", "KELLER", "LOPEZ", "MORGAN", "NASH"};
// SampleFiles indexes this array directly with 0..7 for the invoice files, so it must keep at
// least eight entries.
const char* const kCompanies[] = {"ACME TOOLING LTD",  "BRIGHTON FOODS",  "CASTLE HARDWARE",  "DELTA MARINE SUPPLY",
                                  "EASTGATE PRINTING", "FOXWOOD ESTATES", "GRANITE BUILDERS", "HARBOR LOGISTICS"};

// Formats a count of cents as dollars with thousands separators. For example, 123456 gives "1234",
// grouped as "1,234", plus ".56" to make "1,234.56".
std::string Money(long long Cents) {
  std::string digits = std::to_string(Cents / 100);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Puts a comma before a digit when the number of digits left, including that digit, is a
    // multiple of three: for "1234", before the '2' (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::string cents = std::to_string(Cents % 100);
  // A single cents digit gets a leading zero: 105 gives "1" and "5", so "1.05".
  return grouped + "." + (cents.size() < 2 ? "0" : "") + cents;
}

// Right-aligns the text in Width columns by padding on the left, for example Right("42", 5) is "
// 42". Longer text is cut to its first Width characters.
std::string Right(std::string_view Text, std::size_t Width) {
  return Text.size() >= Width ? std::string(Text.substr(0, Width))
                              : std::string(Width - Text.size(), ' ') + std::string(Text);
}

// ---------------------------------------------------------------- reports

struct TReport {
  // The EBCDIC print stream, written unchanged as the spooled file's .data.
  std::string Data;
  // The page count, which AttributesOf copies into the total pages and, for saved files, the last
  // page printed.
  int Pages = 0;
};

// Text for the page heading. RunDate must keep the YYYY/MM/DD form, because JobLog prints it from
// its third character on.
struct TPageHeading {
  std::string Company;
  std::string Title;
  std::string ReportId;
  std::string RunDate;  // YYYY/MM/DD
  std::string RunTime;  // HH:MM:SS
};

// Lines 1-3 of a page: the company in bold (control sequence), the title
// in bold by overstrike, the page number at the right margin.
void WriteHeading(TScsWriter& W, const TPageHeading& H, int Width, int Page) {
  W.BoldOn().Text(H.Company).BoldOff();
  // Centres the title. For example, width 132 with the 16-character "PAYROLL REGISTER" gives
  // (132-16)/2+1 = 59.
  int titleColumn = (Width - static_cast<int>(H.Title.size())) / 2 + 1;
  W.OverstrikeBold(titleColumn, H.Title);
  // "PAGE " plus a five-wide number makes 10 characters; starting at Width-9, the last character
  // falls exactly on column Width.
  std::string page = "PAGE " + Right(std::to_string(Page), 5);
  W.Column(Width - static_cast<int>(page.size()) + 1).Text(page).NewLine();
  W.Text(H.ReportId).Column(Width - 29).Text("RUN " + H.RunDate + " " + H.RunTime).NewLine().NewLine();
}

// A tabular report: headings underlined by control sequence or by
// overstrike, detail lines, a continuation or total line at the foot.
struct TColumn {
  // Also selects the cell content: "HOURS" gets smaller amounts, and any heading containing "NAME"
  // gets a random person's name.
  std::string Heading;
  int Width;
  // True for a right-aligned money column whose values add to the report total.
  bool Number;
};

// Writes Pages pages, each with a heading, a line of column headings, Length-7 detail lines and a
// foot. AbsoluteColumns places each cell with a column command rather than with spaces.
// OverstrikeHeadings underlines the headings by overstrike instead of by control sequence. The row
// counter and the running total carry across pages.
TReport TabularReport(const TPageHeading& H, int Width, int Length, int Pages, const std::vector<TColumn>& Columns,
                      bool AbsoluteColumns, bool OverstrikeHeadings, TRng& Rng) {
  TScsWriter w;
  w.PageFormat(Width, Length);
  long long total = 0;
  int row = 0;
  const int detailLines = Length - 7;
  for (int page = 1; page <= Pages; ++page) {
    WriteHeading(w, H, Width, page);
    // Column headings.
    std::string headings;
    for (const TColumn& c : Columns)
      headings += (c.Number ? Right(c.Heading, c.Width) : PadText(c.Heading, c.Width)) + " ";
    // Cuts the combined headings, each followed by a space, to the page width so they never run
    // past the right margin.
    headings = headings.substr(0, static_cast<std::size_t>(Width));
    if (OverstrikeHeadings)
      w.OverstrikeUnderline(1, headings).NewLine();
    else
      w.UnderlineOn().Text(headings).UnderlineOff().NewLine();
    // Detail lines.
    for (int i = 0; i < detailLines; ++i, ++row) {
      int column = 1;
      for (const TColumn& c : Columns) {
        // A cell is written only if it ends on or before column Width; the first cell that does
        // not fit ends the line, so all later columns are dropped too.
        if (column + c.Width > Width + 1) break;
        std::string cell;
        if (c.Number) {
          // HOURS draws 800-4799 cents (8.00-47.99) and other numbers 100-250099 cents. Both kinds
          // add to the report total.
          long long cents = c.Heading == "HOURS" ? 800 + Rng.Below(4000) : 100 + Rng.Below(250000);
          total += cents;
          cell = Right(Money(cents), static_cast<std::size_t>(c.Width));
        } else if (c.Heading.find("NAME") != std::string::npos) {
          cell = PadText(std::string(Rng.Pick(kLastNames)) + ", " + Rng.Pick(kFirstNames),
                         static_cast<std::size_t>(c.Width));
        } else {
          // The modulo binds before the addition, so the text cell is 10000 + (row*7 % 90000). It
          // always has five digits and keeps rising across pages.
          cell = PadText(std::to_string(10000 + row * 7 % 90000), static_cast<std::size_t>(c.Width));
        }
        // In relative mode, a single space separates cells, except after a cell whose end reaches
        // the last column or beyond.
        if (AbsoluteColumns)
          w.Column(column).Text(cell);
        else
          w.Text(cell + (column + c.Width < Width ? " " : ""));
        column += c.Width + 1;
      }
      w.NewLine();
    }
    // Foot of the page.
    w.Line(Length - 1);
    // Only the last page shows the total of every number cell in the report; earlier pages show
    // the continuation mark.
    if (page == Pages) {
      std::string line = "REPORT TOTAL " + Money(total);
      w.OverstrikeBold(Width - static_cast<int>(line.size()) + 1, line);
    } else {
      w.Text("** CONTINUED **");
    }
    // Each page ends with its own form feed, so the stream has exactly Pages of them.
    w.FormFeed();
  }
  return {w.Data(), Pages};
}

// An 80 x 66 invoice with a letterhead, 40 item lines per page and a total on the last page. The
// customer is picked once, so every page shows the same one.
TReport Invoice(const TPageHeading& H, int Number, int Pages, TRng& Rng) {
  constexpr int kWidth = 80, kLength = 66;
  TScsWriter w;
  w.PageFormat(kWidth, kLength);
  std::string customer = Rng.Pick(kCompanies);
  long long total = 0;
  for (int page = 1; page <= Pages; ++page) {
    // The I N V O I C E banner and the number, date and page lines all start at column 60.
    w.OverstrikeBold(1, H.Company).Column(60).OverstrikeBold(60, "I N V O I C E").NewLine();
    w.Text("1200 INDUSTRIAL PARKWAY").Column(60).Text("NUMBER " + std::to_string(Number)).NewLine();
    w.Text("SPRINGFIELD").Column(60).Text("DATE " + H.RunDate).NewLine();
    w.Column(60).Text("PAGE " + std::to_string(page) + " OF " + std::to_string(Pages)).NewLine();
    w.SkipLines(2).Text("BILL TO: ").BoldOn().Text(customer).BoldOff().NewLine();
    w.Text("         ATTN: ACCOUNTS PAYABLE").NewLine().NewLine();
    w.UnderlineOn().Text("ITEM      DESCRIPTION                      QTY   UNIT PRICE        AMOUNT").UnderlineOff();
    w.NewLine();
    const char* const items[] = {"HEX BOLT M8 X 40",  "FLAT WASHER M8",    "CABLE TIE 200MM", "SAFETY GLOVES L",
                                 "DRILL BIT 6MM HSS", "MASKING TAPE 48MM", "WOOD SCREW 4X30"};
    // Draws four random values for each item in a fixed order: quantity, price, item number and
    // description. This order fixes the rest of the shared random sequence.
    for (int i = 0; i < 40; ++i) {
      int qty = 1 + Rng.Below(99);
      long long price = 25 + Rng.Below(5000);
      // Quantity 1-99 times a price of 25-5024 cents; the line amount and the total are both in
      // cents.
      total += qty * price;
      w.Text(PadText(std::to_string(4000 + Rng.Below(900)), 10) + PadText(Rng.Pick(items), 33) +
             Right(std::to_string(qty), 3) + Right(Money(price), 13) + Right(Money(qty * price), 14));
      w.NewLine();
    }
    // A few bytes for the printer itself, which the text does not show.
    w.Transparent("\x27\x1B\x45");
    w.Line(kLength - 3);
    if (page == Pages) {
      // The total due is written bold by overstrike and right-aligned in 15 columns starting at
      // 63, so it ends on column 77.
      w.Column(50).Text("TOTAL DUE").Column(63).OverstrikeBold(63, Right(Money(total), 15)).NewLine();
      // Overstriking 15 spaces with underscores leaves only an underline below the total.
      w.Column(63).OverstrikeUnderline(63, std::string(15, ' ')).NewLine();
    } else {
      w.Column(50).Text("CONTINUED ON NEXT PAGE").NewLine();
    }
    w.FormFeed();
  }
  return {w.Data(), Pages};
}

// Prints one cheque per 80 x 22 page, numbered 100201 upward.
TReport Cheques(const TPageHeading& H, int Pages, TRng& Rng) {
  constexpr int kWidth = 80, kLength = 22;
  TScsWriter w;
  w.PageFormat(kWidth, kLength);
  for (int page = 1; page <= Pages; ++page) {
    // The amount lies between 5000 and 904999 cents, which is 50.00 to 9049.99, shown between
    // asterisks.
    long long amount = 5000 + Rng.Below(900000);
    std::string payee = std::string(Rng.Pick(kFirstNames)) + " " + Rng.Pick(kLastNames);
    w.Text(H.Company).Column(58).Text("CHEQUE NO " + std::to_string(100200 + page)).NewLine();
    w.Column(58).Text("DATE " + H.RunDate).NewLine().SkipLines(2);
    w.Text("PAY TO THE ORDER OF ").OverstrikeBold(21, payee).NewLine().NewLine();
    w.Column(50).Text("AMOUNT ").BoldOn().Text("****" + Money(amount) + "****").BoldOff().NewLine();
    w.Line(18).Column(45).OverstrikeUnderline(45, std::string(30, ' ')).NewLine();
    w.Column(50).Text("AUTHORISED SIGNATURE").FormFeed();
  }
  return {w.Data(), Pages};
}

// Prints one 40 x 8 address label per page, with the parcel count ("PARCEL n OF Pages") on the
// last line.
TReport Labels(int Pages, TRng& Rng) {
  constexpr int kWidth = 40, kLength = 8;
  TScsWriter w;
  w.PageFormat(kWidth, kLength);
  for (int page = 1; page <= Pages; ++page) {
    w.Line(2).Column(3).BoldOn().Text(Rng.Pick(kCompanies)).BoldOff().NewLine();
    w.Column(3).Text(std::to_string(10 + Rng.Below(900)) + " HARBOUR ROAD").NewLine();
    w.Column(3).Text("UNIT " + std::to_string(1 + Rng.Below(40))).NewLine();
    w.Column(3)
        .Text("PORTSMOUTH  PO" + std::to_string(1 + Rng.Below(9)) + " " + std::to_string(1 + Rng.Below(9)) + "XY")
        .NewLine();
    w.Column(3).UnderlineOn().Text("PARCEL " + std::to_string(page) + " OF " + std::to_string(Pages)).UnderlineOff();
    w.FormFeed();
  }
  return {w.Data(), Pages};
}

// Each page holds a heading, a column heading line and 55 message lines picked from a fixed list.
TReport JobLog(const TPageHeading& H, const std::string& Job, int Pages, TRng& Rng) {
  constexpr int kWidth = 132, kLength = 66;
  TScsWriter w;
  w.PageFormat(kWidth, kLength);
  const char* const messages[] = {
      "CPF1124  Job started on the system.",
      "CPC2191  Object deleted from library.",
      "CPF9801  Object not found in library.",
      "CPC3703  Members restored to file.",
      "CPI1125  Job submitted to job queue QBATCH.",
      "CPF1164  Job ended on the system; total CPU time used 1.254 seconds.",
  };
  for (int page = 1; page <= Pages; ++page) {
    // The run date keeps its full YYYY/MM/DD form in this heading; the company name and the page
    // number are placed at columns 100 and 122.
    w.Text("SYSA    V5R1M0  " + H.RunDate + "  Job Log").Column(100).Text(H.Company).Column(122);
    w.Text("Page " + std::to_string(page)).NewLine();
    w.Text(" Job name . . . . . . . . . . :   ").BoldOn().Text(Job).BoldOff().NewLine().NewLine();
    w.UnderlineOn().Text("MSGID    TYPE  SEV  DATE      TIME             TEXT").UnderlineOff().NewLine();
    for (int i = 0; i < 55; ++i) {
      // The hour runs 10-22 and the minute 10-59 with the line index. For example, i = 13 gives
      // "10:23:00".
      std::string time = Right(std::to_string(10 + i % 13), 2) + ":" + Right(std::to_string(10 + i % 50), 2) + ":00";
      std::string text = Rng.Pick(messages);
      // Each message has a 9-character identifier with its spacing. The line splits the message
      // there to insert the type, severity and the date without its century ("24/05/31").
      w.Text(text.substr(0, 9) + "INFO  00   " + H.RunDate.substr(2) + "  " + time + "         " + text.substr(9));
      w.NewLine();
    }
    w.FormFeed();
  }
  return {w.Data(), Pages};
}

// ---------------------------------------------------------------- image

std::string InvoiceImage() {
  // A4 at 100 dots per inch: a frame, a letterhead block, and bars where
  // lines of text would stand.
  constexpr int kWidth = 827, kHeight = 1169;
  // The page is white except for four kinds of black areas. A frame 10 dots wide lies between 30
  // and 40 dots from each edge. A block fills rows 80-159 and columns 80-399. Text bars start at
  // row 220. A signature bar fills rows 1060-1069 and columns 500-759.
  return BilevelTiff(kWidth, kHeight, 100, [](int x, int y) {
    bool frame = x < 40 || x >= kWidth - 40 || y < 40 || y >= kHeight - 40;
    // Inside the outer 40-dot band, only points at least 30 dots from every edge are black, which
    // leaves a 30-dot white margin outside the frame.
    if (frame) return x >= 30 && x < kWidth - 30 && y >= 30 && y < kHeight - 30;
    if (y >= 80 && y < 160) return x >= 80 && x < 400;
    if (y >= 220 && y < 1000) {
      // Text bars repeat every 28 rows, with the first 12 black. Rows 220-999 hold 28 bars, the
      // last at rows 976-987.
      int line = (y - 220) / 28;
      int inLine = (y - 220) % 28;
      int length = 200 + (line * 97) % 480;
      return inLine < 12 && x >= 80 && x < 80 + length;
    }
    return y >= 1060 && y < 1070 && x >= 500 && x < 760;
  });
}

// ---------------------------------------------------------------- files of the sample

struct TSampleFile {
  std::string FileName, JobName, JobUser, JobNumber;
  int FileNumber;
  std::string OutputQueue, OutputQueueLibrary, FormType, UserData, Status;
  int Priority, Copies;
  std::string DataStreamType;
  // These four fields come from NewFile and are copied into the attribute record by AttributesOf.
  int PageLength, PageWidth, LinesPerInch10, CharsPerInch10;
  std::string Date, Time;  // YYMMDD, HHMMSS of 20xx
  std::string Program;
  TReport Report;
};

struct TSampleJob {
  std::string Name, User, Number;
};

// Fills a sample file from its job and listed values. Priority 5, one copy and *SCS are the
// starting values, which SampleFiles may change afterwards.
TSampleFile NewFile(const TSampleJob& Job, std::string FileName, int FileNumber, std::string Queue, std::string Library,
                    std::string FormType, std::string UserData, std::string Status, TReport Report, int Length,
                    int Width) {
  TSampleFile f;
  f.FileName = std::move(FileName);
  f.JobName = Job.Name;
  f.JobUser = Job.User;
  f.JobNumber = Job.Number;
  f.FileNumber = FileNumber;
  f.OutputQueue = std::move(Queue);
  f.OutputQueueLibrary = std::move(Library);
  f.FormType = std::move(FormType);
  f.UserData = std::move(UserData);
  f.Status = std::move(Status);
  f.Priority = 5;
  f.Copies = 1;
  f.DataStreamType = "*SCS";
  f.PageLength = Length;
  f.PageWidth = Width;
  // Pages longer than 66 lines or wider than 132 columns get 80 instead of 60. Of the samples,
  // only the 198 x 51 trial balance meets this test.
  f.LinesPerInch10 = Length > 66 || Width > 132 ? 80 : 60;
  // Only pages wider than 132 columns get 150 instead of 100.
  f.CharsPerInch10 = Width > 132 ? 150 : 100;
  // "Q" plus at most the first nine characters of the file name, for example "PAYREG" becomes
  // "QPAYREG".
  f.Program = "Q" + f.FileName.substr(0, 9);
  f.Report = std::move(Report);
  return f;
}

// Builds all 32 sample files in a fixed order. Every generator draws from the one seeded
// generator, so adding, removing or reordering a call changes the content of every later file.
std::vector<TSampleFile> SampleFiles() {
  TRng rng(20240531);
  std::vector<TSampleFile> files;
  const TPageHeading acme{"ACME DISTRIBUTION INC", "", "", "2024/05/31", "12:30:00"};
  // Copies the shared heading and sets only its title and report identifier.
  auto heading = [&](std::string Title, std::string Id) {
    TPageHeading h = acme;
    h.Title = std::move(Title);
    h.ReportId = std::move(Id);
    return h;
  };
  const std::vector<TColumn> payroll = {
      {"EMP NO", 6, false}, {"EMPLOYEE NAME", 22, false}, {"HOURS", 8, true},   {"GROSS PAY", 12, true},
      {"TAX", 10, true},    {"DEDUCTIONS", 12, true},     {"NET PAY", 12, true}};
  const std::vector<TColumn> ledger = {{"ACCOUNT", 8, false}, {"NAME", 24, false},   {"OPENING", 14, true},
                                       {"DEBITS", 14, true},  {"CREDITS", 14, true}, {"CLOSING", 14, true}};
  const std::vector<TColumn> wide = {{"ACCOUNT", 8, false},  {"CUSTOMER NAME", 24, false}, {"CURRENT", 14, true},
                                     {"30 DAYS", 14, true},  {"60 DAYS", 14, true},        {"90 DAYS", 14, true},
                                     {"120 DAYS", 14, true}, {"OVER 120", 14, true},       {"CREDIT LIMIT", 14, true},
                                     {"BALANCE", 14, true},  {"LAST PAYMENT", 14, true},   {"TERMS", 14, true}};
  const std::vector<TColumn> sales = {{"REGION", 8, false},
                                      {"SALESPERSON NAME", 22, false},
                                      {"ORDERS", 10, true},
                                      {"REVENUE", 14, true},
                                      {"TARGET", 14, true}};

  TSampleJob payrollJob{"PAYROLL", "JSMITH", "123456"};
  // Each TabularReport call passes the heading, the page width and length, the page count, the
  // columns, the absolute-columns flag and the overstrike-headings flag, in that order. The
  // trailing two numbers are the length and width passed to NewFile.
  files.push_back(
      NewFile(payrollJob, "PAYREG", 1, "PRT01", "QGPL", "*STD", "WEEK 22", "*READY",
              TabularReport(heading("PAYROLL REGISTER", "PAY100R"), 132, 66, 12, payroll, false, false, rng), 66, 132));
  files.push_back(NewFile(payrollJob, "CHEQUES", 2, "PRT02", "QGPL", "CHEQUE", "WEEK 22", "*HELD",
                          Cheques(heading("", "PAY200R"), 6, rng), 22, 80));
  files.push_back(NewFile(payrollJob, "QPJOBLOG", 3, "QEZJOBLOG", "QUSRSYS", "*STD", "PAYROLL", "*READY",
                          JobLog(acme, "PAYROLL/JSMITH/123456", 2, rng), 66, 132));

  TSampleJob devJob{"QPADEV0001", "JSMITH", "123470"};
  files.push_back(NewFile(devJob, "QSYSPRT", 1, "PRT01", "QGPL", "*STD", "", "*READY",
                          TabularReport(heading("OBJECT LIST", "DSPOBJD"), 132, 66, 2, sales, true, true, rng), 66,
                          132));
  files.push_back(NewFile(devJob, "QPRINT", 2, "PRT01", "QGPL", "*STD", "Notes", "*READY",
                          TabularReport(heading("QUERY RESULT", "QRY001"), 132, 66, 1, sales, false, true, rng), 66,
                          132));
  files.push_back(NewFile(devJob, "QSYSPRT", 3, "PRT02", "QGPL", "*STD", "", "*SAVED",
                          TabularReport(heading("OBJECT LIST", "DSPOBJD"), 132, 66, 3, sales, true, false, rng), 66,
                          132));

  TSampleJob invoicing{"INVOICING", "MBROWN", "123460"};
  for (int i = 0; i < 8; ++i) {
    int pages = 1 + i % 3;
    // The user data is the first ten characters of the i-th company, for example "ACME TOOLI".
    // Invoices have 1, 2 or 3 pages in turn, and the third is held.
    std::string customer = std::string(kCompanies[i]).substr(0, 10);
    files.push_back(NewFile(invoicing, "INVOICE", i + 1, "ACCOUNTS", "QUSRSYS", "INVOICE", customer,
                            i == 2 ? "*HELD" : "*READY", Invoice(heading("", "INV300R"), 50120 + i, pages, rng), 66,
                            80));
  }
  {
    TSampleFile image = NewFile(invoicing, "INVIMG", 9, "ACCOUNTS", "QUSRSYS", "INVOICE", "SCANNED", "*READY",
                                TReport{InvoiceImage(), 1}, 66, 80);
    // The image file keeps all other NewFile values but reports its data stream as *AFPDS;
    // AttributesOf uses this to choose its device file and form definition.
    image.DataStreamType = "*AFPDS";
    files.push_back(std::move(image));
  }

  TSampleJob monthEnd{"MONTHEND", "ACCTG", "123480"};
  // At 400 pages of 59 detail lines each, this is by far the largest file.
  files.push_back(NewFile(
      monthEnd, "GLDETAIL", 1, "ACCOUNTS", "QUSRSYS", "*STD", "MAY 2024", "*READY",
      TabularReport(heading("GENERAL LEDGER DETAIL", "GL500R"), 132, 66, 400, ledger, false, false, rng), 66, 132));
  // The only 198-wide report. All twelve of its columns fit, the last ending at column 183.
  files.push_back(NewFile(monthEnd, "TRIALBAL", 2, "ACCOUNTS", "QUSRSYS", "WIDE", "MAY 2024", "*READY",
                          TabularReport(heading("AGED TRIAL BALANCE", "AR700R"), 198, 51, 5, wide, true, false, rng),
                          51, 198));
  files.push_back(NewFile(monthEnd, "QPJOBLOG", 3, "QEZJOBLOG", "QUSRSYS", "*STD", "MONTHEND", "*HELD",
                          JobLog(acme, "MONTHEND/ACCTG/123480", 3, rng), 66, 132));

  TSampleJob daily{"DAILY", "ACCTG", "123530"};
  files.push_back(NewFile(daily, "AGING", 1, "ACCOUNTS", "QUSRSYS", "*STD", "DAILY", "*READY",
                          TabularReport(heading("RECEIVABLES AGING", "AR710R"), 132, 66, 4, ledger, true, false, rng),
                          66, 132));
  files.push_back(NewFile(daily, "CASHRCPT", 2, "ACCOUNTS", "QUSRSYS", "*STD", "DAILY", "*READY",
                          TabularReport(heading("CASH RECEIPTS", "AR720R"), 132, 66, 2, sales, false, true, rng), 66,
                          132));
  files.push_back(NewFile(daily, "QPJOBLOG", 3, "QEZJOBLOG", "QUSRSYS", "*STD", "DAILY", "*READY",
                          JobLog(acme, "DAILY/ACCTG/123530", 1, rng), 66, 132));

  TSampleJob shipping{"SHIPLBL", "QSYSOPR", "123495"};
  files.push_back(
      NewFile(shipping, "LABELS", 1, "LABELS", "QGPL", "LABELS", "SHIPPING", "*READY", Labels(10, rng), 8, 40));
  TSampleJob dsplog{"DSPLOG", "QSYSOPR", "123490"};
  files.push_back(NewFile(dsplog, "QPDSPLOG", 1, "PRT01", "QGPL", "*STD", "", "*READY",
                          JobLog(acme, "DSPLOG/QSYSOPR/123490", 3, rng), 66, 132));
  TSampleJob backup{"BACKUP", "QSYSOPR", "123520"};
  files.push_back(NewFile(backup, "QPSAVOBJ", 1, "PRT02", "QGPL", "*STD", "NIGHTLY", "*READY",
                          JobLog(acme, "BACKUP/QSYSOPR/123520", 2, rng), 66, 132));
  files.push_back(NewFile(backup, "QPSAVOBJ", 2, "PRT02", "QGPL", "*STD", "NIGHTLY", "*HELD",
                          JobLog(acme, "BACKUP/QSYSOPR/123520", 1, rng), 66, 132));

  TSampleJob dev2{"QPADEV0002", "MBROWN", "123500"};
  for (int i = 1; i <= 3; ++i)
    files.push_back(
        NewFile(dev2, "QSYSPRT", i, "ACCOUNTS", "QUSRSYS", "*STD", i == 3 ? "Draft" : "", i == 2 ? "*SAVED" : "*READY",
                TabularReport(heading("CUSTOMER LIST", "CUS100R"), 132, 66, i, sales, false, i == 1, rng), 66, 132));

  TSampleJob reports{"REPORTS", "JSMITH", "123510"};
  const char* const regions[] = {"NORTH", "SOUTH", "EAST", "WEST"};
  for (int i = 0; i < 4; ++i)
    files.push_back(NewFile(reports, "SALESRPT", i + 1, "PRT01", "QGPL", "*STD", regions[i], "*READY",
                            TabularReport(heading(std::string("WEEKLY SALES - ") + regions[i], "SAL400R"), 132, 66,
                                          2 + i, sales, i % 2 == 0, i % 2 == 1, rng),
                            66, 132));

  // Times: one file a few minutes after the other, on two days.
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each file is 17 minutes after the previous one, starting at 08:00. For example, i = 5 gives
    // 565 minutes, which is 09:25, with seconds 65 % 60 = 5, so "092505".
    int minutes = 8 * 60 + static_cast<int>(i) * 17;
    // With 32 files, the first 16 are dated 240530 and the rest 240531.
    files[i].Date = i < files.size() / 2 ? "240530" : "240531";
    files[i].Time = NumberField(minutes / 60 % 24, 2) + NumberField(minutes % 60, 2) + NumberField((i * 13) % 60, 2);
    // Matches by file name, so every file named CHEQUES or LABELS gets these values.
    if (files[i].FileName == "CHEQUES") files[i].Copies = 2;
    if (files[i].FileName == "LABELS") files[i].Priority = 3;
  }
  return files;
}

// Maps a sample file to its attribute record. Numeric fields are written as digits padded to the
// width that SplfAttrPlace gives each field. Many values depend on the status, form type, user or
// data stream.
TSplfAttributes AttributesOf(const TSampleFile& File) {
  TSplfAttributes a;
  auto set = [&](F Field, std::string_view Value) { a.SetField(Field, Value); };
  auto number = [&](F Field, long long Value) { a.SetField(Field, NumberField(Value, SplfAttrPlace(Field).Width)); };
  set(F::JobName, File.JobName);
  set(F::JobUser, File.JobUser);
  set(F::JobNumber, File.JobNumber);
  set(F::FileName, File.FileName);
  number(F::FileNumber, File.FileNumber);
  set(F::FormType, File.FormType);
  set(F::UserData, File.UserData);
  set(F::Status, File.Status);
  set(F::FileAvailable, "*FILEEND");
  set(F::HoldFile, "*NO");
  set(F::SaveFile, File.Status == "*SAVED" ? "*YES" : "*NO");
  // A *SAVED file counts as fully printed: its last page printed equals its total pages, while the
  // others have 0.
  number(F::TotalPages, File.Report.Pages);
  number(F::StartingPage, 1);
  number(F::EndingPage, 0);
  number(F::LastPagePrinted, File.Status == "*SAVED" ? File.Report.Pages : 0);
  number(F::RestartPrinting, -1);
  number(F::TotalCopies, File.Copies);
  number(F::CopiesLeft, File.Copies);
  number(F::LinesPerInch, File.LinesPerInch10);
  number(F::CharactersPerInch, File.CharsPerInch10);
  set(F::OutputPriority, std::to_string(File.Priority));
  set(F::OutputQueue, File.OutputQueue);
  set(F::OutputQueueLibrary, File.OutputQueueLibrary);
  set(F::OpenDate, "1" + File.Date);
  set(F::OpenTime, File.Time);
  set(F::DeviceFile, File.DataStreamType == "*AFPDS" ? "QAFPPRT" : "QSYSPRT");
  set(F::DeviceFileLibrary, "QSYS");
  set(F::OpeningProgram, File.Program);
  set(F::OpeningProgramLibrary, File.JobUser == "QSYSOPR" ? "QSYS" : "APPLIB");
  set(F::AccountingCode, File.JobUser == "ACCTG" ? "FIN-0042" : "");
  number(F::RecordLength, File.PageWidth);
  number(F::MaximumRecords, 100000);
  set(F::DeviceType, "*PRINTER");
  set(F::DataStreamType, File.DataStreamType);
  set(F::PrintFidelity, "*CONTENT");
  set(F::ReplaceUnprintable, "Y");
  set(F::ReplacementCharacter, " ");
  number(F::PageLength, File.PageLength);
  number(F::PageWidth, File.PageWidth);
  number(F::Separators, 0);
  // Sets the overflow line six lines above the page end for pages over 12 lines, for example 66
  // gives 60. The 8-line label page keeps 8.
  number(F::OverflowLine, File.PageLength > 12 ? File.PageLength - 6 : File.PageLength);
  set(F::FormDefinition, File.DataStreamType == "*AFPDS" ? "F1C10110" : "");
  set(F::FormDefinitionLibrary, File.DataStreamType == "*AFPDS" ? "QSYS" : "");
  number(F::SourceDrawer, 1);
  // Only pages wider than 132 columns get a rotation of 90.
  number(F::PageRotation, File.PageWidth > 132 ? 90 : 0);
  number(F::Justification, 0);
  set(F::Duplex, "*NO");
  set(F::FoldRecords, "*NO");
  set(F::ControlCharacter, "*NONE");
  set(F::AlignPage, File.FormType == "CHEQUE" ? "*YES" : "*NO");
  set(F::PrintQuality, "*STD");
  set(F::FormFeed, File.FormType == "LABELS" ? "*CUT" : "*CONT");
  number(F::PagesPerSide, 1);
  set(F::FrontOverlay, File.FormType == "INVOICE" ? "INVLOGO" : "*NONE");
  set(F::FrontOverlayLibrary, File.FormType == "INVOICE" ? "QGPL" : "");
  // Invoice files get the overlay values; all other files get *NONE and zero offsets.
  number(F::FrontOffsetDown, File.FormType == "INVOICE" ? 25000 : 0);
  number(F::FrontOffsetAcross, File.FormType == "INVOICE" ? 112500 : 0);
  set(F::BackOverlay, "*FRONTOVL");
  number(F::BackOffsetDown, 0);
  number(F::BackOffsetAcross, 0);
  set(F::UnitOfMeasure, "*INCH");
  set(F::MeasurementMethod, "*ROWCOL");
  set(F::ReduceOutput, "*TEXT");
  number(F::OutputBin, 0);
  set(F::UserDefinedText, File.FileName == "PAYREG" ? "Confidential: payroll" : "");
  set(F::SystemCreated, "SYSA");
  set(F::UserCreated, File.JobUser);
  number(F::AspNumber, 1);
  // Counts the data size in 4096-byte units, rounded up. For example, 10000 bytes gives
  // (10000+4095)/4096 = 3.
  long long units = (static_cast<long long>(File.Report.Data.size()) + 4095) / 4096;
  number(F::FileSize, units);
  number(F::SizeMultiplier, 4);
  return a;
}

// ---------------------------------------------------------------- security

TUserSecurityRecord Rights(char Class, std::string Name, std::string StartWith) {
  // Starts a security record with every permission granted; callers then narrow what they need.
  TUserSecurityRecord r;
  r.Class = Class;
  r.Name = std::move(Name);
  r.StartWith = std::move(StartWith);
  r.SystemAllowChanges = 'Y';
  // Each of the six list kinds starts as {'Y', 'Y', ""}. The third member is the list's default,
  // which the records below set through .Default.
  for (TListKindRights* k : {&r.Queue, &r.User, &r.FormType, &r.UserData, &r.FileName, &r.Job}) *k = {'Y', 'Y', ""};
  r.ChangeAttributes = r.Delete = r.Hold = r.Release = 'Y';
  r.QueueSublist = "(NONE)";
  r.ContentChanges = '0';
  return r;
}

// The *DEFAULT record is pushed first, followed by one record per user or group.
std::vector<TUserSecurityRecord> SecurityRecords() {
  std::vector<TUserSecurityRecord> out;
  // The fallback for users without a record of their own: see only their
  // own files, change nothing.
  TUserSecurityRecord def = Rights('U', "*DEFAULT", "USER");
  def.SystemAllowChanges = 'N';
  def.User = {'N', 'Y', ""};
  def.Queue = {'N', 'N', ""};
  def.FormType = def.UserData = def.FileName = def.Job = {'N', 'N', ""};
  def.ChangeAttributes = def.Delete = 'N';
  def.ContentChanges = '1';
  out.push_back(def);

  // Everything allowed; blanks in the operation flags grant them too.
  TUserSecurityRecord jsmith = Rights('U', "JSMITH", "USER");
  jsmith.User.Default = "JSMITH";
  jsmith.Queue.Default = "QGPL/PRT01";
  // Blanks replace the 'Y' from Rights; the comment above this record says blanks grant the
  // operations too.
  jsmith.ChangeAttributes = jsmith.Delete = ' ';
  out.push_back(jsmith);

  // Queues of a sublist only, no deleting, documents read-only.
  TUserSecurityRecord mbrown = Rights('U', "MBROWN", "QUEUE");
  mbrown.SystemAllowChanges = 'N';
  mbrown.Queue = {'Y', 'Y', "QUSRSYS/ACCOUNTS"};
  mbrown.User = {'N', 'Y', "MBROWN"};
  mbrown.FormType = {'Y', 'Y', "INVOICE"};
  mbrown.FileName = mbrown.Job = {'N', 'N', ""};
  mbrown.Delete = 'N';
  mbrown.QueueSublist = "ACCOUNTS";
  mbrown.ContentChanges = '1';
  out.push_back(mbrown);

  // A 'G' record that keeps every grant from Rights and sets only the job and user-data defaults.
  TUserSecurityRecord acctg = Rights('G', "ACCTG", "JOB");
  acctg.Job.Default = "MONTHEND/ACCTG/123480";
  acctg.UserData.Default = "MAY 2024";
  out.push_back(acctg);

  // The operator: any list, may hold and release, may not change or delete.
  TUserSecurityRecord oper = Rights('U', "QSYSOPR", "(LCL USER)");
  oper.ChangeAttributes = oper.Delete = 'N';
  out.push_back(oper);
  return out;
}

// ---------------------------------------------------------------- writing

bool WriteText(const fs::path& Path, const std::string& Bytes, std::string* Error) {
  // Creates any missing parent folders, ignoring any error there, and replaces the file in binary
  // mode so the bytes, including "\n", are written as given.
  std::error_code ec;
  fs::create_directories(Path.parent_path(), ec);
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  out.close();
  // Success is judged by the stream state after close, so a failed open, write or close all report
  // the error message.
  if (out) return true;
  if (Error) *Error = "cannot write " + Path.string();
  return false;
}

// A table file: its description, then 256 pairs of hexadecimal digits.
std::string TableLines(const std::string& Description, std::string_view Hex) {
  // The hexadecimal table goes on one line, unchanged from the constant.
  return Description + "\n" + std::string(Hex) + "\n";
}

}  // namespace

// The sign-on users, each written to users.txt as a user ID and password separated by a space.
const TSampleUser kSampleUsers[] = {
    {"JSMITH", "secret1"},   {"MBROWN", "secret2"}, {"ACCTG", "ledger"},
    {"QSYSOPR", "operator"}, {"GUEST", "guest"},    {"NEWHIRE", "welcome"},
};
// Derived from the array's size, so it stays correct when users are added or removed.
const std::size_t kSampleUserCount = sizeof(kSampleUsers) / sizeof(kSampleUsers[0]);

std::uint8_t ToEbcdic(char C) {
  auto u = static_cast<unsigned char>(C);
  // Bytes of 128 or more, including negative chars, map to the same fill value as unmapped ASCII.
  return u < 128 ? AsciiToEbcdic()[u] : 0x6F;
}

// Keeps only the low 8 bits of B; the SCS commands below pass their column and line numbers
// through here, so those must stay within 0-255.
TScsWriter& TScsWriter::Byte(int B) {
  data_.push_back(static_cast<char>(B));
  return *this;
}

// Converts each character separately; anything not printable ASCII comes out as the fill byte.
TScsWriter& TScsWriter::Text(std::string_view Ascii) {
  for (char c : Ascii) Byte(ToEbcdic(c));
  return *this;
}

TScsWriter& TScsWriter::NewLine() { return Byte(0x15); }
TScsWriter& TScsWriter::CarriageReturn() { return Byte(0x0D); }
TScsWriter& TScsWriter::FormFeed() { return Byte(0x0C); }
// Moves to an absolute column in three bytes, the third being the 1-based column itself.
TScsWriter& TScsWriter::Column(int Column) { return Byte(0x34).Byte(0xC0).Byte(Column); }
TScsWriter& TScsWriter::Line(int Line) { return Byte(0x34).Byte(0xC4).Byte(Line); }
TScsWriter& TScsWriter::SkipLines(int Lines) { return Byte(0x34).Byte(0x4C).Byte(Lines); }
TScsWriter& TScsWriter::BoldOn() {
  return Byte(0x2B).Byte(0xD4).Byte(0x05).Byte(0x72).Byte(0x00).Byte(0x00).Byte(0x00);
}
TScsWriter& TScsWriter::BoldOff() { return Byte(0x2B).Byte(0xD4).Byte(0x02).Byte(0x76); }
TScsWriter& TScsWriter::UnderlineOn() { return Byte(0x2B).Byte(0xD4).Byte(0x04).Byte(0x0A).Byte(0x01).Byte(0x00); }
TScsWriter& TScsWriter::UnderlineOff() { return Byte(0x2B).Byte(0xD4).Byte(0x02).Byte(0x0E); }

TScsWriter& TScsWriter::OverstrikeBold(int Column, std::string_view Ascii) {
  // Writes the text twice at the same column. The position ends after the text, so callers move
  // with Column before writing the next item.
  return this->Column(Column).Text(Ascii).Column(Column).Text(Ascii);
}

TScsWriter& TScsWriter::OverstrikeUnderline(int Column, std::string_view Ascii) {
  // Writes the text, returns to its start and overwrites it with as many underscores. Given only
  // spaces, it draws a plain rule.
  std::string underscores(Ascii.size(), '_');
  return this->Column(Column).Text(Ascii).Column(Column).Text(underscores);
}

// Must come first in the stream; every generator here calls it before writing any page.
TScsWriter& TScsWriter::PageFormat(int Width, int Length) {
  // Set horizontal format (maximum print position) and set vertical format
  // (maximum page length), then a page size sequence.
  Byte(0x2B).Byte(0xC1).Byte(0x02).Byte(Width & 0xFF);
  Byte(0x2B).Byte(0xC2).Byte(0x02).Byte(Length & 0xFF);
  return Byte(0x2B).Byte(0xD2).Byte(0x04).Byte(0x01).Byte(0x00).Byte(0x00);
}

TScsWriter& TScsWriter::Transparent(std::string_view Bytes) {
  // One count byte comes first, so at most 255 bytes fit. The bytes are appended without EBCDIC
  // conversion.
  Byte(0x35).Byte(static_cast<int>(Bytes.size()));
  data_.append(Bytes);
  return *this;
}

// Writes an uncompressed little-endian TIFF with one bit per pixel, where 1 is black, in strips of
// 64 rows. Black is called once for each pixel inside Width.
std::string BilevelTiff(int Width, int Height, int Dpi, const std::function<bool(int X, int Y)>& Black) {
  // Rows are padded to whole bytes, and the spare bits of the last byte stay white. For example,
  // width 827 gives 104 bytes per row.
  const int rowBytes = (Width + 7) / 8;
  const int rowsPerStrip = 64;
  // Rounds up: a height of 1169 gives 19 strips, the last with 1169 - 18*64 = 17 rows.
  const int strips = (Height + rowsPerStrip - 1) / rowsPerStrip;
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(rowBytes) * Height);
  for (int y = 0; y < Height; ++y) {
    for (int bx = 0; bx < rowBytes; ++bx) {
      int byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int x = bx * 8 + bit;
        // Pixels are packed with the leftmost one in the high bit.
        if (x < Width && Black(x, y)) byte |= 0x80 >> bit;
      }
      pixels.push_back(static_cast<char>(byte));
    }
  }
  std::string out;
  auto u16 = [&](int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // Header, then the pixel strips, then the two strip tables, the two
  // resolutions and the directory.
  out = "II";
  u16(42);
  const std::uint32_t pixelsAt = 8;
  // The layout after the 8-byte header is pixels, strip offsets, strip byte counts, one rational
  // resolution and then the directory. For the invoice page, these lie at 8, 121584, 121660,
  // 121736 and 121744.
  const std::uint32_t offsetsAt = pixelsAt + static_cast<std::uint32_t>(pixels.size());
  const std::uint32_t countsAt = offsetsAt + 4u * strips;
  const std::uint32_t resolutionAt = countsAt + 4u * strips;
  const std::uint32_t directoryAt = resolutionAt + 8;
  u32(directoryAt);
  out += pixels;
  // The strips sit back to back, so each offset is a multiple of 64 rows of bytes past the pixel
  // start.
  for (int s = 0; s < strips; ++s) u32(pixelsAt + static_cast<std::uint32_t>(s * rowsPerStrip * rowBytes));
  for (int s = 0; s < strips; ++s) {
    // Only the last strip can be shorter than 64 rows.
    int rows = std::min(rowsPerStrip, Height - s * rowsPerStrip);
    u32(static_cast<std::uint32_t>(rows * rowBytes));
  }
  // A rational of Dpi over 1. The X and Y resolution entries both point to these eight bytes.
  u32(static_cast<std::uint32_t>(Dpi));
  u32(1);
  struct TEntry {
    int Tag, Type;
    std::uint32_t Count, Value;
  };
  // TIFF types 3, 4 and 5 are short, long and rational. A one-strip image stores its single offset
  // and byte count inline, because a lone long fits in the value field, while several strips need
  // a pointer to the tables above.
  const TEntry entries[] = {
      {256, 4, 1, static_cast<std::uint32_t>(Width)},
      {257, 4, 1, static_cast<std::uint32_t>(Height)},
      {258, 3, 1, 1},  // bits per sample
      {259, 3, 1, 1},  // no compression
      {262, 3, 1, 0},  // white is zero
      {273, 4, static_cast<std::uint32_t>(strips), strips == 1 ? pixelsAt : offsetsAt},
      {277, 3, 1, 1},
      {278, 4, 1, static_cast<std::uint32_t>(rowsPerStrip)},
      {279, 4, static_cast<std::uint32_t>(strips), strips == 1 ? static_cast<std::uint32_t>(pixels.size()) : countsAt},
      {282, 5, 1, resolutionAt},
      {283, 5, 1, resolutionAt},
      {296, 3, 1, 2},  // inches
  };
  // The directory begins with its entry count (12), and its tags are already in ascending order.
  u16(static_cast<int>(sizeof(entries) / sizeof(entries[0])));
  for (const TEntry& e : entries) {
    u16(e.Tag);
    u16(e.Type);
    u32(e.Count);
    // A single short fills only the first two bytes of the value field, followed by two zero bytes
    // of padding.
    if (e.Type == 3 && e.Count == 1) {
      u16(static_cast<int>(e.Value));
      u16(0);
    } else {
      u32(e.Value);
    }
  }
  // Ends the chain with a single image directory.
  u32(0);  // no further directory
  return out;
}

// Deletes and recreates the spool folder, writes every sample file and then the settings files. It
// returns false, with a message when Error is given, at the first failure; files written before
// that stay on disk.
bool WriteSampleData(const std::filesystem::path& Folder, std::string* Error) {
  const fs::path spool = Folder / "spool";
  std::error_code ec;
  // The remove error is ignored; ec is then overwritten by the create call, so only a failure to
  // create is reported.
  fs::remove_all(spool, ec);
  fs::create_directories(spool, ec);
  if (ec) {
    if (Error) *Error = "cannot create " + spool.string();
    return false;
  }

  std::vector<TSampleFile> files = SampleFiles();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Spooled files are named by their 1-based position as six digits, 000001 to 000032, each with
    // an .attr and a .data file.
    std::string id = NumberField(static_cast<long long>(i + 1), 6);
    if (!WriteText(spool / (id + ".attr"), AttributesOf(files[i]).Text(), Error)) return false;
    if (!WriteText(spool / (id + ".data"), files[i].Report.Data, Error)) return false;
  }

  std::string users;
  for (const TSampleUser& u : kSampleUsers) users += std::string(u.UserID) + " " + std::string(u.Password) + "\n";
  std::string security;
  for (const TUserSecurityRecord& r : SecurityRecords()) security += r.Format() + "\n";

  // Each pair gives a path relative to Folder and its full text. A path with folders, such as
  // "tables/..." or "quarn/...", has those folders created by WriteText.
  const std::pair<std::string, std::string> texts[] = {
      {"host.txt",
       "# Settings of the simulated host.\n"
       "ServerRelease=V5R1A\n"
       "PellarVersion=V4R2\n"
       "NewestClientVersion=4.29 20060504\n"
       "Bramwick=yes\n"
       "PartSize=65536\n"
       "BlobSize=16384\n"
       "QuarnImport=\\\\QUARN\\IMPORT\\\n"},
      {"users.txt", "# Sign-on users: USERID password\n" + users},
      {"security.txt", security},
      {"denied.txt", "GUEST\n"},
      {"admins.txt",
       "# Administrators of the security records: USERID and the flags for\n"
       "# add, change, read and delete\n"
       "JSMITH YYYY\n"
       "QSYSOPR NYYN\n"
       "ACCTG YYNY\n"},
      {"queues.txt",
       "QGPL/PRT01|PRT01|Main office laser printer\n"
       "QGPL/PRT02|PRT02|Second floor printer\n"
       "QGPL/LABELS|LBLPRT|Shipping label printer\n"
       "QUSRSYS/ACCOUNTS|ACCPRT|Accounts department\n"
       "QUSRSYS/QEZJOBLOG||Job logs\n"
       "QUSRSYS/QPRINT|PRT01|Default output queue\n"},
      {"sublists.txt",
       "ACCOUNTS|Accounts department queues|QUSRSYS/ACCOUNTS QGPL/PRT02\n"
       "OFFICE|Office printers|QGPL/PRT01 QGPL/PRT02 QUSRSYS/QPRINT\n"},
      {"modules.txt",
       "VL_FSRV|QZ_PCVLX4|QRPGLESRC|QZ_PCVLX4|VL_FSRV|1040531123000|1040531123500\n"
       "VL_VELLMON|QZ_PCVLX4|QRPGLESRC|QZ_PCVLX4|VL_VELLMON|1040412090000|1040412091500\n"
       "VL_VELLUSR|QZ_PCVLX4|QRPGLESRC|QZ_PCVLX4|VL_VELLUSR|1031130160000|1031130161000\n"
       "VL_SPLAPI|QZ_PCVLX4||||1031015100000|1031015100500\n"},
      {"tables/QUSRSYS.QTCPASC.tbl", TableLines("ASCII to EBCDIC code page 037", kCp037ToLatin1)},
      {"tables/QSYS.QEBCDICUS.tbl", TableLines("US English EBCDIC", kCp037ToLatin1)},
      {"tables/QGPL.GREEK.tbl", TableLines("Greek EBCDIC 875 to Windows-1253", kCp875ToCp1253)},
      {"quarn/sites.txt",
       "00001|Head office archive\n"
       "00007|Accounts archive\n"
       "00012|Shipping documents\n"},
      {"quarn/data.txt",
       "00007INVOICE NO\n"
       "00007CUSTOMER NAME\n"
       "00007INVOICE DATE\n"
       "00007TOTAL DUE\n"
       "00001EMPLOYEE NUMBER\n"},
      {"quarn/rules.txt",
       "# SITE|EXTENSIONS|FOLDER below the import share\n"
       "00007|PDF TXT ZIP|ACCOUNTS\\\n"
       "00001|*|GENERAL\\\n"},
      {"updates/vl31inst.exe", "HOSTSIM VELLICOR UPDATE INSTALLER 4.29 20060504\r\n"},
  };
  // The files are written in list order, stopping at the first one that cannot be written.
  for (const auto& [name, text] : texts)
    if (!WriteText(Folder / name, text, Error)) return false;
  return true;
}

}  // namespace hostsim
