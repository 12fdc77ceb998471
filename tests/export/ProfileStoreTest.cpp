// The writer profile store: the profile file format (read and written by
// our own reader), the loaders in both forms, the profile list, the saves
// the editor makes, and the passwords of both forms.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/FontInfo.h"
#include "tests/support/TestEnv.h"
#include "export/IniFile.h"
#include "export/ProfileStore.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/RTFWrtr.h"

namespace fs = std::filesystem;

namespace {

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    dir = testenv::MakeDir(std::string("profiles-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // The PDF writer read the fonts through fontconfig.
  void TearDown() override { ReleaseFontConfiguration(); }
  std::string Put(const std::string& name, const std::string& text) {
    testenv::WriteFile(dir / name, text);
    return (dir / name).string();
  }
  fs::path dir;
};

void PutGlobal(TWriterKind kind, const std::string& name, int value) {
  TRegistry reg;
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER,
                            std::string(kGlobalProfileKey) + "\\" + std::string(WriterSectionName(kind)), name, value),
            0);
}

void PutGlobalFloat(TWriterKind kind, const std::string& name, double value) {
  TRegistry reg;
  ASSERT_EQ(WriteRegFloat(reg, HKEY_CURRENT_USER,
                          std::string(kGlobalProfileKey) + "\\" + std::string(WriterSectionName(kind)), name, value),
            0);
}

// ---------------------------------------------------------------- the file format

TEST_F(ProfileStoreTest, ProfileFileReadingRules) {
  TIniFile ini(Put("rules.prq",
                   "ProfileName=before any section\r\n"
                   "; a comment\n"
                   "[ pdfwriter ]\r\n"
                   "  font  =  \"Times New Roman\" \r\n"
                   "fontsize='12'\r"
                   "Leading = 12,5\r\n"
                   "Font=Second\r\n"
                   "Compress=$10\r\n"
                   "Encrypt=0x0\r\n"
                   "KeyOffset=-3\r\n"
                   "BookMarks=yes\r\n"
                   "Quote=\"half\r\n"
                   "[PDFWriter]\r\n"
                   "Font=third\r\n"));
  ASSERT_EQ(ini.Load(), TIniFile::TLoad::Read);
  struct Case {
    const char* Key;
    std::optional<std::string> Value;
  } cases[] = {
      {"FONT", "Times New Roman"},  // first key of the first section, quotes and blanks gone
      {"FontSize", "12"},           // single quotes, a lone CR ends the line
      {"Leading", "12,5"},
      {"Quote", "\"half"},          // unmatched quotes stay
      {"ProfileName", std::nullopt},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.Read("PDFWriter", c.Key), c.Value) << c.Key;
  EXPECT_TRUE(ini.ReadBool("PDFWriter", "Compress", false));     // $10
  EXPECT_FALSE(ini.ReadBool("PDFWriter", "Encrypt", true));      // 0x0
  EXPECT_EQ(ini.ReadInteger("PDFWriter", "KeyOffset", 0), -3);
  EXPECT_TRUE(ini.ReadBool("PDFWriter", "BookMarks", true));     // not a number: the default
  EXPECT_FALSE(ini.ReadBool("PDFWriter", "BookMarks", false));
  EXPECT_FALSE(ini.SectionExists("RTFWriter"));
  EXPECT_EQ(ini.ReadString("RTFWriter", "Font", "Courier"), "Courier");

  EXPECT_EQ(TIniFile((dir / "none.prq").string()).Load(), TIniFile::TLoad::Missing);
  EXPECT_EQ(TIniFile(dir.string()).Load(), TIniFile::TLoad::Unreadable);
}

