// What another administrator changed, as the record and sublist forms name
// it.

#include <gtest/gtest.h>

#include <functional>

#include "users/EditConflicts.h"

namespace {

using namespace vellusers;
using Strings = std::vector<std::string>;

// Sample is the record as first read: each case copies it and lets its lambda alter the copy,
// standing for what the host holds after another administrator saved it.
TUserSecurityRecord Sample() {
  TUserSecurityRecord r;
  r.Name = "JSMITH";
  r.StartWith = "USER";
  r.SystemAllowChanges = 'Y';
  r.Queue = {'Y', 'Y', "QGPL/PRT01"};
  r.User = r.FormType = r.UserData = r.FileName = r.Job = {'Y', 'Y', ""};
  r.ChangeAttributes = r.Delete = ' ';  // blanks grant the right
  r.QueueSublist = "(NONE)";
  return r;
}

TEST(EditConflictsTest, RecordChangesNameWhatTheFormWouldShowDifferently) {
  struct {
    const char* Name;
    std::function<void(TUserSecurityRecord&)> Other;
    Strings Changes;
  } cases[] = {
      {"nothing", [](TUserSecurityRecord&) {}, {}},
      // Saved untouched by another administrator: the blank rights become
      // "Y", which the form shows the same.
      {"blank rights written as Y", [](TUserSecurityRecord& r) { r.ChangeAttributes = r.Delete = 'Y'; }, {}},
      {"several, in the form's order",
       [](TUserSecurityRecord& r) {
         // The fields are set here in an order different from the expected lines, so the test
         // shows that RecordChanges lists them in the form's order, not in the order they changed.
         r.QueueSublist = "OFFICE";
         r.Job.Enabled = 'N';
         r.Queue.Default = "QGPL/PRT02";
         r.StartWith = "QUEUE";
         r.Delete = 'N';
       },
       {"Start with: was User, now Queue", "Default value of Queue: was \"QGPL/PRT01\", now \"QGPL/PRT02\"",
        "Enabled of Job: was Yes, now No", "Allow spool file delete: was Yes, now No",
        "Subset list of queues: was (NONE), now OFFICE"}},
      {"system row and content changes",
       [](TUserSecurityRecord& r) {
         r.SystemAllowChanges = 'N';
         // Sample never sets ContentChanges, and the expected line reads whatever it holds as Yes,
         // so a '1' here is expected to show as "now No".
         r.ContentChanges = '1';
       },
       {"Allow changes of System: was Yes, now No", "Allow spool file content changes: was Yes, now No"}},
  };
  for (const auto& c : cases) {
    TUserSecurityRecord host = Sample();
    c.Other(host);
    // Both sides go through RecordToForm, so only differences the form would show count: the first
    // argument gives the "was" values and the second gives the "now" values.
    EXPECT_EQ(RecordChanges(RecordToForm(Sample()), RecordToForm(host)), c.Changes) << c.Name;
  }
}

TEST(EditConflictsTest, SublistChangesNameTheDescriptionAndTheQueuesAddedAndRemoved) {
  // filled is the side being edited; each case's Host is compared against it.
  const TSublistContent filled{"Office printers", {"QGPL/PRT01", "QGPL/PRT02"}};
  struct {
    TSublistContent Host;
    Strings Changes;
  } cases[] = {
      {filled, {}},
      {{"Office", {"QGPL/PRT01", "QGPL/PRT02"}}, {"Description: was \"Office printers\", now \"Office\""}},
      {{"Office printers", {"QGPL/PRT02", "QGPL/PRT01"}}, {"Selected queues: the same queues in another order"}},
      {{"Office printers", {"QGPL/PRT02", "A/B", "C/D"}}, {"Selected queues: added A/B, C/D; removed QGPL/PRT01"}},
      {{"", {}}, {"Description: was \"Office printers\", now \"\"", "Selected queues: removed QGPL/PRT01, QGPL/PRT02"}},
  };
  // A mere reordering gets its own line rather than an empty added and removed pair, and an
  // emptied host reports the description and every queue as removed.
  for (const auto& c : cases) EXPECT_EQ(SublistChanges(filled, c.Host), c.Changes) << c.Host.Description;
}

}  // namespace
