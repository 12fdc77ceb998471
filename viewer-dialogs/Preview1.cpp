/*
 * Runs the read-only preview window: report text goes in through LoadReportText, the user selects
 * text within one line, and the selection becomes a TPreviewPick. A tool button hands that pick
 * straight to the profile-options or data-values form, or a press inside the selection drags it as
 * MIME data that PickFromMime reads back on the drop side. Before a form takes a pick it is
 * checked by PickRefusal, and any refusal is reported in the status bar. Window place and font are
 * kept in the current user's registry: the place is read in ShowPreview and written in FormClose,
 * and the font is read on creation and on each program-made show and written when the user picks a
 * new one. EnableActions keeps the buttons in step with the selection and with which forms are
 * attached.
 */
#include "viewer-dialogs/Preview1.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDrag>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <cstdio>

#include "foundation/settings/Colors.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/MainWindowParts.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"

namespace {

// Report text is held as code page 1252 bytes; Q and B convert between those bytes and Qt's
// Unicode strings.
constexpr int kCodePage = 1252;
// Holds the window's stored place: top, left, width and height.
constexpr const char* kPlaceKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Forms\\Preview";
// Holds the editor's font name, size, style bits and colour.
constexpr const char* kFontKey = "\\Software\\HGSD\\Vellicor\\Explorer\\SplPreview";

QString Q(const std::string& Bytes) { return QString::fromStdString(CodePageToUtf8(Bytes, kCodePage)); }
std::string B(const QString& Text) { return Utf8ToCodePage(Text.toStdString(), kCodePage); }

// A token of this program run: a drag whose data does not carry it came
// from another program.
const QByteArray& RunToken() {
  // Made once per process on first use, from the system random source, as a hex string; every
  // later call returns the same token.
  static const QByteArray token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
  return token;
}

}  // namespace

// ---------------------------------------------------------------------------
// Picks

std::string PickRefusal(const TPreviewPick& Pick, int MaxLength) {
  // The checks run in this order, so an empty selection is reported before a multi-line one, and a
  // long one before a far column. For example, Length 12 with MaxLength 10 gives "The selection is
  // 12 characters long; the field takes at most 10."
  if (Pick.Length <= 0) return "Select the text to take first.";
  if (Pick.CrossesLine) return "The selection runs over the end of a line; select text within one line.";
  if (Pick.Length > MaxLength)
    return "The selection is " + std::to_string(Pick.Length) + " characters long; the field takes at most " +
           std::to_string(MaxLength) + ".";
  // Column is 1-based, so a pick starting in column 1000 is refused while kPickMaxNumber is 999.
  if (Pick.Column > kPickMaxNumber)
    return "The selection starts in column " + std::to_string(Pick.Column) + "; the highest column is " +
           std::to_string(kPickMaxNumber) + ".";
  // An empty string means the pick fits.
  return {};
}

std::unique_ptr<QMimeData> PickToMime(const TPreviewPick& Pick) {
  QByteArray data = RunToken();
  data += '\n' + QByteArray::number(Pick.Line) + '\n' + QByteArray::number(Pick.Column) + '\n' +
          QByteArray::number(Pick.Length) + '\n' + QByteArray::number(Pick.CrossesLine ? 1 : 0) + '\n';
  data += QByteArray::fromStdString(Pick.Text);
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kPreviewPickMime, data);
  return mime;
}

std::optional<TPreviewPick> PickFromMime(const QMimeData* Data) {
  if (!Data || !Data->hasFormat(kPreviewPickMime)) return std::nullopt;
  const QByteArray data = Data->data(kPreviewPickMime);
  // token, line, column, length, crosses: five lines, then the text.
  QList<QByteArray> head;
  qsizetype from = 0;
  // Splits off exactly five newline-terminated header lines; a payload with fewer than five
  // newlines is rejected.
  for (int i = 0; i < 5; ++i) {
    const qsizetype end = data.indexOf('\n', from);
    if (end < 0) return std::nullopt;
    head.push_back(data.mid(from, end - from));
    from = end + 1;
  }
  // A payload from another process carries a different token, so it is rejected even with the
  // right MIME type.
  if (head[0] != RunToken()) return std::nullopt;
  bool ok[4] = {};
  TPreviewPick pick;
  pick.Line = head[1].toInt(&ok[0]);
  pick.Column = head[2].toInt(&ok[1]);
  pick.Length = head[3].toInt(&ok[2]);
  pick.CrossesLine = head[4].toInt(&ok[3]) != 0;
  // A non-numeric header field rejects the whole pick.
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return std::nullopt;
  // Everything after the fifth newline is the text, newlines included.
  pick.Text = data.mid(from).toStdString();
  return pick;
}

