#pragma once

// A test fixture for the PDF writer: a folder per test, a writer prepared
// with a profile's defaults, and checks with the real tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "writers/PDFWriter.h"

class PdfWriterFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the report text and sets the writer up to convert it with the
  // options of a profile's defaults: Courier 10 on 10 points leading,
  // Letter portrait, margins 0.25 inch.
  void Prepare(TPDFWriter& w, const std::string& text, const std::string& name = "out");

  std::string Bytes(const TPDFWriter& w) const;
  // qpdf --check finds nothing (with the password when given).
  void ExpectClean(const TPDFWriter& w, const std::string& password = std::string()) const;
  // The text lines pdftotext gives for a page.
  std::vector<std::string> PageLines(const TPDFWriter& w, int page, const std::string& password = std::string()) const;

  std::filesystem::path dir;
};