TEST_F(ProfileStoreTest, ProfileFileWritesKeepOtherLines) {
  const std::string path = Put("keep.prq", "; Acme invoices\n[Main]\nProfileName=Acme\n\n[rtfwriter]\nfont=Arial\n\n");
  TIniFile ini(path);
  ini.WriteString("RTFWriter", "Font", "Courier New");   // replaces the line, key as written now
  ini.WriteString("RTFWriter", "AnchorText", "  TOTAL");  // blanks kept by quotes
  ini.WriteString("RTFWriter", "ImagePath1", "a\r\n[PDFWriter]\nEncrypt=0");  // no line of its own
  ini.WriteInteger("PDFWriter", "PageDesc", 2);
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(testenv::ReadFile(path),
            "; Acme invoices\r\n[Main]\r\nProfileName=Acme\r\n\r\n[rtfwriter]\r\nFont=Courier New\r\n"
            "AnchorText=\"  TOTAL\"\r\nImagePath1=a  [PDFWriter] Encrypt=0\r\n\r\n[PDFWriter]\r\nPageDesc=2\r\n");
  TIniFile back(path);
  EXPECT_EQ(back.Read("rtfwriter", "AnchorText"), "  TOTAL");
  EXPECT_FALSE(back.Read("PDFWriter", "Encrypt"));
}

// Every int written reads back; a number that does not fit an int is no
// number (the fallback), never a wrapped value.
TEST_F(ProfileStoreTest, ProfileFileIntegersReadBackAsWritten) {
  const std::string path = Put("numbers.prq", "[N]\nbig=2147483648\nsmall=-2147483649\nhex9=$FFFFFFFFF\n"
                                              "hex8=$FFFFFFFF\nhexmax=$7FFFFFFF\nzeros=000000000012\n");
  TIniFile ini(path);
  const int values[] = {0, -1, 1000000000, -1000000000, INT_MAX, INT_MIN};
  for (int v : values) ini.WriteInteger("W", std::to_string(v), v);
  ASSERT_TRUE(ini.UpdateFile());
  TIniFile back(path);
  for (int v : values) EXPECT_EQ(back.ReadInteger("W", std::to_string(v), 7), v);
  for (const char* key : {"big", "small", "hex9", "hex8"}) EXPECT_EQ(back.ReadInteger("N", key, 7), 7) << key;
  EXPECT_EQ(back.ReadInteger("N", "hexmax", 7), INT_MAX);
  EXPECT_EQ(back.ReadInteger("N", "zeros", 7), 12);
}

