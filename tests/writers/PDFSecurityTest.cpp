// Encrypted PDFs of the standard security handler, checked with qpdf and
// poppler.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "tests/support/TestEnv.h"
#include "tests/writers/PDFWriterTestSupport.h"
#include "tests/writers/PdfToolsSupport.h"
#include "writers/PDFWriter.h"

namespace fs = std::filesystem;
using pdftest::ReportText;

namespace {

// Adds helpers that switch a writer to encryption and ask qpdf about the file it wrote; the qpdf
// helpers read w.OutputFile, so they are called after WritePDF.
class PDFSecurityTest : public PdfWriterFixture {
 protected:
  // Only sets the writer's fields; the file is encrypted when WritePDF runs, so this must come
  // before it.
  void Protect(TPDFWriter& w, const std::string& user, const std::string& owner) {
    w.Encrypt = true;
    w.UserPass = user;
    w.OwnerPass = owner;
  }
  // Returns qpdf's exit code as it is; the tests compare it with qpdf's codes for needing a
  // password, not being encrypted, and opening without one.
  int RequiresPassword(const TPDFWriter& w) { return testenv::Run({"qpdf", "--requires-password", w.OutputFile}); }
  // The exit code is ignored: only the text qpdf prints with the given password is returned, for
  // the tests to search.
  std::string ShowEncryption(const TPDFWriter& w, const std::string& password) {
    std::string out;
    testenv::Run({"qpdf", "--show-encryption", "--password=" + password, w.OutputFile}, &out);
    return out;
  }
};

TEST_F(PDFSecurityTest, UserAndOwnerPasswords) {
  std::string jpeg = (dir / "logo.jpg").string();
  testenv::WriteFile(jpeg, pdftest::MakeJpeg(16, 16, 3));
  TPDFWriter w;
  // Everything that is encrypted: Info strings, compressed page content,
  // an embedded font file, an image and outline titles.
  Prepare(w, ReportText({{"Secret page one", "{'Bs'}bold{'Be'} (x)"}, {"Secret page two"}}));
  Protect(w, "user", "owner");
  w.Compress = true;
  w.Font = "Courier New";
  w.FontList.push_back("Courier New");
  w.EmbedFonts = true;
  w.OverlayOption = 1;
  w.ImagePath1 = jpeg;
  w.AllowPrint = true;
  ASSERT_EQ(w.WritePDF(), 0);
  std::string pdf = Bytes(w);
  // The page text must not appear anywhere in the raw bytes, so every place that stores it has to
  // be encrypted.
  EXPECT_EQ(pdf.find("Secret"), std::string::npos);
  EXPECT_EQ(pdf.find("Bramwick"), std::string::npos);
  // The encryption dictionary itself stays readable; V 1 with R 2 selects revision 2 of the
  // standard security handler.
  EXPECT_NE(pdf.find("/Filter /Standard \r/V 1 \r/R 2 \r/U<"), std::string::npos);

  EXPECT_EQ(RequiresPassword(w), 0);  // 0: a password is required
  std::string out;
  // Without a password qpdf cannot check the encrypted file, so a nonzero code is expected; the
  // checks with each password follow in the loop.
  EXPECT_NE(testenv::Run({"qpdf", "--check", w.OutputFile}, &out, true), 0);
  // Both passwords must open the same content, and decrypting with either must give a plain copy
  // whose text is intact.
  for (const std::string& password : {std::string("user"), std::string("owner")}) {
    SCOPED_TRACE(password);
    ExpectClean(w, password);
    fs::path plain = dir / ("decrypted-" + password + ".pdf");
    ASSERT_EQ(testenv::Run({"qpdf", "--decrypt", "--password=" + password, w.OutputFile, plain.string()}), 0);
    std::string text;
    testenv::Run({"pdftotext", "-layout", plain.string(), "-"}, &text);
    EXPECT_NE(text.find("Secret page two"), std::string::npos);
    EXPECT_EQ(testenv::Run({"qpdf", "--requires-password", plain.string()}), 2);  // not encrypted
  }
  EXPECT_EQ(PageLines(w, 1, "user"), (std::vector<std::string>{"Secret page one", "bold (x)"}));
  EXPECT_EQ(PageLines(w, 2, "user"), std::vector<std::string>{"Secret page two"});
  // The owner password has to be recognised as the owner's, not merely accepted the way a user
  // password is.
  EXPECT_NE(ShowEncryption(w, "owner").find("Supplied password is owner password"), std::string::npos);

  QJsonDocument json = pdftest::QpdfJson(w.OutputFile, "outlines", "user");
  QJsonArray outlines = json.object().value("outlines").toArray();
  // One outline item per page, read back although the titles are stored encrypted.
  ASSERT_EQ(outlines.size(), 2);
  EXPECT_EQ(outlines[1].toObject().value("title").toString(), "Page 2");
  EXPECT_EQ(outlines[1].toObject().value("destpageposfrom1").toInt(), 2);
}

TEST_F(PDFSecurityTest, PermissionsAsAsked) {
  // Each case gives the four permission flags and the /P value they must produce; every row fits
  // each allowed flag adding a fixed amount to -64 (print 4, change 8, select 16, annotate 32), so
  // all four give -64 + 60 = -4.
  struct Case {
    bool print, change, select, annotate;
    int p;
  } cases[] = {{false, false, false, false, -64},
               {true, true, true, true, -4},
               {true, false, false, false, -60},
               {false, true, false, true, -24},
               {false, false, true, false, -48}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    TPDFWriter w;
    // A different file name per case keeps the five PDFs apart in the test's single folder.
    Prepare(w, "permissions\r\n", "perm" + std::to_string(n++));
    Protect(w, "u", "o");
    w.AllowPrint = c.print;
    w.AllowChange = c.change;
    w.AllowSelect = c.select;
    w.AllowAnnotate = c.annotate;
    ASSERT_EQ(w.WritePDF(), 0);
    // Searched with the writer's trailing space and CR, so for example "/P -4" cannot match inside
    // "/P -48".
    EXPECT_NE(Bytes(w).find("/P " + std::to_string(c.p) + " \r"), std::string::npos);
    std::string shown = ShowEncryption(w, "u");
    // Turns a flag into qpdf's wording; the "\n" closing each search below makes the value match
    // whole.
    auto allowed = [](bool on) { return std::string(on ? "allowed" : "not allowed"); };
    EXPECT_NE(shown.find("P = " + std::to_string(c.p)), std::string::npos) << shown;
    EXPECT_NE(shown.find("print high resolution: " + allowed(c.print) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("modify other: " + allowed(c.change) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: " + allowed(c.select) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("modify annotations: " + allowed(c.annotate) + "\n"), std::string::npos) << shown;
    ExpectClean(w, "u");
  }
}

TEST_F(PDFSecurityTest, BlankPasswordsOpenWithoutOne) {
  TPDFWriter w;
  Prepare(w, "open to all\r\n");
  // Two spaces count as a blank user password: qpdf then reports the file as opening without any
  // password.
  Protect(w, "  ", "");
  ASSERT_EQ(w.WritePDF(), 0);
  EXPECT_EQ(RequiresPassword(w), 3);  // encrypted, no password needed
  ExpectClean(w);
  EXPECT_EQ(PageLines(w, 1), std::vector<std::string>{"open to all"});
  // The owner password is then the (empty) user password as well.
  EXPECT_NE(ShowEncryption(w, "").find("Supplied password is owner password"), std::string::npos);
}

TEST_F(PDFSecurityTest, PasswordsTypedAsUtf8AndLongPasswords) {
  // "Grüße" typed as UTF-8 is the Windows-1252 bytes for the handler; qpdf
  // finds it from the UTF-8 form, poppler takes the bytes.
  TPDFWriter w;
  Prepare(w, "umlaut\r\n");
  Protect(w, "Gr\xC3\xBC\xC3\x9F" "e", "owner");
  ASSERT_EQ(w.WritePDF(), 0);
  ExpectClean(w, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(PageLines(w, 1, "Gr\xFC\xDF" "e"), std::vector<std::string>{"umlaut"});

  // Only the first 32 characters of a password count.
  TPDFWriter longer;
  Prepare(longer, "long\r\n", "long");
  // 36 characters, four more than the 32 that count.
  std::string password = "0123456789abcdefghijklmnopqrstuvWXYZ";
  Protect(longer, password, "");
  ASSERT_EQ(longer.WritePDF(), 0);
  EXPECT_EQ(PageLines(longer, 1, password.substr(0, 32)), std::vector<std::string>{"long"});
  // The full 36-character password opens the file as well, since everything past character 32 is
  // dropped.
  EXPECT_EQ(PageLines(longer, 1, password), std::vector<std::string>{"long"});
  // A wrong password yields no page text, so PageLines comes back empty.
  EXPECT_TRUE(PageLines(longer, 1, "wrong").empty());
}

}  // namespace