// ---------------------------------------------------------------------------
// The text control

TexRichEdit::TexRichEdit(QWidget* Parent) : QPlainTextEdit(Parent) {
  // Selection by mouse and keyboard only lets text be selected but not edited. With no wrap each
  // report line stays on one row, so columns line up.
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TexRichEdit::mousePressEvent(QMouseEvent* Event) {
  const QTextCursor selection = textCursor();
  // Right or middle presses, and any press with nothing selected, get the normal handling.
  if (Event->button() != Qt::LeftButton || !selection.hasSelection()) {
    QPlainTextEdit::mousePressEvent(Event);
    return;
  }
  // The character under the mouse: the one left of the nearest caret
  // position when the press lies left of that position.
  const QPoint at = Event->position().toPoint();
  const QTextCursor nearest = cursorForPosition(at);
  int character = nearest.position();
  // If the nearest caret sits before character 5, a press left of that caret's x hit character 4;
  // a press at or right of it hit character 5.
  if (at.x() < cursorRect(nearest).x()) --character;
  // These are recorded before the inside test, so they hold the selection at the last left press
  // made while something was selected.
  LastSelStart = selection.selectionStart();
  LastSelLength = selection.selectionEnd() - selection.selectionStart();
  // The selection covers [start, start + length); a press outside it falls through to the base
  // class, which moves the caret and drops the selection.
  if (character < LastSelStart || character >= LastSelStart + LastSelLength) {
    QPlainTextEdit::mousePressEvent(Event);
    return;
  }
  // Inside the selection: drag it now, and keep it selected.
  Event->accept();
  std::unique_ptr<QMimeData> data = DragData ? DragData() : nullptr;
  // No data means the owner refused the drag and has already said why.
  if (!data) return;
  // A set StartDrag takes the data instead of a real drag being run.
  if (StartDrag) {
    StartDrag(std::move(data));
    return;
  }
  // The drag is parented to the editor and takes ownership of the mime data; exec blocks until the
  // drop ends.
  auto* drag = new QDrag(this);
  drag->setMimeData(data.release());
  drag->exec(Qt::CopyAction);
}

// ---------------------------------------------------------------------------
// Creation

TPreview::TPreview(QWidget* Parent) : QMainWindow(Parent, Qt::Tool) {
  // A Qt::Tool window that is kept when closed, so the owning form can show it again with its
  // text.
  setObjectName("Preview");
  setWindowTitle("Preview");
  setAttribute(Qt::WA_DeleteOnClose, false);

  PreviewEditor = new TexRichEdit(this);
  PreviewEditor->setObjectName("PreviewEditor");
  PreviewEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(PreviewEditor);

  // Builds an action owned by the window; a shortcut given here works only while focus is in a
  // widget the action is added to, or in its children.
  auto action = [this](const char* Name, const char* Text, const char* Hint = nullptr,
                       const QKeySequence& Keys = {}) {
    auto* a = new QAction(QString::fromUtf8(Text), this);
    a->setObjectName(Name);
    if (Hint) {
      a->setToolTip(QString::fromUtf8(Hint));
      a->setStatusTip(QString::fromUtf8(Hint));
    }
    if (!Keys.isEmpty()) {
      a->setShortcut(Keys);
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    return a;
  };
  auto* tools = addToolBar("Tools");
  tools->setObjectName("ToolBar");
  tools->setMovable(false);
  auto tool = [tools](const char* Name, const char* Text, const char* Hint) {
    QAction* a = tools->addAction(QString::fromUtf8(Text));
    a->setObjectName(Name);
    a->setToolTip(QString::fromUtf8(Hint));
    return a;
  };
  // Anchor and Key feed ProfileOptions; Search and Value feed DataValuesForm.
  KeyAnchorBtn = tool("KeyAnchorBtn", "Anchor", "Key Anchor");
  KeyTextBtn = tool("KeyTextBtn", "Key", "Key Text");
  QnDataSrchBtn = tool("QnDataSrchBtn", "Search", "Quarn Data Search Text");
  QuarnDataValBtn = tool("QuarnDataValBtn", "Value", "Quarn Data Value");
  tools->addSeparator();
  CopyBtn = tool("CopyBtn", "Copy", "Copy");
  Font1 = tool("Font1", "Font", "Font");
  FindBtn = tool("FindBtn", "Find", "Find");

  QMenu* file = menuBar()->addMenu("File");
  Close1 = file->addAction("Close");
  Close1->setObjectName("Close1");
  QMenu* edit = menuBar()->addMenu("Edit");
  Copy2 = action("Copy2", "Copy", nullptr, QKeySequence::Copy);
  SelectAll2 = action("SelectAll2", "Select all");
  Deselect1 = action("Deselect1", "Deselect");
  Find1 = action("Find1", "&Find...");
  edit->addActions({Copy2, SelectAll2, Deselect1, Find1});

  PreviewPopupMenu = new QMenu(this);
  PreviewPopupMenu->setObjectName("PreviewPopupMenu");
  FontEditPopMnu = action("FontEditPopMnu", "&Font");
  Search1 = action("Search1", "&Find...", nullptr, QKeySequence::Find);
  Copy1 = action("Copy1", "C&opy");
  SelectAll1 = action("SelectAll1", "Select All");
  Deselect2 = action("Deselect2", "Deselect");
  PreviewPopupMenu->addActions({FontEditPopMnu, Search1, Copy1, SelectAll1, Deselect2});
  // The shortcuts work in the text control whether or not a menu shows.
  PreviewEditor->addActions({Copy2, Search1});

  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(true);

  // A non-modal find box owned by the window; Find Next is its default button, so Enter searches
  // again from behind the last hit.
  FindDialog1 = new QDialog(this);
  FindDialog1->setObjectName("FindDialog1");
  FindDialog1->setWindowTitle("Find");
  FindText = new QLineEdit(FindDialog1);
  FindText->setObjectName("FindText");
  auto* findNext = new QPushButton("Find Next", FindDialog1);
  findNext->setObjectName("FindNextBtn");
  findNext->setDefault(true);
  auto* cancel = new QPushButton("Cancel", FindDialog1);
  auto* fl = new QHBoxLayout(FindDialog1);
  fl->addWidget(new QLabel("Find what:", FindDialog1));
  fl->addWidget(FindText, 1);
  fl->addWidget(findNext);
  fl->addWidget(cancel);

  connect(findNext, &QPushButton::clicked, this, &TPreview::FindDialog1Find);
  connect(cancel, &QPushButton::clicked, FindDialog1, &QDialog::reject);
  connect(Close1, &QAction::triggered, this, &TPreview::Close1Click);
  // The three copy, two select-all, two deselect, three find and two font entries each lead to one
  // shared handler.
  for (QAction* a : {Copy1, Copy2, CopyBtn}) connect(a, &QAction::triggered, this, &TPreview::Copy1Click);
  for (QAction* a : {SelectAll1, SelectAll2}) connect(a, &QAction::triggered, this, &TPreview::SelectAll1Click);
  for (QAction* a : {Deselect1, Deselect2}) connect(a, &QAction::triggered, this, &TPreview::Deselect1Click);
  for (QAction* a : {Search1, Find1, FindBtn}) connect(a, &QAction::triggered, this, &TPreview::Search1Click);
  for (QAction* a : {FontEditPopMnu, Font1})
    connect(a, &QAction::triggered, this, &TPreview::FontEditPopMnuClick);
  connect(KeyAnchorBtn, &QAction::triggered, this, &TPreview::KeyAnchorBtnClick);
  connect(KeyTextBtn, &QAction::triggered, this, &TPreview::KeyTextBtnClick);
  connect(QnDataSrchBtn, &QAction::triggered, this, &TPreview::QnDataSrchBtnClick);
  connect(QuarnDataValBtn, &QAction::triggered, this, &TPreview::QuarnDataValBtnClick);
  // Both signals lead to the same handler, so the Ln/Col readout follows a bare caret move as well
  // as a selection change.
  connect(PreviewEditor, &QPlainTextEdit::selectionChanged, this, &TPreview::PreviewEditorSelectionChange);
  connect(PreviewEditor, &QPlainTextEdit::cursorPositionChanged, this, &TPreview::PreviewEditorSelectionChange);
  connect(PreviewEditor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PreviewPopupMenu->popup(PreviewEditor->mapToGlobal(At)); });

  // Only a multi-line selection is refused here; length and column are checked on the drop side,
  // which knows its field's limit.
  PreviewEditor->DragData = [this]() -> std::unique_ptr<QMimeData> {
    const TPreviewPick pick = SelectionPick();
    if (pick.CrossesLine) {
      ShowStatus(PickRefusal(pick, kPickMaxNumber));
      return nullptr;
    }
    return PickToMime(pick);
  };
  // Font and action states are set once here and again on each program-made show in FormShow.
  ApplyStoredFont();
  EnableActions();
}

// Falls back to DefaultPrompts when SetPrompts was never called or was given null.
TPrompts& TPreview::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

// ---------------------------------------------------------------------------
// Showing

void TPreview::LoadReportText(const std::string& Text) {
  std::string clean;
  clean.reserve(Text.size());
  for (char c : Text)
    if (c != '\r' && c != '\f') clean += c;
  PreviewEditor->setPlainText(Q(clean));
  // Clears any refusal left over from the previous text.
  ShowStatus("");
}

void TPreview::ShowPreview(QWidget* Owner) {
  // Over a modal form the preview must belong to that form: only then does
  // it stay in front of it and take the mouse while the form runs.
  if (Owner && parentWidget() != Owner) {
    // The first parent is recorded only once, so after several showings over different owners, a
    // close still returns the window to the parent it was made with.
    if (!home_) home_ = parentWidget();
    // The current window flags are passed on, so the window stays a tool window under its new
    // parent.
    setParent(Owner, windowFlags());
  }
  TRegistry reg;
  const int top = ReadRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowT", 1);
  const int left = ReadRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowL", 1);
  const int width = ReadRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowWd", 483);
  const int height = ReadRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowHt", 289);
  // Defaults 1, 1, 483 and 289 apply when no place is stored; width and height are held to at
  // least 120 by 80.
  PlaceWindow(*this, QRect(left, top, std::max(width, 120), std::max(height, 80)));
  // raise and activateWindow bring the window forward even when it was already visible.
  show();
  raise();
  activateWindow();
}

void TPreview::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Spontaneous shows, which come from the window system, skip FormShow, so the font and actions
  // are reapplied only when the program shows the window.
  if (!Event->spontaneous()) FormShow();
}

