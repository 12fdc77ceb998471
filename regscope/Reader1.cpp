/*
 * A dialog that loads registry keys under a path typed or chosen in the combo box, from each root
 * whose box is checked, and shows them as a tree. Load keeps one TRegNode per root in loaded_, in
 * step with the tree's top-level items. Email writes DumpText of loaded_ to a file and hands that
 * file to TMailHandOvers for sending. The dump holds what the last Load read, while the file name
 * and the subject come from the current box text.
 */
#include "regscope/Reader1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/forms/DialogPrompts.h"
#include "platform/AtomicFile.h"
#include "platform/MailHandOvers.h"
#include "platform/Paths.h"

namespace {

// Offered in the combo box each time the form is shown; the first is selected.
constexpr const char* kPresets[] = {"\\Software\\HGSD\\Bramwick", "\\Software\\HGSD\\Tessaline",
                                    "\\Software\\HGSD\\Vellicor", "\\Software\\HGSD\\Pellar"};

// A line of the tree shows at most this many characters (the dump file
// holds them all): measuring and drawing a line of megabytes would hold the
// window up for seconds.
constexpr qsizetype kShownCaption = 1024;

// Builds the items recursively. A cut that would split a surrogate pair steps back one: if
// character 1024 is the high half of a pair, 1023 characters stay, followed by an ellipsis.
QTreeWidgetItem* MakeItem(const TRegNode& Node) {
  QString caption = QString::fromStdString(Node.Caption);
  if (caption.size() > kShownCaption) {
    qsizetype cut = kShownCaption;
    if (caption.at(cut - 1).isHighSurrogate()) --cut;
    caption = caption.left(cut) + QChar(0x2026);
  }
  auto* item = new QTreeWidgetItem(QStringList{caption});
  for (const auto& child : Node.Children) item->addChild(MakeItem(child));
  return item;
}

}  // namespace

TForm1::TForm1(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Registry Browser");
  setMinimumSize(403, 352);
  resize(520, 440);

  ComboBox = new QComboBox(this);
  ComboBox->setObjectName("ComboBox");
  ComboBox->setEditable(true);
  // Typed paths are not added to the list.
  ComboBox->setInsertPolicy(QComboBox::NoInsert);
  // An editable combo box delivers keys to its line edit, so the filter is on both.
  ComboBox->installEventFilter(this);
  ComboBox->lineEdit()->installEventFilter(this);

  // Only the roots this system keeps settings in are offered.
  HKeyClassesRootBox = new QCheckBox("HKey_Classes_Root", this);
  HKeyClassesRootBox->setObjectName("HKeyClassesRootBox");
  HKeyCurrentUserBox = new QCheckBox("HKey_Current_User", this);
  HKeyCurrentUserBox->setObjectName("HKeyCurrentUserBox");
  HKeyLocalMachineBox = new QCheckBox("HKey_Local_Machine", this);
  HKeyLocalMachineBox->setObjectName("HKeyLocalMachineBox");

  Tree = new QTreeWidget(this);
  Tree->setObjectName("Tree");
  Tree->setHeaderHidden(true);
  Tree->setColumnCount(1);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the tree skip measuring each row.
  Tree->setUniformRowHeights(true);
  // Long value lines scroll sideways rather than being cut.
  Tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Tree->header()->setStretchLastSection(false);

  LoadBtn = new QPushButton("&Load", this);
  LoadBtn->setObjectName("LoadBtn");
  // Enter loads; the other buttons do not become default when they have focus.
  LoadBtn->setDefault(true);
  Button2 = new QPushButton("&Close", this);
  Button2->setObjectName("Button2");
  Button2->setAutoDefault(false);
  EmailBtn = new QPushButton("Email", this);
  EmailBtn->setObjectName("EmailBtn");
  EmailBtn->setAutoDefault(false);
  StatusLbl = new QLabel(this);
  StatusLbl->setObjectName("StatusLbl");
  StatusLbl->setWordWrap(true);
  MailLbl = new QLabel(this);
  MailLbl->setObjectName("MailLbl");
  MailLbl->setWordWrap(true);
  MailLbl->hide();

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(ComboBox, 1);
  pathRow->addWidget(LoadBtn);
  auto* rootRow = new QHBoxLayout;
  rootRow->addWidget(HKeyClassesRootBox);
  rootRow->addWidget(HKeyCurrentUserBox);
  rootRow->addWidget(HKeyLocalMachineBox);
  rootRow->addStretch();
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(StatusLbl, 1);
  buttonRow->addWidget(EmailBtn);
  buttonRow->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pathRow);
  layout->addLayout(rootRow);
  layout->addWidget(Tree, 1);
  layout->addWidget(MailLbl);
  layout->addLayout(buttonRow);

  connect(LoadBtn, &QPushButton::clicked, this, &TForm1::LoadBtnClick);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(EmailBtn, &QPushButton::clicked, this, &TForm1::EmailBtnClick);

  TMailHandOvers::TEvents events;
  events.Status = [this](const std::string& Text) { StatusLbl->setText(QString::fromStdString(Text)); };
  events.Failed = [this](const std::string& Text) { Prompts().MessageDlg(Text, mtError, mbOK, 0); };
  // Refreshes MailLbl, which is hidden until then.
  events.PendingChanged = [this] { mailHandOvers_->ShowPending(*MailLbl); };
  mailHandOvers_ = std::make_unique<TMailHandOvers>(std::move(events));
  // The mail program is watched from the event loop from the start: the
  // window answers while it runs.
  mailHandOvers_->Wait = std::chrono::milliseconds(0);
}

