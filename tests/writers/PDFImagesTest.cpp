// Overlay images of the PDF writer, judged with pdfimages and qpdf.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/TestEnv.h"
#include "tests/writers/PDFWriterTestSupport.h"
#include "tests/writers/PdfToolsSupport.h"
#include "writers/PDFWriter.h"
#include "writers/WriterFiles.h"

namespace fs = std::filesystem;
using pdftest::ReportText;

namespace {

class PDFImagesTest : public PdfWriterFixture {
 protected:
  void SetUp() override {
    PdfWriterFixture::SetUp();
    if (IsSkipped()) return;
    // Told apart by their widths: graphic one 40 wide, graphic two 30.
    one = (dir / "one.jpg").string();
    two = (dir / "two.jpg").string();
    testenv::WriteFile(one, pdftest::MakeJpeg(40, 20, 3));
    testenv::WriteFile(two, pdftest::MakeJpeg(30, 20, 1));
  }

  static std::string FivePages() {
    return ReportText({{"page 1"}, {"page 2"}, {"page 3"}, {"page 4"}, {"page 5"}});
  }

  // pdfimages -list: for each page with an image, "width color".
  std::map<int, std::string> ImagesByPage(const TPDFWriter& w) {
    std::string out;
    testenv::Run({"pdfimages", "-list", w.OutputFile}, &out);
    std::map<int, std::string> pages;
    std::istringstream in(out);
    std::string line;
    // page num type width height color comp bpc enc ...
    while (std::getline(in, line)) {
      std::vector<std::string> w = pdftest::Words(line);
      if (w.size() >= 9 && w[2] == "image" && w[7] == "8" && w[8] == "jpeg") pages[std::stoi(w[0])] = w[3] + " " + w[5];
    }
    return pages;
  }

  std::string one, two;
};

TEST_F(PDFImagesTest, OverlayOptions) {
  const std::string A = "40 rgb", B = "30 gray";
  struct Case {
    int option;
    std::map<int, std::string> pages;
  } cases[] = {
      {1, {{1, A}, {2, A}, {3, A}, {4, A}, {5, A}}},
      {2, {{1, A}, {2, B}, {3, B}, {4, B}, {5, B}}},
      {3, {{1, A}, {2, B}, {3, A}, {4, B}, {5, A}}},
      {4, {{1, A}}},
      {0, {}},
  };
  for (const Case& c : cases) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(testing::Message() << "option " << c.option << (compress ? " compressed" : ""));
      TPDFWriter w;
      Prepare(w, FivePages(), "option" + std::to_string(c.option) + (compress ? "z" : ""));
      w.OverlayOption = c.option;
      w.ImagePath1 = one;
      w.ImagePath2 = two;
      w.Compress = compress;
      ASSERT_EQ(w.WritePDF(), 0);
      EXPECT_EQ(ImagesByPage(w), c.pages);
      ExpectClean(w);
      EXPECT_EQ(PageLines(w, 3), std::vector<std::string>{"page 3"});
    }
  }
}

TEST_F(PDFImagesTest, ImagePerPageNumberKeepsThePathsCase) {
  fs::path folder = dir / "Img";
  fs::create_directories(folder);
  testenv::WriteFile(folder / "Page1.jpg", pdftest::MakeJpeg(11, 10, 3));
  testenv::WriteFile(folder / "Page3.jpg", pdftest::MakeJpeg(13, 10, 3));
  TPDFWriter w;
  Prepare(w, FivePages());
  w.OverlayOption = 5;
  w.ImagePath1 = (folder / "Page&p.jpg").string();
  w.PageCount = 5;
  // Page 2 has no image: reported as 40 + 2, the PDF written all the same.
  EXPECT_EQ(w.WritePDF(), 42);
  EXPECT_EQ(ImagesByPage(w), (std::map<int, std::string>{{1, "11 rgb"}, {3, "13 rgb"}}));
  ExpectClean(w);
  EXPECT_EQ(ReplacePageNumber("/a/B&pc&P.jpg", 12), "/a/B12c12.jpg");
}

TEST_F(PDFImagesTest, AnAbsurdPageCountCostsNothing) {
  // Only the report's own pages are looked for: a page count from the host
  // of 999,999,999 neither sizes a table nor makes the writer look for a
  // graphic of every page up to it (page 2 has none and is not reported).
  testenv::WriteFile(dir / "page1.jpg", pdftest::MakeJpeg(11, 10, 3));
  for (int option : {5, 0}) {
    SCOPED_TRACE(option);
    TPDFWriter w;
    Prepare(w, "one line\r\nand another\r\n", "absurd" + std::to_string(option));
    w.OverlayOption = option;
    w.ImagePath1 = (dir / "page&p.jpg").string();
    w.PageCount = 999999999;
    ASSERT_EQ(w.WritePDF(), 0);
    const std::map<int, std::string> expected =
        option == 5 ? std::map<int, std::string>{{1, "11 rgb"}} : std::map<int, std::string>{};
    EXPECT_EQ(ImagesByPage(w), expected);
    ExpectClean(w);
    EXPECT_EQ(PageLines(w, 1), (std::vector<std::string>{"one line", "and another"}));
  }
}

