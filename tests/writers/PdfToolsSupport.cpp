/*
 * Builds inputs for the PDF writer's tests and inspects its output with external PDF tools. Report
 * texts are assembled in memory, and JPEG fixtures are compressed with libjpeg into a string. Each
 * tool helper runs a command through testenv::Run or RunV, captures what it prints and parses the
 * parts the tests need. Failures come back as empty results or -1 rather than as exceptions, so a
 * test sees a mismatch instead of a crash. A global test environment releases the font
 * configuration when all tests have ended.
 */
#include "tests/writers/PdfToolsSupport.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "platform/FontInfo.h"

#include "tests/support/TestEnv.h"

namespace pdftest {

namespace {

// The font configuration the writer loads is released when the tests end,
// so that a leak check at exit sees only leaks of our own.
class FontConfigurationRelease : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseFontConfiguration(); }
};
// Registered during static initialisation, before any test runs; googletest takes ownership of the
// environment and calls its TearDown once after the last test.
const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new FontConfigurationRelease);

}  // namespace

// Example: {{"a","b"},{"c"}} gives "a\r\nb\r\n\fc\r\n". A later page with no lines adds nothing,
// not even its form feed.
std::string ReportText(const std::vector<std::vector<std::string>>& pages) {
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t l = 0; l < pages[p].size(); ++l) {
      if (p > 0 && l == 0) out += '\f';
      out += pages[p][l] + "\r\n";
    }
  }
  return out;
}

// Any component count other than 1 or 3 is set up as CMYK. The compressed bytes go to a buffer
// that libjpeg grows in memory, and are copied out before the compressor and buffer are released.
std::string MakeJpeg(int width, int height, int components) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Comes after in_color_space is set, because libjpeg picks its defaults from the input colour
  // space.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // One scanline holds width * components bytes, which is why x below walks bytes and not pixels.
  std::vector<unsigned char> row(static_cast<std::size_t>(width * components));
  for (int y = 0; y < height; ++y) {
    // A gradient rather than a flat fill gives the JPEG real content, e.g. x = 40, y = 1 gives
    // (280 + 3) & 0xFF = 27.
    for (int x = 0; x < width * components; ++x) row[x] = static_cast<unsigned char>((x * 7 + y * 3) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::vector<int> DarkPixelsInBands(const std::filesystem::path& pdf, int page, int dpi,
                                   const std::vector<double>& tops, double height) {
  std::string pgm;
  if (testenv::RunV({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                     std::to_string(page), pdf.string()},
                    &pgm) != 0)
    return {};
  // Binary PGM: "P5", width, height, maximum value, one blank, the pixels.
  std::istringstream in(pgm);
  std::string magic;
  int width = 0, rows = 0, max = 0;
  in >> magic >> width >> rows >> max;
  // Consumes the single whitespace byte after the maximum value, so tellg is the offset of the
  // first pixel.
  in.get();
  const std::size_t at = static_cast<std::size_t>(in.tellg());
  // Refuses anything other than 8-bit binary grey, and pixel data shorter than width * rows, so
  // the band loop below never reads past the string.
  if (magic != "P5" || max != 255 || width <= 0 || rows <= 0 ||
      pgm.size() < at + static_cast<std::size_t>(width) * static_cast<std::size_t>(rows))
    return {};
  std::vector<int> counts;
  for (double top : tops) {
    // Points become pixel rows at dpi / 72. Example: top 72, height 36, dpi 144 gives rows 144 to
    // 215. A band above the page is clamped to 0, one past its bottom to rows, and an empty band
    // counts 0.
    const int first = std::max(0, static_cast<int>(top * dpi / 72));
    const int last = std::min(rows, static_cast<int>((top + height) * dpi / 72));
    int dark = 0;
    for (int y = first; y < last; ++y)
      for (int x = 0; x < width; ++x)
        if (static_cast<unsigned char>(pgm[at + static_cast<std::size_t>(y) * width + x]) < 128) ++dark;
    counts.push_back(dark);
  }
  return counts;
}

// Clean needs all three: exit status 0, qpdf's no-errors sentence, and no line containing WARNING.
bool QpdfCheckClean(const std::filesystem::path& pdf, std::string* output, const std::string& password) {
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(pdf.string());
  std::string out;
  int rc = testenv::RunV(argv, &out, true);
  if (output) *output = out;
  return rc == 0 && out.find("No syntax or stream encoding errors found") != std::string::npos &&
         out.find("WARNING") == std::string::npos;
}

// The exit status is ignored, so a failed run returns whatever was captured. The final "-" sends
// the text to standard output.
std::string PageText(const std::filesystem::path& pdf, int page, const std::string& password) {
  std::vector<std::string> argv = {"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page)};
  if (!password.empty()) {
    argv.push_back("-upw");
    argv.push_back(password);
  }
  argv.push_back(pdf.string());
  argv.push_back("-");
  std::string out;
  testenv::RunV(argv, &out);
  return out;
}

int PdfInfoPages(const std::filesystem::path& pdf) {
  std::string out;
  if (testenv::Run({"pdfinfo", pdf.string()}, &out) != 0) return -1;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

std::string PageSize(const std::filesystem::path& pdf) {
  std::string out;
  if (testenv::Run({"pdfinfo", pdf.string()}, &out) != 0) return {};
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Page size:", 0) != 0) continue;
    // Skips the ten characters of the label and the blanks after it. Example: "Page size:      612
    // x 792 pts (letter)" gives "612 x 792". Without " pts", the rest of the line is returned.
    std::size_t b = line.find_first_not_of(' ', 10);
    std::size_t e = line.find(" pts");
    return line.substr(b, e - b);
  }
  return {};
}

QJsonDocument QpdfJson(const std::filesystem::path& pdf, const std::string& key, const std::string& password) {
  std::vector<std::string> argv = {"qpdf", "--json"};
  if (!key.empty()) argv.push_back("--json-key=" + key);
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(pdf.string());
  std::string out;
  testenv::RunV(argv, &out);
  // Output that is not valid JSON, including empty output from a failed run, yields a null
  // document.
  return QJsonDocument::fromJson(QByteArray::fromStdString(out));
}

// Example: "a  \r\n\fb\r\n\r\n" gives {"a", "b"}. Empty lines in the middle are kept, and only the
// trailing ones are dropped.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f' || line.back() == '\r')) line.pop_back();
    while (!line.empty() && line.front() == '\f') line.erase(0, 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Any whitespace separates words, so tabs and runs of blanks yield no empty words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Example: in "x=[12] y=[3]" with "[" and "]", from 0 gives "12" and from 5 gives "3". The search
// for `after` starts just past `before`.
std::string Between(const std::string& text, const std::string& before, const std::string& after, std::size_t from) {
  std::size_t b = text.find(before, from);
  if (b == std::string::npos) return {};
  b += before.size();
  std::size_t e = text.find(after, b);
  return e == std::string::npos ? std::string() : text.substr(b, e - b);
}

// Stops at the first tool that is missing.
bool HaveTools() {
  for (const char* tool : {"qpdf", "pdftotext", "pdfinfo", "pdffonts", "pdfimages", "pdftoppm"})
    if (!testenv::HaveTool(tool)) return false;
  return true;
}

}  // namespace pdftest
