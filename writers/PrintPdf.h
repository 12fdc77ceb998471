#pragma once

// Printed pages written as a PDF here, for a printer that makes a PDF file:
// text in one embedded TrueType face whose every character advances by the
// same cell (a fixed-pitch face), each run of Windows-1252 bytes one text
// operator, and outlined boxes. Positions are device pixels of the printer,
// y downwards from the top-left corner of its printable area, as a painter
// on the printer has them.
//
// A page goes to the file as soon as it ends; one compressor and one page
// buffer serve every page, so memory stays the same however many pages are
// printed. The file replaces its name only when Finish succeeds.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDeflater;
class TPdfDocument;

class TPrintPdf {
 public:
  // The paper and where the printer's device pixels lie on it.
  struct TPaper {
    double Width = 0, Height = 0;  // points
    double Scale = 1;              // points per device pixel
    double Left = 0, Top = 0;      // the device origin: points from the paper's top-left corner
  };
  // The face: an installed family (regular or bold), its size in device
  // pixels, and the device pixels every byte advances.
  struct TFace {
    std::string Family;
    bool Bold = false;
    double Size = 0;
    int Cell = 0;
  };

  TPrintPdf();
  ~TPrintPdf();
  TPrintPdf(const TPrintPdf&) = delete;
  TPrintPdf& operator=(const TPrintPdf&) = delete;

  // Finds the face and reads its font file; false (and nothing to print
  // with) when it is not an installed, embeddable, fixed-pitch TrueType
  // face of the family asked for.
  bool SetFace(const TFace& Face);
  // Starts the document (the face set first); false when the file cannot
  // be made. Title: UTF-16.
  bool Open(const std::string& Path, const std::u16string& Title, const TPaper& Paper);

  void BeginPage();
  // Text and boxes outside the rectangle are cut off until Unclip.
  void Clip(int X, int Y, int Width, int Height);
  void Unclip();
  // Bytes (no control bytes) drawn from X, the baseline at Baseline.
  void Text(int X, int Baseline, std::string_view Bytes);
  // A rectangle's outline, a tenth of a device pixel wide (the hairline a
  // painter's default pen draws on a printer).
  void Box(int X, int Y, int Width, int Height);
  void EndPage();
  int Pages() const { return static_cast<int>(pageObjects_.size()); }

  // Writes what the document still lacks and replaces the file; false when
  // anything could not be written (the file is then as it was).
  bool Finish();

 private:
  void BeginText();
  void EndText();
  void AppendNumber(double Value);
  void AppendInt(long long Value);
  // "X Y Width Height re"
  void AppendRect(int X, int Y, int Width, int Height);
  // Object Object: Data as a stream (compressed), with the dictionary's
  // further entries.
  void WriteStream(int Object, std::string_view Data, const std::string& Entries);
  void WriteFace();

  std::unique_ptr<TPdfDocument> doc_;
  std::unique_ptr<TDeflater> deflater_;
  TFace face_;
  TPaper paper_;
  std::u16string title_;
  std::string fontFile_, fontName_;
  std::vector<double> widths_;
  double spacing_ = 0;  // extra advance per byte that makes the face's advance the cell
  double ascent_ = 0, descent_ = 0, capHeight_ = 0, stemV_ = 0;
  double bbox_[4] = {0, 0, 0, 0};
  int pagesObject_ = 0, resourcesObject_ = 0, fontObject_ = 0;
  std::vector<int> pageObjects_;
  std::string page_;    // the content of the page being printed
  std::string packed_;  // and compressed
  bool inText_ = false, clipped_ = false, pageOpen_ = false;
};