TEST_F(PDFImagesTest, MissingOrUnusableImagesAreLeftOut) {
  testenv::WriteFile(dir / "fake.jpg", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, 'x'));
  struct Case {
    std::string path1, path2;
    int option, result;
  } cases[] = {
      {(dir / "missing.jpg").string(), "", 1, 41},
      {(dir / "fake.jpg").string(), "", 1, 41},
      {dir.string(), "", 1, 41},  // a folder
      {one, (dir / "missing.jpg").string(), 2, 42},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path1);
    TPDFWriter w;
    Prepare(w, FivePages(), "bad" + std::to_string(n++));
    w.OverlayOption = c.option;
    w.ImagePath1 = c.path1;
    w.ImagePath2 = c.path2;
    EXPECT_EQ(w.WritePDF(), c.result);
    std::string pdf = Bytes(w);
    // No image object without data, nothing drawn that is not there.
    int images = c.option == 2 ? 1 : 0;
    EXPECT_EQ(ImagesByPage(w).size(), c.option == 2 ? 1u : 0u);
    EXPECT_EQ(pdf.find("/Subtype /Image") != std::string::npos, images > 0);
    ExpectClean(w);
  }
}

TEST_F(PDFImagesTest, CmykImagesStayCmyk) {
  testenv::WriteFile(dir / "cmyk.jpg", pdftest::MakeJpeg(20, 10, 4));
  TPDFWriter w;
  Prepare(w, "cmyk\r\n");
  w.OverlayOption = 1;
  w.ImagePath1 = (dir / "cmyk.jpg").string();
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  // libjpeg writes CMYK the way Adobe does (inverted, with its marker).
  EXPECT_NE(pdf.find("/ColorSpace /DeviceCMYK /Interpolate true /Decode [1 0 1 0 1 0 1 0] "), std::string::npos);
  EXPECT_EQ(ImagesByPage(w), (std::map<int, std::string>{{1, "20 cmyk"}}));
  EXPECT_NE(pdf.find("/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] "), std::string::npos);
  ExpectClean(w);
}

TEST_F(PDFImagesTest, FirstAndLastPageImages) {
  std::string first = (dir / "first.jpg").string(), last = (dir / "last.jpg").string();
  testenv::WriteFile(first, pdftest::MakeJpeg(50, 10, 3));
  testenv::WriteFile(last, pdftest::MakeJpeg(60, 10, 3));

  // Mode 2: pages of their own before and after the report.
  TPDFWriter own;
  Prepare(own, ReportText({{"page 1"}, {"page 2"}}), "own");
  own.FirstPageImage = first;
  own.LastPageImage = last;
  own.FirstImageMode = own.LastImageMode = 2;
  ASSERT_EQ(own.WritePDF(), 0);
  EXPECT_EQ(pdftest::PdfInfoPages(own.OutputFile), 4);
  EXPECT_EQ(ImagesByPage(own), (std::map<int, std::string>{{1, "50 rgb"}, {4, "60 rgb"}}));
  EXPECT_EQ(PageLines(own, 2), std::vector<std::string>{"page 1"});
  ExpectClean(own);

  // Mode 3: the overlays of the first and last report pages; graphic one
  // then starts on the second page.
  TPDFWriter overlay;
  Prepare(overlay, ReportText({{"page 1"}, {"page 2"}, {"page 3"}}), "overlay");
  overlay.OverlayOption = 1;
  overlay.ImagePath1 = one;
  overlay.FirstPageImage = first;
  overlay.LastPageImage = last;
  overlay.FirstImageMode = overlay.LastImageMode = 3;
  ASSERT_EQ(overlay.WritePDF(), 0);
  EXPECT_EQ(pdftest::PdfInfoPages(overlay.OutputFile), 3);
  EXPECT_EQ(ImagesByPage(overlay), (std::map<int, std::string>{{1, "50 rgb"}, {2, "40 rgb"}, {3, "60 rgb"}}));
  ExpectClean(overlay);

  // A missing first-page image is reported as 43, a missing last one 44.
  TPDFWriter missing;
  Prepare(missing, "text\r\n", "missing");
  missing.FirstPageImage = (dir / "none.jpg").string();
  missing.LastPageImage = (dir / "none.jpg").string();
  missing.FirstImageMode = missing.LastImageMode = 2;
  EXPECT_EQ(missing.WritePDF(), 43);
  EXPECT_EQ(pdftest::PdfInfoPages(missing.OutputFile), 1);
  ExpectClean(missing);
}

}  // namespace
