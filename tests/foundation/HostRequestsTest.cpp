/*
 * Exercises the request builders and the request/reply exchanges with the host over a
 * TBufferChannel that is fed the host's reply bytes in advance. Each test runs one exchange, then
 * checks the status, the text sent (from Sent()) and the bytes left unread (from Pending()).
 * Requests are fixed-width: a command word padded to 10 characters, followed by values that are
 * padded, uppercased or cut. Replies start with a 10-character code, and most then carry a 5-digit
 * length and a record. The code and record decide between Ok, Refused, HostError, BadRecord and
 * BadReply, while a receive that runs out of bytes gives Transport. Pending() of zero after an
 * error shows the reply was fully read and the conversation stays in step.
 */
#include <gtest/gtest.h>

#include "foundation/host/HostRequests.h"
#include "tests/support/TestEnv.h"

namespace {

// Builds the body of a host error reply: the message id, a blank, the text, padded to
// kHostErrorLength. The tests read MessageId back as that leading id.
std::string ErrorReply(const std::string& id) { return PadText(id + " message text", kHostErrorLength); }

TEST(HostRequestBuildersTest, SpooledFileListRequests) {
  struct {
    TListKind Kind;
    std::string Value;
    std::string Request;  // positions 1-60, trailing blanks omitted
  } cases[] = {
      {TListKind::User, "jsmith", "SPLFLIST  JSMITH"},
      {TListKind::User, " jsmith", "SPLFLIST   JSMITH"},  // as typed, not trimmed
      {TListKind::FormType, "*std", "SPLFRLST  *STD"},
      {TListKind::UserData, "Week 12", "SPLUDLST  Week 12"},  // case kept
      {TListKind::FileName, "qsysprt", "SPLFNLST  QSYSPRT"},
      {TListKind::Queue, " qgpl/prt01 ", "SPLOQLST  PRT01     QGPL"},
      {TListKind::Queue, "prt01", "SPLOQLST  PRT01     *LIBL"},
      {TListKind::Job, "payroll/jsmith/123456", "SPLJBLST  PAYROLL   JSMITH    123456*ALL"},
      {TListKind::Job, "payroll", "SPLJBLST  PAYROLL   *ALL      *ALL  *ALL"},
      {TListKind::Job, "averyverylongjobname/u", "SPLJBLST  AVERYVERYLU         *ALL  *ALL"},
      {TListKind::Job, "a/b/1/x/ignored", "SPLJBLST  A         B         1     X"},
      {TListKind::Job, "a b/c", "SPLJBLST  A         *ALL      *ALL  *ALL"},
      {TListKind::Job, "//7", "SPLJBLST  *ALL      *ALL      7     *ALL"},
  };
  for (const auto& c : cases) {
    // The list value is uppercased except for user data, and it is not trimmed except for a queue.
    // A queue is split at '/' into a queue padded to 10 and its library, with *LIBL when no
    // library is given. A job is split at '/' into job 10, user 10, number 6 and a fourth part.
    // Parts that are missing or empty become *ALL, parts after the fourth are ignored, and a blank
    // ends the value.
    std::string r = SplfListRequest(c.Kind, c.Value);
    // Every list request is padded to 60 characters whatever the value's length.
    EXPECT_EQ(r.size(), 60u);
    EXPECT_EQ(r, PadText(c.Request, 60)) << c.Value;
  }
  // A value longer than 50 characters is cut.
  EXPECT_EQ(SplfListRequest(TListKind::User, std::string(70, 'x')), "SPLFLIST  " + std::string(50, 'X'));
  // The job value of SPLJBLST is first cut to 29 characters: here nothing
  // of the fourth part is left.
  EXPECT_EQ(SplfListRequest(TListKind::Job, "LONGERJOB1/LONGERUSR1/123456/ABCDEF").substr(36, 10), "*ALL      ");
  // The job list request uses the same layout under the JOBLST word.
  EXPECT_EQ(JobListRequest("pay/js"), PadText("JOBLST    PAY       JS        *ALL  *ALL", 60));
  EXPECT_EQ(ListKindFromName("FormType"), TListKind::FormType);
  // Name lookup is case-sensitive, so "formtype" matches no kind.
  EXPECT_FALSE(ListKindFromName("formtype"));
}

TEST(HostRequestBuildersTest, OtherRequests) {
  const std::string key = MakeSplfKey("QSYSPRT", "000001", "PAYROLL", "JSMITH", "123456");
  EXPECT_EQ(SplfKeyRequest("GetAttr", key), "GetAttr   " + key);
  // A 10-character command word followed by the 42-character key gives 52.
  EXPECT_EQ(SplfKeyRequest(kHoldWord, key).size(), 52u);
  EXPECT_EQ(ObjListRequest("Queue"), "QueueLst  ");
  EXPECT_EQ(ObjListRequest("Table"), "TableLst  ");
  // The table name is padded to 21 characters after the command word.
  EXPECT_EQ(RtvTableRequest("QUSRSYS/QTCPASC"), "RtvTable  QUSRSYS/QTCPASC      ");
  EXPECT_EQ(RtvQEntryRequest("ACCOUNTS"), "RTVQENTRY ACCOUNTS  ");
  // Text downloads append a two-digit mode ("00", or "16" for first pages only), while image
  // downloads use another command word and no suffix.
  EXPECT_EQ(DownloadRequest(key, dmText), "SplfDownF " + key + "00");
  EXPECT_EQ(DownloadRequest(key, dmTextFirstPages), "SplfDownF " + key + "16");
  EXPECT_EQ(DownloadRequest(key, dmImage), "SplfADown " + key);
  // The value's length is written as 5 digits ahead of it: "COPIES(3) " is 10 characters, hence
  // 00010.
  EXPECT_EQ(*LengthPrefixedRequest("ChgSplA", "COPIES(3) "), "ChgSplA   00010COPIES(3) ");
  // A length of 100000 needs six digits, so no request is built.
  EXPECT_FALSE(LengthPrefixedRequest("ChgSplA", std::string(100000, 'x')));
}

// ---------------------------------------------------------------- exchanges

std::string SecurityRecord() {
  // Only a few fields are set; Format pads Name to 10, which is what the Ok case checks after
  // parsing.
  TUserSecurityRecord r;
  r.Name = "JSMITH";
  r.StartWith = "USER";
  r.User = {'Y', 'Y', "JSMITH"};
  return r.Format();
}

TEST(HostExchangeTest, Security) {
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
    std::string Code;
  } cases[] = {
      {"record", "SECURITY  00148" + SecurityRecord(), THostStatus::Ok, "SECURITY  "},
      {"short record", "SECURITY  00147" + SecurityRecord().substr(0, 147), THostStatus::BadRecord, "SECURITY  "},
      {"blank length", "SECURITY       ", THostStatus::BadRecord, "SECURITY  "},
      {"not authorised", "SECURITYER00144" + std::string(144, ' '), THostStatus::Refused, "SECURITYER"},
      {"invalid, default length", "SECURITYE1     " + std::string(144, ' '), THostStatus::Refused, "SECURITYE1"},
      {"unexpected code", "ACCESS    00148" + SecurityRecord(), THostStatus::BadReply, "ACCESS    "},
      {"negative length", "SECURITY  -0148", THostStatus::BadReply, ""},
  };
  // Each reply is a 10-character code, a 5-digit length and then the record. A length of 147 or a
  // blank length gives BadRecord. The two refusal codes are still read in full, 144 bytes even
  // when the length is blank. An unknown code gives BadReply, and a negative length gives BadReply
  // with an empty Code.
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    TUserSecurityRecord rec;
    THostReply r = RetrieveSecurity(ch, rec);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    EXPECT_EQ(r.Code, c.Code) << c.Name;
    EXPECT_EQ(ch.Sent(), std::vector<std::string>{"RTVSECURTY"});
    // After BadReply the reply may be only partly read, so the channel is not required to be
    // drained.
    if (r.Status != THostStatus::BadReply) {
      EXPECT_EQ(ch.Pending(), 0u) << c.Name;
    }
    if (r.Ok()) {
      EXPECT_EQ(rec.Name, "JSMITH    ");
    }
  }
}

