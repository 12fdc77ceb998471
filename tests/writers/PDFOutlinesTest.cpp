// Outlines of the PDF writer, read back with qpdf --json.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "tests/writers/PDFWriterTestSupport.h"
#include "tests/writers/PdfToolsSupport.h"
#include "writers/PDFWriter.h"

using pdftest::ReportText;

namespace {

class PDFOutlinesTest : public PdfWriterFixture {
 protected:
  // Title and target page (from 1) of each outline item, in order.
  std::vector<std::pair<std::string, int>> Outlines(const TPDFWriter& w, const std::string& password = {}) {
    std::vector<std::pair<std::string, int>> items;
    QJsonDocument json = pdftest::QpdfJson(w.OutputFile, "outlines", password);
    for (const QJsonValue& v : json.object().value("outlines").toArray()) {
      QJsonObject o = v.toObject();
      items.emplace_back(o.value("title").toString().toStdString(), o.value("destpageposfrom1").toInt());
    }
    return items;
  }

  // Anchor INVOICE at column 1, key of 6 characters at column 10.
  void Invoices(TPDFWriter& w) {
    w.AnchorText = "INVOICE";
    w.AnchorColumn = 1;
    w.AnchorLength = 7;
    w.KeyColumn = 10;
    w.KeyLength = 6;
    w.KeyOffset = 0;
  }

  static std::vector<std::string> InvoicePage(const std::string& key) {
    return {"ACME REPORT", "", "", "INVOICE  " + key + "   1,234.56", "detail"};
  }
};

TEST_F(PDFOutlinesTest, OneItemPerPageWithoutAnchor) {
  TPDFWriter w;
  Prepare(w, ReportText({{"one"}, {"two"}, {"three"}}));
  ASSERT_EQ(w.WritePDF(), 0);
  using Items = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Outlines(w), (Items{{"Page 1", 1}, {"Page 2", 2}, {"Page 3", 3}}));
  EXPECT_EQ(Bytes(w).find("/PageMode /UseOutlines"), std::string::npos);
  ExpectClean(w);
}

TEST_F(PDFOutlinesTest, AnchorsAndKeysWithRepeatsSkipped) {
  TPDFWriter w;
  Prepare(w, ReportText({InvoicePage("123456"), InvoicePage("123456"), InvoicePage("654321")}));
  Invoices(w);
  ASSERT_EQ(w.WritePDF(), 0);
  using Items = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Outlines(w), (Items{{"INVOICE 123456", 1}, {"INVOICE 654321", 3}}));
  EXPECT_NE(Bytes(w).find("/PageMode /UseOutlines\r"), std::string::npos);
  ExpectClean(w);
}

TEST_F(PDFOutlinesTest, AnAnchorThatNeverMatches) {
  TPDFWriter w;
  Prepare(w, ReportText({{"nothing here"}, {"nor here"}}));
  Invoices(w);
  ASSERT_EQ(w.WritePDF(), 0);
  // One item that says so, leading to the first page, counted as one.
  using Items = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Outlines(w), (Items{{"INVOICE - Not Found", 1}}));
  std::string pdf = Bytes(w);
  EXPECT_NE(pdf.find("/Type /Outlines\r/Count 1\r"), std::string::npos);
  EXPECT_EQ(pdf.find("/PageMode /UseOutlines"), std::string::npos);
  ExpectClean(w);

  // Also for an empty report, whose one page is blank.
  TPDFWriter empty;
  Prepare(empty, "", "empty");
  Invoices(empty);
  ASSERT_EQ(empty.WritePDF(), 0);
  EXPECT_EQ(Outlines(empty), (Items{{"INVOICE - Not Found", 1}}));
  ExpectClean(empty);
}

TEST_F(PDFOutlinesTest, SortedKeysAndKeyLinesAboveAndBelow) {
  using Items = std::vector<std::pair<std::string, int>>;
  // Keys arrive as C, A, B and are sorted.
  TPDFWriter sorted;
  Prepare(sorted, ReportText({InvoicePage("CCCCCC"), InvoicePage("AAAAAA"), InvoicePage("BBBBBB")}), "sorted");
  Invoices(sorted);
  sorted.KeySort = true;
  ASSERT_EQ(sorted.WritePDF(), 0);
  EXPECT_EQ(Outlines(sorted), (Items{{"INVOICE AAAAAA", 2}, {"INVOICE BBBBBB", 3}, {"INVOICE CCCCCC", 1}}));
  ExpectClean(sorted);

  // The key one line below the anchor, and one line above it (which, for
  // the anchor on a page's first line, lies on the page before).
  TPDFWriter below;
  Prepare(below, ReportText({{"INVOICE", "Customer Smith"}, {"INVOICE", "Customer Jones"}}), "below");
  Invoices(below);
  below.KeyColumn = 10;
  below.KeyLength = 5;
  below.KeyOffset = 1;
  ASSERT_EQ(below.WritePDF(), 0);
  EXPECT_EQ(Outlines(below), (Items{{"INVOICE Smith", 1}, {"INVOICE Jones", 2}}));

  TPDFWriter above;
  Prepare(above, ReportText({{"INVOICE", "Customer Smith"}, {"INVOICE", "Customer Jones"}}), "above");
  Invoices(above);
  above.KeyColumn = 10;
  above.KeyLength = 5;
  above.KeyOffset = -1;
  ASSERT_EQ(above.WritePDF(), 0);
  // Line 1 has no line above it: an empty key, the title "INVOICE".
  EXPECT_EQ(Outlines(above), (Items{{"INVOICE", 1}, {"INVOICE Smith", 2}}));
}

TEST_F(PDFOutlinesTest, LongAndAccentedTitles) {
  TPDFWriter w;
  std::string key(120, 'K');
  key[0] = '\xE9';  // é in the report's code page
  Prepare(w, "INVOICE " + key + "\r\n");
  w.AnchorText = "INVOICE";
  w.AnchorColumn = 1;
  w.AnchorLength = 7;
  w.KeyColumn = 9;
  w.KeyLength = 120;
  ASSERT_EQ(w.WritePDF(), 0);
  auto items = Outlines(w);
  ASSERT_EQ(items.size(), 1u);
  // Title, separator and page reference within 100 characters; the
  // reference kept whole.
  EXPECT_EQ(items[0].second, 1);
  EXPECT_EQ(items[0].first.rfind("INVOICE \xC3\xA9KKK", 0), 0u);
  EXPECT_LE(items[0].first.size(), 100u);
  EXPECT_GT(items[0].first.size(), 80u);
  ExpectClean(w);
}

}  // namespace
