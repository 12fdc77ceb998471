/*
 * Checks BuildChangeParameters against one fixed change screen. Screen supplies the rows
 * unmodified. Change copies them, writes each edit's value into the row at its index, marks that
 * row modified, and builds the parameters. The first test expects kFile's items followed by each
 * case's items, with AnyChange set exactly when items are expected. The second test expects a
 * refusal to leave the text empty, report the row's index and label, and name that label in its
 * reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/SplfChange.h"

// The change request's parameter text from the change screen's rows: what
// each changed row sends, and the values that are refused before anything
// is sent.

namespace {

using Picks = std::vector<std::string>;

// The change screen of QPRINT number 5 of job 123456/QUSER/MYJOB, nothing
// changed.
std::vector<TAttrRow> Screen() {
  // Each row holds its label, the value as the screen shows it (blank-padded), a modified flag and
  // the special values offered for it. The "nothing changed" case shows that the first five rows
  // alone yield kFile's items. Row's enumerators index this vector, so its order must not change.
  return {
      {"Spooled File", "QPRINT    ", false, {}},
      {"Job", "MYJOB     ", false, {}},
      {"  User", "  QUSER     ", false, {}},
      {"  Job Number", "  123456", false, {}},
      {"File Number", "5", false, {}},
      {"Printer", "*OUTQ", false, {"*SAME", "*OUTQ"}},
      {"Print sequence", "*SAME", false, {"*SAME", "*NEXT"}},
      {"Form type", "*STD      ", false, {"*SAME", "*STD"}},
      {"Copies", "1", false, {"*SAME"}},
      {"Restart printing", "*STRPAGE", false, {"*SAME", "*STRPAGE"}},
      {"Output queue", "QPRINT    ", false, {"*SAME", "*DEV"}},
      {"  Library", "  QGPL      ", false, {"*LIBL", "*CURLIB"}},
      {"File separators", "0", false, {"*SAME"}},
      {"Page range to print:", "", false, {}},
      {"  Starting page", "  1", false, {"*SAME", "*ENDPAGE"}},
      {"  Ending page", "  *END", false, {"*SAME", "*END"}},
      {"File becomes available", "*FILEEND  ", false, {"*SAME", "*JOBEND", "*FILEEND", "*IMMED"}},
      {"Save file", "*NO       ", false, {"*SAME", "*NO", "*YES"}},
      {"Output priority", "5", false, {"*SAME", "*JOB"}},
      {"User data", "          ", false, {"*SAME"}},
      {"Align Page", "*NO       ", false, {"*SAME", "*NO", "*YES"}},
      {"Print quality", "*STD      ", false, {"*SAME", "*STD", "*DEVD", "*DRAFT", "*NLQ", "*FASTDRAFT"}},
      {"Form feed", "*DEVD     ", false, {"*SAME", "*DEVD", "*CONT", "*CUT", "*AUTOCUT", "*CONT2"}},
      {"Source drawer", "1", false, {"*SAME", "*E1", "*FORMDF"}},
      {"Print fidelity", "*CONTENT  ", false, {"*SAME", "*ABSOLUTE", "*CONTENT"}},
      {"Print on both sides", "*NO       ", false, {"*SAME", "*NO", "*YES", "*TUMBLE", "*FORMDF"}},
      {"Pages per side", "1", false, {"*SAME"}},
      {"Form definition", "*NONE", false, {"*SAME", "*NONE", "*DEVD", "*INLINE", "*INLINED"}},
      {"  Library", "            ", false, {"*LIBL", "*CURLIB"}},
      {"Front side overlay:", "", false, {}},
      {"  Overlay", "*NONE     ", false, {"*NONE", "*SAME"}},
      {"    Library", "          ", false, {"*LIBL", "*CURLIB"}},
      {"  Offset down", "", false, {"*SAME"}},
      {"  Offset across", "", false, {"*SAME"}},
      {"Back side overlay:", "", false, {}},
      {"  Overlay", "*NONE     ", false, {"*FRONTOVL", "*NONE", "*SAME"}},
      {"    Library", "          ", false, {"*LIBL", "*CURLIB"}},
      {"  Offset down", "", false, {"*SAME"}},
      {"  Offset across", "", false, {"*SAME"}},
  };
}

// Row Index of the screen (0-based) typed as Value.
struct TEdit {
  // Index is a 0-based position in Screen's vector, normally a Row enumerator; Change indexes with
  // it unchecked, so it must be below the screen's size.
  int Index;
  std::string Value;
};

// kPrinter = 5 is the sixth row, and each following enumerator counts on from there. The explicit
// jumps skip the value-less header rows at 13 ("Page range to print:"), 29 ("Front side overlay:")
// and 34 ("Back side overlay:"). For example, kEnd is 15, and kBackAcross is 38, the last row. The
// identifying rows 0 to 4 have no enumerator.
enum Row {
  kPrinter = 5, kPrtSeq, kFormType, kCopies, kRestart, kOutq, kOutqLib, kFileSep, kStart = 14, kEnd,
  kSchedule, kSave, kOutPty, kUserData, kAlign, kQuality, kFormFeed, kDrawer, kFidelity, kDuplex, kMultiUp,
  kFormDf, kFormDfLib, kFront = 30, kFrontLib, kFrontDown, kFrontAcross, kBack = 35, kBackLib, kBackDown, kBackAcross
};

// Each call starts from a fresh screen, so no case sees another's edits; if two edits name the
// same index, the later value wins.
TChangeParameters Change(const std::vector<TEdit>& Edits) {
  std::vector<TAttrRow> rows = Screen();
  for (const TEdit& e : Edits) {
    rows[static_cast<std::size_t>(e.Index)].Value = e.Value;
    rows[static_cast<std::size_t>(e.Index)].Modified = true;
  }
  return BuildChangeParameters(rows);
}

// Every accepted text opens with these items, each ending in a blank. They are built from padded
// screen values such as "QPRINT    " and "  123456", so the builder trims them.
const std::string kFile = "FILE(QPRINT) JOB(123456/QUSER/MYJOB) SPLNBR(5) ";

// Worked example: typing "PRT01" into kOutq while Printer stays "*OUTQ" yields OUTQ(QGPL/PRT01).
// The queue is qualified by the untouched library row "  QGPL      ", trimmed. With Printer also
// changed to a device, the queue goes out as *DEV instead.
TEST(SplfChangeTest, ChangedRowsMakeTheParameterText) {
  struct {
    const char* Name;
    std::vector<TEdit> Edits;
    std::string Items;  // after the file's own items
  } cases[] = {
      {"nothing changed", {}, ""},
      {"copies", {{kCopies, "3"}}, "COPIES(3) "},
      {"*SAME sends nothing", {{kCopies, "*SAME"}, {kFormType, "*same"}}, ""},
      {"names upper-cased", {{kFormType, " inv01 "}}, "FORMTYPE(INV01) "},
      {"queue while *OUTQ", {{kOutq, "PRT01"}}, "OUTQ(QGPL/PRT01) "},
      {"queue library alone", {{kOutqLib, "  MYLIB"}}, "OUTQ(MYLIB/QPRINT) "},
      {"queue while printer *SAME", {{kPrinter, "*SAME"}, {kOutq, "PRT01"}}, "OUTQ(QGPL/PRT01) "},
      {"device and queue", {{kPrinter, "prt01"}, {kOutq, "PRT02"}}, "DEV(PRT01) OUTQ(*DEV) "},
      {"device alone", {{kPrinter, "PRT01"}}, "DEV(PRT01) "},
      {"queue *DEV", {{kOutq, "*DEV"}}, "OUTQ(*DEV) "},
      {"page range", {{kStart, "  2"}}, "PAGERANGE(2 *END) "},
      {"page range *ENDPAGE", {{kStart, "*ENDPAGE"}, {kEnd, "9"}}, "PAGERANGE(*ENDPAGE 9) "},
      {"user data with blanks", {{kUserData, "A B   "}}, "USRDTA('A B   ') "},
      {"user data quote doubled", {{kUserData, "O'BRIEN"}}, "USRDTA('O''BRIEN') "},
      {"user data stays inside its quotes", {{kUserData, ")COPIES(9"}}, "USRDTA(')COPIES(9') "},
      {"choices", {{kSave, "*yes"}, {kDuplex, "*TUMBLE"}}, "SAVE(*YES) DUPLEX(*TUMBLE) "},
      {"priority *JOB", {{kOutPty, "*JOB"}}, "OUTPTY(*JOB) "},
      {"form definition special unqualified", {{kFormDf, "*DEVD"}}, "FORMDF(*DEVD) "},
      {"form definition *INLINED", {{kFormDf, "*INLINED"}}, "FORMDF(*INLINED) "},
      {"form definition named", {{kFormDf, "F1C10110"}, {kFormDfLib, "QSYS"}}, "FORMDF(QSYS/F1C10110) "},
      {"front overlay", {{kFront, "OVL1"}, {kFrontLib, "QGPL"}, {kFrontDown, "1.5"}, {kFrontAcross, "0,25"}},
       "FRONTOVL(QGPL/OVL1 1.5 0.25) "},
      {"front overlay *NONE", {{kFront, "*NONE"}}, "FRONTOVL(*NONE) "},
      {"back overlay *FRONTOVL", {{kBack, "*FRONTOVL"}, {kBackDown, "2"}}, "BACKOVL(*FRONTOVL 2 0) "},
  };
  // A refused build ends the test at once, with the case name and the builder's reason in the
  // message.
  for (const auto& c : cases) {
    const TChangeParameters p = Change(c.Edits);
    ASSERT_TRUE(p.Ok) << c.Name << ": " << p.Why;
    EXPECT_EQ(p.Text, kFile + c.Items) << c.Name;
    // For "*SAME sends nothing" the rows are marked modified yet AnyChange must be false, so what
    // counts is whether any item was sent, not the flag.
    EXPECT_EQ(p.AnyChange, !c.Items.empty()) << c.Name;
  }
}

// Labels are not unique ("Library" appears three times, "  Offset down" twice), so the index is
// what pins down the refused row.
TEST(SplfChangeTest, RefusedValuesNameTheirRow) {
  struct {
    const char* Name;
    TEdit Edit;
    const char* Label;
  } cases[] = {
      {"copies out of range", {kCopies, "256"}, "Copies"},
      {"copies not a number", {kCopies, "3) OUTQ(X/Y"}, "Copies"},
      {"copies negative", {kCopies, "-1"}, "Copies"},
      {"name too long", {kFormType, "ABCDEFGHIJK"}, "Form type"},
      {"name with a parenthesis", {kOutq, "A)B"}, "Output queue"},
      {"name with a blank", {kOutqLib, "MY LIB"}, "Library"},
      {"unknown special", {kFormType, "*ANY"}, "Form type"},
      {"choice outside its list", {kSave, "MAYBE"}, "Save file"},
      {"separators", {kFileSep, "10"}, "File separators"},
      {"priority", {kOutPty, "0"}, "Output priority"},
      {"pages per side", {kMultiUp, "5"}, "Pages per side"},
      {"user data too long", {kUserData, "ABCDEFGHIJK"}, "User data"},
      {"user data outside Windows-1252", {kUserData, "A\xe4\xb8\xad"}, "User data"},
      {"offset with two separators", {kFrontDown, "1.2.3"}, "Offset down"},
      {"offset with six decimals", {kFrontDown, "0.123456"}, "Offset down"},
      {"start page", {kStart, "0"}, "Starting page"},
  };
  for (const auto& c : cases) {
    std::vector<TEdit> edits{c.Edit};
    // An offset edit is paired with a named front overlay in QGPL. The offset then belongs to a
    // real overlay, and the refusal must still come from the offset row, not the overlay rows.
    if (c.Edit.Index == kFrontDown) edits.push_back({kFront, "OVL1"}), edits.push_back({kFrontLib, "QGPL"});
    const TChangeParameters p = Change(edits);
    EXPECT_FALSE(p.Ok) << c.Name;
    EXPECT_TRUE(p.Text.empty()) << c.Name;
    // RefusedRow uses the same 0-based screen index as TEdit, so a refusal can be traced back to
    // the edited row.
    EXPECT_EQ(p.RefusedRow, c.Edit.Index) << c.Name;
    EXPECT_EQ(p.RefusedLabel, c.Label) << c.Name;
    EXPECT_NE(p.Why.find(c.Label), std::string::npos) << c.Name;
  }
}

}  // namespace