TEST(HostExchangeTest, AttributesAndOperations) {
  const std::string key = MakeSplfKey("QSYSPRT", "000001", "PAYROLL", "JSMITH", "123456");
  // The attribute record is 1642 blanks with the file name at index 26 (position 27), which is
  // enough to check the parse.
  std::string record(1642, ' ');
  record.replace(26, 10, "QSYSPRT   ");
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
  } attrCases[] = {
      {"record", "SplfAttr  01642" + record, THostStatus::Ok},
      {"longer record", "SplfAttr  01700" + record + std::string(58, 'x'), THostStatus::Ok},
      {"short record", "SplfAttr  01641" + record.substr(1), THostStatus::BadRecord},
      {"host error", "SplListErr" + ErrorReply("CPF3309"), THostStatus::HostError},
      {"unexpected", "SplfHeld  00000", THostStatus::BadReply},
  };
  for (const auto& c : attrCases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    std::string text;
    TSplfAttributes attr;
    THostReply r = GetAttributes(ch, key, text, attr);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    EXPECT_EQ(ch.Sent()[0], "GetAttr   " + key);
    if (r.Ok()) {
      EXPECT_EQ(attr.Field(TSplfAttrField::FileName), "QSYSPRT   ");
    }
    if (r.Status == THostStatus::HostError) {
      EXPECT_EQ(r.MessageId, "CPF3309");
    }
    // Only exchanges that leave the session usable are required to have read the whole reply.
    if (!r.SessionBroken()) {
      EXPECT_EQ(ch.Pending(), 0u) << c.Name;
    }
  }

  struct {
    std::string_view Word;
    std::string Reply;
    THostStatus Status;
  } opCases[] = {
      {kHoldWord, "SplfHeld  00000", THostStatus::Ok},
      {kReleaseWord, "SplfRlsd  00000", THostStatus::Ok},
      {kDeleteWord, "SplfDltdXX00000", THostStatus::Ok},
      {kHoldWord, "HoldErrorX00000", THostStatus::Refused},
      {kHoldWord, "HoldErro  00000", THostStatus::BadReply},
      {kReleaseWord, "RtvError  00000", THostStatus::Refused},
      {kDeleteWord, "SplfHeld  00000", THostStatus::BadReply},
      {kDeleteWord, "SplListErr" + ErrorReply("CPF3344") + std::string(15, ' '), THostStatus::HostError},
  };
  for (const auto& c : opCases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    THostReply r = ManageSpoolFile(ch, c.Word, key);
    EXPECT_EQ(r.Status, c.Status) << c.Reply.substr(0, 10);
    EXPECT_EQ(ch.Sent()[0], std::string(c.Word) + key);
    EXPECT_EQ(ch.Pending(), 0u) << c.Reply.substr(0, 10);
  }
}

