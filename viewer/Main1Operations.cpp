// The operations on the selected spooled files: hold, release and delete,
// and the attribute screens (display and change). Each works through the
// selection in the order it was made: a file whose operation succeeded is
// marked in its status cell and unselected, so a failure or a cancel leaves
// the files not done selected. The list is not reloaded.

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTreeView>

#include "controls/PrpGrid.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/Prompts.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/CodePages.h"
#include "viewer-dialogs/Attributes1.h"
#include "viewer/Main1.h"
#include "viewer/SplfChange.h"

namespace {

// More selected files than this show the status window with Cancel.
constexpr std::size_t kStatusWindowFiles = 10;

// One entry per host operation. ManageSpoolFile finds the entry whose Word equals the request
// word, then takes its other texts for the status window title, the row's status cell and the
// status bar.
struct TOperationTexts {
  std::string_view Word;
  const char* Name;      // in "Performing '...' process..."
  const char* Status;    // the status cell
  const char* Done;      // "Ok. n Spool file(s) " + Done
  const char* NotDone;   // the failure text
};

// ManageSpoolFile looks a request word up in this table, and any word not listed makes it return
// without doing anything. Each status cell text is ten characters wide, as is the "*CHANGED  "
// text of the change screen.
constexpr TOperationTexts kOperations[] = {
    {kHoldWord, "HOLD", "*HELD     ", "held", "Error. Spool file NOT held."},
    {kReleaseWord, "RELEASE", "*RELEASED ", "released", "Error. Spool file NOT released."},
    {kDeleteWord, "DELETE", "*DELETED  ", "deleted", "Error. Spool file NOT deleted."},
};

// Turns a std::string into a QString for the attribute grid rows.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

// The toolbar button and the menu item of one operation go to the same slot, so both behave the
// same way.
void TMain::BuildOperations() {
  auto hook = [this](std::initializer_list<QAction*> Actions, void (TMain::*Slot)()) {
    for (QAction* a : Actions) {
      MarkReady(a);
      connect(a, &QAction::triggered, this, Slot);
    }
  };
  hook({HoldBtn, Hold1}, &TMain::HoldBtnClick);
  hook({ReleaseBtn, Release1}, &TMain::ReleaseBtnClick);
  hook({DeleteBtn, Delete1}, &TMain::DeleteBtnClick);
  hook({AttributesBtn, Display1}, &TMain::AttributesBtnClick);
  hook({ChangeBtn}, &TMain::ChgSplfBtnClick);
  hook({Change1}, &TMain::Change1Click);
}

void TMain::HoldBtnClick() { ManageSpoolFile(std::string(kHoldWord)); }
void TMain::ReleaseBtnClick() { ManageSpoolFile(std::string(kReleaseWord)); }
void TMain::DeleteBtnClick() { ManageSpoolFile(std::string(kDeleteWord)); }
// Mode 0 only shows each file's attributes. Mode 1, used by both Change1 and ChangeBtn, opens the
// editable change screen and sends the changes.
void TMain::AttributesBtnClick() { DisplaySplfAttributes(0); }
void TMain::Change1Click() { DisplaySplfAttributes(1); }
void TMain::ChgSplfBtnClick() { DisplaySplfAttributes(1); }

// ---------------------------------------------------------------------------
// Hold, release, delete

void TMain::ManageSpoolFile(const std::string& RequestWord) {
  // op stays null when no entry matches the word, and the guard below then returns.
  const TOperationTexts* op = nullptr;
  for (const TOperationTexts& o : kOperations)
    if (o.Word == RequestWord) op = &o;
  // Nothing starts while disconnected or while another exchange with the host is running. RunFlag
  // is only set after these checks pass.
  if (!op || !Connected || InExchange()) return;
  // The loop below runs only while RunFlag stays set and stops before the next file once it is
  // cleared.
  RunFlag = true;
  // A delete needs confirmation. Any answer but OK restores the buttons and returns before the
  // host is contacted.
  if (op->Word == kDeleteWord &&
      Message("Are you sure you want to delete the selected spool file(s)?", mtConfirmation, mbOK | mbCancel) !=
          mrOk) {
    SetButtons(true);
    return;
  }
  // This run creates and closes a status window only when none is open yet. A status window that
  // is already open is reused and left open.
  const bool ownStatus = StatusForm == nullptr;
  {
    // The exchange scope covers the whole loop. The wait cursor set here is restored after the
    // scope has ended.
    TExchangeScope exchange(*this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // For example, 11 selected files open the status window with Cancel, and exactly 10 do not.
    if (ownStatus && SelectedSpoolFiles().size() > kStatusWindowFiles) {
      StatusForm = new TStartupForm(this, this);
      StatusForm->ShowCancelButton();
      ShowStatus(std::string("Performing '") + op->Name + "' process...");
    }
    int count = 0;
    // Each pass reads the selection again and takes its first file. A success unselects that row,
    // so the next pass gets the next file. A failure breaks with the file still selected.
    while (RunFlag && Connected) {
      const std::vector<TSelectedSpoolFile> files = SelectedSpoolFiles();
      if (files.empty()) break;
      const TSelectedSpoolFile& file = files.front();
      // The count shown is the number of files finished before this one, so the first file shows
      // "0 Spool file(s)".
      SetStatusText(3, std::to_string(count) + " Spool file(s)");
      TOrvadeneChannel channel(*Comms);
      // A new channel over the same Comms is built for each file's request.
      const THostReply reply = ::ManageSpoolFile(channel, op->Word, file.Key);
      if (reply.Ok()) {
        ++count;
        SetSpoolStatus(file.Row, op->Status);
        UnselectSpoolRow(file.Row);
        SetStatusText(0, "Ok. " + std::to_string(count) + " Spool file(s) " + op->Done);
        // After PumpEvents, the loop condition checks RunFlag again, so a Cancel takes effect
        // before the next file.
        PumpEvents();  // the status window's Cancel
        continue;
      }
      // A host error shows the host's message id. A busy reply leaves the status bar as it was.
      // Any other failure shows the operation's NotDone text.
      if (reply.Status == THostStatus::HostError)
        SetStatusText(0, "Error processing spool file: " + reply.MessageId);
      else if (reply.Status != THostStatus::Busy)
        SetStatusText(0, op->NotDone);
      // An unknown code or a broken reply leaves the conversation out of
      // step: the session ends rather than the request being repeated.
      SessionBroken(reply.SessionBroken());
      // Any failure ends the whole run, and the remaining files stay selected.
      break;
    }
  }
  QApplication::restoreOverrideCursor();
  SetButtons(true);
  // Only the status window created by this run is closed.
  if (ownStatus) CloseStatus();
  // Clears the running count in panel 3.
  SetStatusText(3, "");
}

// ---------------------------------------------------------------------------
// Attributes

int TMain::ExtractAttributes(const std::string& Text) { return ::ExtractAttributes(SplfAttr, Text); }

// Mode 0 shows the attributes and Mode 1 changes them. Nothing happens without a connection,
// during another exchange, or while the attributes form does not exist.
void TMain::DisplaySplfAttributes(int Mode) {
  if (!Connected || InExchange() || !Attributes) return;
  {
    TExchangeScope exchange(*this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int count = 0;
    bool failed = false;
    // Like ManageSpoolFile, this takes the first selected file on each pass. There is no RunFlag
    // here, so only Cancel in the form, a failure or a lost connection ends the run.
    while (Connected) {
      const std::vector<TSelectedSpoolFile> files = SelectedSpoolFiles();
      if (files.empty()) break;
      const TSelectedSpoolFile& file = files.front();
      TOrvadeneChannel channel(*Comms);
      std::string text;
      TSplfAttributes read;
      THostReply reply = GetAttributes(channel, file.Key, text, read);
      // A refused read or attribute text that ExtractAttributes rejects (nonzero) ends the run.
      // The failed flag suppresses the final "Ok" text.
      if (!reply.Ok() || ExtractAttributes(text) != 0) {
        if (reply.Status != THostStatus::Busy) SetStatusText(0, "Error. Spool file attributes not retrieved.");
        SessionBroken(reply.SessionBroken());
        failed = true;
        break;
      }
      if (Mode == 0) {
        MoveAttributesToScreen();
        // The file's attributes were shown, whichever way the form was
        // closed: it is done. Cancel (or closing the window) ends the run
        // before the other files.
        const bool next = ShowAttributes();
        // count is the number of files shown. The file is unselected before the Cancel check, so a
        // cancelled file is still counted as done.
        ++count;
        UnselectSpoolRow(file.Row);
        if (!next) break;
        continue;
      }
      MoveAttributesToChgScreen();
      std::string parameters;
      bool anyChange = false;
      // Cancel on the change screen ends the run with this file still selected. failed stays
      // false, so the summary still reports the files changed so far.
      if (!ShowChangeScreen(parameters, anyChange)) break;
      if (!anyChange) {
        // Nothing changed: nothing is sent and the file is done.
        UnselectSpoolRow(file.Row);
        continue;
      }
      // The grid holds UTF-8 text, and the parameters are converted to code page 1252 before they
      // are sent.
      reply = ChangeAttributes(channel, Utf8ToCodePage(parameters, 1252));
      if (reply.Ok()) {
        ++count;
        SetStatusText(3, "Changed " + std::to_string(count) + " Spool file(s)");
        SetSpoolStatus(file.Row, "*CHANGED  ");
        UnselectSpoolRow(file.Row);
        continue;
      }
      // A broken session or a busy host ends the run without the summary. Any other refusal keeps
      // the file selected, so the next pass fetches and shows it again.
      if (reply.SessionBroken() || reply.Status == THostStatus::Busy) {
        SessionBroken(reply.SessionBroken());
        failed = true;
        break;
      }
      // Refused: the file's attributes are fetched and shown again.
      SetStatusText(0, "Error. Spool file attributes not changed.");
      // The wait cursor is lifted while the message box is open and is set again before the next
      // fetch.
      QApplication::restoreOverrideCursor();
      Message("Error. Spool file attributes not changed.", mtError, mbOK);
      QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // For example, showing 3 files and then cancelling the fourth gives "Ok. 3 Spool file(s)
    // displayed".
    if (!failed && Connected)
      SetStatusText(0, "Ok. " + std::to_string(count) + " Spool file(s) " + (Mode == 1 ? "changed" : "displayed"));
  }
  QApplication::restoreOverrideCursor();
  SetButtons(true);
}

// Runs the attributes dialog modally with the normal cursor and sets the wait cursor again
// afterwards. Only an Accepted close returns true.
bool TMain::ShowAttributes() {
  QApplication::restoreOverrideCursor();
  const bool ok = Attributes->exec() == QDialog::Accepted;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return ok;
}

// The change screen until OK with valid values (Parameters: the change
// text) or Cancel (false). A refused value is named and its row made
// current.
bool TMain::ShowChangeScreen(std::string& Parameters, bool& AnyChange) {
  // The screen is shown again after each refusal until the values are accepted or the user
  // cancels.
  for (;;) {
    if (!ShowAttributes()) return false;
    const TChangeParameters change = MoveAttributesToMsg(Parameters);
    if (change.Ok) {
      AnyChange = change.AnyChange;
      return true;
    }
    QApplication::restoreOverrideCursor();
    Message(change.Why, mtError, mbOK);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // RefusedRow counts the rows built from grid index 1 onward, so grid row = RefusedRow + 1. For
    // example, a refusal of the first collected row (0) selects grid row 1.
    Attributes->ShowOnRow(change.RefusedRow + 1);
  }
}

TChangeParameters TMain::MoveAttributesToMsg(std::string& Text) {
  std::vector<TAttrRow> rows;
  const TCellValueProps& values = Attributes->AttrGrid->PropValues();
  // Index 0 of the grid's values is skipped, so rows[k] comes from grid index k + 1.
  for (int i = 1; i < values.Count(); ++i) {
    const TCellValueProp* row = values.Items(i);
    TAttrRow r{row->PropertyLabel().toStdString(), row->PropertyValue().toStdString(), row->Modified(), {}};
    for (const QString& p : row->PickList()) r.PickList.push_back(p.toStdString());
    rows.push_back(std::move(r));
  }
  // BuildChangeParameters decides whether the values are accepted. It also supplies the change
  // text, the reason for a refusal, the refused row and whether anything was modified.
  TChangeParameters change = BuildChangeParameters(rows);
  Text = change.Text;
  return change;
}

// ---------------------------------------------------------------------------
// The two attribute screens

namespace {

using F = TSplfAttrField;

// Raw keeps the field exactly as stored, blanks included, while Trim strips the blanks around it.
std::string Raw(const TSplfAttributes& A, F Field) { return std::string(A.Field(Field)); }
std::string Trim(std::string_view Text) { return std::string(TrimBlanks(Text)); }

// The offsets of an overlay show nothing while no overlay is used.
std::string OverlayOffset(const TSplfAttributes& A, F Overlay, F Offset, bool FrontToo, const TNumberLocale& L) {
  // For example, a front overlay of *NONE blanks both front offsets. For the back overlay,
  // FrontToo also blanks them when it is *FRONTOVL.
  const std::string overlay = Trim(A.Field(Overlay));
  if (overlay == "*NONE" || (FrontToo && overlay == "*FRONTOVL")) return {};
  return A.OffsetText(Offset, L);
}

}  // namespace

// Fills the attributes form as a read-only list from SplfAttr. Rows with an empty value serve as
// headings for the indented rows after them.
void TMain::MoveAttributesToScreen() {
  const TSplfAttributes& a = SplfAttr;
  const TNumberLocale locale = SystemNumberLocale();
  // Values of indented rows get the same two-space indent as their labels.
  const std::string in = "  ";
  const std::pair<const char*, std::string> rows[] = {
      {"Spooled File", Raw(a, F::FileName)},
      {"Job", Raw(a, F::JobName)},
      {"  User", in + Raw(a, F::JobUser)},
      {"  Job Number", in + a.IntegerText(F::JobNumber)},
      {"File Number", a.IntegerText(F::FileNumber)},
      {"Status", Raw(a, F::Status)},
      {"Output queue", Raw(a, F::OutputQueue)},
      {"  Library", in + Raw(a, F::OutputQueueLibrary)},
      {"ASP file resides on", a.IntegerText(F::AspNumber)},
      {"Form type", Raw(a, F::FormType)},
      {"Output priority", Trim(a.Field(F::OutputPriority))},
      {"Copies left to produce", a.IntegerText(F::CopiesLeft)},
      {"Total copies", a.IntegerText(F::TotalCopies)},
      {"Maximum records", a.IntegerText(F::MaximumRecords)},
      {"Number of separators", a.IntegerText(F::Separators)},
      {"File becomes available", Raw(a, F::FileAvailable)},
      {"Hold file before written", Raw(a, F::HoldFile)},
      {"Save file after written", Raw(a, F::SaveFile)},
      {"Device type", Raw(a, F::DeviceType)},
      {"Printer device type", Raw(a, F::DataStreamType)},
      {"Device file", Raw(a, F::DeviceFile)},
      {"  Library", in + Raw(a, F::DeviceFileLibrary)},
      {"User-specified data", Raw(a, F::UserData)},
      {"Accounting code", Raw(a, F::AccountingCode)},
      {"Program that opened file", Raw(a, F::OpeningProgram)},
      {"  Library", Raw(a, F::OpeningProgramLibrary)},
      {"Date file was opened", Raw(a, F::OpenDate)},
      {"Time file was opened", Raw(a, F::OpenTime)},
      {"System where file created", Raw(a, F::SystemCreated)},
      {"User who created file", Raw(a, F::UserCreated)},
      {"Last page printed", a.LastPagePrintedText()},
      {"Total pages", a.IntegerText(F::TotalPages)},
      {"Restart printing", a.RestartPrintingText()},
      {"Page range to print:", ""},
      {"  Starting page", in + a.StartingPageText()},
      {"  Ending page", in + a.EndingPageText()},
      {"Record length", a.RecordLengthText()},
      {"Page size:", ""},
      {"  Length", in + a.IntegerText(F::PageLength)},
      {"  Width", in + a.IntegerText(F::PageWidth)},
      {"  Measurement method", in + Raw(a, F::MeasurementMethod)},
      {"Lines per inch", a.LinesPerInchText(locale)},
      {"Characters per inch", a.CharactersPerInchText(locale)},
      {"Overflow line number", a.IntegerText(F::OverflowLine)},
      {"Fold records", Raw(a, F::FoldRecords)},
      {"Control character", Raw(a, F::ControlCharacter)},
      {"Replace unprintables", Raw(a, F::ReplaceUnprintable)},
      {"  Replacement character", in + Raw(a, F::ReplacementCharacter)},
      {"Align Page", Raw(a, F::AlignPage)},
      {"Print quality", Raw(a, F::PrintQuality)},
      {"Form feed", Raw(a, F::FormFeed)},
      {"Source drawer", a.IntegerText(F::SourceDrawer)},
      {"Output bin", a.OutputBinText()},
      {"Page rotation:", a.PageRotationText()},
      {"Justification", a.IntegerText(F::Justification)},
      {"Print on both sides", Raw(a, F::Duplex)},
      {"Pages per side", a.PagesPerSideText()},
      {"Reduce output", Raw(a, F::ReduceOutput)},
      {"Unit of measure", Raw(a, F::UnitOfMeasure)},
      {"Front side overlay:", ""},
      {"  Overlay", Raw(a, F::FrontOverlay)},
      {"    Library", Raw(a, F::FrontOverlayLibrary)},
      {"  Offset down", OverlayOffset(a, F::FrontOverlay, F::FrontOffsetDown, false, locale)},
      {"  Offset across", OverlayOffset(a, F::FrontOverlay, F::FrontOffsetAcross, false, locale)},
      {"Back side overlay:", ""},
      {"  Overlay", Raw(a, F::BackOverlay)},
      {"    Library", Raw(a, F::BackOverlayLibrary)},
      {"  Offset down", OverlayOffset(a, F::BackOverlay, F::BackOffsetDown, true, locale)},
      {"  Offset across", OverlayOffset(a, F::BackOverlay, F::BackOffsetAcross, true, locale)},
      {"Form definition", a.FormDefinitionText()},
      {"  Library", in + Raw(a, F::FormDefinitionLibrary)},
      {"Print fidelity", Raw(a, F::PrintFidelity)},
      {"User defined text", Raw(a, F::UserDefinedText)},
      {"Spooled file size (K)", a.FileSizeKText()},
  };
  Attributes->setWindowTitle("Spool File Attributes");
  Attributes->ClearAttributes();
  for (const auto& [label, value] : rows) {
    // The host values are in code page 1252 and are converted to UTF-8 for the grid.
    TCellValueProp* row = Attributes->AddAttribute(label, Q(CodePageToUtf8(value, 1252)));
    row->SetReadOnly(true);
    row->SetEditMode(emNoEdit);
  }
}

// Fills the same form as an editable change screen. Identity rows are fixed, and each changeable
// row offers a pick list of the host's special values.
void TMain::MoveAttributesToChgScreen() {
  const TSplfAttributes& a = SplfAttr;
  const TNumberLocale locale = SystemNumberLocale();
  const std::string in = "  ";
  // The job number is left-padded with zeros to six digits, so 123 becomes "000123". Longer
  // numbers are left as they are.
  std::string jobNumber = a.IntegerText(F::JobNumber);
  while (jobNumber.size() < 6) jobNumber.insert(0, "0");
  // A start page of -1 is the host's *ENDPAGE.
  const std::string start = a.Number(F::StartingPage) == -1 ? "*ENDPAGE" : a.StartingPageText();
  // kFixed and kHeading rows are read-only and cannot be edited. kEdit rows can be edited through
  // their pick list.
  enum TKind { kFixed, kHeading, kEdit };
  struct TRow {
    const char* Label;
    std::string Value;
    TKind Kind;
    QStringList Picks;
  };
  // Printer and Print sequence always start at "*OUTQ" and "*SAME", whatever the file holds. The
  // other rows start from the file's current values.
  const TRow rows[] = {
      {"Spooled File", Raw(a, F::FileName), kFixed, {}},
      {"Job", Raw(a, F::JobName), kFixed, {}},
      {"  User", in + Raw(a, F::JobUser), kFixed, {}},
      {"  Job Number", in + jobNumber, kFixed, {}},
      {"File Number", a.IntegerText(F::FileNumber), kFixed, {}},
      {"Printer", "*OUTQ", kEdit, {"*SAME", "*OUTQ"}},
      {"Print sequence", "*SAME", kEdit, {"*SAME", "*NEXT"}},
      {"Form type", Raw(a, F::FormType), kEdit, {"*SAME", "*STD"}},
      {"Copies", a.IntegerText(F::TotalCopies), kEdit, {"*SAME"}},
      {"Restart printing", a.RestartPrintingText(), kEdit, {"*SAME", "*STRPAGE"}},
      {"Output queue", Raw(a, F::OutputQueue), kEdit, {"*SAME", "*DEV"}},
      {"  Library", in + Raw(a, F::OutputQueueLibrary), kEdit, {"*LIBL", "*CURLIB"}},
      {"File separators", a.IntegerText(F::Separators), kEdit, {"*SAME"}},
      {"Page range to print:", "", kHeading, {}},
      {"  Starting page", in + start, kEdit, {"*SAME", "*ENDPAGE"}},
      {"  Ending page", in + a.EndingPageText(), kEdit, {"*SAME", "*END"}},
      {"File becomes available", Raw(a, F::FileAvailable), kEdit, {"*SAME", "*JOBEND", "*FILEEND", "*IMMED"}},
      {"Save file", Raw(a, F::SaveFile), kEdit, {"*SAME", "*NO", "*YES"}},
      {"Output priority", Trim(a.Field(F::OutputPriority)), kEdit, {"*SAME", "*JOB"}},
      {"User data", Raw(a, F::UserData), kEdit, {"*SAME"}},
      {"Align Page", Raw(a, F::AlignPage), kEdit, {"*SAME", "*NO", "*YES"}},
      {"Print quality", Raw(a, F::PrintQuality), kEdit, {"*SAME", "*STD", "*DEVD", "*DRAFT", "*NLQ", "*FASTDRAFT"}},
      {"Form feed", Raw(a, F::FormFeed), kEdit, {"*SAME", "*DEVD", "*CONT", "*CUT", "*AUTOCUT", "*CONT2"}},
      {"Source drawer", a.IntegerText(F::SourceDrawer), kEdit, {"*SAME", "*E1", "*FORMDF"}},
      {"Print fidelity", Raw(a, F::PrintFidelity), kEdit, {"*SAME", "*ABSOLUTE", "*CONTENT"}},
      {"Print on both sides", Raw(a, F::Duplex), kEdit, {"*SAME", "*NO", "*YES", "*TUMBLE", "*FORMDF"}},
      {"Pages per side", a.PagesPerSideText(), kEdit, {"*SAME"}},
      {"Form definition", a.FormDefinitionText(), kEdit, {"*SAME", "*NONE", "*DEVD", "*INLINE", "*INLINED"}},
      {"  Library", in + Raw(a, F::FormDefinitionLibrary), kEdit, {"*LIBL", "*CURLIB"}},
      {"Front side overlay:", "", kHeading, {}},
      {"  Overlay", Raw(a, F::FrontOverlay), kEdit, {"*NONE", "*SAME"}},
      {"    Library", Raw(a, F::FrontOverlayLibrary), kEdit, {"*LIBL", "*CURLIB"}},
      {"  Offset down", OverlayOffset(a, F::FrontOverlay, F::FrontOffsetDown, false, locale), kEdit, {"*SAME"}},
      {"  Offset across", OverlayOffset(a, F::FrontOverlay, F::FrontOffsetAcross, false, locale), kEdit, {"*SAME"}},
      {"Back side overlay:", "", kHeading, {}},
      {"  Overlay", Raw(a, F::BackOverlay), kEdit, {"*FRONTOVL", "*NONE", "*SAME"}},
      {"    Library", Raw(a, F::BackOverlayLibrary), kEdit, {"*LIBL", "*CURLIB"}},
      {"  Offset down", OverlayOffset(a, F::BackOverlay, F::BackOffsetDown, true, locale), kEdit, {"*SAME"}},
      {"  Offset across", OverlayOffset(a, F::BackOverlay, F::BackOffsetAcross, true, locale), kEdit, {"*SAME"}},
  };
  Attributes->setWindowTitle("Change Spool File Attributes");
  Attributes->ClearAttributes();
  for (const TRow& r : rows) {
    TCellValueProp* row = Attributes->AddAttribute(r.Label, Q(CodePageToUtf8(r.Value, 1252)));
    row->SetReadOnly(r.Kind != kEdit);
    row->SetEditMode(r.Kind == kEdit ? emPickList : emNoEdit);
    // Every row gets its pick list. Fixed rows and headings get an empty one.
    row->SetPickList(r.Picks);
    // The modified flag is cleared after filling, so only the user's edits count as modified when
    // MoveAttributesToMsg reads Modified().
    row->SetModified(false);
  }
}
