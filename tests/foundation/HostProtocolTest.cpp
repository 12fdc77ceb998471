/*
 * Tests the fixed-width host protocol. It covers the helpers that parse and format numeric and
 * text fields, how ten-character reply codes are matched, and the reply poll that waits for a
 * code. It also covers the readers for padded block lists, acknowledged slot block lists, entry
 * lists ended by "*EOF" and host error replies. Each test feeds a TBufferChannel the bytes a host
 * would send, runs a reader, and checks the status, the records handed to the sink and how many
 * bytes remain unread. The bytes left over show the reader stopped exactly at the end of the
 * reply. TFakeTime stands in for the poll's clock, sleep and event pump, so waits take no real
 * time.
 */
#include <gtest/gtest.h>

#include "foundation/host/HostChannel.h"
#include "foundation/host/HostProtocol.h"

namespace {

using namespace std::chrono_literals;

// Five-digit field, the width of the counts and lengths in these replies.
std::string Num5(long long v) { return NumberField(v, 5); }

TEST(HostFieldsTest, DecimalAndCountFields) {
  struct {
    std::string Text;
    long long Decimal;               // DecimalField with default 7
    std::optional<long long> Count;  // CountField with default 9
  } cases[] = {
      {"00042", 42, 42},
      {"   42", 42, 42},
      {"42   ", 42, std::nullopt},
      {"0002 ", 2, std::nullopt},
      {"     ", 7, 9},
      {"", 7, 9},
      {"-0001", -1, std::nullopt},
      {"4 2  ", 7, std::nullopt},
      {"12a45", 7, std::nullopt},
      {"+0003", 3, std::nullopt},
      {"-", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalField(c.Text, 7), c.Decimal) << "'" << c.Text << "'";
    EXPECT_EQ(CountField(c.Text, 9), c.Count) << "'" << c.Text << "'";
  }
  EXPECT_EQ(NumberField(42, 5), "00042");
  // The sign takes one of the eight places.
  EXPECT_EQ(NumberField(-1, 8), "-0000001");
  // A number too wide for the field keeps its last digits: 123456 in five places gives "23456".
  EXPECT_EQ(NumberField(123456, 5), "23456");
  EXPECT_EQ(PadText("EXIT", 10), "EXIT      ");
  EXPECT_EQ(PadText("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
  // The start is 1-based and the length is clipped: position 5 of "ABCDEF" is 'E', leaving "EF".
  EXPECT_EQ(FieldAt("ABCDEF", 5, 10), "EF");
  // A start past the end gives the empty text.
  EXPECT_EQ(FieldAt("ABCDEF", 7, 2), "");
  // Only ASCII letters are raised; the byte above 127 is kept as it is.
  EXPECT_EQ(UpperText("qgpl/prt01 \xe4"), "QGPL/PRT01 \xe4");
}

TEST(HostFieldsTest, ReplyCodeComparisons) {
  struct {
    std::string Code;
    TReplyCode Expected;
    bool Is;
  } cases[] = {
      {"SplListErr", reply::SplListErr, true}, {" SplListEr", reply::SplListErr, false},
      {"SECURITY  ", reply::Security, true},   {"  SECURITY", reply::Security, true},
      {"SECURITYER", reply::Security, false},  {"SECURITYER", reply::SecurityNotAuthorised, true},
      {"*EOF      ", reply::Eof, true},        {"SplfAttrXY", reply::SplfAttr, true},
      {"SplfAtt   ", reply::SplfAttr, false},  {"HoldErrorX", reply::HoldError, true},
      {"HoldErro  ", reply::HoldError, false}, {"RlsErrorZZ", reply::RlsError, true},
      {"SiteCount ", reply::SiteCount, true},  {"ListItem  ", reply::ListItem, true},
      {"ListItem X", reply::ListItem, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeIs(c.Code, c.Expected), c.Is) << c.Code << " vs " << c.Expected.Text;
}

// ---------------------------------------------------------------- reply poll

// A clock that only moves when the poll sleeps.
struct TFakeTime {
  // Starts at the clock's epoch, so time_since_epoch gives the total time slept.
  TPollControl::Clock::time_point now{};
  int sleeps = 0;
  int pumps = 0;
  std::function<void(int)> onSleep;  // called with the sleep count

  // The deadline is fixed when the control is made, relative to the fake time at that moment.
  TPollControl Control(std::chrono::milliseconds patience) {
    TPollControl c;
    c.Deadline = now + patience;
    c.Now = [this] { return now; };
    // Sleeping is the only thing that moves the fake clock; onSleep lets a test change the channel
    // between looks.
    c.Sleep = [this](std::chrono::milliseconds d) {
      now += d;
      ++sleeps;
      if (onSleep) onSleep(sleeps);
    };
    c.Pump = [this] { ++pumps; };
    return c;
  }
};

TEST(ReplyPollTest, LooksAndPumpsEvery50MillisecondsUntilTheCodeArrives) {
  TBufferChannel ch;
  // The code shows up only on the fourth look, after three empty ones.
  ch.DelayImmediate(3);
  ch.Feed("SplLstStrt00001");
  TFakeTime t;
  std::string code;
  THostReply r = ReplyPoll(ch, code, t.Control(60s));
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(code, "SplLstStrt");
  EXPECT_EQ(t.sleeps, 3);
  EXPECT_EQ(t.pumps, 3);
  // Three sleeps of 50 ms each.
  EXPECT_EQ(t.now.time_since_epoch(), 150ms);
  // Each of the four looks waited up to 50 ms on the channel.
  EXPECT_EQ(ch.Windows(), std::vector<std::chrono::milliseconds>(4, 50ms));
  // Only the ten-character code was taken; "00001" stays for the caller.
  EXPECT_EQ(ch.Pending(), 5u);  // nothing beyond the code was read

  // A longer interval is not taken, and the deadline is kept to the
  // millisecond: the last look and the last wait end on it.
  TBufferChannel slow;
  slow.DelayImmediate(1000);
  TFakeTime t2;
  TPollControl c = t2.Control(120ms);
  c.Interval = 1000ms;
  EXPECT_EQ(ReplyPoll(slow, code, c).Status, THostStatus::TimedOut);
  // The interval of 1000 ms is not used; the looks stay at 50 ms. The third is trimmed to the 20
  // ms left before the 120 ms deadline (50 + 50 + 20), and a last look of 0 ms is made at the
  // deadline itself.
  EXPECT_EQ(slow.Windows(), (std::vector<std::chrono::milliseconds>{50ms, 50ms, 20ms, 0ms}));
  EXPECT_EQ(t2.now.time_since_epoch(), 120ms);
  EXPECT_EQ(t2.pumps, 3);
}

TEST(ReplyPollTest, WithoutADeadlineTheDefaultPatienceHolds) {
  TBufferChannel ch;
  ch.DelayImmediate(100000);
  TFakeTime t;
  TPollControl c = t.Control(1s);
  // The largest time point stands for no deadline; the poll then waits only its default patience.
  c.Deadline = TPollControl::Clock::time_point::max();
  std::string code;
  EXPECT_EQ(ReplyPoll(ch, code, c).Status, THostStatus::TimedOut);
  EXPECT_EQ(t.now.time_since_epoch(), TPollControl::kDefaultPatience);
}

TEST(ReplyPollTest, ACodeSplitAcrossTwoPollsIsReadWhole) {
  TBufferChannel ch;
  ch.Feed("SplL");
  TFakeTime t;
  t.onSleep = [&](int n) {
    // The rest of the code arrives during the second sleep. The four characters already read are
    // kept and joined with it, not discarded.
    if (n == 2) ch.Feed("stStrt");
  };
  std::string code;
  EXPECT_TRUE(ReplyPoll(ch, code, t.Control(60s)).Ok());
  EXPECT_EQ(code, "SplLstStrt");
}

TEST(ReplyPollTest, EndsAtTheDeadlineOnCancelAndWhenThePeerCloses) {
  {
    TBufferChannel ch;
    ch.DelayImmediate(1000);
    TFakeTime t;
    std::string code;
    THostReply r = ReplyPoll(ch, code, t.Control(5s));
    EXPECT_EQ(r.Status, THostStatus::TimedOut);
    EXPECT_TRUE(r.SessionBroken());
    // 5 s at 50 ms per sleep is 100 sleeps.
    EXPECT_EQ(t.sleeps, 100);
  }
  {
    TBufferChannel ch;
    ch.DelayImmediate(1000);
    TFakeTime t;
    TPollControl c = t.Control(1h);
    // Cancelled is asked between looks; it turns true after the second sleep.
    c.Cancelled = [&] { return t.sleeps >= 2; };
    std::string code;
    THostReply r = ReplyPoll(ch, code, c);
    EXPECT_EQ(r.Status, THostStatus::Cancelled);
    EXPECT_TRUE(r.SessionBroken());
    EXPECT_EQ(t.sleeps, 2);
  }
  {
    // The peer has sent part of a code and closed: no wait at all.
    TBufferChannel ch;
    ch.Feed("Spl");
    ch.ClosePeer();
    ch.DelayImmediate(0);
    TFakeTime t;
    std::string code;
    THostReply r = ReplyPoll(ch, code, t.Control(1h));
    // A peer that has closed ends the poll with a transport failure before any sleep, even though
    // part of a code is waiting.
    EXPECT_EQ(r.Status, THostStatus::Transport);
    EXPECT_EQ(t.sleeps, 0);
  }
  {
    // The peer closes while the poll waits.
    TBufferChannel ch;
    ch.DelayImmediate(1000);
    TFakeTime t;
    t.onSleep = [&](int n) {
      if (n == 3) {
        ch.DelayImmediate(0);
        ch.ClosePeer();
      }
    };
    std::string code;
    THostReply r = ReplyPoll(ch, code, t.Control(1h));
    EXPECT_EQ(r.Status, THostStatus::Transport);
    // The close during the third sleep is seen on the next look.
    EXPECT_EQ(t.sleeps, 3);
  }
}

// ---------------------------------------------------------------- padded block lists

std::string PaddedBlock(const std::string& code, int L, int N, int M, char fill = 'r') {
  // Layout: the ten-character code, then the record length L, the record count N and the slot
  // count M, five digits each. Next come N records of L characters, each a letter and the fill
  // character, and finally blank filler for the M - N unused slots.
  std::string b = code + Num5(L) + Num5(N) + Num5(M);
  for (int i = 0; i < N; ++i) b += PadText(std::string(1, static_cast<char>('A' + i % 26)) + fill, L);
  b += std::string(static_cast<std::size_t>((M > N ? M - N : 0) * L), ' ');
  return b;
}

struct TCollected {
  std::vector<std::string> records;
  int blocks = 0;
  // Takes the records of a padded list (strings) and of a slot list (views).
  auto Sink() {
    return [this](const auto& r) {
      ++blocks;
      for (const auto& record : r) records.emplace_back(record);
    };
  }
};

THostReply ReadObjectList(TBufferChannel& ch, TCollected& got) {
  // The list reader is handed the first ten-character code already read.
  std::string first;
  EXPECT_EQ(ch.Receive(first, 10), 0);
  return ReadPaddedBlockList(ch, layout::ObjectList, first, got.Sink());
}

TEST(PaddedBlockListTest, SeveralBlocksWithFiller) {
  TBufferChannel ch;
  ch.Feed("ObjCount  00018");
  ch.Feed(PaddedBlock("ListItem  ", 302, 15, 15));
  ch.Feed(PaddedBlock("ListItem  ", 302, 3, 15));  // 12 x 302 filler characters follow
  // The end code repeats the announced count.
  ch.Feed("FObjCount 00018");
  // Bytes after the list, which the reader must leave unread.
  ch.Feed("NEXT");
  TCollected got;
  THostReply r = ReadObjectList(ch, got);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(r.Total, 18);
  EXPECT_EQ(got.blocks, 2);
  ASSERT_EQ(got.records.size(), 18u);
  EXPECT_EQ(got.records[15].size(), 302u);
  // Record 17 is the third of the second block, so its letter is 'C', followed by the fill 'r'.
  EXPECT_EQ(got.records[17].substr(0, 2), "Cr");
  EXPECT_EQ(ch.Pending(), 4u) << "the list is read exactly to its end";
}

TEST(PaddedBlockListTest, NoBlocksAndBlankGeometry) {
  {
    TBufferChannel ch;
    // A count of zero followed directly by the end code: no blocks, and the sink is never called.
    ch.Feed("ObjCount  00000FObjCount 00000");
    TCollected got;
    THostReply r = ReadObjectList(ch, got);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(got.blocks, 0);
    EXPECT_EQ(ch.Pending(), 0u);
  }
  {
    // A blank record length reads as the list default, 302; blank counts
    // as 15 records in 15 slots.
    TBufferChannel ch;
    std::string block = PaddedBlock("ListItem  ", 302, 15, 15);
    // Blanks over the L, N and M fields, which start after the ten-character code.
    block.replace(10, 15, std::string(15, ' '));
    ch.Feed("ObjCount  00015" + block + "FObjCount 00015");
    TCollected got;
    THostReply r = ReadObjectList(ch, got);
    EXPECT_TRUE(r.Ok()) << r.Detail;
    EXPECT_EQ(got.records.size(), 15u);
    EXPECT_EQ(ch.Pending(), 0u);
  }
  {
    // Archive lists have no start code.
    TBufferChannel ch;
    // Two records in twenty slots of 65 characters, then the end code.
    ch.Feed(PaddedBlock("SiteList  ", 65, 2, 20) + "SiteCount 00002");
    std::string first;
    ch.Receive(first, 10);
    TCollected got;
    THostReply r = ReadPaddedBlockList(ch, layout::QuarnSites, first, got.Sink());
    EXPECT_TRUE(r.Ok()) << r.Detail;
    EXPECT_EQ(got.records.size(), 2u);
  }
}

TEST(PaddedBlockListTest, MalformedBlocksFail) {
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
  } cases[] = {
      {"more records than slots", "ObjCount  00016" + PaddedBlock("ListItem  ", 302, 16, 15) + "FObjCount 00016",
       THostStatus::BadReply},
      {"negative count", "ObjCount  00001ListItem  00302-0001000015", THostStatus::BadReply},
      {"count not a number", "ObjCount  00001ListItem  003021x00000015", THostStatus::BadReply},
      {"unexpected end code", "ObjCount  00000SplFCount 00000", THostStatus::BadReply},
      {"truncated stream", "ObjCount  00015" + PaddedBlock("ListItem  ", 302, 15, 15).substr(0, 2000),
       THostStatus::Transport},
      {"truncated filler", "ObjCount  00015" + PaddedBlock("ListItem  ", 302, 3, 15).substr(0, 4000),
       THostStatus::Transport},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    TCollected got;
    THostReply r = ReadObjectList(ch, got);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    // Each of these failures leaves the stream at an unknown place, so the session must end.
    EXPECT_TRUE(r.SessionBroken()) << c.Name;
  }
}

TEST(PaddedBlockListTest, ShortRecordsReadWithBlanksAndKeylessOnesAreSkipped) {
  // Blocks of 19-character and of 5-character records, then a full one;
  // records without an object name (blank, or a record of length 0) go.
  TBufferChannel ch;
  ch.Feed("ObjCount  00007");  // the count of every record sent, keyless ones too
  // Three 19-character slots used of 15: two named records and a blank one, then filler for the
  // other 12.
  ch.Feed("ListItem  000190000300015" + PadText("PRT01     QGPL", 19) + std::string(19, ' ') +
          PadText("PRT02     QUSR", 19) + std::string(12 * 19, ' '));
  ch.Feed("ListItem  000050000100001" + PadText("PRT03", 5));
  // L = 0 and N = 2: two records of length 0 and no bytes at all, filler included.
  ch.Feed("ListItem  000000000200015");
  ch.Feed(PaddedBlock("ListItem  ", 302, 1, 15));
  ch.Feed("FObjCount 00007NEXT");
  TCollected got;
  THostReply r = ReadObjectList(ch, got);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_EQ(got.records.size(), 4u);
  // Short records are widened with blanks to the list's 302 characters.
  EXPECT_EQ(got.records[0], PadText("PRT01     QGPL", 302));
  EXPECT_EQ(got.records[1], PadText("PRT02     QUSR", 302));
  EXPECT_EQ(got.records[2], PadText("PRT03", 302));
  EXPECT_EQ(got.records[3].size(), 302u);
  // The blank record and the two zero-length ones: 3 of the 7 counted.
  EXPECT_EQ(r.Skipped, 3);
  EXPECT_EQ(r.Notice, "Skipped 3 records without an object name.");
  EXPECT_EQ(r.Total, 7);
  EXPECT_EQ(ch.Pending(), 4u);
}

// ---------------------------------------------------------------- slot block lists

std::string SlotBlock(const std::string& code, int L, int N, int S) {
  // Like PaddedBlock but with no slot field: the reader takes the slot count from the layout.
  // Every slot is sent, the first N holding "REC0", "REC1" and so on, the rest blank.
  std::string b = code + Num5(L) + Num5(N);
  for (int i = 0; i < S; ++i) b += PadText(i < N ? "REC" + std::to_string(i) : std::string(), L);
  return b;
}

// A host that sends the next block of a spooled-file list only after the
// client acknowledged the previous one.
struct TAckingHost {
  // The first piece is fed on Attach; each later one only in reply to an acknowledgement.
  std::vector<std::string> pieces;  // sent one after each "Done      "
  std::size_t next = 0;
  int acks = 0;
  void Attach(TBufferChannel& ch) {
    ch.Feed(pieces[next++]);
    ch.SetResponder([this](TBufferChannel& c, const std::string& req) {
      // Every request the client sends must be the ten-character "Done      ".
      ASSERT_EQ(req, "Done      ");
      ++acks;
      if (next < pieces.size()) c.Feed(pieces[next++]);
    });
  }
};

THostReply ReadSplfBlocks(TBufferChannel& ch, TCollected& got) {
  std::string first;
  EXPECT_EQ(ch.Receive(first, 10), 0);
  return ReadSlotBlockList(ch, layout::SplfList, first, got.Sink());
}

TEST(SlotBlockListTest, EachBlockIsAcknowledgedBeforeTheNextCode) {
  TAckingHost host;
  host.pieces = {"SplLstStrt00017" + SlotBlock("SplMLstMsg", 143, 12, 12), SlotBlock("SplMLstMsg", 143, 5, 12),
                 SlotBlock("SplMLstMsg", 143, 0, 12), "SplFCount 00017"};
  TBufferChannel ch;
  host.Attach(ch);
  TCollected got;
  THostReply r = ReadSplfBlocks(ch, got);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(r.Total, 17);
  // Three blocks of 12, 5 and 0 records; each is acknowledged, the empty one too.
  EXPECT_EQ(host.acks, 3);   // one "Done" per block, the empty last block too
  EXPECT_EQ(got.blocks, 2);  // the empty block delivers nothing
  ASSERT_EQ(got.records.size(), 17u);
  // Record 12 is the first of the second block.
  EXPECT_EQ(got.records[12].substr(0, 4), "REC0");
  EXPECT_EQ(ch.Pending(), 0u);
}

// The acknowledgement goes before the block's records are handed on; a
// block whose acknowledgement fails is still delivered.
TEST(SlotBlockListTest, ABlockIsDeliveredWhenItsAcknowledgementFails) {
  TBufferChannel ch;
  ch.Feed("SplLstStrt00024" + SlotBlock("SplMLstMsg", 143, 12, 12) + SlotBlock("SplMLstMsg", 143, 12, 12) +
          "SplFCount 00024");
  // A failure of this acknowledgement ends the list with a transport status, after the first
  // block's 12 records are delivered.
  ch.FailSends(11);
  TCollected got;
  THostReply r = ReadSplfBlocks(ch, got);
  EXPECT_EQ(r.Status, THostStatus::Transport) << r.Detail;
  EXPECT_EQ(got.records.size(), 12u);
  EXPECT_EQ(r.Rows, 12);
}

TEST(SlotBlockListTest, JobListIsNotAcknowledged) {
  TBufferChannel ch;
  ch.Feed("JobCount  00002" + SlotBlock("JobMLstMsg", 26, 2, 70) + "JobCount  00002");
  std::string first;
  ch.Receive(first, 10);
  TCollected got;
  THostReply r = ReadSlotBlockList(ch, layout::JobList, first, got.Sink());
  ASSERT_TRUE(r.Ok()) << r.Detail;
  // Nothing is sent back for a job list.
  EXPECT_TRUE(ch.Sent().empty());
  EXPECT_EQ(got.records.size(), 2u);
  // A blank record length reads as 0: the block carries no record text.
  TBufferChannel ch2;
  // Both length fields blank, then the end code straight after.
  ch2.Feed("JobCount  00000JobMLstMsg          JobCount  00000");
  ch2.Receive(first, 10);
  r = ReadSlotBlockList(ch2, layout::JobList, first, got.Sink());
  EXPECT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(ch2.Pending(), 0u);
}

TEST(SlotBlockListTest, FailuresOfTheList) {
  struct {
    const char* Name;
    std::vector<std::string> Pieces;
    bool Close;
    THostStatus Status;
  } cases[] = {
      {"N above the slots",
       {"SplLstStrt00013" + SlotBlock("SplMLstMsg", 143, 13, 12), SlotBlock("SplMLstMsg", 143, 1, 12),
        "SplFCount 00013"},
       false,
       THostStatus::BadRecord},
      {"entry shorter than its layout",
       {"SplLstStrt00001" + SlotBlock("SplMLstMsg", 142, 1, 12), "SplFCount 00001"},
       false,
       THostStatus::BadRecord},
      {"truncated stream",
       {"SplLstStrt00012" + SlotBlock("SplMLstMsg", 143, 12, 12).substr(0, 900)},
       false,
       THostStatus::Transport},
      {"peer closes after a block",
       {"SplLstStrt00024" + SlotBlock("SplMLstMsg", 143, 12, 12)},
       true,
       THostStatus::Transport},
      {"unexpected end code",
       {"SplLstStrt00001" + SlotBlock("SplMLstMsg", 143, 1, 12), "JobCount  00001"},
       false,
       THostStatus::BadReply},
      {"negative length", {"SplLstStrt00001SplMLstMsg-0143", "00001"}, false, THostStatus::BadReply},
      {"host error after the blocks",
       {"SplLstStrt00001" + SlotBlock("SplMLstMsg", 143, 1, 12), "SplListErrCPF3303" + std::string(256, ' ')},
       false,
       THostStatus::HostError},
      {"unexpected first code", {"SplFCount 00000"}, false, THostStatus::BadReply},
  };
  for (const auto& c : cases) {
    TAckingHost host;
    host.pieces = c.Pieces;
    TBufferChannel ch;
    host.Attach(ch);
    // The peer closes after sending only the first piece, so the second block never comes.
    if (c.Close) ch.ClosePeer();
    TCollected got;
    THostReply r = ReadSplfBlocks(ch, got);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    if (c.Status == THostStatus::BadRecord) {
      EXPECT_EQ(ch.Pending(), 0u) << c.Name << ": the rest of the list is read";
      // A bad record leaves the stream at the list's end, so the session can go on.
      EXPECT_FALSE(r.SessionBroken()) << c.Name;
    }
    if (c.Status == THostStatus::HostError) {
      EXPECT_EQ(r.MessageId, "CPF3303");
      // The block read before the host error was still delivered.
      EXPECT_EQ(got.records.size(), 1u);
    }
  }
}

// ---------------------------------------------------------------- entry lists

std::string Entry(const std::string& text, int length) { return "QEntry    " + Num5(length) + PadText(text, length); }

TEST(EofEntryListTest, EntriesUntilEof) {
  TBufferChannel ch;
  ch.Feed(Entry("QGPL/PRT01", 21) + Entry("QUSRSYS/ACCOUNTS", 21) + "*EOF      00002" + "NEXT");
  std::vector<std::string> entries;
  THostReply r = ReadEofEntryList(ch, 21, layout::QueueEntry, [&](std::string_view e) { entries.emplace_back(e); });
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], PadText("QUSRSYS/ACCOUNTS", 21));
  // The reader stops after "*EOF" and its count; "NEXT" stays.
  EXPECT_EQ(ch.Pending(), 4u);
  EXPECT_EQ(r.Skipped, 0);
  EXPECT_EQ(r.Notice, "");

  // A short entry reads blank-padded; entries without a queue (empty or
  // blank) are skipped and told of; the rest of the list stays.
  TBufferChannel ch2;
  // A 10-character entry widened to 21, and two entries without a queue name: one of length 0 and
  // one of 21 blanks.
  ch2.Feed(Entry("QGPL/PRT01", 10) + Entry("", 0) + Entry("QGPL/PRT02", 21) + Entry("", 21) + "*EOF      00004");
  entries.clear();
  r = ReadEofEntryList(ch2, 21, layout::QueueEntry, [&](std::string_view e) { entries.emplace_back(e); });
  EXPECT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(entries, (std::vector<std::string>{PadText("QGPL/PRT01", 21), PadText("QGPL/PRT02", 21)}));
  EXPECT_EQ(r.Skipped, 2);
  EXPECT_EQ(r.Notice, "Skipped 2 records without a queue name.");
  EXPECT_EQ(ch2.Pending(), 0u);

  // A broken connection ends the loop that otherwise ends only on "*EOF".
  TBufferChannel ch3;
  // A partial entry whose length field is cut off, then the peer closes.
  ch3.Feed(Entry("QGPL/PRT01", 21) + "QEntry    000");
  ch3.ClosePeer();
  // An empty sink is enough, since the list fails before it would be needed.
  r = ReadEofEntryList(ch3, 21, layout::QueueEntry, {});
  EXPECT_EQ(r.Status, THostStatus::Transport);
}

// ---------------------------------------------------------------- list bounds

// Each list stops at the count its host announced, else at the channel's
// ceiling: the records up to the bound are delivered, the rest stays
// unread, and the session must end. A list within its bound ends as ever.
TEST(ListBoundsTest, EachListStopsAtItsAnnouncedCountOrTheCeiling) {
  enum TReader { Padded, Sites, Slots, Entries };
  const std::string splf14 =
      SlotBlock("SplMLstMsg", 143, 12, 12) + SlotBlock("SplMLstMsg", 143, 2, 12) + "SplFCount 00014";
  const std::string objects16 =
      PaddedBlock("ListItem  ", 302, 15, 15) + PaddedBlock("ListItem  ", 302, 1, 15) + "FObjCount 00016";
  std::string entries5;
  for (int i = 0; i < 5; ++i) entries5 += Entry("QGPL/PRT0" + std::to_string(i), 21);
  struct Case {
    const char* Name;
    TReader Reader;
    std::string Reply;
    long long Ceiling;
    THostStatus Status;
    long long Rows;
    bool Announced;
  } cases[] = {
      {"spooled files past their announced count", Slots, "SplLstStrt00013" + splf14, 1000, THostStatus::Cut, 13,
       true},
      {"spooled files past the ceiling, no count announced", Slots, "SplLstStrt     " + splf14, 5, THostStatus::Cut, 5,
       false},
      {"a count that fills its field announces nothing", Slots, "SplLstStrt99999" + splf14, 5, THostStatus::Cut, 5,
       false},
      {"an announced count above the ceiling", Slots, "SplLstStrt00013" + splf14, 5, THostStatus::Cut, 5, false},
      {"spooled files within their bound", Slots, "SplLstStrt00014" + splf14, 14, THostStatus::Ok, 14, false},
      {"objects past their announced count", Padded, "ObjCount  00015" + objects16, 1000, THostStatus::Cut, 15, true},
      {"objects within the ceiling", Padded, "ObjCount  00016" + objects16, 16, THostStatus::Ok, 16, false},
      {"archive sites past the ceiling", Sites,
       PaddedBlock("SiteList  ", 65, 20, 20) + PaddedBlock("SiteList  ", 65, 5, 20) + "SiteCount 00025", 21,
       THostStatus::Cut, 21, false},
      {"queue entries past the ceiling", Entries, entries5 + "*EOF      00005", 3, THostStatus::Cut, 3, false},
      {"queue entries within the ceiling", Entries, entries5 + "*EOF      00005", 5, THostStatus::Ok, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBufferChannel ch;
    ch.SetListCeiling(c.Ceiling);
    ch.Feed(c.Reply);
    TCollected got;
    THostReply r;
    std::string first;
    switch (c.Reader) {
      case Padded:
        r = ReadObjectList(ch, got);
        break;
      case Sites:
        ch.Receive(first, 10);
        r = ReadPaddedBlockList(ch, layout::QuarnSites, first, got.Sink());
        break;
      case Slots:
        r = ReadSplfBlocks(ch, got);
        break;
      case Entries:
        r = ReadEofEntryList(ch, 21, layout::QueueEntry, [&](std::string_view e) { got.records.emplace_back(e); });
        break;
    }
    EXPECT_EQ(r.Status, c.Status) << r.Detail;
    EXPECT_EQ(static_cast<long long>(got.records.size()), c.Rows);
    EXPECT_EQ(r.Rows, c.Rows);
    if (c.Status == THostStatus::Ok) {
      EXPECT_EQ(ch.Pending(), 0u);
      continue;
    }
    EXPECT_GT(ch.Pending(), 0u) << "the rest is not read";
    if (c.Reader == Slots) {
      // Only whole blocks before the cut are acknowledged. A cut at 13 acknowledges the first
      // block of 12 (13 / 12 = 1), and a cut at 5 acknowledges none.
      EXPECT_EQ(ch.Sent().size(), static_cast<std::size_t>(c.Rows / 12)) << "a cut block is not acknowledged";
    }
    EXPECT_TRUE(r.SessionBroken());
    EXPECT_TRUE(ListStopped(r));
    EXPECT_EQ(r.Limit, c.Rows);
    EXPECT_EQ(r.LimitAnnounced, c.Announced);
    EXPECT_EQ(ListStopText(r, c.Rows, "entries"),
              "List cut at " + std::to_string(c.Rows) + " entries, " +
                  (c.Announced ? "the number the host announced" : "the most a list may hold") +
                  ". The session was ended.");
  }
}

// A cancel in the middle of a list ends it at once: what arrived before
// was delivered and stays the caller's.
TEST(ListBoundsTest, ACancelKeepsTheRecordsReadSoFar) {
  TBufferChannel ch;
  ch.Feed("SplLstStrt     " + SlotBlock("SplMLstMsg", 143, 12, 12) + SlotBlock("SplMLstMsg", 143, 12, 12) +
          "SplFCount 00024");
  std::string first;
  ASSERT_EQ(ch.Receive(first, 10), 0);
  // The start count, the first code, the first block (L, N, data); then
  // the next code is cancelled.
  ch.CancelAfter(5);
  TCollected got;
  THostReply r = ReadSlotBlockList(ch, layout::SplfList, first, got.Sink());
  EXPECT_EQ(r.Status, THostStatus::Cancelled) << r.Detail;
  EXPECT_TRUE(r.SessionBroken());
  EXPECT_EQ(got.records.size(), 12u);
  EXPECT_EQ(r.Rows, 12);
  EXPECT_EQ(ListStopText(r, 12, "spool file entries"),
            "List cancelled: 12 spool file entries kept. The session was ended.");
  // A cancelled reply poll ends as cancelled too.
  std::string code;
  // The channel stays cancelled, so a later poll ends as cancelled even within a 5 s deadline.
  EXPECT_EQ(ReplyPoll(ch, code, TPollControl::Within(std::chrono::seconds(5))).Status, THostStatus::Cancelled);
}

TEST(HostErrorReplyTest, MessageIdAndTrailingCharacters) {
  TBufferChannel ch;
  // A 263-character message, 30 characters of text and 233 blanks as with the 7-character id and
  // 256 blanks of the SplListErr case. It is followed by the 15 trailing characters the second
  // argument names, then "NEXT".
  ch.Feed("CPF3342 Spooled file not found" + std::string(233, ' ') + "123456789012345NEXT");
  THostReply r = ReadHostErrorReply(ch, 15);
  EXPECT_EQ(r.Status, THostStatus::HostError);
  // A host error is a complete reply, so the session can go on.
  EXPECT_FALSE(r.SessionBroken());
  EXPECT_EQ(r.MessageId, "CPF3342");
  EXPECT_EQ(ch.Pending(), 4u);

  TBufferChannel shortReply;
  shortReply.Feed("CPF3342");
  // A reply that ends inside the message is a transport failure.
  EXPECT_EQ(ReadHostErrorReply(shortReply).Status, THostStatus::Transport);
}

}  // namespace
