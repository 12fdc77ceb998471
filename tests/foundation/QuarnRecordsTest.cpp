/*
 * Checks the fixed-width records a document submission is built from, and the exchange that sends
 * them. Site ids are normalised to five digits. A header record carries the site, the cut file
 * name, the extension, the description and the record counts, and each value record or free line
 * is padded to its own length. QuarnFixedValues turns a spool file's attribute record into twelve
 * values. SubmitQuarnDocument sends the header, then the value records, then the free lines, and
 * waits for one reply of fixed length.
 */
#include <gtest/gtest.h>

#include "foundation/host/HostChannel.h"
#include "foundation/host/QuarnRecords.h"

namespace {

using namespace std::chrono_literals;

// Numeric ids are trimmed and zero-padded to five digits, and anything else maps to "00000". Yet
// "ABC " matches "ABC" while "ABC" does not match "00000", so non-numeric ids are compared as
// trimmed text, not by their field.
TEST(QuarnRecordsTest, SiteIdsCompareAsNumbers) {
  EXPECT_EQ(QuarnSiteField("7"), "00007");
  EXPECT_EQ(QuarnSiteField(" 00012 "), "00012");
  EXPECT_EQ(QuarnSiteField("AB1"), "00000");
  EXPECT_EQ(QuarnSiteField(""), "00000");
  EXPECT_EQ(QuarnSiteField("123456"), "00000");  // not a 5-digit id
  EXPECT_TRUE(SameQuarnSite("7", "00007"));
  EXPECT_FALSE(SameQuarnSite("7", "00070"));
  EXPECT_TRUE(SameQuarnSite("ABC ", "ABC"));
  EXPECT_FALSE(SameQuarnSite("ABC", "00000"));
  // Gives the position of the first listed id naming the same site, here "7" at 1, or -1 when none
  // does.
  EXPECT_EQ(QuarnSiteIndex({"00001", "7", "12"}, "00007"), 1);
  EXPECT_EQ(QuarnSiteIndex({"00001"}, "00002"), -1);

  // Each entry is a five-character site id followed by a 32-character name, 37 in all. Only the
  // names of matching sites come back, trimmed, and the bare five-character entry yields none.
  const std::vector<std::string> names{PadText("00007INVOICE NO", 37), PadText("7    CUSTOMER", 37),
                                       PadText("00001EMPLOYEE NUMBER", 37), "00007"};
  EXPECT_EQ(QuarnSiteDataNames(names, "7"), (std::vector<std::string>{"INVOICE NO", "CUSTOMER"}));
  EXPECT_EQ(QuarnSiteDataNames(names, "00001"), (std::vector<std::string>{"EMPLOYEE NUMBER"}));
}

TEST(QuarnRecordsTest, HeaderAndValueRecordsAreCutAndCleaned) {
  TQuarnHeader h;
  h.SiteId = "7";
  h.FileName = std::string(40, 'N');
  h.Extension = "html5";
  h.Description = "line\tbreak\n" + std::string(200, 'D');
  h.ValueCount = 3;
  h.FreeCount = 2;
  const std::string r = QuarnHeaderRecord(h);
  // Layout traced here: tag at 0, site at 10, file name at 15 cut to 32, extension at 47 cut to 4,
  // description at 51, value count at 151 and free count at 156, so the record is 161 long.
  ASSERT_EQ(r.size(), quarn::kHeaderLength);
  EXPECT_EQ(r.substr(0, 10), "SbmToQuarn");
  EXPECT_EQ(r.substr(10, 5), "00007");
  EXPECT_EQ(r.substr(15, 32), std::string(32, 'N'));
  EXPECT_EQ(r.substr(47, 4), "html");
  EXPECT_EQ(r.substr(51, 11), "line break ");  // control characters go as blanks
  EXPECT_EQ(r.substr(151, 5), "00015");        // twelve fixed values and three found
  EXPECT_EQ(r.substr(156, 5), "00002");

  // A value record is a 32-character name followed by a 256-character value, 288 in all. Longer
  // text is cut and control characters are blanked.
  const std::string v = QuarnValueRecord({std::string(40, 'K'), "a\x01" + std::string(300, 'v')});
  ASSERT_EQ(v.size(), quarn::kValueRecordLength);
  EXPECT_EQ(v.substr(0, 32), std::string(32, 'K'));
  EXPECT_EQ(v.substr(32, 3), "a v");
  EXPECT_EQ(QuarnFreeLine("ACME"), PadText("ACME", 256));
}

TEST(QuarnRecordsTest, FixedValuesFromTheAttributeRecord) {
  TSplfAttributes a;
  using F = TSplfAttrField;
  a.SetField(F::OutputQueue, "PRT01");
  a.SetField(F::OutputQueueLibrary, "QGPL");
  a.SetField(F::FileName, "QSYSPRT");
  a.SetField(F::JobName, "PAYROLL");
  a.SetField(F::JobUser, "JSMITH");
  a.SetField(F::OpenDate, "0991231");
  a.SetField(F::OpenTime, "235958");
  a.SetField(F::TotalPages, "00000012");
  a.SetField(F::FileNumber, "00000003");
  // Text values keep their padding, hence TrimBlanks below.
  std::vector<TQuarnValue> v = QuarnFixedValues(a);
  ASSERT_EQ(v.size(), 12u);
  const char* names[] = {"OUTQ",     "OUTQLIB",  "SPLFILE", "JOBNAME", "FORMTYPE", "JOBUSER",
                         "USRDTA",   "SPLFDATE", "SPLFTIME", "PAGES",  "SPLNBR",   "GRABNBR"};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(v[i].Name, names[i]);
  EXPECT_EQ(TrimBlanks(v[0].Value), "PRT01");
  EXPECT_EQ(TrimBlanks(v[3].Value), "PAYROLL");
  // The date "0991231" is rebuilt as "1999-12-31" and the time "235958" as "23.59.58". GRABNBR,
  // fed by no attribute here, is "0".
  EXPECT_EQ(v[7].Value, "1999-12-31");
  EXPECT_EQ(v[8].Value, "23.59.58");
  EXPECT_EQ(v[11].Value, "0");
}

// A header, one value record and one free line, matching the three sends counted below.
TQuarnSubmission Sample() {
  TQuarnHeader h;
  h.SiteId = "7";
  h.FileName = "A";
  h.Extension = "pdf";
  h.ValueCount = 0;
  h.FreeCount = 1;
  return {QuarnHeaderRecord(h), {QuarnValueRecord({"OUTQ", "PRT01"})}, {QuarnFreeLine("ACME")}};
}

TEST(QuarnRecordsTest, SubmissionSendsEachRecordAndReadsTheWholeReply) {
  TBufferChannel ch;
  // The reply is a 10-character code and a 512-character name, fed whole so that it has
  // quarn::kReplyLength.
  ch.Feed(PadText("QnDocNm", 10) + PadText("\\\\QUARN\\IMPORT\\A.pdf", 512));
  std::string reply;
  THostReply r = SubmitQuarnDocument(ch, Sample(), TPollControl::Within(1s), reply);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  // The code comes back trimmed of its padding.
  EXPECT_EQ(r.Code, "QnDocNm");
  EXPECT_EQ(reply.size(), quarn::kReplyLength);
  ASSERT_EQ(ch.Sent().size(), 3u);
  EXPECT_EQ(ch.Sent()[0].size(), 161u);
  EXPECT_EQ(ch.Sent()[1].size(), 288u);
  EXPECT_EQ(ch.Sent()[2].size(), 256u);
  // The whole reply was consumed, not just the code.
  EXPECT_EQ(ch.Pending(), 0u);
}

TEST(QuarnRecordsTest, SubmissionFailuresBreakTheSession) {
  std::string reply;
  {  // a host that stays silent: the wait ends at the deadline
    TBufferChannel ch;
    THostReply r = SubmitQuarnDocument(ch, Sample(), TPollControl::Within(30ms), reply);
    // With no reply, the 30 ms deadline ends the wait and the session counts as broken.
    EXPECT_EQ(r.Status, THostStatus::TimedOut);
    EXPECT_TRUE(r.SessionBroken());
  }
  {  // a host that closes in the middle of the reply
    TBufferChannel ch;
    ch.Feed(PadText("QnDocNm", 10) + "\\\\QUARN");
    ch.ClosePeer();
    THostReply r = SubmitQuarnDocument(ch, Sample(), TPollControl::Within(1s), reply);
    // A partial reply is not handed back: reply stays empty.
    EXPECT_TRUE(r.SessionBroken());
    EXPECT_TRUE(reply.empty());
  }
  {  // a send that fails stops before the reply
    TBufferChannel ch;
    ch.FailSends(11);
    THostReply r = SubmitQuarnDocument(ch, Sample(), TPollControl::Within(1s), reply);
    EXPECT_EQ(r.Status, THostStatus::Transport);
    // The failed send is not recorded, and no reply is awaited.
    EXPECT_EQ(ch.Sent().size(), 0u);
  }
}

}  // namespace
