#pragma once

// The sample data folder of the host simulator: a few dozen spooled files of
// several users, jobs, output queues and form types (SCS print data with
// bold, underline, several pages and page sizes, a large file that downloads
// in many parts, an image file), their attribute records, user security
// records with different rights, queue sublists, translation tables, archive
// sites and data names, and the host's own settings. The layout of the
// folder is described in SpoolStore.h. The data is the same at every run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace hostsim {

// Writes the sample data into Folder (created when missing; files of the
// same names are replaced). False with Error set when a file cannot be
// written.
bool WriteSampleData(const std::filesystem::path& Folder, std::string* Error = nullptr);

// The sign-on passwords of the sample users (user ID, password).
struct TSampleUser {
  std::string_view UserID;
  std::string_view Password;
};
extern const TSampleUser kSampleUsers[];
extern const std::size_t kSampleUserCount;

// EBCDIC (code page 037) of an ASCII character; '?' for characters that it
// has none for.
std::uint8_t ToEbcdic(char C);

// Builds SCS print data: EBCDIC text with the control codes that move the
// print position and switch bold and underline.
class TScsWriter {
 public:
  // Text in ASCII, written in EBCDIC at the current position.
  TScsWriter& Text(std::string_view Ascii);
  TScsWriter& NewLine();             // NL: next line, column 1
  TScsWriter& CarriageReturn();      // CR: column 1
  TScsWriter& FormFeed();            // FF: the page ends
  TScsWriter& Column(int Column);    // absolute horizontal move (from 1)
  TScsWriter& Line(int Line);        // absolute vertical move (from 1)
  TScsWriter& SkipLines(int Lines);  // relative vertical move
  TScsWriter& BoldOn();
  TScsWriter& BoldOff();
  TScsWriter& UnderlineOn();
  TScsWriter& UnderlineOff();
  // Bold by printing the text twice over itself, from Column.
  TScsWriter& OverstrikeBold(int Column, std::string_view Ascii);
  // Underline by printing underscores over the text, from Column.
  TScsWriter& OverstrikeUnderline(int Column, std::string_view Ascii);
  // The page format: width in columns and length in lines.
  TScsWriter& PageFormat(int Width, int Length);
  // Transparent data: bytes passed to the printer as they are.
  TScsWriter& Transparent(std::string_view Bytes);

  const std::string& Data() const { return data_; }

 private:
  TScsWriter& Byte(int B);
  std::string data_;
};

// A baseline TIFF image: one page, 1 bit per pixel (white is zero),
// uncompressed, in strips of 64 rows. Black(x, y) says which pixels are set.
std::string BilevelTiff(int Width, int Height, int Dpi, const std::function<bool(int X, int Y)>& Black);

}  // namespace hostsim
