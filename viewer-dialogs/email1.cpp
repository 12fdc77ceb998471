/*
 * A tool window for writing and sending one mail: address, subject and attachment fields above a
 * TFileEditor body, with a toolbar, Edit and File menus and a pop-up whose actions share handlers.
 * SendMailBtnClick gathers the SMTP settings and the message on the GUI thread and hands both to
 * one worker thread that runs SendSmtpMail. The result is posted back through a queued call to
 * SendDone. showing_ counts the shows, so a result that arrives after the form was reopened does
 * not close the new message, and the destructor sets cancel_ and joins the worker before the
 * members go. Clipboard, undo and find commands act on the editor or on the focused field, and
 * MailEditorStateChange, run on editor state changes and on every focus change, keeps the actions'
 * enabling in step.
 */
#include "viewer-dialogs/email1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "controls/textstore/AnsiText.h"
#include "controls/FindDialog.h"
#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/settings/RegistryUtils.h"

namespace {

// Sender address and name used when the FromAddr and FromName settings are absent.
constexpr const char* kDefaultFromAddr = "vellicor@localhost";
constexpr const char* kDefaultFromName = "Vellicor Email Distribution";

// QString to std::string, in UTF-8 as toStdString gives.
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

// ---------------------------------------------------------------------------
// The form

TEmailForm::TEmailForm(QWidget* Parent) : QMainWindow(Parent, Qt::Tool) {
  setObjectName("EmailForm");
  setWindowTitle("New Message");
  // Actions first: the actions that MailEditorStateChange enables must exist before it runs below,
  // and BuildLayout creates MailEditor, which that call and the find connections also need.
  BuildActions();
  BuildLayout();
  FindDialog1 = new TFindDialog(this);
  FindDialog1->setObjectName("FindDialog1");
  // Find Next starts a search that ends in SearchFinished, whose miss is reported by the lambda
  // below; cancelling the find dialog aborts the search.
  connect(FindDialog1, &TFindDialog::FindNextClicked, this, &TEmailForm::FindDialog1Find);
  connect(FindDialog1, &TFindDialog::Cancelled, MailEditor, &TTextViewer::AbortSearch);
  connect(MailEditor, &TTextViewer::SearchFinished, this, [this](bool Found) {
    if (!Found) (prompts_ ? *prompts_ : DefaultPrompts()).MessageDlg("Text not Found", mtError, mbOK, 0);
  });
  // Every focus change in the application recomputes the enabling, since the clipboard commands
  // follow the focused widget.
  connect(qApp, &QApplication::focusChanged, this, &TEmailForm::FocusChanged);
  // The editor tells its state only while it has the focus; the focus
  // handler covers the rest.
  MailEditor->OnStateChange = [this](TLinesViewer*) { MailEditorStateChange(); };
  MailEditor->OnEnter = [this](TLinesViewer*) { MailEditorEnter(); };
  MailEditor->OnExit = [this](TLinesViewer*) { MailEditorExit(); };
  // Sets the initial enabling before any focus or state news arrives.
  MailEditorStateChange();
  resize(620, 460);
}

TEmailForm::~TEmailForm() {
  // The worker's send was given the address of cancel_, so it is set before joining; the join must
  // end before the members the thread reaches through this are destroyed.
  cancel_ = true;
  WaitForWorker();
  // The children go before the QObject part: no more focus or clipboard
  // news may reach the half-destroyed form.
  disconnect(qApp, nullptr, this, nullptr);
  disconnect(QApplication::clipboard(), nullptr, this, nullptr);
  MailEditor->OnStateChange = MailEditor->OnEnter = MailEditor->OnExit = nullptr;
}

void TEmailForm::SetPrompts(TPrompts* Prompts) {
  // The editor gets the same sink, so its messages go to the same place.
  prompts_ = Prompts;
  MailEditor->SetPrompts(Prompts);
}

// An empty Shortcut leaves the action without one; the form is the action's parent.
QAction* TEmailForm::MakeAction(const char* Name, const QString& Text, const QKeySequence& Shortcut) {
  auto* a = new QAction(Text, this);
  a->setObjectName(Name);
  if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
  return a;
}

void TEmailForm::BuildActions() {
  struct Tool {
    QAction** Action;
    const char* Name;
    const char* Text;
    void (TEmailForm::*Handler)();
  };
  // Each toolbar entry creates its action, stores it in the named member, uses its text as tooltip
  // and connects it; the Edit menu and the pop-up make second and third copies with the same
  // handlers, which MailEditorStateChange switches together.
  const Tool tools[] = {
      {&SendMailBtn, "SendMailBtn", "Send", &TEmailForm::SendMailBtnClick},
      {&Cut1, "Cut1", "Cut", &TEmailForm::Cut1Click},
      {&Copy1, "Copy1", "Copy", &TEmailForm::Copy1Click},
      {&Paste1, "Paste1", "Paste", &TEmailForm::Paste1Click},
      {&Undo1, "Undo1", "Undo", &TEmailForm::Undo1Click},
      {&Redo1, "Redo1", "Redo", &TEmailForm::Redo1Click},
      {&Font1, "Font1", "Font", &TEmailForm::Font1Click},
      {&Search1, "Search1", "Find", &TEmailForm::Search1Click},
      {&AttachBtn, "AttachBtn", "Attach", &TEmailForm::AttachBtnClick},
  };
  auto* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (const Tool& t : tools) {
    *t.Action = MakeAction(t.Name, t.Text);
    (*t.Action)->setToolTip(t.Text);
    connect(*t.Action, &QAction::triggered, this, t.Handler);
    bar->addAction(*t.Action);
  }

  struct Item {
    QAction** Action;
    const char* Name;
    const char* Text;
    QKeySequence Shortcut;
    void (TEmailForm::*Handler)();
  };
  // Like the toolbar loop, but with a shortcut per item and into the given menu.
  auto addItems = [this](QMenu* menu, std::initializer_list<Item> items) {
    for (const Item& i : items) {
      *i.Action = MakeAction(i.Name, i.Text, i.Shortcut);
      connect(*i.Action, &QAction::triggered, this, i.Handler);
      menu->addAction(*i.Action);
    }
  };
  QMenu* file = menuBar()->addMenu("&File");
  // Send Message runs the same handler as the toolbar's Send, so both are disabled together while
  // a send runs.
  addItems(file, {{&SendMessage1, "SendMessage1", "Send Message", {}, &TEmailForm::SendMailBtnClick},
                  {&Configure1, "Configure1", "Configure...", {}, &TEmailForm::Configure1Click}});
  file->addSeparator();
  addItems(file, {{&Close1, "Close1", "Close", {}, &TEmailForm::Close1Click}});
  QMenu* edit = menuBar()->addMenu("&Edit");
  addItems(edit, {{&Cut2, "Cut2", "Cut", QKeySequence("Ctrl+X"), &TEmailForm::Cut1Click},
                  {&Copy2, "Copy2", "Copy", QKeySequence("Ctrl+C"), &TEmailForm::Copy1Click},
                  {&Paste2, "Paste2", "Paste", QKeySequence("Ctrl+V"), &TEmailForm::Paste1Click},
                  {&Selectall1, "Selectall1", "Select all", {}, &TEmailForm::Selectall1Click},
                  {&Undo2, "Undo2", "Undo", QKeySequence("Ctrl+Z"), &TEmailForm::Undo1Click},
                  {&Redo2, "Redo2", "Redo", QKeySequence("Shift+Ctrl+Z"), &TEmailForm::Redo1Click},
                  {&Search2, "Search2", "&Find...", QKeySequence("Ctrl+F"), &TEmailForm::Search1Click}});
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  addItems(PopupMenu1, {{&Font3, "Font3", "&Font", {}, &TEmailForm::Font1Click},
                        {&Search3, "Search3", "&Find...", QKeySequence("Ctrl+F"), &TEmailForm::Search1Click},
                        {&Cut3, "Cut3", "C&ut", QKeySequence("Ctrl+X"), &TEmailForm::Cut1Click},
                        {&Copy3, "Copy3", "C&opy", QKeySequence("Ctrl+C"), &TEmailForm::Copy1Click},
                        {&Paste3, "Paste3", "Paste", QKeySequence("Ctrl+V"), &TEmailForm::Paste1Click},
                        {&Selectall3, "Selectall3", "Select All", {}, &TEmailForm::Selectall1Click},
                        {&Undo3, "Undo3", "Undo", QKeySequence("Ctrl+Z"), &TEmailForm::Undo1Click},
                        {&Redo3, "Redo3", "Redo", QKeySequence("Shift+Ctrl+Z"), &TEmailForm::Redo1Click}});
  // The pop-up's short cuts are those of the Edit menu, which serves them.
  for (QAction* a : PopupMenu1->actions()) a->setShortcutContext(Qt::WidgetShortcut);
}

void TEmailForm::BuildLayout() {
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  // Adds a label, buddied to a new line edit, on the given row; the Attach row (3) spans only
  // column 1, leaving column 2 for BrowseBtn, while rows 0 to 2 span columns 1 and 2.
  auto field = [&](QLineEdit*& edit, const char* name, const char* caption, int row) {
    edit = new QLineEdit(central);
    edit->setObjectName(name);
    auto* label = new QLabel(caption, central);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1, 1, row == 3 ? 1 : 2);
  };
  field(ToAddressEdt, "ToAddressEdt", "To:", 0);
  field(CCAddressEdt, "CCAddressEdt", "Cc:", 1);
  field(SubjectEdt, "SubjectEdt", "Subject:", 2);
  field(AttachEdt, "AttachEdt", "Attach:", 3);
  BrowseBtn = new QToolButton(central);
  BrowseBtn->setObjectName("BrowseBtn");
  BrowseBtn->setText("...");
  grid->addWidget(BrowseBtn, 3, 2);
  connect(BrowseBtn, &QToolButton::clicked, this, &TEmailForm::BrowseBtnClick);