TForm1::~TForm1() = default;

// Injected prompts when set, else the defaults.
TPrompts& TForm1::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

std::string TForm1::BoxText() const { return ComboBox->currentText().toStdString(); }

void TForm1::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A show from the window system, such as a restore after minimising, keeps the user's path and
  // boxes.
  if (Event->spontaneous()) return;
  if (!centred_) {
    centred_ = true;
    if (QScreen* scr = screen()) move(scr->availableGeometry().center() - rect().center());
  }
  FormShow();
}

// Resets the combo box and checks two roots; the Classes_Root box is left as it is.
void TForm1::FormShow() {
  ComboBox->clear();
  for (const char* preset : kPresets) ComboBox->addItem(preset);
  ComboBox->setCurrentIndex(0);
  HKeyCurrentUserBox->setChecked(true);
  HKeyLocalMachineBox->setChecked(true);
}

void TForm1::LoadBtnClick() {
  Tree->clear();
  // Cleared together so that top-level item i stays the tree of loaded_[i].
  loaded_.clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Drawing is off during the bulk insert and comes back at the end.
  LockControl(Tree, true);

  const std::string text = BoxText();
  const std::string path = KeyPathOfText(text);
  // The box shows the path in the form KeyPathOfText gave it, when that differs from what was
  // typed.
  if (path != text) ComboBox->setEditText(QString::fromStdString(path));

  const std::pair<QCheckBox*, HKEY> roots[] = {{HKeyClassesRootBox, HKEY_CLASSES_ROOT},
                                               {HKeyCurrentUserBox, HKEY_CURRENT_USER},
                                               {HKeyLocalMachineBox, HKEY_LOCAL_MACHINE}};
  // Fixed root order; each checked root adds one top-level item, and none checked leaves both the
  // tree and loaded_ empty.
  for (const auto& [box, root] : roots)
    if (box->isChecked()) LoadFromRoot(root, path);

  LockControl(Tree, false);
  Tree->setFocus();
  QApplication::restoreOverrideCursor();
}

void TForm1::LoadFromRoot(HKEY Root, const std::string& KeyPath) {
  // MakeItem reads the node from loaded_ once it is stored there.
  loaded_.push_back(TRegReader(Root).LoadFromRoot(KeyPath));
  QTreeWidgetItem* item = MakeItem(loaded_.back());
  Tree->addTopLevelItem(item);
  item->setExpanded(true);
}

void TForm1::LockControl(QTreeWidget* Control, bool Lock) {
  Control->setUpdatesEnabled(!Lock);
  // Repaints once drawing is back on.
  if (!Lock) Control->viewport()->update();
}

// Consumes Return and Enter so the key does not also reach the default Load button and load twice.
bool TForm1::ComboBoxKeyPress(int Key) {
  if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return false;
  LoadBtnClick();
  return true;
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == ComboBox || Watched == ComboBox->lineEdit()) && Event->type() == QEvent::KeyPress &&
      ComboBoxKeyPress(static_cast<QKeyEvent*>(Event)->key()))
    return true;
  return QDialog::eventFilter(Watched, Event);
}

void TForm1::keyPressEvent(QKeyEvent* Event) {
  // The window is the program's main window: Esc does not close it.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

std::string TForm1::DumpFilePath() const {
  return VellicorFolder("", false) + DumpFileName(KeyPathOfText(BoxText()));
}

void TForm1::EmailBtnClick() {
  const std::string path = KeyPathOfText(BoxText());
  VellicorFolder("", true);
  const std::string file = DumpFilePath();
  // An error message is shown and nothing is sent when the file cannot be written.
  if (!WriteFileAtomically(file, DumpText(loaded_))) {
    Prompts().MessageDlg("The registry settings could not be saved as " + file + ".", mtError, mbOK, 0);
    return;
  }
  MailTo({kSupportRecipient}, {}, {}, {file}, DumpMailSubject(path), std::string());
}

void TForm1::Button2Click() { close(); }

int TForm1::MailTo(const std::vector<std::string>& To, const std::vector<std::string>& Cc,
                   const std::vector<std::string>& Bcc, const std::vector<std::string>& Attachments,
                   const std::string& Subject, const std::string& Body) {
  // Returns only the Code of the hand-over's result.
  return mailHandOvers_->Send({To, Cc, Bcc, Attachments, Subject, Body}).Code;
}
