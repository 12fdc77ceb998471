// The administration's requests over bytes held in memory: what goes out,
// how each reply is read, and the short, malformed and cut replies.

#include <gtest/gtest.h>

#include "foundation/host/HostChannel.h"
#include "users/UserRequests.h"

namespace {

using namespace vellusers;

// Reply headers in this file carry lengths in a five-character field, as in "00148".
std::string Num5(std::size_t N) { return NumberField(static_cast<long long>(N), 5); }
// One reply entry: the code padded to 10, the text's length in five characters, then the text. For
// "QGPL/PRT01" the length is 10.
std::string Entry(const std::string& Code, const std::string& Text) { return PadText(Code, 10) + Num5(Text.size()) + Text; }

// The cases show that only an upper-case 'Y' grants and that a flag string shorter than four
// refuses the flags it lacks. An 'N' in the third flag gives NONE even when the others are 'Y'.
TEST(AdminRightsTest, FlagsAndOperationsText) {
  struct {
    std::string Flags;
    std::string Text;
  } cases[] = {
      {"YYYY", "Operations: Read Change Add Delete"},
      {"NYYN", "Operations: Read Change"},
      {"YYNY", "Operations: NONE"},
      {"NNYN", "Operations: Read"},
      {"y YX", "Operations: Read"},  // only "Y" grants
      {"YY", "Operations: NONE"},    // a short text refuses what it lacks
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OperationsText(ParseAdminRights(c.Flags)), c.Text) << c.Flags;
  }
}

TEST(AdminRightsTest, AnswerAfterSignOn) {
  struct {
    std::string Reply;
    TAdminAnswer Answer;
    bool Read, Add;
  } cases[] = {
      {"Allow     YNYN", TAdminAnswer::Allowed, true, true},
      {"SECURITYER", TAdminAnswer::NotAuthorised, false, false},
      {"Welcome   ", TAdminAnswer::Unknown, false, false},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    // The answer starts as Allowed and the rights fully set, so each case shows them overwritten.
    // A refusal or unknown word must clear Read and Add, read the whole reply and send nothing.
    TAdminAnswer answer = TAdminAnswer::Allowed;
    TAdminRights rights{true, true, true, true};
    EXPECT_TRUE(ReadAdminRights(ch, answer, rights).Ok()) << c.Reply;
    EXPECT_EQ(answer, c.Answer) << c.Reply;
    EXPECT_EQ(rights.Read, c.Read) << c.Reply;
    EXPECT_EQ(rights.Add, c.Add) << c.Reply;
    EXPECT_EQ(ch.Pending(), 0u);
    EXPECT_TRUE(ch.Sent().empty());
  }
  // The rights cut short: the session cannot go on.
  TBufferChannel ch;
  // Only two flags arrive before the peer closes, so the read ends as a broken session and Read is
  // expected false.
  ch.Feed("Allow     YY");
  ch.ClosePeer();
  TAdminAnswer answer;
  TAdminRights rights;
  EXPECT_TRUE(ReadAdminRights(ch, answer, rights).SessionBroken());
  EXPECT_FALSE(rights.Read);
}

TEST(UserRequestsTest, NamesAreRefusedUnsentAndOtherwisePaddedToTen) {
  // Each bad name must be refused by every request before anything is written to the channel:
  // empty, blank, containing a space, quote or tab, or longer than ten characters. NameProblem
  // must also give a reason.
  for (const std::string bad : {"", "   ", "J SMITH", "O'NEIL", "\"X\"", "ELEVENCHARS", "TAB\tX"}) {
    TBufferChannel ch;
    TUserSecurityRecord record;
    EXPECT_EQ(RetrieveUserRecord(ch, 'U', bad, record).Status, THostStatus::BadRecord) << bad;
    EXPECT_EQ(DeleteUser(ch, 'U', bad).Status, THostStatus::BadRecord) << bad;
    std::vector<std::string> entries;
    EXPECT_EQ(RetrieveSublistEntries(ch, bad, entries).Status, THostStatus::BadRecord) << bad;
    EXPECT_EQ(SaveSublist(ch, kListAddWord, bad, "", {"QGPL/PRT01"}).Status, THostStatus::BadRecord) << bad;
    EXPECT_TRUE(ch.Sent().empty()) << bad;
    EXPECT_FALSE(NameProblem(bad).empty()) << bad;
  }
  // "(NONE)" is no list of the host: never deleted or saved.
  TBufferChannel none;
  // "(NONE)" passes the name rules but is refused for delete and save alike, still with nothing
  // sent.
  EXPECT_EQ(DeleteSublist(none, "(NONE)").Status, THostStatus::BadRecord);
  EXPECT_EQ(SaveSublist(none, kListUpdateWord, "(NONE)", "", {"QGPL/PRT01"}).Status, THostStatus::BadRecord);
  EXPECT_TRUE(none.Sent().empty());

  TBufferChannel ch;
  // Two 15-character OK replies, one per delete. The sent requests show the ten-character word,
  // the class letter, and the name trimmed and padded to ten.
  ch.Feed(PadText("OK", 15) + PadText("OK", 15));
  EXPECT_TRUE(DeleteUser(ch, 'G', " ACCTG ").Ok());
  EXPECT_TRUE(DeleteSublist(ch, "OFFICE").Ok());
  ASSERT_EQ(ch.Sent().size(), 2u);
  EXPECT_EQ(ch.Sent()[0], "USERDELETEGACCTG     ");
  EXPECT_EQ(ch.Sent()[1], "LISTDELETEOFFICE    ");
}