TEST_F(ProfileStoreTest, ProfileFileSectionsOfOneNameAndNamesItCannotHold) {
  const std::string path =
      Put("twice.prd", "[QuarnDataValue1]\nDataName=A\n[Other]\nx=1\n[quarndatavalue1]\nDataName=B\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.Read("QuarnDataValue1", "DataName"), "A");  // the first section counts
  ini.EraseSection("QUARNDATAVALUE1");                        // every one of the name goes
  EXPECT_FALSE(ini.SectionExists("QuarnDataValue1"));
  ini.WriteString("QuarnDataValue1", "DataName", "C");
  // Names that would read back as something else are not written.
  ini.WriteString("Other", "a=b", "1");
  ini.WriteString("Other", "[Main]", "1");
  ini.WriteString("Other", "two\nlines", "1");
  ini.WriteString("A]B", "k", "1");
  EXPECT_EQ(ini.Text(), "[Other]\r\nx=1\r\n[QuarnDataValue1]\r\nDataName=C\r\n");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Other", "QuarnDataValue1"}));
}

// ---------------------------------------------------------------- loaders, file form

TEST_F(ProfileStoreTest, FileLoaderReadsEveryPdfKey) {
  const std::string path = Put("Acme.v2.prq",
                               "[pdfwriter]\r\noverride=1\r\nfont=\"Courier New\"\r\nfontsize=9\r\nleading=11,5\r\n"
                               "charspacing=0.1\r\norientation=Landscape\r\npagedesc=2\r\nlmargin=0,5\r\ntmargin=x\r\n"
                               "compress=0\r\nencrypt=0\r\nallowprint=0\r\noverlayoption=3\r\nimagepath1=/a.jpg\r\n"
                               "bookmarks=1\r\nanchortext=TOTAL\r\nanchorcolumn=5\r\nanchorlength=5\r\nkeycolumn=20\r\n"
                               "keylength=8\r\nkeyoffset=-1\r\nkeysort=1\r\nembedttfont=1\r\nencodingtype=1\r\n");
  TPDFWriter w;
  TProfileLoad load = LoadPdfWriterSettings(w, TProfileRef::File(path), 66, 132);
  ASSERT_TRUE(load.Usable);
  EXPECT_TRUE(load.Notices.empty());
  EXPECT_EQ(w.Font, "Courier New");
  EXPECT_EQ(w.FontSize, "9");
  EXPECT_EQ(w.Leading, "11.5");
  EXPECT_EQ(w.CharSpacing, "0.1");
  EXPECT_EQ(w.Orientation, "Landscape");
  EXPECT_EQ(w.PageDesc, "A4 (210/297 mm)");
  EXPECT_EQ(w.LMargin, 0.5);
  EXPECT_EQ(w.TMargin, 0.25);  // not a number
  EXPECT_FALSE(w.Compress);
  EXPECT_FALSE(w.AllowPrint);
  EXPECT_TRUE(w.AllowChange);
  EXPECT_EQ(w.OverlayOption, 3);
  EXPECT_EQ(w.ImagePath1, "/a.jpg");
  EXPECT_EQ(w.AnchorText, "TOTAL");
  EXPECT_EQ(w.KeyOffset, -1);
  EXPECT_TRUE(w.KeySort);
  EXPECT_TRUE(w.EmbedFonts);
  EXPECT_EQ(w.Encoding, "MS 1251 - Cyrillic");

  // The worker leaves the security, image, embedding and code page keys to
  // the writer.
  TPDFWriter worker;
  LoadPdfWriterSettings(worker, TProfileRef::File(path), 66, 132, TProfileReader::Worker);
  EXPECT_EQ(worker.Font, "Courier New");
  EXPECT_EQ(worker.OverlayOption, 0);
  EXPECT_FALSE(worker.EmbedFonts);
  EXPECT_EQ(worker.Encoding, "");
  EXPECT_EQ(worker.AnchorText, "TOTAL");
}

TEST_F(ProfileStoreTest, FileLoaderDefaultsAndFallbacks) {
  // No PDFWriter section at all.
  const std::string empty = Put("empty.prq", "[RTFWriter]\r\nFont=Arial\r\n");
  TPDFWriter w;
  TProfileLoad load = LoadPdfWriterSettings(w, TProfileRef::File(empty), 0, 0);
  EXPECT_TRUE(load.Usable && load.Notices.empty());
  EXPECT_EQ(w.Font, "Courier");
  EXPECT_EQ(w.FontSize, "10");
  EXPECT_EQ(w.Leading, "10");
  EXPECT_EQ(w.PageDesc, "Letter (8.5/11 Inches)");
  EXPECT_EQ(w.BMargin, 0.25);
  EXPECT_TRUE(w.Compress && w.AllowPrint && w.AllowChange && w.AllowSelect && w.AllowAnnotate);
  EXPECT_FALSE(w.Encrypt);
  EXPECT_EQ(w.Encoding, "MS 1252 - Standard Latin 1");

  // Automatic layout: the layout keys are not read; a long width keeps its
  // last three digits.
  const std::string laid = Put("laid.prq", "[PDFWriter]\r\nFont=Arial\r\nLeading=oops\r\n");
  TPDFWriter a;
  LoadPdfWriterSettings(a, TProfileRef::File(laid), 66, 1320);
  EXPECT_EQ(a.Orientation, "PL066320");
  EXPECT_EQ(a.Font, "");

  // A Leading that is not a number, a PageDesc out of the table.
  const std::string odd = Put("odd.prq", "[PDFWriter]\r\nLeading=oops\r\nCharSpacing=1,5\r\nPageDesc=7\r\n"
                                         "BookMarks=0\r\nAnchorText=TOTAL\r\nKeyColumn=9\r\n"
                                         "[RTFWriter]\r\nLeading=oops\r\nCharSpacing=1,5\r\n");
  TPDFWriter b;
  load = LoadPdfWriterSettings(b, TProfileRef::File(odd), 66, 0);
  ASSERT_EQ(load.Notices.size(), 1u);
  EXPECT_NE(load.Notices[0].find("Leading \"oops\""), std::string::npos);
  EXPECT_EQ(b.Leading, "10");
  EXPECT_EQ(b.CharSpacing, "1.5");
  EXPECT_EQ(b.PageDesc, "Letter (8.5/11 Inches)");
  EXPECT_EQ(b.AnchorText, "");  // bookmarks off clears them
  EXPECT_EQ(b.KeyColumn, 0);
  TRTFWriter r;
  load = LoadRtfWriterSettings(r, TProfileRef::File(odd), 0, 0);
  EXPECT_EQ(r.Leading, "10");
  EXPECT_EQ(r.CharSpacing, "1.5");
  EXPECT_EQ(load.Notices.size(), 1u);

  // A profile that cannot be read converts with the defaults and says so.
  TPDFWriter c;
  load = LoadPdfWriterSettings(c, TProfileRef::File(dir.string()), 0, 0);
  EXPECT_TRUE(load.Usable);
  ASSERT_EQ(load.Notices.size(), 1u);
  EXPECT_NE(load.Notices[0].find("could not be read"), std::string::npos);
  EXPECT_EQ(c.Font, "Courier");
}

// ---------------------------------------------------------------- loaders, registry form

TEST_F(ProfileStoreTest, GlobalLoadersReadTypedValues) {
  PutGlobal(TWriterKind::Pdf, "Override", 1);
  PutGlobal(TWriterKind::Pdf, "FontSize", 8);
  PutGlobalFloat(TWriterKind::Pdf, "Leading", 10.456);
  PutGlobal(TWriterKind::Pdf, "PageDesc", 4);
  PutGlobal(TWriterKind::Rtf, "Override", 1);
  PutGlobalFloat(TWriterKind::Rtf, "Leading", 10.456);
  PutGlobal(TWriterKind::Html, "Override", 1);
  PutGlobal(TWriterKind::Html, "HTMLTag", 1);

  TPDFWriter p;
  LoadPdfWriterSettings(p, TProfileRef::FromName(" global ", dir.string()), 66, 132);
  EXPECT_EQ(p.FontSize, "8");
  EXPECT_EQ(p.Leading, "10.46");
  EXPECT_EQ(p.CharSpacing, "0");
  EXPECT_EQ(p.PageDesc, "A5 (148/210 mm)");
  EXPECT_EQ(p.LMargin, 0.25);
  EXPECT_TRUE(p.Compress);
  TRTFWriter r;
  LoadRtfWriterSettings(r, TProfileRef::GlobalProfile(), 66, 132);
  EXPECT_EQ(r.Leading, " 010.46");
  EXPECT_EQ(r.CharSpacing, " 000.00");
  THTMLWriter h;
  LoadHtmlWriterSettings(h, TProfileRef::GlobalProfile(), 66, 132);
  EXPECT_EQ(h.FontSize, "3");
  EXPECT_EQ(h.Orientation, "");
  EXPECT_EQ(h.TextTag, "<xmp>");
  // The global HTML text tag counts for a profile file too; the file's own
  // HtmlTag does not.
  THTMLWriter f;
  LoadHtmlWriterSettings(f, TProfileRef::File(Put("tag.prq", "[HTMLWriter]\r\nHtmlTag=2\r\n")), 66, 132);
  EXPECT_EQ(f.TextTag, "<xmp>");
  EXPECT_EQ(f.Orientation, "PL066132");
}

TEST_F(ProfileStoreTest, NamesAndTheProfileList) {
  for (const char* name : {"global", " Global ", "GLOBAL"})
    EXPECT_TRUE(TProfileRef::FromName(name, dir.string()).Global) << name;
  EXPECT_EQ(TProfileRef::FromName("Global2", dir.string()).Path, (dir / "Global2.prq").string());

  Put("Acme.v2.prq", "[PDFWriter]\r\nFont=Helvetica\r\n");
  Put("Acme.prq", "[PDFWriter]\r\nFont=Times-Roman\r\n");
  Put("global.prq", "[PDFWriter]\r\nFont=Arial\r\n");
  Put("named.PRQ", "[Main]\r\nProfileName=Month end\r\n");
  Put("notes.txt", "");
  const std::vector<TProfileEntry> list = ListProfiles(dir.string());
  std::vector<std::string> names;
  for (const TProfileEntry& e : list) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Global", "Acme", "Acme.v2", "global", "Month end"}));
  EXPECT_TRUE(list[0].Profile.Global);
  // Each entry loads its own file, whatever its name.
  for (std::size_t i : {1u, 2u, 3u}) {
    TPDFWriter w;
    LoadPdfWriterSettings(w, list[i].Profile, 0, 0);
    EXPECT_EQ(w.Font, (std::vector<std::string>{"", "Times-Roman", "Helvetica", "Arial"})[i]);
  }
  EXPECT_EQ(ListProfiles((dir / "missing").string()).size(), 1u);
}

// ---------------------------------------------------------------- saves

TEST_F(ProfileStoreTest, NamedSaveWritesEveryKeyInOrder) {
  const std::string path = Put("Acme.prq", "; invoices\r\n[Main]\r\nProfileName=Acme\r\n");
  TProfileSettings s;
  s.Leading = "12,5";
  s.AnchorText = "  TOTAL";
  s.PageDesc = 2;
  s.OwnerPass = "owner";  // the user pass stays "*SAME": not written
  TProfileSave saved = SaveProfile(TProfileRef::File(path), TWriterKind::Pdf, s);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  const std::string text = testenv::ReadFile(path);
  const std::string owner = *TIniFile(path).Read("PDFWriter", "OwnerPass");
  EXPECT_EQ(text,
            "; invoices\r\n[Main]\r\nProfileName=Acme\r\n[PDFWriter]\r\nOverride=0\r\nFont=Courier\r\nFontSize=10\r\n"
            "Leading=12.5\r\nCharSpacing=0.0\r\nOrientation=Portrait\r\nPageDesc=2\r\nLMargin=0.25\r\n"
            "TMargin=0.25\r\nRMargin=0.25\r\nBMargin=0.25\r\nHtmlTag=0\r\nBookMarks=0\r\n"
            "AnchorText=\"  TOTAL\"\r\nAnchorColumn=0\r\nAnchorLength=0\r\nKeyColumn=0\r\nKeyLength=0\r\n"
            "KeyOffset=0\r\nKeySort=0\r\nCompress=1\r\nEncrypt=0\r\nAllowPrint=1\r\nAllowChange=1\r\n"
            "AllowSelect=1\r\nAllowAnnotate=1\r\nEmbedTTFont=0\r\nEncodingType=2\r\nOwnerPass=" +
                owner +
                "\r\nOverlayOption=0\r\nImagePath1=\r\nImagePath2=\r\nImageWebPath1=\r\nImageWebPath2=\r\n");
  EXPECT_EQ(DecipherProfilePassword(owner), "owner");
  EXPECT_EQ(owner.size(), 2u * (8 + 8));

  // Saved again with "*SAME" and one change: only that line differs.
  s.OwnerPass = std::string(kSamePassword);
  s.Font = "Arial";
  ASSERT_TRUE(SaveProfile(TProfileRef::File(path), TWriterKind::Pdf, s).Ok);
  std::string expected = text;
  expected.replace(expected.find("Font=Courier"), 12, "Font=Arial");
  EXPECT_EQ(testenv::ReadFile(path), expected);
  s.Leading = "12.5";
  EXPECT_EQ(ReadProfileSettings(TProfileRef::File(path), TWriterKind::Pdf).Settings, s);
}

TEST_F(ProfileStoreTest, GlobalSaveIsWholeAndPasswordsEncrypted) {
  TProfileSettings s;
  s.Font = "Arial";
  s.FontSize = "11.5";  // not a whole number: 10
  s.LMargin = "wide";   // not a number: 0.25
  s.TMargin = "0,5";
  s.Encrypt = true;
  s.OwnerPass = "boss";
  s.UserPass = "";
  s.EncodingType = 3;
  ASSERT_TRUE(SaveProfile(TProfileRef::GlobalProfile(), TWriterKind::Pdf, s).Ok);
  TRegistry reg;
  const std::string key = std::string(kGlobalProfileKey) + "\\PDFWriter";
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, key, "FontSize", 0), 10);
  EXPECT_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, key, "TMargin", 0), 0.5);
  EXPECT_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, key, "LMargin", 0), 0.25);
  const TStoredString owner = ReadStoredString(HKEY_CURRENT_USER, kGlobalProfileKey, "OwnerPass");
  EXPECT_EQ(owner.State, TStoredState::Present);
  EXPECT_EQ(owner.Value, "boss");
  EXPECT_EQ(ReadStoredString(HKEY_CURRENT_USER, kGlobalProfileKey, "UserPass").State, TStoredState::Present);

  TProfileRead read = ReadProfileSettings(TProfileRef::GlobalProfile(), TWriterKind::Pdf);
  EXPECT_EQ(read.Settings.Leading, "10.00");
  EXPECT_EQ(read.Settings.TMargin, "0.5");
  EXPECT_EQ(read.Settings.OwnerPass, kSamePassword);
  EXPECT_EQ(read.Settings.EncodingType, 3);
  TPDFWriter w;
  ASSERT_TRUE(LoadPdfWriterSettings(w, TProfileRef::GlobalProfile(), 0, 0).Usable);
  EXPECT_EQ(w.OwnerPass, "boss");
  EXPECT_EQ(w.UserPass, "");
  EXPECT_EQ(w.Encoding, "MS 1253 - Greek");

  // A Leading that is not a number saves nothing at all.
  s.Font = "Times-Roman";
  s.Leading = "ten";
  s.OwnerPass = "other";
  TProfileSave refused = SaveProfile(TProfileRef::GlobalProfile(), TWriterKind::Pdf, s);
  EXPECT_FALSE(refused.Ok);
  EXPECT_NE(refused.Error.find("\"ten\""), std::string::npos);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, key, "Font", ""), "Arial");
  EXPECT_EQ(ReadStoredString(HKEY_CURRENT_USER, kGlobalProfileKey, "OwnerPass").Value, "boss");
}