std::string Blob(const std::string& payload, bool more) {
  // Each blob is an 8-digit payload length, then "1 " if another blob of the same part follows or
  // "0 " for its last blob, then the payload.
  return NumberField(static_cast<long long>(payload.size()), 8) + (more ? "1 " : "0 ") + payload;
}

TEST(HostExchangeTest, DownloadPartsIntoFiles) {
  const std::string key = MakeSplfKey("QSYSPRT", "000001", "PAYROLL", "JSMITH", "123456");
  auto dir = testenv::MakeDir("download");
  int made = 0;
  // Every call names a new file (part1, part2, and so on) in the test directory, one per
  // downloaded part.
  auto makeFile = [&] { return (dir / ("part" + std::to_string(++made))).string(); };
  TPollControl poll = TPollControl::Within(std::chrono::seconds(5));
  {
    TBufferChannel ch;
    ch.DelayImmediate(1);
    // The header is a 9-digit size, 5-digit lines and 5-digit width. The part's two blobs "first"
    // and "-part" are joined into one file.
    ch.Feed("SplfFData 0000010000006600132" + Blob("first", true) + Blob("-part", false));
    ch.Feed("SplfFData 0000005000005100198" + Blob("second", false));
    ch.Feed("SplfEnd   ");
    // Sleep is replaced with a no-op so that waiting for more bytes costs no real time.
    poll.Sleep = [](std::chrono::milliseconds) {};
    TDownloadParts parts;
    THostReply r = DownloadSpoolFile(ch, key, dmText, poll, makeFile, parts);
    ASSERT_TRUE(r.Ok()) << r.Detail;
    EXPECT_EQ(ch.Sent()[0], "SplfDownF " + key + "00");
    EXPECT_FALSE(parts.Image);
    ASSERT_EQ(parts.PartFiles.size(), 2u);
    EXPECT_EQ(testenv::ReadFile(parts.PartFiles[0]), "first-part");
    EXPECT_EQ(testenv::ReadFile(parts.PartFiles[1]), "second");
    // LastHeader comes from the final part received: 51 lines of 198 characters.
    EXPECT_EQ(parts.LastHeader.LinesPerPage, 51);
    EXPECT_EQ(parts.LastHeader.PageWidth, 198);
    EXPECT_EQ(ch.Pending(), 0u);
  }
  {
    TBufferChannel ch;
    // The image reply uses its own data code, and the download marks the parts as an image.
    ch.Feed("SplfAData 0000000030000000000" + Blob("II*", false) + "SplfEnd   ");
    TDownloadParts parts;
    THostReply r = DownloadSpoolFile(ch, key, dmImage, poll, makeFile, parts);
    ASSERT_TRUE(r.Ok()) << r.Detail;
    EXPECT_TRUE(parts.Image);
    EXPECT_EQ(ch.Sent()[0], "SplfADown " + key);
  }
  // The size in a part's header bounds nothing: smaller than the part, or
  // text, the part comes whole.
  for (const std::string size : {"000000004", "ABCDEFGHI", "         "}) {
    TBufferChannel ch;
    ch.Feed("SplfFData " + size + "0006600132" + Blob("first", true) + Blob("-part", false));
    ch.Feed("SplfFData " + size + "0006600132" + Blob("second", false) + "SplfEnd   ");
    TDownloadParts parts;
    THostReply r = DownloadSpoolFile(ch, key, dmText, poll, makeFile, parts);
    ASSERT_TRUE(r.Ok()) << size << ": " << r.Detail;
    ASSERT_EQ(parts.PartFiles.size(), 2u);
    EXPECT_EQ(testenv::ReadFile(parts.PartFiles[0]), "first-part");
    EXPECT_EQ(testenv::ReadFile(parts.PartFiles[1]), "second");
  }
  // A single part whose one blob carries 6 bytes, used to build the failure replies.
  const std::string part = "SplfFData 0000000060006600132" + Blob("abcdef", false);
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
    std::string Detail;  // the start of it
    long long PartCeiling = THostChannel::kDefaultPartCeiling;
    std::uint64_t TransferCeiling = THostChannel::kDefaultTransferCeiling;
  } failures[] = {
      {"refused", "SPLFERR   " + ErrorReply("CPF3482"), THostStatus::HostError, "host error reply"},
      {"list error", "SplListErr" + ErrorReply("CPF3482"), THostStatus::HostError, "host error reply"},
      // The host's error in place of a later part fails the download too.
      {"refused after a part", part + "SPLFERR   " + ErrorReply("CPF3482"), THostStatus::HostError,
       "host error reply"},
      {"list error after two parts", part + part + "SplListErr" + ErrorReply("CPF3482"), THostStatus::HostError,
       "host error reply"},
      {"unknown code", "SplfXData 0000000030000000000", THostStatus::BadReply,
       "unexpected reply 'SplfXData ' to the download request"},
      // Bytes outside printable text are shown as what they are.
      {"garbage code", std::string("Sp\x01\x1b[2J\xe9\\f"), THostStatus::BadReply,
       "unexpected reply 'Sp\\x01\\x1B[2J\\xE9\\x5Cf' to the download request"},
      {"part cut short", "SplfFData 0000010000006600132" + Blob("first", true), THostStatus::Transport,
       "download part not received"},
      // The download as a whole is bounded: its parts, and its bytes.
      {"more parts than the ceiling", part + part + part + "SplfEnd   ", THostStatus::Transport,
       "the download has more than 2 parts, the most a download may have", 2},
      {"more bytes than the ceiling", part + part + "SplfEnd   ", THostStatus::Transport,
       "download part not received: the download grew past the limit of 10 bytes",
       THostChannel::kDefaultPartCeiling, 10},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.Name);
    TBufferChannel ch;
    ch.SetPartCeiling(c.PartCeiling);
    ch.SetTransferCeiling(c.TransferCeiling);
    ch.Feed(c.Reply);
    // The peer is closed so that a receive past the fed bytes fails instead of waiting.
    ch.ClosePeer();
    TDownloadParts parts;
    THostReply r = DownloadSpoolFile(ch, key, dmText, poll, makeFile, parts);
    EXPECT_EQ(r.Status, c.Status) << r.Detail;
    // rfind(prefix, 0) returns 0 only when Detail starts with the expected text.
    EXPECT_EQ(r.Detail.rfind(c.Detail, 0), 0u) << r.Detail;
    if (c.Status == THostStatus::HostError) {
      EXPECT_EQ(r.MessageId, "CPF3482");
      EXPECT_EQ(r.HostText, "CPF3482 message text");
      EXPECT_EQ(ShownHostText(r), "CPF3482 message text");
      EXPECT_EQ(ch.Pending(), 0u);  // the error text was read: the conversation is in step
    }
  }
}

