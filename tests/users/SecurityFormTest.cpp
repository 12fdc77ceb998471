// The record editor's mapping between a security record and the form.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "foundation/Helpers1.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolStore.h"
#include "users/SecurityForm.h"

namespace {

using namespace vellusers;

// The 1-based positions where two records differ.
std::set<int> Differences(const std::string& A, const std::string& B) {
  std::set<int> out;
  // Runs to the longer length so that characters present in only one record count as differences.
  // For example, "AB" against "ABC" gives {3}.
  for (std::size_t i = 0; i < std::max(A.size(), B.size()); ++i)
    if (i >= A.size() || i >= B.size() || A[i] != B[i]) out.insert(static_cast<int>(i + 1));
  return out;
}

// Writes the simulator's sample data into a fresh test folder, loads it through the spool store
// and returns its security records. EXPECT_TRUE rather than ASSERT lets a failure be reported
// while the function still returns a value.
std::vector<std::string> SampleRecords() {
  const auto folder = testenv::MakeDir("security-form-sample");
  EXPECT_TRUE(hostsim::WriteSampleData(folder));
  hostsim::TSpoolStore store(folder);
  EXPECT_TRUE(store.Load());
  return store.SecurityRecords();
}

// Dereferences Parse's result without a check, so callers pass only stored sample text.
TUserSecurityRecord Parsed(const std::string& Text) { return *TUserSecurityRecord::Parse(Text); }

// Sends every sample record through the form without edits. The formatted result may differ from
// the stored text only at the positions listed for that name.
TEST(SecurityFormTest, SampleRecordsSavedUntouchedReachTheHostAsStored) {
  // Only the blank operation flags of JSMITH change: a blank grants the
  // right, and the form writes it as "Y".
  const std::map<std::string, std::set<int>> normalised = {
      {"*DEFAULT", {}}, {"JSMITH", {134, 135}}, {"MBROWN", {}}, {"ACCTG", {}}, {"QSYSOPR", {}}};
  const std::vector<std::string> records = SampleRecords();
  // The map must have one entry per sample record, because at() below throws on a name it lacks.
  ASSERT_EQ(records.size(), normalised.size());
  for (const std::string& stored : records) {
    // Columns 2 to 11 (index 1, length 10) hold the name, trimmed so that it matches the map keys.
    const std::string name(TrimBlanks(stored.substr(1, 10)));
    const std::string sent = FormToRecord(RecordToForm(Parsed(stored))).Format();
    EXPECT_EQ(Differences(stored, sent), normalised.at(name)) << name << "\n" << stored << "\n" << sent;
    // Each listed position must now hold 'Y'; position 134 is read from index 133.
    for (int at : normalised.at(name)) {
      EXPECT_EQ(sent[static_cast<std::size_t>(at - 1)], 'Y') << name;
    }
  }
}

// Applies one edit to a fresh form built from MBROWN. It then checks that the field's 1-based
// inclusive column range holds the expected padded text and that nothing outside that range
// changed.
TEST(SecurityFormTest, OneEditPerField) {
  // Finds MBROWN by columns 2 to 7. An empty string means it was not found and stops the test
  // below.
  const std::string mbrown = [] {
    for (const std::string& r : SampleRecords())
      if (r.substr(1, 6) == "MBROWN") return r;
    return std::string();
  }();
  ASSERT_FALSE(mbrown.empty());
  struct {
    const char* Field;
    std::function<void(TSecurityFormData&)> Edit;
    int From, To;
    std::string Value;
  } cases[] = {
      {"class", [](auto& f) { f.Group = true; }, 1, 1, "G"},
      {"name", [](auto& f) { f.Name = " mbrown2 "; }, 2, 11, "MBROWN2   "},
      {"start with", [](auto& f) { f.StartWith = "(Lcl User)"; }, 12, 21, "(LCL USER)"},
      {"system changes", [](auto& f) { f.Rows[lrSystem].AllowChanges = "Yes"; }, 22, 22, "Y"},
      {"system default", [](auto& f) { f.Rows[lrSystem].Default = "sysb"; }, 23, 32, "SYSB      "},
      {"queue changes", [](auto& f) { f.Rows[lrQueue].AllowChanges = "No"; }, 33, 33, "N"},
      {"queue enabled", [](auto& f) { f.Rows[lrQueue].Enabled = "No"; }, 34, 34, "N"},
      {"queue default", [](auto& f) { f.Rows[lrQueue].Default = "qgpl/prt99"; }, 35, 55, PadText("QGPL/PRT99", 21)},
      {"user changes", [](auto& f) { f.Rows[lrUser].AllowChanges = "Yes"; }, 56, 56, "Y"},
      {"user enabled", [](auto& f) { f.Rows[lrUser].Enabled = "No"; }, 57, 57, "N"},
      {"user default", [](auto& f) { f.Rows[lrUser].Default = "mb"; }, 58, 67, "MB        "},
      {"form type default", [](auto& f) { f.Rows[lrFormType].Default = "*std"; }, 70, 79, "*STD      "},
      {"user data enabled", [](auto& f) { f.Rows[lrUserData].Enabled = "No"; }, 81, 81, "N"},
      {"user data default keeps its case", [](auto& f) { f.Rows[lrUserData].Default = "Week 12"; }, 82, 91,
       "Week 12   "},
      {"file name changes", [](auto& f) { f.Rows[lrFileName].AllowChanges = "Yes"; }, 92, 92, "Y"},
      {"file name default", [](auto& f) { f.Rows[lrFileName].Default = "qsysprt"; }, 94, 103, "QSYSPRT   "},
      {"job enabled", [](auto& f) { f.Rows[lrJob].Enabled = "Yes"; }, 105, 105, "Y"},
      {"job default cut to 28", [](auto& f) { f.Rows[lrJob].Default = "monthend/acctg/123480/extra12"; }, 106, 133,
       "MONTHEND/ACCTG/123480/EXTRA1"},
      {"attributes", [](auto& f) { f.ChangeAttributes = false; }, 134, 134, "N"},
      {"delete", [](auto& f) { f.Delete = true; }, 135, 135, "Y"},
      {"hold", [](auto& f) { f.Hold = false; }, 136, 136, "N"},
      {"release", [](auto& f) { f.Release = false; }, 137, 137, "N"},
      {"sublist", [](auto& f) { f.QueueSublist = "OFFICE"; }, 138, 147, "OFFICE    "},
      {"content changes", [](auto& f) { f.ContentChanges = true; }, 148, 148, "0"},
  };
  for (const auto& c : cases) {
    // A new form for each case keeps earlier edits out of later cases.
    TSecurityFormData form = RecordToForm(Parsed(mbrown));
    c.Edit(form);
    const std::string sent = FormToRecord(form).Format();
    // With a wrong length the column checks mean nothing, so the loop stops here.
    ASSERT_EQ(sent.size(), TUserSecurityRecord::kLength) << c.Field;
    // Compares To-From+1 characters from index From-1. For the queue default, columns 35 to 55
    // give 21 characters.
    EXPECT_EQ(sent.substr(static_cast<std::size_t>(c.From - 1), static_cast<std::size_t>(c.To - c.From + 1)),
              PadText(c.Value, static_cast<std::size_t>(c.To - c.From + 1)))
        << c.Field;
    // An edit that leaves a field as it was produces no differences, which also passes.
    std::set<int> changed = Differences(mbrown, sent);
    for (int at : changed) {
      EXPECT_TRUE(at >= c.From && at <= c.To) << c.Field << " changed position " << at;
    }
  }
  // The job default is upper-cased and cut to 28. User data is trimmed and cut to 10 with its case
  // kept. A queue default is only upper-cased.
  EXPECT_EQ(RowDefaultValue(lrJob, std::string(30, 'j')), std::string(28, 'J'));
  EXPECT_EQ(RowDefaultValue(lrUserData, "  Mixed Case Text "), "Mixed Case");
  EXPECT_EQ(RowDefaultValue(lrQueue, "qgpl/prt01"), "QGPL/PRT01");
}

// A start word and sublist with no matching form item, plus blank operation flags, must show on
// the form and come back unchanged on save.
TEST(SecurityFormTest, WhatTheFormDoesNotKnowIsShownAndKept) {
  TUserSecurityRecord r;
  r.Name = "ODD";
  r.StartWith = "SPLF";
  r.QueueSublist = "GONE";
  r.ChangeAttributes = r.Delete = r.Hold = r.Release = ' ';
  r.ContentChanges = ' ';
  TSecurityFormData f = RecordToForm(r);
  EXPECT_EQ(f.StartWith, "SPLF");
  EXPECT_EQ(f.QueueSublist, "GONE");
  // Blank flags read as granted on the form.
  EXPECT_TRUE(f.ChangeAttributes && f.Delete && f.Hold && f.Release && f.ContentChanges);
  EXPECT_EQ(f.Rows[lrSystem].Enabled, "N/A");
  TUserSecurityRecord back = FormToRecord(f);
  EXPECT_EQ(back.StartWith, "SPLF");
  EXPECT_EQ(TrimBlanks(back.QueueSublist), "GONE");
  // Index 133, length 4, covers columns 134 to 137: attributes, delete, hold, release.
  EXPECT_EQ(back.Format().substr(133, 4), "YYYY");
  // A blank ContentChanges comes back as '0', the same character a true value writes in
  // OneEditPerField.
  EXPECT_EQ(back.ContentChanges, '0');

  // A blank start word stays blank; a blank sublist is "(NONE)".
  r.StartWith = "";
  r.QueueSublist = "";
  f = RecordToForm(r);
  EXPECT_EQ(f.StartWith, "");
  EXPECT_EQ(f.QueueSublist, "(NONE)");
  back = FormToRecord(f);
  EXPECT_EQ(TrimBlanks(back.StartWith), "");
  EXPECT_EQ(back.QueueSublist, "(NONE)");
  // Every known word maps to its item and back.
  const char* words[] = {"QUEUE", "USER", "FORMTYPE", "USERDATA", "FILENAME", "JOB", "(NONE)", "(LCL USER)"};
  // The words array is in the same order as StartWithItems(), so index i pairs each record word
  // with its form item.
  for (std::size_t i = 0; i < std::size(words); ++i) {
    r.StartWith = words[i];
    f = RecordToForm(r);
    EXPECT_EQ(f.StartWith, StartWithItems()[i]);
    EXPECT_EQ(TrimBlanks(FormToRecord(f).StartWith), words[i]);
  }
}

// An unedited new form saves as class U with start word QUEUE and 'Y' in column 22. It also has
// 'Y' in each listed changes/enabled column pair of the rows.
TEST(SecurityFormTest, AddStartsFromFixedDefaults) {
  const std::string r = FormToRecord(NewRecordForm()).Format();
  EXPECT_EQ(r.substr(0, 1), "U");
  // Index 11, length 10, is columns 12 to 21, the start word.
  EXPECT_EQ(r.substr(11, 10), "QUEUE     ");
  EXPECT_EQ(r.substr(21, 1), "Y");
  for (int at : {33, 34, 56, 57, 68, 69, 80, 81, 92, 93, 104, 105}) {
    EXPECT_EQ(r[static_cast<std::size_t>(at - 1)], 'Y');
  }
  EXPECT_EQ(r.substr(133, 4), "YNYY");  // attributes, no delete, hold, release
  EXPECT_EQ(r.substr(137, 10), "(NONE)    ");
  EXPECT_EQ(r.substr(147, 1), "0");
}

TEST(SecurityFormTest, StartWithMustBeEnabled) {
  // One form is reused, and only StartWith changes between cases.
  TSecurityFormData f = NewRecordForm();
  f.Rows[lrQueue].Enabled = "No";
  struct {
    std::string Start;
    bool Passes;
  } cases[] = {{"Queue", false}, {"User", true}, {"(None)", true}, {"(Lcl User)", true}, {"SPLF", true}};
  for (const auto& c : cases) {
    f.StartWith = c.Start;
    // Only a start word whose row is disabled fails. Words without such a row, including the
    // unknown SPLF, pass.
    EXPECT_EQ(StartWithEnabled(f), c.Passes) << c.Start;
  }
}

}  // namespace