  MailEditor = new TFileEditor(central);
  MailEditor->setObjectName("MailEditor");
  // Used as a plain message body: no backup copies, no file locking, editable, in WPMode.
  MailEditor->BackupFiles = false;
  MailEditor->FileLocking = false;
  MailEditor->SetReadOnly(false);
  MailEditor->WPMode = true;
  MailEditor->SetBorderStyle(bs_thin);
  MailEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested point is mapped from the editor's viewport to global coordinates to place the
  // pop-up.
  connect(MailEditor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(MailEditor->viewport()->mapToGlobal(at)); });
  grid->addWidget(MailEditor, 4, 0, 1, 3);
  // The body row and the field column take all spare space when the window is resized.
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  setCentralWidget(central);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TEmailForm::showEvent(QShowEvent* Event) {
  // Only shows asked for by the program reset the form; a spontaneous show from the window system,
  // such as restoring a minimized window, keeps the message being written.
  if (!Event->spontaneous()) FormShow();
  QMainWindow::showEvent(Event);
}

void TEmailForm::FormShow() {
  // A new showing number; a send started under an older one will not close this message.
  ++showing_;
  // Font and Find on the toolbar stay off until the editor has the focus.
  Font1->setEnabled(false);
  Search1->setEnabled(false);
  TRegistry reg;
  QFont font(QString::fromStdString(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Email, "FontName", "Courier New")));
  // The stored size is raised to at least 1 point, so a stored 0 gives 1; the default is 10.
  font.setPointSize(std::max(1, ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Email, "FontSize", 10)));
  font.setStyleHint(QFont::TypeWriter);
  MailEditor->setFont(font);
  ToAddressEdt->clear();
  CCAddressEdt->clear();
  SubjectEdt->clear();
  // A body file bound before the show keeps its text; otherwise the previous message's body is
  // wiped.
  if (bodyFile_.empty()) MailEditor->Clear();
  // Centres the form on its parent, when it has one.
  if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
  ToAddressEdt->setFocus();
}