TEST(UserRequestsTest, UserListSkipsEntriesWithoutNameOrClassAndReadsToTheEnd) {
  TBufferChannel ch;
  // Of five entries, the first is shorter than its fields and reads with blanks. The entry "U" and
  // the empty entry have no name, and the one of class X is skipped. The notice counts the two
  // kinds apart, and the trailer count of 5 covers all entries.
  ch.Feed(Entry("UserEntry", "UJSMITH") +  // short: read with blanks
          Entry("UserEntry", "GACCTG     ") + Entry("UserEntry", "U") + Entry("UserEntry", "XODD       ") +
          Entry("UserEntry", "") + "*EOF      00005");
  std::vector<TUserListEntry> got;
  THostReply r = RetrieveUserList(ch, [&](const TUserListEntry& e) { got.push_back(e); });
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Class, 'U');
  EXPECT_EQ(got[0].Name, "JSMITH");
  EXPECT_EQ(got[1].Class, 'G');
  EXPECT_EQ(r.Skipped, 3);
  EXPECT_EQ(r.Notice, "Skipped 2 records without a user name. Skipped 1 record of a class other than user or group.");
  // Nothing pending shows that the reader consumed the *EOF trailer.
  EXPECT_EQ(ch.Pending(), 0u);
  EXPECT_EQ(ch.Sent().at(0), "USERLIST  ");

  // A length that is not a number leaves the rest of the reply unknown.
  TBufferChannel bad;
  // The length field "0x011" is not a number, so the reader cannot find where the entry ends and
  // reports a broken session.
  bad.Feed("UserEntry 0x011UJSMITH    *EOF      00000");
  EXPECT_TRUE(RetrieveUserList(bad, nullptr).SessionBroken());
}

TEST(UserRequestsTest, UserRecordReplies) {
  TUserSecurityRecord sample;
  sample.Name = "JSMITH";
  sample.StartWith = "USER";
  const std::string record = sample.Format();
  struct {
    // The cases treat 148 as the record's length. A declared 150 with two extra characters still
    // parses, while 100 characters is a bad record.
    const char* Name;
    std::string Reply;
    THostStatus Status;
  } cases[] = {
      {"record", "User      00148" + record, THostStatus::Ok},
      {"longer record", "User      00150" + record + "xx", THostStatus::Ok},
      {"short record", "User      00100" + record.substr(0, 100), THostStatus::BadRecord},
      {"refused", "NOTFOUND  00000", THostStatus::Refused},
      {"length not a number", "User      abcde" + record, THostStatus::BadReply},
      {"cut", "User      00148" + record.substr(0, 60), THostStatus::Transport},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    TUserSecurityRecord got;
    THostReply r = RetrieveUserRecord(ch, 'U', "jsmith", got);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    // The name goes out as given, lower case kept, padded to ten after the class letter.
    EXPECT_EQ(ch.Sent().at(0), "USERDATA  Ujsmith    ") << c.Name;
    if (c.Status == THostStatus::BadRecord || c.Status == THostStatus::Refused) {
      // For a bad or refused record the reader still drains the declared length, leaving the
      // channel at a reply boundary.
      EXPECT_EQ(ch.Pending(), 0u) << c.Name << ": the reply is read to its end";
    }
    if (c.Status == THostStatus::Ok) {
      EXPECT_EQ(got.Format(), record) << c.Name;
    }
  }

  // Add and update send the record whole; anything but "OK" refuses.
  TBufferChannel ch;
  // The second reply's code EXISTS is not OK, so the add is refused and the code is kept on the
  // reply.
  ch.Feed(PadText("OK", 15) + PadText("EXISTS", 15));
  EXPECT_TRUE(SaveUserRecord(ch, kUserUpdateWord, sample).Ok());
  THostReply refused = SaveUserRecord(ch, kUserAddWord, sample);
  EXPECT_EQ(refused.Status, THostStatus::Refused);
  EXPECT_EQ(refused.Code, "EXISTS");
  EXPECT_EQ(ch.Sent().at(0), "USERUPDATE" + record);
  EXPECT_EQ(ch.Sent().at(1), "USERADD   " + record);
}