TEST_F(ProfileStoreTest, PasswordsThatDoNotDecipherNeverBecomeEmpty) {
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kGlobalProfileKey, "OwnerPass", "boss"), 0);
  TRegistry reg;
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, std::string(kGlobalProfileKey) + "\\PDFWriter", "Encrypt", true), 0);
  // A user password stored under another key.
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kGlobalProfileKey, true));
  ASSERT_TRUE(reg.WriteBinaryData("UserPass", std::string("\x01\0\0\0\x04\0\0\0", 8) + std::string(8, 'x')));
  reg.CloseKey();
  TPDFWriter w;
  TProfileLoad load = LoadPdfWriterSettings(w, TProfileRef::GlobalProfile(), 0, 0);
  EXPECT_FALSE(load.Usable);
  EXPECT_NE(load.Error.find("Global"), std::string::npos);

  // A file password of another passphrase; without Encrypt nothing is lost.
  const std::string enc = EncipherProfilePassword("secret");
  ASSERT_EQ(WriteRegString(reg, HKEY_LOCAL_MACHINE, kWritersKey, "ProfileKey", "12345678"), 0);
  EXPECT_EQ(DecipherProfilePassword(enc), std::nullopt);
  EXPECT_EQ(DecipherProfilePassword("not hex"), std::nullopt);
  const std::string file = Put("old.prq", "[PDFWriter]\r\nEncrypt=1\r\nUserPass=" + enc + "\r\n");
  EXPECT_FALSE(LoadPdfWriterSettings(w, TProfileRef::File(file), 0, 0).Usable);
  Put("old.prq", "[PDFWriter]\r\nEncrypt=0\r\nUserPass=" + enc + "\r\n");
  EXPECT_TRUE(LoadPdfWriterSettings(w, TProfileRef::File(file), 0, 0).Usable);
  // Saving a copy of the global profile with "*SAME" cannot carry a password
  // it cannot read.
  TProfileSave copy = SaveProfileAs((dir / "copy.prq").string(), TWriterKind::Pdf, TProfileSettings{},
                                    TProfileRef::GlobalProfile());
  EXPECT_FALSE(copy.Ok);
  EXPECT_FALSE(fs::exists(dir / "copy.prq"));
}