void TEmailForm::closeEvent(QCloseEvent* Event) {
  // Releasing the body file here lets the next FormShow clear the body; the find dialog closes
  // with the form.
  FormClose();
  QMainWindow::closeEvent(Event);
}

void TEmailForm::FormClose() {
  if (!bodyFile_.empty()) ReleaseBodyFile();
  FindDialog1->close();
}

void TEmailForm::Close1Click() { close(); }

bool TEmailForm::BindBodyFile(const std::string& Path) {
  try {
    // SetFileName may throw or end with another name, so both count as failure, and bodyFile_ is
    // recorded only when the editor holds Path.
    MailEditor->SetFileName(Path);
  } catch (const std::exception&) {
    return false;
  }
  if (MailEditor->FileName() != Path) return false;
  bodyFile_ = Path;
  return true;
}

void TEmailForm::ReleaseBodyFile() {
  bodyFile_.clear();
  // Detaches the editor from the file.
  MailEditor->SetFileName("");
}

std::string TEmailForm::BodyText() const {
  TLinesBuffer* text = MailEditor->Buffer();
  // No buffer gives an empty body.
  if (!text) return {};
  // Reads all TextSize bytes from offset 0 and converts them with AnsiToQString, so the result is
  // UTF-8.
  std::string bytes(static_cast<std::size_t>(text->TextSize()), '\0');
  text->ReadText(bytes.data(), text->TextSize(), 0);
  return AnsiToQString(bytes).toStdString();
}

