/*
 * Tests the viewer's Quarn archive step against the host simulator. SetUp signs on, makes a
 * per-test share folder, points the Quarn host prefix and local folder at it, and writes a profile
 * with one free-format line and two value rules. Document writes a saved file and its report text,
 * and Choice picks site 7 with that profile. Each test calls SubmitToQuarn and then checks the
 * prompts, the status text, the connection state, the simulator's submission log and the copies in
 * share/ACCOUNTS. Scripted replies and injected faults replace the simulator's normal answer for
 * one request.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/QuarnRecords.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "export/QuarnSubmit.h"

// The archive step of an export against the simulator: three saved
// documents submitted with their attributes, the values their report text
// holds and the profile's free words; the copies land in the folder where
// the import share is mounted. The simulator's record of each submission
// and the copies are what is judged.

namespace {

using namespace viewertest;
namespace fs = std::filesystem;

class QuarnSubmitTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    // The folder is named after the running test, so tests do not share files.
    work = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    share = work / "share";
    fs::create_directories(share / "ACCOUNTS");
    fs::create_directories(share / "GENERAL");
    // Replies naming a path outside this prefix are refused (RepliesThatCopyNothing), so nothing
    // is copied for them.
    PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
    PutString(cfgkey::Quarn, "LocalFolder", share.string());
    profile = (work / "Invoices.prd").string();
    // DataValue2 has DataTextCol=0, which the first test expects to be reported by profile name,
    // section and key.
    testenv::WriteFile(profile,
                       "[FreeFormatQuarnData]\r\nLine1=ACME  2024\r\n"
                       "[QuarnDataValue1]\r\nDataName=INVOICE NO\r\nDataText=INVOICE NO\r\nDataTextCol=5\r\n"
                       "DataTextLen=10\r\nDataValueCol=5\r\nDataValueLen=6\r\nDataValueOffset=1\r\n"
                       "[QuarnDataValue2]\r\nDataName=TOTAL DUE\r\nDataText=TOTAL\r\nDataTextCol=0\r\n"
                       "DataTextLen=5\r\nDataValueCol=1\r\nDataValueLen=5\r\nDataValueOffset=0\r\n");
    Show();
    ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
    attrs = sim->Store->AllAttributes();
    ASSERT_GE(attrs.size(), 3u);
    // Drops the sign-on's prompts so that Asked only sees what the test itself caused.
    prompts.asked.clear();
  }

  // A saved document with its report text.
  TQuarnDocument Document(std::size_t Attr, const std::string& Name, const std::string& Report) {
    const fs::path saved = work / Name;
    // A PDF header, the name and 5000 filler bytes, so the byte-for-byte copy check covers more
    // than a header.
    testenv::WriteFile(saved, "%PDF-1.4 " + Name + std::string(5000, '\x93'));
    const fs::path report = work / (Name + ".txt");
    testenv::WriteFile(report, Report);
    // Fields in order: saved path, the attribute's text, report path; Attr indexes attrs, which
    // SetUp requires to hold at least three.
    return {saved.string(), attrs.at(Attr).Text(), report.string()};
  }
  TQuarnChoice Choice(const std::string& Description = "") {
    // An empty Description makes the submission carry the saved file's path (first test).
    return {true, Description, QuarnSiteIndex(main->QuarnSiteIds, "7"), profile};
  }
  std::vector<std::string> Submissions() { return sim->Store->QuarnSubmissions(); }
  // The length of a submission that sends Values found values and Words
  // free words (for a scripted reply).
  static std::size_t Length(std::size_t Values, std::size_t Words) {
    // Twelve fixed value records plus the found ones; e.g. Length(3, 2) is header + 15 value
    // records + 2 free lines.
    return quarn::kHeaderLength + (12 + Values) * quarn::kValueRecordLength + Words * quarn::kFreeLineLength;
  }

  fs::path work, share;
  std::string profile;
  std::vector<TSplfAttributes> attrs;
};

// Three INVOICE NO headings, each followed by its value; the form feed puts the third on a second
// page.
const std::string kThreeInvoices =
    "ACME Corp\r\n    INVOICE NO\r\n    100001\r\n    INVOICE NO\r\n    100002\r\n\f    INVOICE NO\r\n    100003\r\n";

TEST_F(QuarnSubmitTest, ThreeDocumentsAreSubmittedAndCopied) {
  const std::vector<TQuarnDocument> docs{Document(0, "first.pdf", kThreeInvoices),
                                         Document(1, "second.pdf", "    INVOICE NO\r\n    100001\r\n"
                                                                   "    INVOICE NO\r\n    100001\r\n"),
                                         Document(2, "third.pdf", "    INVOICE NO\r\n    200001\r\n    INVOICE NO\r\n")};
  // The return value counts the documents that were submitted and copied.
  EXPECT_EQ(main->SubmitToQuarn(docs, Choice()), 3);
  EXPECT_EQ(main->StatusText(0), "Document(s) submitted to Quarn Tarrow...");
  EXPECT_TRUE(Asked("Invoices.prd, section QuarnDataValue2: DataTextCol"));  // the bad search is named
  EXPECT_TRUE(main->Connected);

  const std::vector<std::string> log = Submissions();
  ASSERT_EQ(log.size(), 3u);
  // Three different values, one value three times, a search past the last line.
  EXPECT_NE(log[0].find("VALUE INVOICE NO=100001\nVALUE INVOICE NO=100002\nVALUE INVOICE NO=100003\nWORD ACME\n"
                        "WORD 2024\nREPLY QnDocNm"),
            std::string::npos)
      << log[0];
  // The same value found twice is sent once.
  EXPECT_NE(log[1].find("VALUE GRABNBR=0\nVALUE INVOICE NO=100001\nWORD ACME"), std::string::npos) << log[1];
  // The last heading has no line after it, so only 200001 is sent.
  EXPECT_NE(log[2].find("VALUE GRABNBR=0\nVALUE INVOICE NO=200001\nWORD ACME"), std::string::npos) << log[2];
  // Site 7 goes as 00007; an empty description sends the saved file's path.
  EXPECT_NE(log[0].find("SUBMISSION site=00007 file=first ext=pdf desc=" + docs[0].SavedName.substr(0, 100)),
            std::string::npos)
      << log[0];
  // Each copy in ACCOUNTS must equal its saved file byte for byte.
  for (const TQuarnDocument& d : docs)
    EXPECT_EQ(testenv::ReadFile(share / "ACCOUNTS" / fs::path(d.SavedName).filename()),
              testenv::ReadFile(d.SavedName));
  // The simulator also keeps its submissions in a file in its own folder.
  EXPECT_NE(testenv::ReadFile(fs::path(sim->Store->Folder()) / "quarn" / "submissions.txt").find(log[2]),
            std::string::npos);
}

TEST_F(QuarnSubmitTest, NoRuleForTheSecondStopsTheThird) {
  const std::vector<TQuarnDocument> docs{Document(0, "a.pdf", kThreeInvoices), Document(1, "b.rtf", kThreeInvoices),
                                         Document(2, "c.pdf", kThreeInvoices)};
  // Only a.pdf counts: b.rtf has no matching rule, and processing stops before c.pdf.
  EXPECT_EQ(main->SubmitToQuarn(docs, Choice("Invoices of March")), 1);
  EXPECT_TRUE(Asked("No Quarn rule matches this spool file: " + docs[1].SavedName));
  EXPECT_EQ(main->StatusText(0), "1 of 3 document(s) submitted to Quarn Tarrow; failed: " + docs[1].SavedName);
  // Two entries: a.pdf and the refused b.rtf; c.pdf never reaches the host.
  EXPECT_EQ(Submissions().size(), 2u);
  EXPECT_NE(Submissions()[0].find("desc=Invoices of March"), std::string::npos);
  EXPECT_TRUE(fs::exists(share / "ACCOUNTS" / "a.pdf"));
  EXPECT_FALSE(fs::exists(share / "ACCOUNTS" / "c.pdf"));
  EXPECT_TRUE(main->Connected);
}

TEST_F(QuarnSubmitTest, RepliesThatCopyNothing) {
  const TQuarnDocument doc = Document(0, "a.pdf", kThreeInvoices);
  // Three values from kThreeInvoices and the two free words ACME and 2024, so the scripted reply
  // matches this request.
  const std::size_t length = Length(3, 2);
  struct {
    const char* Name;
    std::string Reply;
    std::string Message;
  } cases[] = {
      {"no archive", PadText("NoQuarn", 522), "Warning: Quarn is not installed. Quarn archiving not completed"},
      {"a path outside the share", PadText("QnDocNm", 10) + PadText("\\\\QUARN\\IMPORT\\..\\a.pdf", 512),
       "Quarn's target path for " + doc.SavedName + " is refused: \\\\QUARN\\IMPORT\\..\\a.pdf"},
      {"another share", PadText("QnDocNm", 10) + PadText("\\\\OTHER\\a.pdf", 512), "is refused"},
      {"an unknown reply", PadText("QnBusy", 10) + PadText("Archive offline", 512),
       "Quarn did not accept " + doc.SavedName + ": reply QnBusy: Archive offline"},
  };
  for (const auto& c : cases) {
    prompts.asked.clear();
    // Each reply is scripted for one request only, so the next case gets its own.
    sim->ScriptOnce("SbmToQuarn", length, c.Reply);
    EXPECT_EQ(main->SubmitToQuarn({doc}, Choice()), 0) << c.Name;
    EXPECT_TRUE(Asked(c.Message)) << c.Name;
    EXPECT_TRUE(main->Connected) << c.Name;
  }
  // None of the four replies may leave a copy in the share.
  EXPECT_TRUE(fs::is_empty(share / "ACCOUNTS"));
  EXPECT_FALSE(fs::exists(work / "a.pdf.copy"));
}

TEST_F(QuarnSubmitTest, AHostThatFailsMidReplyEndsTheSession) {
  const TQuarnDocument doc = Document(0, "a.pdf", kThreeInvoices);
  {  // silent past the session's timeout
    // A one-second timeout against a reply held for a minute makes the client give up first.
    main->Comms->TimeoutSeconds = 1;
    hostsim::TFault silent;
    silent.Word = "SbmToQuarn";
    silent.Hold = true;
    silent.Delay = std::chrono::minutes(1);
    sim->Sim->InjectFault(silent);
    // The same document twice; nothing counts as submitted once the wait has failed.
    EXPECT_EQ(main->SubmitToQuarn({doc, doc}, Choice()), 0);
    sim->Sim->ReleaseHeld();  // the answer comes after the client gave up
    EXPECT_TRUE(Asked("Error submitting " + doc.SavedName + " to Quarn: the host did not answer in time"));
    // A timed-out reply ends the session rather than leaving it open.
    EXPECT_FALSE(main->Connected);
  }
  prompts.asked.clear();
  // The first fault left the client disconnected, so the second case must sign on again.
  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  {  // the connection closes in the middle of the reply
    hostsim::TFault cut;
    cut.Word = "SbmToQuarn";
    // The connection closes 30 bytes into the reply, so the client reads a partial answer.
    cut.CloseAfter = 30;
    sim->Sim->InjectFault(cut);
    EXPECT_EQ(main->SubmitToQuarn({doc}, Choice()), 0);
    EXPECT_TRUE(Asked("Error submitting " + doc.SavedName + " to Quarn"));
    EXPECT_FALSE(main->Connected);
  }
  // Neither fault may leave a copy in the share.
  EXPECT_TRUE(fs::is_empty(share / "ACCOUNTS"));
}

}  // namespace