TEST(HostExchangeTest, TablesVersionsAndArchive) {
  {
    TBufferChannel ch;
    std::string hex;
    // Builds 512 characters: for each of the 256 values, an uppercase digit for i/16 followed by a
    // lowercase digit for i%16.
    for (int i = 0; i < 256; ++i)
      hex += PadText(std::string(1, "0123456789ABCDEF"[i / 16]) + "0123456789abcdef"[i % 16], 2);
    ch.Feed("TableData " + hex);
    std::string reply, table;
    THostReply r = RetrieveTable(ch, "QUSRSYS/QTCPASC", reply, table);
    ASSERT_TRUE(r.Ok()) << r.Detail;
    EXPECT_EQ(table, hex);
    EXPECT_EQ(ch.Sent()[0], "RtvTable  QUSRSYS/QTCPASC      ");

    TBufferChannel bad;
    // The last two-character entry is replaced with "G0"; 'G' is not a hex digit, so the table is
    // rejected as a bad record.
    bad.Feed("TableData " + hex.substr(0, 510) + "G0");
    EXPECT_EQ(RetrieveTable(bad, "Q/T", reply, table).Status, THostStatus::BadRecord);
    TBufferChannel other;
    other.Feed("TableErr  " + hex);
    EXPECT_EQ(RetrieveTable(other, "Q/T", reply, table).Status, THostStatus::Refused);
    TBufferChannel cut;
    cut.Feed("TableData 00");
    r = RetrieveTable(cut, "Q/T", reply, table);
    EXPECT_EQ(r.Status, THostStatus::Transport);
    EXPECT_EQ(r.Transport, 7);
  }
  {
    THostModuleRecord m{"VL_FSRV", "QZ_PCVLX4", "QRPGLESRC", "QZ_PCVLX4", "VL_FSRV", "1040531123000", "1040531123500"};
    // Each module record is padded to an 80-character slot, and 19 blank slots follow, making 20
    // slots in all.
    std::string slots = PadText(m.Format() + "    ", 80) + std::string(19 * 80, ' ');
    TBufferChannel ch;
    // After the code come a blank length, two 5-character version fields, a slot size of 80 and a
    // count of 1, then the slots and a closing count.
    ch.Feed("VersionInf     V5R1AV4R2 0008000001" + slots + "ModCount  00001");
    TVersionInfo info;
    THostReply r = RetrieveVersionInfo(ch, info);
    ASSERT_TRUE(r.Ok()) << r.Detail;
    EXPECT_EQ(info.ServerVersion, "V5R1A");
    EXPECT_EQ(info.PellarVersion, "V4R2 ");
    ASSERT_EQ(info.Modules.size(), 1u);
    EXPECT_EQ(info.Modules[0].SourceDateTime, "1040531123000");

    TBufferChannel tooMany;
    // A count of 21 is more than the 20 slots, yet all of the fed bytes are still read.
    tooMany.Feed("VersionInf     V5R1AV4R2 0008000021" + std::string(20 * 80, ' ') + "ModCount  00021");
    EXPECT_EQ(RetrieveVersionInfo(tooMany, info).Status, THostStatus::BadRecord);
    EXPECT_EQ(tooMany.Pending(), 0u);

    // Another code ends the blocks, after some or none: what arrived is kept
    // and the conversation stays in step.
    for (const std::string& reply : {"VersionInf     V5R2 V4R3 0008000001" + slots + "EndOfList ", std::string("NoVerInfo ")}) {
      SCOPED_TRACE(reply.substr(0, 10));
      TBufferChannel other;
      other.Feed(reply + "next");
      r = RetrieveVersionInfo(other, info);
      EXPECT_EQ(r.Status, THostStatus::Refused);
      EXPECT_FALSE(r.SessionBroken());
      // The 4 bytes of "next" stay unread: the exchange stopped at the closing code.
      EXPECT_EQ(other.Pending(), 4u);
      EXPECT_EQ(info.ServerVersion, reply[0] == 'V' ? "V5R2 " : "");
    }
    // Only a failed receive ends the session.
    TBufferChannel cut;
    cut.Feed("VersionInf     V5R1");
    EXPECT_TRUE(RetrieveVersionInfo(cut, info).SessionBroken());
  }
  {
    TBufferChannel ch;
    ch.Feed("NoQuarn   ");
    bool available = true;
    // "NoQuarn" is an Ok reply that only clears available, so no callback is needed.
    THostReply r = RetrieveQuarnSites(ch, available, {});
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(available);

    TBufferChannel sites;
    std::string rec = PadText("7", 15) + PadText("Head office archive", 50);
    // Site records are 65 characters: a 15-character id and a 50-character description, both
    // returned trimmed. The callback receives the sites in batches.
    sites.Feed("SiteList  000650000100020" + rec + std::string(19 * 65, ' ') + "SiteCount 00001");
    std::vector<TQuarnSite> got;
    r = RetrieveQuarnSites(sites, available,
                           [&](const std::vector<TQuarnSite>& s) { got.insert(got.end(), s.begin(), s.end()); });
    ASSERT_TRUE(r.Ok()) << r.Detail;
    EXPECT_TRUE(available);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Id, "7");
    EXPECT_EQ(got[0].Description, "Head office archive");
  }
}