// ---------------------------------------------------------------------------
// Sending

void TEmailForm::SendMailBtnClick() {
  // One send at a time: a click while Sending() holds is ignored.
  if (Sending()) return;
  TRegistry reg;
  const HKEY cu = HKEY_CURRENT_USER;
  TSmtpServer server;
  server.Host = ReadRegString(reg, cu, cfgkey::Email, "SMTPServer", "127.0.0.1");
  server.Port = ReadRegInteger(reg, cu, cfgkey::Email, "SMTPPort", 25);
  server.Security = ReadRegInteger(reg, cu, cfgkey::Email, "SMTPSecurity", kSmtpStartTls);
  server.Authenticate = ReadRegBool(reg, cu, cfgkey::Email, "UserValidation", false);
  server.CaFile = CaFile;
  server.ConnectTimeoutMs = ConnectTimeoutMs;
  server.LowSpeedSeconds = LowSpeedSeconds;
  // The send gets the address of cancel_, which the destructor sets before it joins.
  server.Cancel = &cancel_;
  if (server.Authenticate) {
    server.User = ReadRegString(reg, cu, cfgkey::Email, "EmailUserID", "");
    // Read only now, and held only for this send.
    TStoredString stored = ReadStoredString(cu, cfgkey::Email, "EmailPassword");
    // A missing password and an unreadable one give different messages; either way nothing is sent
    // and SendDone reports a connect failure.
    if (stored.State != TStoredState::Present) {
      SendDone(kSmtpConnectFailed, stored.State == TStoredState::Missing
                                       ? "Failed to get raw data for 'EmailPassword'"
                                       : "Invalid encrypted data for 'EmailPassword'");
      return;
    }
    server.Password = std::move(stored.Value);
  }
  TSmtpMessage message;
  message.FromAddr = ReadRegString(reg, cu, cfgkey::Email, "FromAddr", kDefaultFromAddr);
  message.FromName = ReadRegString(reg, cu, cfgkey::Email, "FromName", kDefaultFromName);
  message.To = S(ToAddressEdt->text());
  message.Cc = S(CCAddressEdt->text());
  message.Subject = S(SubjectEdt->text());
  message.Attachments = Attachments();
  // The body stays in the editor until the message is sent.
  message.Body = BodyText();

  // Joins a previous thread, since assigning to a joinable std::thread would terminate the
  // program.
  WaitForWorker();
  SendMailBtn->setEnabled(false);
  SendMessage1->setEnabled(false);
  // The busy cursor is restored by the queued call once the send ends.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  cancel_ = false;
  done_ = false;
  // Snapshot of the showing number, compared when the result comes back.
  const int showing = showing_;
  // The thread owns moved copies of server and message, so it reads no widgets; the password is
  // wiped as soon as the send returns.
  worker_ = std::thread([this, showing, server = std::move(server), message = std::move(message)]() mutable {
    const TSmtpResult result = SendSmtpMail(server, message);
    if (!server.Password.empty()) explicit_bzero(server.Password.data(), server.Password.size());
    done_ = true;
    // The result goes to the GUI thread through a queued call; a send started in showing 3 whose
    // form was closed and reopened (showing 4) reaches SendDone with SameShowing false.
    QMetaObject::invokeMethod(
        this,
        [this, showing, result] {
          QApplication::restoreOverrideCursor();
          SendDone(result.Code, result.Text, showing == showing_);
        },
        Qt::QueuedConnection);
  });
}

