/*
 * Tests the simulator's spool store, which is built from the sample data on disk: list selections
 * by kind, attribute records, downloads split into parts, hold, release and delete, attribute
 * changes, security records, queue sublists and object tables, plus the parser of change
 * parameters. Each test writes a fresh sample folder and loads a store from it, so the changes one
 * test writes to disk never reach another. Several tests load a second store from the same folder
 * to show that changes were written to the files and not only kept in memory.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRequests.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolStore.h"

namespace {

using namespace hostsim;
using F = TSplfAttrField;

class SpoolStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so each test writes, loads and changes its own
    // copy of the sample data.
    folder = testenv::MakeDir("data-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::string error;
    ASSERT_TRUE(WriteSampleData(folder, &error)) << error;
    owned = std::make_unique<TSpoolStore>(folder);
    // Load must succeed before any query is made; its error text is added to the failure message.
    ASSERT_TRUE(store().Load(&error)) << error;
  }

  // The list entries of a spooled-file list request.
  TSpoolStore::TSelection Select(TListKind Kind, const std::string& Value) {
    // The request text is built with SplfListRequest, the same routine the client uses over a
    // connection, so selections are tested in the host's request format.
    return store().SelectFiles(SplfListRequest(Kind, Value));
  }
  std::string KeyOf(const std::string& File, int Number, const std::string& Job, const std::string& User,
                    const std::string& JobNumber) {
    // The spool number goes through NumberField as six digits, so KeyOf("PAYREG", 1, ...) names
    // the same file as the key "000001" built directly in the session tests.
    return MakeSplfKey(File, NumberField(Number, 6), Job, User, JobNumber);
  }

  TSpoolStore& store() { return *owned; }

  std::filesystem::path folder;
  std::unique_ptr<TSpoolStore> owned;
};

TEST_F(SpoolStoreTest, SampleHasTheVarietyTheProgramsNeed) {
  TSpoolStore::TSelection all = Select(TListKind::User, "*ALL");
  ASSERT_TRUE(all.ErrorId.empty());
  EXPECT_GE(all.Entries.size(), 30u);
  std::set<std::string> users, queues, forms, jobs, types, sizes;
  int held = 0;
  for (const TSplfListEntry& e : all.Entries) {
    users.insert(e.JobUser);
    queues.insert(e.OutputQueueLibrary + e.OutputQueue);
    forms.insert(e.FormType);
    jobs.insert(e.JobName + e.JobUser + e.JobNumber);
    types.insert(e.DataStreamType);
    // Status fields are padded with blanks to ten characters, so the comparison includes the
    // trailing blanks; the bool adds 0 or 1.
    held += e.Status == "*HELD     ";
    auto attr = store().Attributes(e.Key());
    ASSERT_TRUE(attr) << e.Key();
    TSplfAttributes a;
    ASSERT_EQ(ExtractAttributes(a, *attr), 0);
    sizes.insert(a.IntegerText(F::PageLength) + "x" + a.IntegerText(F::PageWidth));
    EXPECT_EQ(a.Field(F::FileName), e.FileName);
    // Checks the list entry's page count against the attribute record, so the list and the
    // attributes come from the same stored data.
    EXPECT_EQ(a.Number(F::TotalPages), DecimalField(e.TotalPages));
  }
  EXPECT_GE(users.size(), 4u);
  EXPECT_GE(queues.size(), 5u);
  EXPECT_GE(forms.size(), 5u);
  EXPECT_GE(jobs.size(), 8u);
  EXPECT_GE(sizes.size(), 4u);
  EXPECT_GE(held, 3);
  // Exactly these two data stream types occur, each padded to ten characters.
  EXPECT_EQ(types, (std::set<std::string>{"*SCS      ", "*AFPDS    "}));
}

TEST_F(SpoolStoreTest, PrintDataCarriesBoldUnderlineAndPages) {
  const std::string key = KeyOf("PAYREG", 1, "PAYROLL", "JSMITH", "123456");
  TSpoolStore::TDownload d = store().Download("SplfDownF ", key, "00");
  ASSERT_TRUE(d.ErrorCode.empty());
  std::string data;
  // The header is stripped from every part, the first one included, to leave only the print data.
  for (const std::string& part : d.Parts) data += part.substr(kPartHeaderLength);
  auto has = [&](std::string_view bytes) { return data.find(bytes) != std::string::npos; };
  EXPECT_TRUE(has(std::string("\x2B\xD4\x05\x72", 4))) << "bold by control sequence";
  EXPECT_TRUE(has(std::string("\x2B\xD4\x02\x76", 4)));
  EXPECT_TRUE(has(std::string("\x2B\xD4\x04\x0A", 4))) << "underline by control sequence";
  EXPECT_TRUE(has(std::string("\x2B\xD4\x02\x0E", 4)));
  // Bold by overstrike: the title, moved back to its column, twice.
  std::string title;
  for (char c : std::string("PAYROLL REGISTER")) title.push_back(static_cast<char>(ToEbcdic(c)));
  std::size_t first = data.find(title);
  ASSERT_NE(first, std::string::npos);
  // Takes the title's length plus three bytes after the first title, drops the three bytes that
  // move back to the column, and expects the same title again: the title is printed twice over
  // itself.
  EXPECT_EQ(data.substr(first + title.size(), 3 + title.size()).substr(3), title);
  EXPECT_EQ(d.LinesPerPage, 66);
  EXPECT_EQ(d.PageWidth, 132);
  EXPECT_EQ(ToEbcdic('A'), 0xC1);
  EXPECT_EQ(ToEbcdic('a'), 0x81);
  EXPECT_EQ(ToEbcdic('0'), 0xF0);
  EXPECT_EQ(ToEbcdic(' '), 0x40);
}

TEST_F(SpoolStoreTest, DownloadPartsJoinToTheFile) {
  const std::string key = KeyOf("GLDETAIL", 1, "MONTHEND", "ACCTG", "123480");
  TSpoolStore::TDownload d = store().Download("SplfDownF ", key, "00");
  ASSERT_TRUE(d.ErrorCode.empty());
  ASSERT_GE(d.Parts.size(), 10u) << "the large file comes in many parts";
  // The first part is kept whole and its header is dropped once at the end, which gives the same
  // bytes as stripping each part.
  std::string joined = d.Parts[0];
  for (std::size_t i = 1; i < d.Parts.size(); ++i) {
    // Each later part begins with a header whose length stands at offset 92.
    ASSERT_EQ(d.Parts[i].substr(92, 4), std::string("\0\0\0\x80", 4));
    joined += d.Parts[i].substr(kPartHeaderLength);
  }
  const std::string all = joined.substr(kPartHeaderLength);
  EXPECT_EQ(all, testenv::ReadFile(folder / "spool" / "000016.data"));
  EXPECT_GT(all.size(), 1000000u);

  // The preview mode sends the first ten pages only.
  TSpoolStore::TDownload preview = store().Download("SplfDownF ", key, "16");
  ASSERT_TRUE(preview.ErrorCode.empty());
  std::string first;
  for (const std::string& part : preview.Parts) first += part.substr(kPartHeaderLength);
  // Preview mode "16" gives a prefix of the full data that is under a twentieth of its size and
  // whose last byte is 0x0C.
  EXPECT_LT(first.size(), all.size() / 20);
  EXPECT_EQ(all.substr(0, first.size()), first);
  EXPECT_EQ(first.back(), '\x0C');

  // The image file: its parts are the TIFF as it is.
  const std::string image = KeyOf("INVIMG", 9, "INVOICING", "MBROWN", "123460");
  TSpoolStore::TDownload img = store().Download("SplfADown ", image, "");
  ASSERT_TRUE(img.ErrorCode.empty());
  EXPECT_TRUE(img.Image);
  EXPECT_GE(img.Parts.size(), 2u);
  std::string tiff;
  // Image parts carry no part header, so they are joined as they are, unlike the text parts above.
  for (const std::string& part : img.Parts) tiff += part;
  EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
  // The deeper check runs only where tiffinfo is installed; otherwise only the TIFF byte-order
  // signature above is checked.
  if (testenv::HaveTool("tiffinfo")) {
    auto file = folder / "image.tif";
    testenv::WriteFile(file, tiff);
    std::string out;
    EXPECT_EQ(testenv::Run({"tiffinfo", "-D", file.string()}, &out, true), 0) << out;
    EXPECT_NE(out.find("Image Width: 827 Image Length: 1169"), std::string::npos) << out;
    // "rror" matches both "Error" and "error" in the tool's output.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  }

  // Refusals.
  EXPECT_EQ(store().Download("SplfDownF ", image, "00").ErrorCode, "SPLFERR");
  TSpoolStore::TDownload missing = store().Download("SplfDownF ", KeyOf("NOSUCH", 1, "A", "B", "1"), "00");
  EXPECT_EQ(missing.ErrorCode, "SplListErr");
  // A missing file gives both a reply code and the error id.
  EXPECT_EQ(missing.ErrorId, kFileNotFound);
}

TEST_F(SpoolStoreTest, Selections) {
  struct {
    TListKind Kind;
    std::string Value;
    std::size_t Count;
    std::string_view ErrorId;
  } cases[] = {
      {TListKind::User, "jsmith", 10, ""},
      {TListKind::User, "NEWHIRE", 0, ""},  // a known user without files
      {TListKind::User, "NOBODY", 0, kUserNotFound},
      {TListKind::Queue, "QUSRSYS/ACCOUNTS", 16, ""},
      {TListKind::Queue, "PRT01", 8, ""},
      {TListKind::Queue, "QGPL/NOQUEUE", 0, kQueueNotFound},
      {TListKind::FormType, "INVOICE", 9, ""},
      {TListKind::UserData, "MAY 2024", 2, ""},
      {TListKind::UserData, "may 2024", 0, ""},  // user data keeps its case
      {TListKind::FileName, "QP*", 7, ""},
      {TListKind::Job, "PAYROLL/JSMITH/123456", 3, ""},
      {TListKind::Job, "*ALL/QSYSOPR", 4, ""},
      {TListKind::Job, "PAYROLL/JSMITH/999999", 0, kJobNotFound},
  };
  // User and queue values match regardless of case ("jsmith"), but user data does not. A known
  // user without files gives no entries and no error, while an unknown user gives kUserNotFound.
  for (const auto& c : cases) {
    TSpoolStore::TSelection s = Select(c.Kind, c.Value);
    EXPECT_EQ(s.ErrorId, c.ErrorId) << c.Value;
    EXPECT_EQ(s.Entries.size(), c.Count) << c.Value;
  }
  std::string error;
  std::vector<std::string> jobs = store().SelectJobs(JobListRequest("*ALL/JSMITH"), &error);
  EXPECT_EQ(jobs.size(), 3u);
  // Each job comes back as name, user and number, each padded to ten characters.
  EXPECT_EQ(jobs[0], "PAYROLL   JSMITH    123456");
  store().SelectJobs(JobListRequest("X/Y/1"), &error);
  EXPECT_EQ(error, kJobNotFound);
}

TEST_F(SpoolStoreTest, OperationsChangeTheFolder) {
  const std::string ready = KeyOf("PAYREG", 1, "PAYROLL", "JSMITH", "123456");
  const std::string held = KeyOf("CHEQUES", 2, "PAYROLL", "JSMITH", "123456");
  // The order matters: after these four calls PAYREG is held and CHEQUES is ready, which the
  // reloaded store checks below.
  EXPECT_EQ(store().Operate("SplfHold  ", held).Code, "HoldError ");
  EXPECT_EQ(store().Operate("SplfRls   ", ready).Code, "RlsError  ");
  EXPECT_EQ(store().Operate("SplfHold  ", ready).Code, "SplfHeld  ");
  EXPECT_EQ(store().Operate("SplfRls   ", held).Code, "SplfRlsd  ");
  EXPECT_EQ(store().Operate("SplfDlt   ", KeyOf("QPJOBLOG", 3, "PAYROLL", "JSMITH", "123456")).Code, "SplfDltd  ");
  // Deleting the same key a second time fails with kFileNotFound.
  EXPECT_EQ(store().Operate("SplfDlt   ", KeyOf("QPJOBLOG", 3, "PAYROLL", "JSMITH", "123456")).ErrorId, kFileNotFound);
  // "-00001" names the last file of that name in the job.
  EXPECT_TRUE(store().Attributes(MakeSplfKey("QSYSPRT", "-00001", "QPADEV0002", "MBROWN", "123500")));

  // A second store loaded from the folder sees the swapped statuses and the same file count, so
  // hold, release and delete were written to disk.
  TSpoolStore reloaded(folder);
  ASSERT_TRUE(reloaded.Load());
  TSplfAttributes a;
  ASSERT_EQ(ExtractAttributes(a, *reloaded.Attributes(ready)), 0);
  EXPECT_EQ(a.Field(F::Status), "*HELD     ");
  ASSERT_EQ(ExtractAttributes(a, *reloaded.Attributes(held)), 0);
  EXPECT_EQ(a.Field(F::Status), "*READY    ");
  EXPECT_EQ(reloaded.FileCount(), store().FileCount());
}

TEST_F(SpoolStoreTest, ChangeAttributes) {
  const std::string key = KeyOf("INVOICE", 2, "INVOICING", "MBROWN", "123460");
  const std::string file = "FILE(INVOICE) JOB(123460/MBROWN/INVOICING) SPLNBR(2) ";
  std::string why;
  // One change with many parameters. The quoted user data contains parentheses, and PAGERANGE(2
  // *END) sets the starting page to "00000002" and the ending page to "*END".
  ASSERT_TRUE(store().Change(file + "COPIES(3) OUTQ(QGPL/PRT02) USRDTA('Rush (2) ') OUTPTY(*JOB) "
                                    "PAGERANGE(2 *END) FRONTOVL(QGPL/LOGO 1.5 0.25) FORMDF(*NONE) ",
                             &why))
      << why;
  TSplfAttributes a;
  ASSERT_EQ(ExtractAttributes(a, *store().Attributes(key)), 0);
  EXPECT_EQ(a.IntegerText(F::TotalCopies), "3");
  // OUTQ(QGPL/PRT02) stores only the queue name, padded, in the OutputQueue field.
  EXPECT_EQ(a.Field(F::OutputQueue), "PRT02     ");
  EXPECT_EQ(a.Field(F::UserData), "Rush (2)  ");
  EXPECT_EQ(a.StartingPageText(), "00000002");
  EXPECT_EQ(a.EndingPageText(), "*END");
  EXPECT_EQ(a.Field(F::FrontOverlay), "LOGO      ");
  EXPECT_EQ(a.OffsetText(F::FrontOffsetDown, {'.'}), "1.5");
  EXPECT_EQ(a.OffsetText(F::FrontOffsetAcross, {'.'}), "0.25");
  EXPECT_EQ(a.FormDefinitionText(), "*NONE");

  // A doubled quote is one quote of the data; a special form definition
  // stands without a library.
  ASSERT_TRUE(store().Change(file + "USRDTA('O''BRIEN') FORMDF(*DEVD) ", &why)) << why;
  ASSERT_EQ(ExtractAttributes(a, *store().Attributes(key)), 0);
  EXPECT_EQ(a.Field(F::UserData), "O'BRIEN   ");
  EXPECT_EQ(a.Field(F::FormDefinition), "*DEVD     ");
  EXPECT_EQ(a.Field(F::FormDefinitionLibrary), "          ");

  // Each refused change must leave the record byte for byte as it was. COPIES(3)
  // OUTQ(QGPL/NOWHERE) fails on the queue, and its COPIES(3) is not applied either.
  const std::string before = *store().Attributes(key);
  struct {
    std::string Text;
  } refused[] = {{file + "COPIES(0) "},       {file + "COPIES(3) OUTQ(QGPL/NOWHERE) "},
                 {file + "COLOR(*RED) "},     {"FILE(INVOICE) JOB(1/2/3) SPLNBR(2) COPIES(2) "},
                 {file + "USRDTA(noquote) "}, {file + "COPIES(2"},
                 {file + "USRDTA('O'BRIEN') "},     {file + "USRDTA('ABC'') "},
                 {file + "USRDTA('ELEVEN CHARS') "}, {file + "FORMDF(QGPL/*DEVD) "},
                 {file + "FRONTOVL(QGPL/LOGO 1,5 0.25) "}, {file + "BACKOVL(*SAME 0 0,5) "}};
  // Refused are: zero copies, an unknown keyword, a job that does not match, unquoted or badly
  // quoted user data, more than ten characters, an unclosed parenthesis, a library on a special
  // form definition, and a comma as the decimal mark.
  for (const auto& r : refused) {
    EXPECT_FALSE(store().Change(r.Text, &why)) << r.Text;
    EXPECT_EQ(*store().Attributes(key), before) << "a refused change changes nothing: " << r.Text;
  }
}

TEST_F(SpoolStoreTest, SecurityTablesAndArchive) {
  // The user name is accepted in lower case; the record's name comes back upper case and padded to
  // ten characters.
  TSpoolStore::TSecurityAnswer s = store().Security("jsmith");
  ASSERT_EQ(s.Code, "SECURITY");
  auto rec = TUserSecurityRecord::Parse(s.Record);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Name, "JSMITH    ");
  EXPECT_TRUE(TUserSecurityRecord::Granted(rec->Delete));
  rec = TUserSecurityRecord::Parse(store().Security("MBROWN").Record);
  EXPECT_FALSE(TUserSecurityRecord::Granted(rec->Delete));
  EXPECT_EQ(rec->QueueSublist, "ACCOUNTS  ");
  EXPECT_TRUE(rec->ReadOnlyDocuments());
  // A user without a record of its own, such as NEWHIRE, gets the *DEFAULT record.
  EXPECT_EQ(store().Security("NEWHIRE").Record.substr(1, 10), "*DEFAULT  ");
  // GUEST is refused with SECURITYER, which differs from the SECURITYE1 answered below when no
  // record exists at all.
  EXPECT_EQ(store().Security("GUEST").Code, "SECURITYER");
  EXPECT_EQ(*store().SublistEntries("accounts"), (std::vector<std::string>{"QUSRSYS/ACCOUNTS", "QGPL/PRT02"}));

  std::vector<std::string> queues = store().ObjectRecords("Queue");
  ASSERT_GE(queues.size(), 5u);
  // Queue records have a fixed 302 characters: queue and library in the first 20, a 50-character
  // description from offset 40.
  EXPECT_EQ(queues[0].size(), 302u);
  EXPECT_EQ(queues[0].substr(0, 20), "PRT01     QGPL      ");
  EXPECT_EQ(TrimBlanks(queues[0].substr(40, 50)), "Main office laser printer");
  EXPECT_EQ(store().ObjectRecords("Table").size(), 3u);
  auto hex = store().TableHex("qusrsys/qtcpasc");
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->substr(2 * 0xC1, 2), "41");  // EBCDIC A is ASCII A
  // A name that looks like a path is refused in the same way as an unknown table.
  EXPECT_FALSE(store().TableHex("../etc/passwd"));
  EXPECT_FALSE(store().TableHex("QGPL/NOTABLE"));

  EXPECT_TRUE(store().QuarnInstalled());
  ASSERT_EQ(store().QuarnSiteRecords().size(), 3u);
  // A site record is a 15-character id and a 50-character description, the 65 characters that a
  // site record of the host's list reply holds.
  EXPECT_EQ(store().QuarnSiteRecords()[1], PadText("00007", 15) + PadText("Accounts archive", 50));
  EXPECT_EQ(store().QuarnDataRecords()[0], PadText("00007INVOICE NO", 37));
  ASSERT_EQ(store().ModuleRecords().size(), 4u);
  EXPECT_EQ(store().ModuleRecords()[0].size(), 76u);
  EXPECT_EQ(store().Setting("ServerRelease"), "V5R1A");

  // Without a record for the user or a default one: invalid security data.
  testenv::WriteFile(folder / "security.txt", "");
  // With the security file emptied and the quarn folder removed, a new store has neither a record
  // for the user nor a default, and reports that quarn is not installed.
  std::filesystem::remove_all(folder / "quarn");
  TSpoolStore bare(folder);
  ASSERT_TRUE(bare.Load());
  EXPECT_EQ(bare.Security("JSMITH").Code, "SECURITYE1");
  EXPECT_FALSE(bare.QuarnInstalled());
}

// A queue sublist is kept across a restart of the simulator whatever its
// name, one starting with "#" (a comment mark in the data files) too.
TEST_F(SpoolStoreTest, SublistsAreKeptAcrossARestartWhateverTheirName) {
  // Names start with "#", "$" and "@"; the "#" one must not be read back as a comment line of the
  // data file.
  for (const char* name : {"#HASH", "$DOLLAR", "@AT"})
    ASSERT_EQ(store().SaveSublist(true, {name, "made by a test", {"QGPL/PRT02"}}), TSpoolStore::TChange::Done) << name;
  TSpoolStore restarted(folder);
  ASSERT_TRUE(restarted.Load());
  // The sample's own ACCOUNTS sublist must survive next to the new ones.
  for (const char* name : {"#HASH", "$DOLLAR", "@AT", "ACCOUNTS"})
    EXPECT_TRUE(restarted.Sublist(name)) << name;
  const auto entries = restarted.SublistEntries("#HASH");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<std::string>{"QGPL/PRT02"}));
}

TEST(ChangeParametersTest, Parse) {
  // The parser yields keyword and value pairs in order; a quoted value keeps its quotes and the
  // parentheses inside it.
  auto p = ParseChangeParameters("FILE(QPRINT) JOB(123456/QUSER/MYJOB) SPLNBR(5) USRDTA('a (b) ') ");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 4u);
  EXPECT_EQ((*p)[1], (std::pair<std::string, std::string>{"JOB", "123456/QUSER/MYJOB"}));
  EXPECT_EQ((*p)[3].second, "'a (b) '");
  // An unclosed parenthesis, a value without a keyword and a bare word are refused, but blanks
  // alone give an empty list, not a failure.
  EXPECT_FALSE(ParseChangeParameters("FILE(QPRINT"));
  EXPECT_FALSE(ParseChangeParameters("(X)"));
  EXPECT_FALSE(ParseChangeParameters("A B(X)"));
  EXPECT_TRUE(ParseChangeParameters("   ")->empty());
}

}  // namespace