TEST(HostExchangeTest, ShortReplies) {
  struct {
    const char* Name;
    std::function<THostReply(THostChannel&)> Run;
    std::string Reply;
    THostStatus Status;
  } cases[] = {
      {"bramwick",
       [](THostChannel& c) {
         bool b;
         return RetrieveBramwick(c, b);
       },
       "OKBramwick     ", THostStatus::Ok},
      {"version",
       [](THostChannel& c) {
         std::string v;
         return RetrieveCurrentVersion(c, v);
       },
       "CURNTVR   4.30 20070101       ", THostStatus::Ok},
      {"change", [](THostChannel& c) { return ChangeAttributes(c, "COPIES(3) "); }, "SplChg    00000", THostStatus::Ok},
      {"change refused", [](THostChannel& c) { return ChangeAttributes(c, "COPIES(3) "); }, "ChgError  00000",
       THostStatus::Refused},
      {"distribution", [](THostChannel& c) { return SendDistributionCommand(c, "X"); }, "OKZKVN    00000",
       THostStatus::Ok},
      {"distribution refused", [](THostChannel& c) { return SendDistributionCommand(c, "X"); }, "ZKVNERR   00001",
       THostStatus::Refused},
      {"distribution without the product", [](THostChannel& c) { return SendDistributionCommand(c, "X"); },
       "NoBramwick     ", THostStatus::Refused},
      // Another code: the rest of a longer reply may follow.
      {"distribution unknown", [](THostChannel& c) { return SendDistributionCommand(c, "X"); }, "SplListErrCPF33",
       THostStatus::BadReply},
      {"distribution cut", [](THostChannel& c) { return SendDistributionCommand(c, "X"); }, "OKZKVN", THostStatus::Transport},
      {"version cut",
       [](THostChannel& c) {
         std::string v;
         return RetrieveCurrentVersion(c, v);
       },
       "CURNTVR   4.3", THostStatus::Transport},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    // Each reply here is only 15 characters: a 10-character code and a 5-character field. A reply
    // cut shorter than that gives Transport.
    EXPECT_EQ(c.Run(ch).Status, c.Status) << c.Name;
  }
  TBufferChannel ch;
  ch.Feed("CURNTVR   4.30 20070101       ");
  std::string v;
  RetrieveCurrentVersion(ch, v);
  // Trailing blanks are dropped from the version text.
  EXPECT_EQ(v, "4.30 20070101");
  EXPECT_EQ(ch.Sent()[0], "RTVCURNTVR");
}

}  // namespace