void TEmailForm::SendDone(int Code, const std::string& Text, bool SameShowing) {
  // Both send actions come back on, whatever the outcome.
  SendMailBtn->setEnabled(true);
  SendMessage1->setEnabled(true);
  // A message sent after the form was closed and opened anew for another
  // one leaves the new one alone.
  if (Code == kSmtpSent && SameShowing) {
    ReleaseBodyFile();
    close();
  } else if (Code != kSmtpSent) {
    (prompts_ ? *prompts_ : DefaultPrompts()).MessageDlg(Text, mtError, mbOK, 0);
  }
  // Emitted for every outcome, success or not.
  emit SendFinished(Code);
}

void TEmailForm::WaitForWorker() {
  // Joining only a joinable thread lets this run when no send was started or after an earlier
  // join.
  if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------------------
// Attachments, settings, font, find

std::optional<std::string> TEmailForm::AskAttachment() {
  const QString file = AskFileToOpen(this, "Open", QString(), QString());
  // An empty choice, as from a cancelled dialog, gives no attachment.
  if (file.isEmpty()) return std::nullopt;
  return S(file);
}

std::optional<QFont> TEmailForm::AskFont(const QFont& Current) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, Current, this);
  if (!ok) return std::nullopt;
  return font;
}

void TEmailForm::SetAttachments(const std::vector<std::string>& Files) {
  // Keeps the list and the exact text shown for it, e.g. a.txt and b.pdf show as a.txt;b.pdf, so
  // Attachments can tell whether the user has edited the field.
  attachments_ = Files;
  QString text;
  for (const std::string& file : Files) text += (text.isEmpty() ? "" : ";") + QString::fromStdString(file);
  attachmentsShown_ = text;
  AttachEdt->setText(text);
}

std::vector<std::string> TEmailForm::Attachments() const {
  // Unedited text returns the stored list unchanged; edited text is split again with
  // SplitAttachments.
  if (AttachEdt->text() == attachmentsShown_) return attachments_;
  return SplitAttachments(S(AttachEdt->text()));
}

void TEmailForm::AttachBtnClick() {
  const auto file = AskAttachment();
  if (!file) return;
  // Starts from the current list, edits in the field included, and appends the new file.
  std::vector<std::string> files = Attachments();
  files.push_back(*file);
  SetAttachments(files);
}

void TEmailForm::BrowseBtnClick() { AttachBtnClick(); }

void TEmailForm::Configure1Click() {
  // Does nothing without a Configuration form; otherwise opens it at its Email node.
  if (!Configuration) return;
  Configuration->StartNodeIndex = Configuration->NodeIndex("Email");
  Configuration->ShowModal();
}

void TEmailForm::Font1Click() {
  const auto font = AskFont(MailEditor->font());
  if (!font) return;
  MailEditor->setFont(*font);
  TRegistry reg;
  // Saved so that the next FormShow starts with this font.
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Email, "FontName", S(font->family()));
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Email, "FontSize", font->pointSize());
}

void TEmailForm::Search1Click() {
  std::string word;
  // The word at the caret seeds the find text; the modeless find dialog is raised when it is
  // already open.
  MailEditor->GetWordAtCaret(word);
  FindDialog1->SetFindWhat(AnsiToQString(word));
  FindDialog1->show();
  FindDialog1->raise();
}