TEST_F(ProfileStoreTest, SaveAsAndTemporaryProfileKeepSecurity) {
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kGlobalProfileKey, "OwnerPass", "boss"), 0);
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, kGlobalProfileKey, "UserPass", "reader"), 0);
  TProfileSettings s;
  s.Encrypt = true;
  s.EncodingType = 1;
  s.EmbedTTFont = true;
  s.OverlayOption = 2;
  s.ImagePath1 = "/logo.jpg";

  // Save As of the global profile: the stored passwords come along.
  const std::string copy = (dir / "Copy.prq").string();
  ASSERT_TRUE(SaveProfileAs(copy, TWriterKind::Pdf, s, TProfileRef::GlobalProfile()).Ok);
  TPDFWriter w;
  ASSERT_TRUE(LoadPdfWriterSettings(w, TProfileRef::File(copy), 0, 0).Usable);
  EXPECT_EQ(w.OwnerPass, "boss");
  EXPECT_EQ(w.UserPass, "reader");
  EXPECT_EQ(w.Encoding, "MS 1251 - Cyrillic");
  EXPECT_TRUE(w.EmbedFonts);
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords

  // Save As of that file again: its stored text is carried over as it is.
  const std::string second = (dir / "Second.prq").string();
  s.UserPass = "changed";
  ASSERT_TRUE(SaveProfileAs(second, TWriterKind::Pdf, s, TProfileRef::File(copy)).Ok);
  EXPECT_EQ(TIniFile(second).Read("PDFWriter", "OwnerPass"), TIniFile(copy).Read("PDFWriter", "OwnerPass"));

  // The temporary profile converts like the profile that was edited.
  s.UserPass = std::string(kSamePassword);
  TProfileSave temp = WriteTemporaryProfile(dir.string(), TWriterKind::Pdf, s, TProfileRef::File(second));
  ASSERT_TRUE(temp.Ok) << temp.Error;
  EXPECT_EQ(temp.Path, (dir / "~~Tmp.prq").string());
  TPDFWriter t;
  ASSERT_TRUE(LoadPdfWriterSettings(t, TProfileRef::File(temp.Path), 0, 0).Usable);
  EXPECT_TRUE(t.Encrypt);
  EXPECT_EQ(t.OwnerPass, "boss");
  EXPECT_EQ(t.UserPass, "changed");
  EXPECT_EQ(t.OverlayOption, 2);
  EXPECT_EQ(t.ImagePath1, "/logo.jpg");
  EXPECT_EQ(t.Encoding, "MS 1251 - Cyrillic");
  ASSERT_EQ(::stat(temp.Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ListProfiles(dir.string()).back().Name, "~~Tmp");
  DeleteTemporaryProfile(dir.string());
  EXPECT_FALSE(fs::exists(temp.Path));
}

