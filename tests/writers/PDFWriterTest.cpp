// The PDF writer's document structure, page text, layout and fonts, judged
// from the bytes written and by qpdf and poppler.

#include "writers/PDFWriter.h"

#include <gtest/gtest.h>

#include "foundation/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "tests/writers/PdfToolsSupport.h"

namespace fs = std::filesystem;
using pdftest::ReportText;

namespace {

class PDFWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // A writer with the options of a profile's defaults (Courier 10 on
  // Letter portrait, margins 0.25).
  void Prepare(TPDFWriter& w, const std::string& text, const std::string& name = "out") {
    fs::path in = dir / (name + ".txt");
    testenv::WriteFile(in, text);
    w.InputFile = in.string();
    w.OutputFile = (dir / (name + ".pdf")).string();
    w.Font = "Courier";
    w.FontSize = "10";
    w.Leading = "10";
    w.CharSpacing = "0";
    w.Orientation = "Portrait";
    w.PageDesc = "Letter (8.5/11 Inches)";
    w.LMargin = w.TMargin = w.RMargin = w.BMargin = 0.25;
  }

  std::string Bytes(const TPDFWriter& w) { return testenv::ReadFile(w.OutputFile); }

  fs::path dir;
};

TEST_F(PDFWriterTest, ThreePagesGiveThreePageObjects) {
  TPDFWriter w;
  Prepare(w, ReportText({{"Page one", "line 2"}, {"Page two"}, {"Page three"}}));
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  EXPECT_EQ(pdf.rfind("%PDF-1.3\r%\xE2\xE3\xCF\xD3\r\n", 0), 0u);
  EXPECT_NE(pdf.find("/Count 3\r"), std::string::npos);
  EXPECT_NE(pdf.find(" T* (Page two) Tj\r"), std::string::npos);
  EXPECT_NE(pdf.find("ET\r\nendstream"), std::string::npos);
  std::string check;
  EXPECT_TRUE(pdftest::QpdfCheckClean(w.OutputFile, &check)) << check;
  EXPECT_EQ(pdftest::PdfInfoPages(w.OutputFile), 3);
  EXPECT_EQ(pdftest::TextLines(pdftest::PageText(w.OutputFile, 2)), std::vector<std::string>{"Page two"});
}

}  // namespace
