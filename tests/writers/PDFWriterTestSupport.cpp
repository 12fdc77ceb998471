/*
 * Carries out the PDF writer fixture: each test gets a fresh registry and its own folder, Prepare
 * writes the report there and sets the writer's input, output and layout fields, and the other
 * helpers read the written PDF back through the pdftest tools.
 */
#include "tests/writers/PDFWriterTestSupport.h"

#include "tests/support/TestEnv.h"
#include "tests/writers/PdfToolsSupport.h"

void PdfWriterFixture::SetUp() {
  // Without the tools nothing can be checked, so the test is skipped before any folder is made.
  if (!pdftest::HaveTools()) GTEST_SKIP() << "qpdf and poppler-utils are needed";
  testenv::ResetRegistry();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite name and test name together give each test a folder of its own, so files never clash
  // between tests.
  dir = testenv::MakeDir(std::string(info->test_suite_name()) + "." + info->name());
}

void PdfWriterFixture::Prepare(TPDFWriter& w, const std::string& text, const std::string& name) {
  // Input and output share the name, so calling Prepare twice with the same name overwrites both
  // files.
  std::filesystem::path in = dir / (name + ".txt");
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

std::string PdfWriterFixture::Bytes(const TPDFWriter& w) const { return testenv::ReadFile(w.OutputFile); }

void PdfWriterFixture::ExpectClean(const TPDFWriter& w, const std::string& password) const {
  std::string out;
  EXPECT_TRUE(pdftest::QpdfCheckClean(w.OutputFile, &out, password)) << out;
}

std::vector<std::string> PdfWriterFixture::PageLines(const TPDFWriter& w, int page, const std::string& password) const {
  return pdftest::TextLines(pdftest::PageText(w.OutputFile, page, password));
}