// A profile file that holds a password is the user's alone after every
// save, whatever mode it had before: saved first without passwords (the
// usual mode), then with them, then keeping them over a file someone made
// readable, and with another writer's section saved. Emptied passwords
// leave the mode as it is. Another local user cannot read it, and an
// ordinary user's own saves go the same way.
TEST_F(ProfileStoreTest, AProfileHoldingAPasswordIsTheUsersAloneAfterEverySave) {
  // A folder other users may enter (the test's own root is closed to them).
  char shared[] = "/tmp/hgsd-profiles-XXXXXX";
  ASSERT_NE(::mkdtemp(shared), nullptr);
  const fs::path top(shared);
  ::chmod(top.c_str(), 0755);
  const fs::path open = top / "open";
  fs::create_directories(open);
  ::chmod(open.c_str(), 01777);  // where the ordinary user saves its own
  struct TStep {
    const char* What;
    TWriterKind Kind;
    const char* Owner;  // the password edits: kSamePassword, a password, or "" (emptied)
    const char* User;
    mode_t Before;  // the file's mode set before the save (0: left as it is)
    mode_t After;
  };
  const TStep steps[] = {
      {"without passwords", TWriterKind::Pdf, "*SAME", "*SAME", 0, 0644},
      {"with passwords", TWriterKind::Pdf, "owner", "payroll", 0, 0600},
      {"kept, over a readable file", TWriterKind::Pdf, "*SAME", "*SAME", 0644, 0600},
      {"another section", TWriterKind::Rtf, "*SAME", "*SAME", 0664, 0600},
      {"only the owner password", TWriterKind::Pdf, "owner", "", 0644, 0600},
      {"emptied", TWriterKind::Pdf, "", "", 0640, 0640},
  };
  // Runs the steps on Path; what went wrong.
  auto run = [&](const fs::path& Path) {
    std::string bad;
    const mode_t mask = ::umask(022);
    for (const TStep& step : steps) {
      if (step.Before != 0) ::chmod(Path.c_str(), step.Before);
      TProfileSettings settings;
      settings.Encrypt = true;
      settings.OwnerPass = step.Owner;
      settings.UserPass = step.User;
      const TProfileSave saved = SaveProfile(TProfileRef::File(Path.string()), step.Kind, settings);
      struct stat st {};
      if (!saved.Ok || ::stat(Path.c_str(), &st) != 0) {
        bad += std::string(step.What) + ": not saved: " + saved.Error + "; ";
        continue;
      }
      if ((st.st_mode & 07777) != step.After) {
        char got[64];
        std::snprintf(got, sizeof got, "%o, not %o; ", st.st_mode & 07777, step.After);
        bad += std::string(step.What) + ": mode " + got;
      }
    }
    ::umask(mask);
    return bad;
  };
  EXPECT_EQ(run(top / "Payroll.prq"), "");
  // A profile with passwords again (over a mode others may read), and one
  // without beside it.
  ::chmod((top / "Payroll.prq").c_str(), 0644);
  TProfileSettings secret;
  secret.OwnerPass = "owner";
  secret.UserPass = "payroll";
  ASSERT_TRUE(SaveProfile(TProfileRef::File((top / "Payroll.prq").string()), TWriterKind::Pdf, secret).Ok);
  ASSERT_TRUE(SaveProfile(TProfileRef::File((top / "Plain.prq").string()), TWriterKind::Pdf, {}).Ok);

  const bool root = testenv::RunningAsRoot();
  const testenv::TUnprivilegedRun other = testenv::RunUnprivileged([&] {
    std::string bad;
    // Another user (when the test runs as root: the child is "nobody").
    if (root) {
      if (testenv::ReadFile(top / "Plain.prq").empty()) bad += "the profile without passwords is not readable; ";
      errno = 0;
      const int fd = ::open((top / "Payroll.prq").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        bad += "another user reads the profile with passwords; ";
      }
    }
    return bad + run(open / "Mine.prq");
  });
  fs::remove_all(top);
  if (!other.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << other.Why;
  EXPECT_EQ(other.Failures, "");
}

TEST_F(ProfileStoreTest, EncryptingProfileGivesAProtectedPdf) {
  if (!testenv::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TProfileSettings s;
  s.Encrypt = true;
  s.OwnerPass = "boss";
  s.UserPass = "reader";
  const std::string profile = (dir / "Secure.prq").string();
  ASSERT_TRUE(SaveProfile(TProfileRef::File(profile), TWriterKind::Pdf, s).Ok);
  const std::string report = Put("report.txt", "PAGE 1\r\nTOTAL 12.50\r\n");
  TPDFWriter w;
  ASSERT_TRUE(LoadPdfWriterSettings(w, TProfileRef::File(profile), 66, 132).Usable);
  w.InputFile = report;
  w.OutputFile = (dir / "secure.pdf").string();
  ASSERT_EQ(w.WritePDF(), 0);
  EXPECT_EQ(testenv::Run({"qpdf", "--requires-password", w.OutputFile}), 0);
  EXPECT_EQ(testenv::Run({"qpdf", "--check", "--password=reader", w.OutputFile}), 0);
}

}  // namespace