TEST(UserRequestsTest, SublistHeaderAndLists) {
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
    bool Exists;
  } cases[] = {
      {"exists", "QueueListE00050" + PadText("OFFICE", 10) + PadText("Office printers", 40), THostStatus::Ok, true},
      {"missing", "QueueListN00000", THostStatus::Ok, false},
      {"short header", "QueueListE00020" + PadText("OFFICE", 20), THostStatus::BadRecord, false},
      {"no name", "QueueListE00050" + std::string(50, ' '), THostStatus::BadRecord, false},
      {"length not a number", "QueueListE-0050", THostStatus::BadReply, false},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    // exists starts opposite to the expected value, so each case proves it is written.
    bool exists = !c.Exists;
    TSublistHeader header;
    THostReply r = RetrieveSublistHeader(ch, "OFFICE", exists, header);
    EXPECT_EQ(r.Status, c.Status) << c.Name;
    EXPECT_EQ(exists, c.Exists) << c.Name;
    EXPECT_EQ(ch.Sent().at(0), "QLISTHDR  OFFICE    ") << c.Name;
    if (c.Status != THostStatus::BadReply) {
      // When the length is not a number the rest cannot be skipped, so only the other cases expect
      // a drained channel.
      EXPECT_EQ(ch.Pending(), 0u) << c.Name;
    }
    if (c.Exists) {
      EXPECT_EQ(header.Description, PadText("Office printers", 40));
    }
  }

  TBufferChannel ch;
  // Two replies sit back to back, so each reader must stop at its own *EOF. Of three headers, the
  // nameless one is skipped and the short "OFFICE" is kept, padded to ten. The empty queue entry
  // is dropped.
  ch.Feed(Entry("QueueList", PadText("ACCOUNTS", 10) + PadText("Accounts queues", 40)) +
          Entry("QueueList", PadText("", 10) + "nameless") + Entry("QueueList", "OFFICE") + "*EOF      00003" +
          Entry("QEntry", "QGPL/PRT01") + Entry("QEntry", "") + "*EOF      00002");
  std::vector<TSublistHeader> lists;
  THostReply r = RetrieveSublists(ch, [&](const TSublistHeader& h) { lists.push_back(h); });
  ASSERT_TRUE(r.Ok());
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].Name, PadText("OFFICE", 10));
  EXPECT_EQ(r.Notice, "Skipped 1 record without a list name.");
  std::vector<std::string> entries;
  r = RetrieveSublistEntries(ch, "ACCOUNTS", entries);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(entries, std::vector<std::string>{"QGPL/PRT01"});
  EXPECT_EQ(ch.Sent().at(1), "RTVQENTRYSACCOUNTS  ");
  EXPECT_EQ(ch.Pending(), 0u);
}

TEST(UserRequestsTest, SaveSublistHoldsTheDescriptionAndAlwaysSendsTheEntries) {
  const std::string longDescription(45, 'd');
  struct {
    std::string Reply;
    THostStatus Status;
  } cases[] = {{"OK        00000", THostStatus::Ok}, {"EXISTS    00000", THostStatus::Refused}};
  // Both an OK and an EXISTS reply leave the header and the entries sent, so the entries go out
  // whatever the host answers.
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    THostReply r = SaveSublist(ch, kListAddWord, "new", longDescription, {"qgpl/prt02", "QUSRSYS/ACCOUNTS"});
    EXPECT_EQ(r.Status, c.Status) << c.Reply;
    ASSERT_EQ(ch.Sent().size(), 2u);
    // 60 characters: the description held to 40, nothing of it read as a
    // queue record.
    EXPECT_EQ(ch.Sent()[0], "LISTADD   new       " + std::string(40, 'd'));
    // The name "new" keeps its case in the header, while entries are upper-cased and padded to 21.
    // The list ends with a padded *EOF entry.
    EXPECT_EQ(ch.Sent()[1], PadText("QGPL/PRT02", 21) + PadText("QUSRSYS/ACCOUNTS", 21) + PadText("*EOF", 21));
  }
  // An entry that is no library/queue is refused before anything is sent.
  TBufferChannel ch;
  // An "*EOF" entry, the list's own terminator, is refused, and so is a 22-character entry longer
  // than the 21-character field. Nothing is sent for either.
  EXPECT_EQ(SaveSublist(ch, kListUpdateWord, "OFFICE", "", {"*EOF"}).Status, THostStatus::BadRecord);
  EXPECT_EQ(SaveSublist(ch, kListUpdateWord, "OFFICE", "", {std::string(22, '/')}).Status, THostStatus::BadRecord);
  EXPECT_TRUE(ch.Sent().empty());
}