void TEmailForm::FindDialog1Find() {
  // A match ends in SearchFinished; a text that cannot be searched for is
  // said at once.
  try {
    MailEditor->FindText(FindDialog1, FindDialog1->FindWhat(), FindDialog1->Options());
  } catch (const std::exception& e) {
    (prompts_ ? *prompts_ : DefaultPrompts()).MessageDlg(e.what(), mtError, mbOK, 0);
  }
}

// ---------------------------------------------------------------------------
// Clipboard commands: the body's own, or the focused field's.

bool TEmailForm::BodyFocused() const { return focusWidget() == MailEditor; }

QLineEdit* TEmailForm::FocusedField() const {
  QWidget* w = focusWidget();
  // Only the four line edits count; any other focused widget gives nullptr.
  for (QLineEdit* f : {ToAddressEdt, CCAddressEdt, SubjectEdt, AttachEdt})
    if (w == f) return f;
  return nullptr;
}

void TEmailForm::Cut1Click() {
  if (BodyFocused()) {
    MailEditor->CutToClipboard();
  } else if (QLineEdit* f = FocusedField(); f && f->hasSelectedText()) {
    // Copies the selection, then del removes it; a field without a selection is left alone.
    QApplication::clipboard()->setText(f->selectedText());
    f->del();
  }
}

void TEmailForm::Copy1Click() {
  if (BodyFocused())
    MailEditor->CopyToClipboard();
  else if (QLineEdit* f = FocusedField(); f && f->hasSelectedText())
    QApplication::clipboard()->setText(f->selectedText());
}

void TEmailForm::Paste1Click() {
  if (BodyFocused())
    MailEditor->PasteFromClipboard();
  else if (QLineEdit* f = FocusedField())
    f->setText(QApplication::clipboard()->text());
}

void TEmailForm::Undo1Click() {
  // Undo, redo and select all act only on the body.
  if (BodyFocused()) MailEditor->Undo();
}

void TEmailForm::Redo1Click() {
  if (BodyFocused()) MailEditor->Redo();
}

void TEmailForm::Selectall1Click() {
  if (BodyFocused()) MailEditor->SelectAll();
}

// ---------------------------------------------------------------------------
// Enabling

void TEmailForm::MailEditorStateChange() {
  const bool body = BodyFocused();
  // With the focus elsewhere the state counts as 0, so every state-driven action is off.
  const unsigned state = body ? MailEditor->State : 0;
  const bool selection = state & stSelection;
  const bool canPaste = state & stCanPaste;
  const bool canUndo = state & stCanUndo;
  const bool canRedo = state & stCanRedo;
  const bool notEmpty = body && !(state & stEmpty);
  // The three copies of each command are switched together; select all and find need a non-empty
  // body.
  for (QAction* a : {Cut1, Cut2, Cut3, Copy1, Copy2, Copy3}) a->setEnabled(selection);
  for (QAction* a : {Paste1, Paste2, Paste3}) a->setEnabled(canPaste);
  for (QAction* a : {Undo1, Undo2, Undo3}) a->setEnabled(canUndo);
  for (QAction* a : {Redo1, Redo2, Redo3}) a->setEnabled(canRedo);
  for (QAction* a : {Selectall3, Search1, Search2, Search3}) a->setEnabled(notEmpty);
  // A focused field then gets the toolbar's Cut, Copy and Paste back on and its Undo and Redo off.
  if (FocusedField()) ToAddressEdtEnter();
}

// Font applies only to the body, so it follows the editor's focus.
void TEmailForm::MailEditorEnter() { Font1->setEnabled(true); }

void TEmailForm::MailEditorExit() {
  Font1->setEnabled(false);
  Search1->setEnabled(false);
}

void TEmailForm::ToAddressEdtEnter() {
  for (QAction* a : {Cut1, Copy1, Paste1}) a->setEnabled(true);
  for (QAction* a : {Undo1, Redo1}) a->setEnabled(false);
}

// Both widgets are ignored; the new focus is read from focusWidget().
void TEmailForm::FocusChanged(QWidget*, QWidget*) { MailEditorStateChange(); }
