/*
 * Finds what another administrator changed between the filling of a form and its sending, and
 * words it for the administrator. RecordChanges and SublistChanges compare the data the form was
 * filled from with the same data read again from the host. Each difference becomes one "Field: was
 * X, now Y" line, in the form's order. ChangedByAnotherText wraps those lines in the Yes/No/Cancel
 * question, and DeletedByAnotherText gives the message for an item that is gone. The anonymous
 * helpers do the quoting, yes/no wording, joining and list difference that both comparisons share.
 */
#include "users/EditConflicts.h"

#include <algorithm>

namespace vellusers {

namespace {

// Free text is quoted so that leading or trailing spaces can be seen in the message, e.g. A B
// shows as "A B".
std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }
// Flags are compared as their yes/no texts, so a changed flag reads as "was <yes>, now <no>" and
// not as 1 and 0.
std::string YesNo(bool Value) { return std::string(Value ? kYes : kNo); }

// Adds "Field: was X, now Y" when the two differ.
void Compare(std::vector<std::string>& Out, std::string_view Field, const std::string& Was, const std::string& Now) {
  if (Was != Now) Out.push_back(std::string(Field) + ": was " + Was + ", now " + Now);
}

std::string Joined(const std::vector<std::string>& Items) {
  std::string out;
  // The separator goes in only once something is already there, e.g. {"A","B"} gives "A, B". An
  // empty list gives an empty string.
  for (const std::string& item : Items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The entries of A that B lacks, in A's order.
std::vector<std::string> Missing(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  std::vector<std::string> out;
  for (const std::string& a : A)
    if (std::find(B.begin(), B.end(), a) == B.end()) out.push_back(a);
  return out;
}

}  // namespace

std::vector<std::string> RecordChanges(const TSecurityFormData& Filled, const TSecurityFormData& Host) {
  std::vector<std::string> out;
  Compare(out, kStartWithCaption, Filled.StartWith, Host.StartWith);
  // Every list row is compared, labelled with its row name, e.g. "Enabled of <row>".
  for (int row = 0; row < kListRowCount; ++row) {
    const TListRowData& was = Filled.Rows[static_cast<std::size_t>(row)];
    const TListRowData& now = Host.Rows[static_cast<std::size_t>(row)];
    const std::string of = " of " + std::string(ListRowName(row));
    Compare(out, "Enabled" + of, was.Enabled, now.Enabled);
    Compare(out, "Allow changes" + of, was.AllowChanges, now.AllowChanges);
    Compare(out, "Default value" + of, Quoted(was.Default), Quoted(now.Default));
  }
  Compare(out, kChangeAttributesCaption, YesNo(Filled.ChangeAttributes), YesNo(Host.ChangeAttributes));
  Compare(out, kDeleteCaption, YesNo(Filled.Delete), YesNo(Host.Delete));
  Compare(out, kHoldCaption, YesNo(Filled.Hold), YesNo(Host.Hold));
  Compare(out, kReleaseCaption, YesNo(Filled.Release), YesNo(Host.Release));
  Compare(out, kContentChangesCaption, YesNo(Filled.ContentChanges), YesNo(Host.ContentChanges));
  Compare(out, kQueueSublistCaption, Filled.QueueSublist, Host.QueueSublist);
  return out;
}

std::vector<std::string> SublistChanges(const TSublistContent& Filled, const TSublistContent& Host) {
  std::vector<std::string> out;
  Compare(out, "Description", Quoted(Filled.Description), Quoted(Host.Description));
  // The same entries in the same order give no queues line, even though Missing would also find
  // nothing.
  if (Filled.Entries == Host.Entries) return out;
  // Added entries are those on the host that the form lacks. For example, Filled {A,B,C} and Host
  // {B,D} give added {D} and removed {A,C}, which read as "added D; removed A, C".
  const std::vector<std::string> added = Missing(Host.Entries, Filled.Entries);
  const std::vector<std::string> removed = Missing(Filled.Entries, Host.Entries);
  std::string text;
  if (!added.empty()) text = "added " + Joined(added);
  if (!removed.empty()) text += (text.empty() ? "" : "; ") + ("removed " + Joined(removed));
  // The entries differ but neither side lacks any entry of the other. Either the order changed,
  // e.g. {A,B} against {B,A}, or the counts of a duplicate differ.
  out.push_back("Selected queues: " + (text.empty() ? std::string("the same queues in another order") : text));
  return out;
}

std::string ChangedByAnotherText(std::string_view What, const std::vector<std::string>& Changes) {
  // Lines are separated by "\r", and each change is indented by four spaces under the heading.
  std::string text = "Another administrator has changed " + std::string(What) + " since this form was filled:\r";
  for (const std::string& change : Changes) text += "    " + change + "\r";
  return text +
         "\rYes: reload the form with what the host holds now (the changes made in this form are dropped).\r"
         "No: send this change over it (the other administrator's change is undone).\r"
         "Cancel: go back to the form.";
}

std::string DeletedByAnotherText(std::string_view What) {
  return "Another administrator has deleted " + std::string(What) + " since this form was filled. Nothing was sent.";
}

}  // namespace vellusers
