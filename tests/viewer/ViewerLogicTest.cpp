/*
 * Tests the viewer's window-free logic. ApplyUserRights is checked on security records that first
 * make a round trip through their host text form. The start-with and queue-sublist parsers are
 * checked on padded host fields. History writing is checked against a freshly reset registry, and
 * the font name list is checked as well. Each rights case starts from Record() and changes only
 * the fields it tests, so any difference in the result comes from those fields.
 */
#include <gtest/gtest.h>

#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "viewer/MainSettings.h"
#include "viewer/UserRights.h"

namespace {

using Strings = std::vector<std::string>;

// Baseline record: every list kind is enabled and changeable with a blank default, and the queue
// sublist is "(NONE)".
TUserSecurityRecord Record() {
  TUserSecurityRecord r;
  r.Name = "JSMITH";
  r.StartWith = "USER";
  r.SystemAllowChanges = 'Y';
  for (TListKindRights* k : {&r.Queue, &r.User, &r.FormType, &r.UserData, &r.FileName, &r.Job}) *k = {'Y', 'Y', ""};
  r.QueueSublist = "(NONE)";
  return r;
}

// The record goes through its host text form, as the viewer receives it.
TUserSecurityRecord Received(const TUserSecurityRecord& r) { return *TUserSecurityRecord::Parse(r.Format()); }

// The defaults behave by example: with default "C" and users A, B, C the list becomes C, A, B. The
// default is moved to the front, not duplicated. A default missing from the list is inserted
// first.
TEST(UserRightsTest, ValueListsByKind) {
  struct {
    const char* Name;
    TListKindRights User;
    TListKindRights Queue;
    Strings UsersBefore, QueuesBefore;
    Strings Users, Queues;
  } cases[] = {
      {"fixed user, blank default: the signed-on user only", {'N', 'Y', ""}, {'Y', 'Y', ""}, {"A", "B"}, {"Q/1"},
       {"JSMITH"}, {"Q/1"}},
      {"fixed user with a default", {'N', 'Y', "BOSS"}, {'Y', 'Y', ""}, {"A"}, {}, {"BOSS"}, {}},
      {"fixed queue, blank default: one blank value", {'Y', 'Y', ""}, {'N', 'Y', ""}, {}, {"Q/1", "Q/2"}, {},
       {""}},
      {"default already first stays once", {'Y', 'Y', ""}, {'Y', 'Y', "QGPL/PRT01"}, {},
       {"QGPL/PRT01", "Q/2", "Q/3"}, {}, {"QGPL/PRT01", "Q/2", "Q/3"}},
      {"third entry becomes first", {'Y', 'Y', "C"}, {'Y', 'Y', ""}, {"A", "B", "C"}, {}, {"C", "A", "B"}, {}},
      {"new default inserted first", {'Y', 'Y', "NEW"}, {'Y', 'Y', "QGPL/NEW"}, {"A"}, {"Q/1"}, {"NEW", "A"},
       {"QGPL/NEW", "Q/1"}},
  };
  for (const auto& c : cases) {
    TUserSecurityRecord r = Record();
    r.User = c.User;
    r.Queue = c.Queue;
    TValueLists lists;
    lists.User = c.UsersBefore;
    lists.Queue = c.QueuesBefore;
    // One description per queue, so the check below proves that descriptions are moved and
    // inserted in step with the queue values.
    lists.QueueDescriptions = Strings(c.QueuesBefore.size(), "d");
    // "JSMITH" is the signed-on user: a fixed user list with a blank default collapses to that
    // name alone, while a fixed queue list collapses to one blank value.
    const TRightsResult out = ApplyUserRights(Received(r), "JSMITH", lists);
    EXPECT_EQ(lists.User, c.Users) << c.Name;
    EXPECT_EQ(lists.Queue, c.Queues) << c.Name;
    EXPECT_EQ(lists.QueueDescriptions.size(), lists.Queue.size()) << c.Name;
    EXPECT_EQ(out.Rights.MayChange(TListKind::User), c.User.AllowChanges == 'Y') << c.Name;
  }
}

// By the cases, 'Y' and blank grant an operation and any other letter, even a lowercase 'y',
// refuses. Content '1' alone makes documents read-only. MaySwitchSystems carries
// SystemAllowChanges as a one-character string, so a blank stays " ".
TEST(UserRightsTest, KindsOperationsAndDocuments) {
  struct {
    const char* Name;
    char Change, Delete, Hold, Release, Content, System;
    bool ChangeRight, DeleteRight, HoldRight, ReleaseRight, ReadOnly;
    const char* MaySwitch;
  } cases[] = {
      {"all Y", 'Y', 'Y', 'Y', 'Y', '0', 'Y', true, true, true, true, false, "Y"},
      {"blanks grant", ' ', ' ', ' ', ' ', '0', 'Y', true, true, true, true, false, "Y"},
      {"N refuses", 'N', 'N', 'Y', 'N', '1', 'N', false, false, true, false, true, "N"},
      {"other letters refuse", 'X', 'y', 'N', 'Y', '2', ' ', false, false, false, true, false, " "},
  };
  for (const auto& c : cases) {
    TUserSecurityRecord r = Record();
    r.ChangeAttributes = c.Change;
    r.Delete = c.Delete;
    r.Hold = c.Hold;
    r.Release = c.Release;
    r.ContentChanges = c.Content;
    r.SystemAllowChanges = c.System;
    TValueLists lists;
    const TViewerRights rights = ApplyUserRights(Received(r), "JSMITH", lists).Rights;
    EXPECT_EQ(rights.ChangeRight, c.ChangeRight) << c.Name;
    EXPECT_EQ(rights.DeleteRight, c.DeleteRight) << c.Name;
    EXPECT_EQ(rights.HoldRight, c.HoldRight) << c.Name;
    EXPECT_EQ(rights.ReleaseRight, c.ReleaseRight) << c.Name;
    EXPECT_EQ(rights.ReadOnlyDocuments, c.ReadOnly) << c.Name;
    EXPECT_EQ(rights.MaySwitchSystems, c.MaySwitch) << c.Name;
  }

  // The kinds offered, in kind order, from the Enabled flags alone.
  TUserSecurityRecord r = Record();
  // Unlike the operation flags, a blank Enabled drops the kind here, so Queue ('N') and Job
  // (blank) both leave the offered list.
  r.Queue.Enabled = 'N';
  r.Job.Enabled = ' ';
  TValueLists lists;
  EXPECT_EQ(ApplyUserRights(Received(r), "JSMITH", lists).Rights.Kinds,
            (Strings{"User", "FormType", "UserData", "FileName"}));
}

TEST(UserRightsTest, StartWithAndSublist) {
  struct {
    const char* StartWith;
    std::optional<std::string> Initial;
  } cases[] = {{"USER", "User"},         {"QUEUE", "Queue"},       {"FORMTYPE", "FormType"},
               {"USERDATA", "UserData"}, {"FILENAME", "FileName"}, {"JOB", "Job"},
               {"(NONE)", "None"},       {"(LCL USER)", {}},       {"user", {}},
               {"", {}}};
  // Only the exact uppercase names map to a list, with "(NONE)" giving "None". "(LCL USER)",
  // lowercase and blank fields give no initial list.
  for (const auto& c : cases) EXPECT_EQ(InitialListOf(PadText(c.StartWith, 10)), c.Initial) << c.StartWith;

  // A queue sublist is named only when the field holds a name: "(NONE)" and all blanks both count
  // as none.
  EXPECT_TRUE(NamesQueueSublist("ACCOUNTS  "));
  EXPECT_FALSE(NamesQueueSublist("(NONE)    "));
  EXPECT_FALSE(NamesQueueSublist("          "));
}

TEST(MainSettingsTest, HistoriesAreReplacedWhole) {
  // The registry starts empty, so the histories read back come only from this test's writes.
  testenv::ResetRegistry();
  TRegistry reg;
  WriteHistory(reg, kUserHistory, {"A", "B", "C", "D", "E", "F"});
  // Six values written, five read back: the history keeps at most five.
  EXPECT_EQ(ReadHistory(reg, kUserHistory), (Strings{"A", "B", "C", "D", "E"}));
  // Two values leave no older third one behind.
  WriteHistory(reg, kUserHistory, {"X", "Y"});
  EXPECT_EQ(ReadHistory(reg, kUserHistory), (Strings{"X", "Y"}));
  // Reading "gone" back proves the older third value was deleted, not just left unread.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kMainFormKey + "\\LastUsers", "Previous2", "gone"), "gone");
  // The queue history: five values only when the host's list is never
  // loaded, otherwise the last one used.
  EXPECT_EQ(QueueHistoryLength(4), 5);
  // Only mode 4 keeps five queue values; modes 0 to 3 keep the last one used.
  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(QueueHistoryLength(mode), 1);
  WriteHistory(reg, kQueueHistory, {"Q/1", "Q/2"}, QueueHistoryLength(2));
  EXPECT_EQ(ReadHistory(reg, kQueueHistory), (Strings{"Q/1"}));
  // An empty list clears the history completely.
  WriteHistory(reg, kQueueHistory, {}, 1);
  EXPECT_TRUE(ReadHistory(reg, kQueueHistory).empty());
}

TEST(MainSettingsTest, FontNames) {
  // By example: variants reduce to their family ("Arial Narrow" to Arial, "Times New Roman Bold"
  // to Times New Roman), and a case-insensitive duplicate ("arial") is dropped. Other families are
  // uppercased, and Courier, Helvetica and Times-Roman always end the list.
  EXPECT_EQ(FontNameList({"Arial Narrow", "arial", "DejaVu Sans", "Courier New", "Liberation Serif",
                          "Times New Roman Bold"}),
            (Strings{"Arial", "DEJAVU SANS", "Courier New", "LIBERATION SERIF", "Times New Roman", "Courier",
                     "Helvetica", "Times-Roman"}));
  EXPECT_EQ(FontNameList({}), (Strings{"Courier", "Helvetica", "Times-Roman"}));
}

}  // namespace