TEST(UserRequestsTest, HostQueues) {
  auto item = [](const std::string& Record) { return "ListItem  " + Num5(Record.size()) + Record; };
  // A queue item is the name in 10, the library in 10, the type in 20 and an optional description.
  // Entry() gives library/name, as in "QGPL/PRT01".
  const std::string prt01 = PadText("PRT01", 10) + PadText("QGPL", 10) + PadText("*OUTQ", 20) + "Main office";
  struct {
    const char* Name;
    std::string Reply;
    THostStatus Status;
    std::vector<std::string> Entries;
    int Skipped;
  } cases[] = {
      {"list", "ObjCount  00002" + item(prt01) + item(PadText("LABELS", 10) + PadText("QGPL", 10)) + "FObjCount 00002",
       THostStatus::Ok, {"QGPL/PRT01", "QGPL/LABELS"}, 0},
      {"short and nameless items", "ObjCount  00003" + item("PRT01") + item(PadText("", 10) + PadText("QGPL", 10)) +
                                       item(prt01) + "FObjCount 00003",
       THostStatus::Ok, {"QGPL/PRT01"}, 2},
      {"host error", "Error     " + PadText("CPF2189 Not authorized", kHostErrorLength), THostStatus::HostError, {}, 0},
      {"other end code", "ObjCount  00001" + item(prt01) + "Whatever  00001", THostStatus::BadReply, {"QGPL/PRT01"},
       0},
      {"cut", "ObjCount  00001" + item(prt01).substr(0, 30), THostStatus::Transport, {}, 0},
  };
  for (const auto& c : cases) {
    TBufferChannel ch;
    ch.Feed(c.Reply);
    // The peer is closed after the fed bytes so that the cut case ends as a transport failure
    // within the five-second poll limit.
    ch.ClosePeer();
    std::vector<std::string> got;
    std::vector<std::string> descriptions;
    THostReply r = RetrieveHostQueues(ch, TPollControl::Within(std::chrono::seconds(5)), [&](const TObjectListItem& i) {
      got.push_back(i.Entry());
      descriptions.push_back(i.Description);
    });
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    // Entries are compared even on failure: with an unexpected end code, the item read before it
    // is still delivered.
    EXPECT_EQ(got, c.Entries) << c.Name;
    EXPECT_EQ(r.Skipped, c.Skipped) << c.Name;
    EXPECT_EQ(ch.Sent().at(0), "QueueLst  ");
    if (c.Status == THostStatus::HostError) {
      // The error text is padded to kHostErrorLength, and its leading message id is returned
      // separately.
      EXPECT_EQ(r.MessageId, "CPF2189");
    }
    if (c.Status == THostStatus::Ok) {
      EXPECT_EQ(ch.Pending(), 0u) << c.Name;
      // In the skipped case the last kept item is prt01 with its description. In the list case the
      // last is LABELS, which has none.
      EXPECT_EQ(descriptions.back(), c.Skipped ? "Main office" : "");
    }
  }
}

TEST(UserRequestsTest, NoSecondRequestWhileOneRuns) {
  TBufferChannel ch;
  // With an exchange already begun, every request reports Busy and writes nothing. EndExchange
  // releases the channel at the end.
  ASSERT_TRUE(ch.BeginExchange());
  TUserSecurityRecord record;
  EXPECT_EQ(RetrieveUserRecord(ch, 'U', "JSMITH", record).Status, THostStatus::Busy);
  EXPECT_EQ(RetrieveUserList(ch, nullptr).Status, THostStatus::Busy);
  EXPECT_EQ(DeleteSublist(ch, "OFFICE").Status, THostStatus::Busy);
  EXPECT_TRUE(ch.Sent().empty());
  ch.EndExchange();
}

}  // namespace