void TPreview::closeEvent(QCloseEvent* Event) {
  // The place is written before the close is processed, whether or not the close is then accepted.
  FormClose();
  QMainWindow::closeEvent(Event);
  // Closed, it goes back to the form that made it.
  if (Event->isAccepted() && home_ && parentWidget() != home_) setParent(home_, windowFlags());
}

void TPreview::FormShow() {
  ApplyStoredFont();
  EnableActions();
  PreviewEditor->setFocus();
}

void TPreview::FormClose() {
  TRegistry reg;
  const QRect place = WindowPlace(*this);
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowT", place.top());
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowWd", place.width());
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowHt", place.height());
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPlaceKey, "WindowL", place.left());
}

void TPreview::ApplyStoredFont() {
  TRegistry reg;
  QFont font(Q(ReadRegString(reg, HKEY_CURRENT_USER, kFontKey, "FontName", "Courier New")));
  // The monospace hint lets Qt fall back to a fixed-width face when the stored name is not
  // installed, which keeps report columns aligned.
  font.setStyleHint(QFont::Monospace);
  // A stored size below 1 is raised to 1.
  font.setPointSize(std::max(1, ReadRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontSize", 10)));
  const int style = ReadRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontStyle", 0);
  font.setBold((style & fsBoldBit) != 0);
  font.setItalic((style & fsItalicBit) != 0);
  font.setUnderline((style & fsUnderlineBit) != 0);
  font.setStrikeOut((style & fsStrikeOutBit) != 0);
  PreviewEditor->setFont(font);
  const int colour = ReadRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontColor", clWindowText);
  QPalette palette = PreviewEditor->palette();
  // The clWindowText value means the application's own text colour is used; any other stored value
  // is converted by ColorToQColor.
  palette.setColor(QPalette::Text, colour == clWindowText ? QApplication::palette().color(QPalette::Text)
                                                          : ColorToQColor(colour));
  PreviewEditor->setPalette(palette);
}

void TPreview::ShowStatus(const std::string& Text) { statusBar()->showMessage(QString::fromStdString(Text)); }

std::string TPreview::StatusText() const { return statusBar()->currentMessage().toStdString(); }

// ---------------------------------------------------------------------------
// Selection

TPreviewPick TPreview::SelectionPick() const {
  const QTextCursor cursor = PreviewEditor->textCursor();
  QTextDocument* doc = PreviewEditor->document();
  const QTextBlock first = doc->findBlock(cursor.selectionStart());
  const QTextBlock last = doc->findBlock(cursor.selectionEnd());
  TPreviewPick pick;
  // The selection's start, whichever way it was made.
  pick.Line = first.blockNumber();
  // Column is 1-based within the start line. Selecting from the 5th character of a line whose
  // block starts at position 120 gives selectionStart 124 and Column 124 - 120 + 1 = 5.
  pick.Column = cursor.selectionStart() - first.position() + 1;
  // Length counts every selected character, and a line break counts as one of them.
  pick.Length = cursor.selectionEnd() - cursor.selectionStart();
  // A selection that ends exactly at the start of the next line also counts as crossing, because
  // selectionEnd then lies in that block.
  pick.CrossesLine = first.blockNumber() != last.blockNumber();
  // selectedText marks line breaks with U+2029; the text is then converted to Windows-1252 bytes.
  pick.Text = B(cursor.selectedText());
  return pick;
}

std::optional<TPreviewPick> TPreview::FittingPick(int MaxLength) {
  const TPreviewPick pick = SelectionPick();
  // The refusal and its status message both come from PickRefusal, so the tool buttons and drops
  // give the same wording.
  if (const std::string why = PickRefusal(pick, MaxLength); !why.empty()) {
    ShowStatus(why);
    return std::nullopt;
  }
  return pick;
}

void TPreview::EnableActions() {
  const bool selected = PreviewEditor->textCursor().hasSelection();
  // A pick button needs both a selection and its form; with no form attached it stays off.
  KeyAnchorBtn->setEnabled(selected && ProfileOptions);
  KeyTextBtn->setEnabled(selected && ProfileOptions);
  QnDataSrchBtn->setEnabled(selected && DataValuesForm);
  QuarnDataValBtn->setEnabled(selected && DataValuesForm);
  for (QAction* a : {Copy1, Copy2, CopyBtn, Deselect1, Deselect2}) a->setEnabled(selected);
  // Font, find and select-all stay usable with nothing selected.
  for (QAction* a : {Font1, FindBtn, SelectAll1, SelectAll2}) a->setEnabled(true);
}

void TPreview::PreviewEditorSelectionChange() {
  const QTextCursor cursor = PreviewEditor->textCursor();
  char text[64];
  // Shows the caret's line and column, 1-based, from the moving end of a selection, e.g. "Ln:
  // 12 Col:     7". A refusal shown earlier is replaced at the next caret move.
  std::snprintf(text, sizeof text, "Ln: %5d Col: %5d", cursor.blockNumber() + 1, cursor.positionInBlock() + 1);
  ShowStatus(text);
  EnableActions();
}

// ---------------------------------------------------------------------------
// Picks into the forms

void TPreview::KeyAnchorBtnClick() {
  if (!ProfileOptions) return;
  if (auto pick = FittingPick(kPickMaxNumber)) ProfileOptions->TakeAnchorPick(*pick);
}

void TPreview::KeyTextBtnClick() {
  if (!ProfileOptions) return;
  // The key text's line is passed relative to AnchorLine, so text two lines under the anchor line
  // gives 2.
  if (auto pick = FittingPick(kPickMaxNumber)) ProfileOptions->TakeKeyTextPick(*pick, pick->Line - AnchorLine);
}

void TPreview::QnDataSrchBtnClick() {
  if (!DataValuesForm) return;
  // This uses the same PreviewDrop as a drag onto the field, which checks the pick again against
  // that field's own limit.
  if (auto pick = FittingPick(kPickMaxNumber)) DataValuesForm->PreviewDrop(DataValuesForm->QnDataTextEdt, *pick);
}

void TPreview::QuarnDataValBtnClick() {
  if (!DataValuesForm) return;
  if (auto pick = FittingPick(kPickMaxNumber)) DataValuesForm->PreviewDrop(DataValuesForm->QnValueColEdt, *pick);
}

// ---------------------------------------------------------------------------
// Find, font, clipboard

void TPreview::Search1Click() {
  // The current selection seeds the search text.
  FindText->setText(PreviewEditor->textCursor().selectedText());
  FindDialog1->show();
  FindDialog1->raise();
  FindText->setFocus();
}

void TPreview::FindDialog1Find() {
  const QString wanted = FindText->text();
  if (wanted.isEmpty()) return;
  // From behind the selection (the start when there is none) to the end,
  // matching case.
  const QTextCursor cursor = PreviewEditor->textCursor();
  // Starting at selectionEnd means that a repeated Find Next, with the last hit still selected,
  // moves on to the next hit. The search does not wrap, and a miss shows the end-of-text message.
  const int from = cursor.hasSelection() ? cursor.selectionEnd() : 0;
  const QTextCursor hit = PreviewEditor->document()->find(wanted, from, QTextDocument::FindCaseSensitively);
  if (hit.isNull()) {
    Prompts().MessageDlg("End of text encountered.", mtInformation, mbOK, 0);
    return;
  }
  PreviewEditor->setFocus();
  // Selecting the hit makes it the starting point for the next search.
  PreviewEditor->setTextCursor(hit);
}

void TPreview::FontEditPopMnuClick() {
  std::optional<QFont> font;
  // When AskFont is set it replaces the real font dialog.
  if (AskFont) {
    font = AskFont(PreviewEditor->font());
  } else {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, PreviewEditor->font(), this);
    if (ok) font = chosen;
  }
  if (!font) return;
  // The font is applied at once and stored, so ApplyStoredFont restores it at the next show.
  PreviewEditor->setFont(*font);
  TRegistry reg;
  WriteRegString(reg, HKEY_CURRENT_USER, kFontKey, "FontName", B(font->family()));
  WriteRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontSize", font->pointSize());
  // Packs the style into the same bits that ApplyStoredFont reads.
  const int style = (font->bold() ? fsBoldBit : 0) | (font->italic() ? fsItalicBit : 0) |
                    (font->underline() ? fsUnderlineBit : 0) | (font->strikeOut() ? fsStrikeOutBit : 0);
  WriteRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontStyle", style);
  const int colour = ReadRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontColor", clWindowText);
  WriteRegInteger(reg, HKEY_CURRENT_USER, kFontKey, "FontColor", colour);
}

void TPreview::Copy1Click() {
  const QString text = PreviewEditor->textCursor().selectedText();
  if (text.isEmpty()) return;
  QString plain = text;
  // selectedText separates lines with U+2029; turning these into newlines gives the clipboard
  // ordinary line breaks.
  plain.replace(QChar::ParagraphSeparator, '\n');
  QApplication::clipboard()->setText(plain);
}

void TPreview::SelectAll1Click() { PreviewEditor->selectAll(); }

void TPreview::Deselect1Click() {
  // Clearing the selection on a copy of the cursor and setting it back leaves the caret where the
  // selection's moving end was.
  QTextCursor cursor = PreviewEditor->textCursor();
  cursor.clearSelection();
  PreviewEditor->setTextCursor(cursor);
}

// Goes through closeEvent, so the place is saved and the window returns to the parent it was made
// with.
void TPreview::Close1Click() { close(); }
