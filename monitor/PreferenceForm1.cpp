/*
 * Builds and runs the monitor's preferences dialog: a painted banner, a tab widget with a page of
 * the monitor's own options and a page of two folder tables, and OK, Cancel and Help. Each show
 * started by the program checks that the settings store can be read, migrates it, and reloads the
 * controls through LoadControls and LoadFolders; an unreadable store gets defaults and a disabled
 * OK. OKBtnClick gathers the controls into a TMonitorPreferences and a TFolderSettings, refuses
 * the first value a check rejects, and accepts only once both writes succeed. Messages go through
 * a TPrompts, either the caller's or one the form owns.
 */
#include "monitor/PreferenceForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/Helpers1.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/Paths.h"

namespace {

// Shown when either write fails; the dialog is not accepted, so what the user entered stays in the
// controls.
const char* const kWriteFailed =
    "Error:  The preferences could not be written to the settings store; they have not been saved.";

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Help contexts of the host folders page.
constexpr int kFolderMapHelp = 246;
// The folder map controls and the page itself share kFolderMapHelp; the four allowed-folder
// controls use kAllowedFoldersHelp.
constexpr int kAllowedFoldersHelp = 247;

// A spin edit whose arrows stay within [low, high] while a typed number
// outside that range stays as typed, so that OK can refuse it with a
// message rather than change it silently.
class TLimitedSpinEdit : public QSpinBox {
 public:
  // The range is set far wider than [low, high] so that QSpinBox never clamps a typed value: with
  // limits 1 and 60, a typed 500 stays 500 until OK checks it.
  TLimitedSpinEdit(int low, int high, QWidget* parent) : QSpinBox(parent), low_(low), high_(high) {
    setRange(-99999, 99999);
  }
  // The arrows clamp into [low, high]: from a typed 500 with high 60, one step up gives 60, not
  // 501; selectAll lets the next keystroke replace the text.
  void stepBy(int steps) override {
    setValue(std::clamp(value() + steps, low_, high_));
    selectAll();
  }

 protected:
  // An arrow is disabled once the value is at or past its limit, so below low only Up is enabled
  // and above high only Down.
  StepEnabled stepEnabled() const override {
    StepEnabled s = StepNone;
    if (value() > low_) s |= StepDownEnabled;
    if (value() < high_) s |= StepUpEnabled;
    return s;
  }

 private:
  int low_;
  int high_;
};

// The picture that heads the form.
class TBanner : public QWidget {
 public:
  explicit TBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("Banner");
    // The fixed 52-pixel height centres the 32-pixel icon at y = (52 - 32) / 2 = 10.
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    g.setColorAt(1, QColor(0x6a, 0x8f, 0xc4));
    p.fillRect(rect(), g);
    // The caption starts 12 pixels in, or 44 further (the 32-pixel icon plus a 12-pixel gap) when
    // the application has a window icon.
    int x = 12;
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      p.drawPixmap(x, (height() - 32) / 2, icon.pixmap(32, 32));
      x += 44;
    }
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    p.setFont(font);
    p.setPen(Qt::white);
    // The caption's rectangle stops 8 pixels short of the right edge.
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, "Vellicor Monitor");
  }
};

// The label is owned by parent, and buddy receives the focus through the label.
QLabel* Label(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// FormCreate

TPreferenceForm::TPreferenceForm(QWidget* parent, bool AsMainWindow, TPrompts* prompts)
    : QDialog(parent), Registry(std::make_unique<TRegistry>()), Prompts(prompts) {
  setObjectName("PreferenceForm");
  setWindowTitle("Vellicor Monitor Preferences");
  // A plain Qt::Window gets its own title-bar buttons; the tool window keeps only its title.
  if (AsMainWindow)
    setWindowFlags(Qt::Window);
  else
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Without a caller's prompts, the form makes its own and keeps ownership in OwnPrompts, so
  // Prompts is never null from here on.
  if (!Prompts) {
    OwnPrompts = std::make_unique<TDialogPrompts>(this);
    Prompts = OwnPrompts.get();
  }
  // HelpPointers is filled before InstallHelpKey keeps its address for F1.
  LoadHelpPointers(HelpPointers);
  // F1 shows the topic of the focused control.
  InstallHelpKey(this, &HelpPointers);
  SetHelpContext(this, 239);

  PreferencesGroup = new QGroupBox(" Preferences ", this);
  PreferencesGroup->setObjectName("PreferencesGroup");
  ConnectonStartupBox = new QCheckBox("Connect on startup", PreferencesGroup);
  ConnectonStartupBox->setObjectName("ConnectonStartupBox");
  // Only this edit lets an out-of-range number be typed; the priority edit below is a plain
  // QSpinBox that clamps to its range itself.
  PollIntervalEdt = new TLimitedSpinEdit(kMinPollInterval, kMaxPollInterval, PreferencesGroup);
  PollIntervalEdt->setObjectName("PollIntervalEdt");
  PCNameEdt = new QComboBox(PreferencesGroup);
  PCNameEdt->setObjectName("PCNameEdt");
  // Editable with NoInsert: a typed name is kept as the edit text but never added to the list,
  // which holds only the default name.
  PCNameEdt->setEditable(true);
  PCNameEdt->setInsertPolicy(QComboBox::NoInsert);
  PCNameEdt->addItem(kDefaultPcName);
  auto* pl = new QGridLayout(PreferencesGroup);
  pl->addWidget(ConnectonStartupBox, 0, 0, 1, 3);
  pl->addWidget(Label("Polling Interval", PollIntervalEdt, PreferencesGroup), 1, 0);
  pl->addWidget(PollIntervalEdt, 1, 1);
  pl->addWidget(new QLabel("(minutes)", PreferencesGroup), 1, 2);
  pl->addWidget(Label("PC Name", PCNameEdt, PreferencesGroup), 2, 0);
  pl->addWidget(PCNameEdt, 2, 1, 1, 2);
  pl->setColumnStretch(2, 1);

  DownloadGroup = new QGroupBox(" Download Processing ", this);
  DownloadGroup->setObjectName("DownloadGroup");
  DownLoadPriorityEdt = new QSpinBox(DownloadGroup);
  DownLoadPriorityEdt->setObjectName("DownLoadPriorityEdt");
  DownLoadPriorityEdt->setRange(kMinPriority, kMaxPriority);
  WaitForGthBox = new QCheckBox("Wait for Gathra to complete", DownloadGroup);
  WaitForGthBox->setObjectName("WaitForGthBox");
  WaitForASBox = new QCheckBox("Wait for Runquill to complete", DownloadGroup);
  WaitForASBox->setObjectName("WaitForASBox");
  auto* dl = new QGridLayout(DownloadGroup);
  dl->addWidget(Label("Download Priority", DownLoadPriorityEdt, DownloadGroup), 0, 0);
  dl->addWidget(DownLoadPriorityEdt, 0, 1);
  dl->addWidget(WaitForGthBox, 1, 0, 1, 3);
  dl->addWidget(WaitForASBox, 2, 0, 1, 3);
  dl->setColumnStretch(2, 1);

  // The button row built here is placed under the pages at the end of the constructor.
  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  OKBtn->setObjectName("OKBtn");
  connect(OKBtn, &QPushButton::clicked, this, &TPreferenceForm::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TPreferenceForm::CancelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TPreferenceForm::HelpBtnClick);

  SetHelpContext(ConnectonStartupBox, 240);
  SetHelpContext(PCNameEdt, 241);
  SetHelpContext(PollIntervalEdt, 242);
  SetHelpContext(DownLoadPriorityEdt, 243);
  SetHelpContext(WaitForGthBox, 244);
  SetHelpContext(WaitForASBox, 245);
  SetHelpContext(HelpBtn, 239);

  // The pages. Their tabs are reached with Alt and the underlined letter
  // (or Ctrl+Tab), so that Tab moves through the controls of the page.
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  // With the tab bar out of the focus chain, Tab moves only among the page's controls.
  Pages->tabBar()->setFocusPolicy(Qt::NoFocus);
  auto* preferencesPage = new QWidget(Pages);
  preferencesPage->setObjectName("PreferencesPage");
  auto* pp = new QVBoxLayout(preferencesPage);
  pp->addWidget(PreferencesGroup);
  pp->addWidget(DownloadGroup);
  pp->addStretch();
  Pages->addTab(preferencesPage, "&Preferences");
  // Must run before the tab order below, which uses the grids and buttons this creates.
  BuildFoldersPage();
  Pages->addTab(FoldersPage, "&Host Folders");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new TBanner(this));
  layout->addWidget(Pages);
  layout->addLayout(buttons.Row);
  // SetFixedSize sizes the dialog to its layout and keeps it from being resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QWidget* order[] = {ConnectonStartupBox, PollIntervalEdt,  PCNameEdt,        DownLoadPriorityEdt, WaitForGthBox,
                      WaitForASBox,        FolderMapGrid,    AddMapBtn,        RemoveMapBtn,        BrowseMapBtn,
                      AllowedGrid,         AddAllowedBtn,    RemoveAllowedBtn, BrowseAllowedBtn,    OKBtn,
                      CancelBtn,           HelpBtn};
  // Each call places order[i] after order[i - 1]: the 17 widgets give 16 calls and one chain from
  // the first check box to Help.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// The host folders page: a table of host folders and the local folders
// they stand for, and a table of the folders the worker may file into
// besides the report folder, each with Add, Remove and Browse.
void TPreferenceForm::BuildFoldersPage() {
  FoldersPage = new QWidget(this);
  FoldersPage->setObjectName("FoldersPage");
  // Both tables share these settings: one selected row at a time, with the last column stretched.
  auto grid = [this](const char* Name, QStringList Headers) {
    auto* g = new QTableWidget(0, static_cast<int>(Headers.size()), FoldersPage);
    g->setObjectName(Name);
    g->setHorizontalHeaderLabels(Headers);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setVisible(false);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setMinimumSize(520, 116);
    // Tab leaves the table rather than moving between its cells, matching the form's tab chain.
    g->setTabKeyNavigation(false);
    return g;
  };
  auto button = [this](const char* Name, const char* Text) {
    auto* b = new QPushButton(Text, FoldersPage);
    b->setObjectName(Name);
    // Without auto-default, a focused page button does not become the button that Enter presses.
    b->setAutoDefault(false);
    return b;
  };
  FolderMapGrid = grid("FolderMapGrid", {"Host folder", "Local folder"});
  FolderMapGrid->setColumnWidth(0, 170);
  AddMapBtn = button("AddMapBtn", "&Add");
  RemoveMapBtn = button("RemoveMapBtn", "&Remove");
  BrowseMapBtn = button("BrowseMapBtn", "&Browse...");
  AllowedGrid = grid("AllowedGrid", {"Allowed folder"});
  AddAllowedBtn = button("AddAllowedBtn", "A&dd");
  RemoveAllowedBtn = button("RemoveAllowedBtn", "R&emove");
  BrowseAllowedBtn = button("BrowseAllowedBtn", "Br&owse...");

  auto* mapLbl = new QLabel(
      "Requests may name folders of the host's form, starting with a drive letter (D:\\Reports) or a server "
      "name (\\\\server\\share). Map each to a folder of this computer:",
      FoldersPage);
  mapLbl->setWordWrap(true);
  mapLbl->setBuddy(FolderMapGrid);
  AllowedLbl = new QLabel(FoldersPage);
  AllowedLbl->setObjectName("AllowedLbl");
  AllowedLbl->setWordWrap(true);
  // The text includes the report folder read from the store, shown as typed rather than parsed as
  // rich text.
  AllowedLbl->setTextFormat(Qt::PlainText);
  AllowedLbl->setBuddy(AllowedGrid);

  auto* l = new QGridLayout(FoldersPage);
  l->addWidget(mapLbl, 0, 0, 1, 2);
  l->addWidget(FolderMapGrid, 1, 0, 4, 1);
  l->addWidget(AddMapBtn, 1, 1);
  l->addWidget(RemoveMapBtn, 2, 1);
  l->addWidget(BrowseMapBtn, 3, 1);
  l->addWidget(AllowedLbl, 5, 0, 1, 2);
  l->addWidget(AllowedGrid, 6, 0, 4, 1);
  l->addWidget(AddAllowedBtn, 6, 1);
  l->addWidget(RemoveAllowedBtn, 7, 1);
  l->addWidget(BrowseAllowedBtn, 8, 1);
  l->setRowStretch(4, 1);
  l->setRowStretch(9, 1);

  // Every column of the new row gets an item, so item() is never null for it, and its first cell
  // opens for editing at once.
  auto add = [](QTableWidget* Grid) {
    const int row = Grid->rowCount();
    Grid->insertRow(row);
    for (int c = 0; c < Grid->columnCount(); ++c) Grid->setItem(row, c, new QTableWidgetItem);
    Grid->setCurrentCell(row, 0);
    Grid->setFocus();
    Grid->editItem(Grid->item(row, 0));
  };
  auto remove = [](QTableWidget* Grid) {
    // With no current row (currentRow is -1) Remove does nothing.
    if (Grid->currentRow() >= 0) Grid->removeRow(Grid->currentRow());
  };
  // Browse fills the local folder of the row in hand (of a new row when
  // there is none).
  auto browse = [this](QTableWidget* Grid, int Column) {
    // The dialog starts at the cell's text when there is one; a cancelled dialog returns an empty
    // string and leaves the table unchanged.
    int row = Grid->currentRow();
    const QString start = row >= 0 && Grid->item(row, Column) ? Grid->item(row, Column)->text() : QString();
    const QString chosen = AskFolder(this, "Local folder", start);
    if (chosen.isEmpty()) return;
    // With no current row, Browse appends one: in FolderMapGrid that row gets the chosen local
    // folder and an empty host folder.
    if (row < 0) {
      row = Grid->rowCount();
      Grid->insertRow(row);
      for (int c = 0; c < Grid->columnCount(); ++c) Grid->setItem(row, c, new QTableWidgetItem);
    }
    Grid->item(row, Column)->setText(chosen);
    Grid->setCurrentCell(row, Column);
  };
  // The lambdas are captured by value, so each connection keeps its own copy of the helper it
  // calls.
  connect(AddMapBtn, &QPushButton::clicked, this, [=, this] { add(FolderMapGrid); });
  connect(RemoveMapBtn, &QPushButton::clicked, this, [=, this] { remove(FolderMapGrid); });
  connect(BrowseMapBtn, &QPushButton::clicked, this, [=, this] { browse(FolderMapGrid, 1); });
  connect(AddAllowedBtn, &QPushButton::clicked, this, [=, this] { add(AllowedGrid); });
  connect(RemoveAllowedBtn, &QPushButton::clicked, this, [=, this] { remove(AllowedGrid); });
  connect(BrowseAllowedBtn, &QPushButton::clicked, this, [=, this] { browse(AllowedGrid, 0); });

  SetHelpContext(FoldersPage, kFolderMapHelp);
  for (QWidget* w : {static_cast<QWidget*>(FolderMapGrid), static_cast<QWidget*>(AddMapBtn),
                     static_cast<QWidget*>(RemoveMapBtn), static_cast<QWidget*>(BrowseMapBtn)})
    SetHelpContext(w, kFolderMapHelp);
  for (QWidget* w : {static_cast<QWidget*>(AllowedGrid), static_cast<QWidget*>(AddAllowedBtn),
                     static_cast<QWidget*>(RemoveAllowedBtn), static_cast<QWidget*>(BrowseAllowedBtn)})
    SetHelpContext(w, kAllowedFoldersHelp);
}

void TPreferenceForm::LoadFolders(const TFolderSettings& Folders) {
  // Clearing first drops the rows left from an earlier showing, so reloading never duplicates
  // them.
  FolderMapGrid->setRowCount(0);
  for (const auto& [host, local] : Folders.FolderMap) {
    const int row = FolderMapGrid->rowCount();
    FolderMapGrid->insertRow(row);
    FolderMapGrid->setItem(row, 0, new QTableWidgetItem(Q(host)));
    FolderMapGrid->setItem(row, 1, new QTableWidgetItem(Q(local)));
  }
  AllowedGrid->setRowCount(0);
  for (const std::string& folder : Folders.AllowedFolders) {
    const int row = AllowedGrid->rowCount();
    AllowedGrid->insertRow(row);
    AllowedGrid->setItem(row, 0, new QTableWidgetItem(Q(folder)));
  }
}

TFolderSettings TPreferenceForm::Folders() const {
  auto cell = [](const QTableWidget* Grid, int Row, int Column) {
    const QTableWidgetItem* item = Grid->item(Row, Column);
    // A cell without an item reads as empty, and text is trimmed.
    return item ? TrimText(item->text().toStdString()) : std::string();
  };
  TFolderSettings f;
  for (int r = 0; r < FolderMapGrid->rowCount(); ++r) {
    std::string host = cell(FolderMapGrid, r, 0), local = cell(FolderMapGrid, r, 1);
    // A map row is kept if either side has text, so a half-filled row still reaches
    // CheckFolderSettings to be refused; only fully blank rows are left out.
    if (!host.empty() || !local.empty()) f.FolderMap.emplace_back(std::move(host), std::move(local));
  }
  for (int r = 0; r < AllowedGrid->rowCount(); ++r)
    if (std::string folder = cell(AllowedGrid, r, 0); !folder.empty()) f.AllowedFolders.push_back(std::move(folder));
  return f;
}

TPreferenceForm::~TPreferenceForm() = default;

// ---------------------------------------------------------------------------
// FormShow

void TPreferenceForm::showEvent(QShowEvent* event) {
  // A spontaneous show, such as the window system restoring the window, does not reload, so
  // unsaved edits survive it.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TPreferenceForm::FormShow() {
  // Centres the form on the available area of its screen.
  if (QScreen* scr = screen()) move(scr->availableGeometry().center() - rect().center());
  // A store that cannot be read gives defaults that are not what it holds:
  // show them, say so, and write nothing over it (no migration, no OK).
  StoreReadable = SettingsStoreReadable(HKEY_CURRENT_USER);
  // OK stays disabled until a later showing finds the store readable.
  OKBtn->setEnabled(StoreReadable);
  if (!StoreReadable) {
    LoadControls(TMonitorPreferences{});
    LoadFolders({});
    Prompts->MessageDlg("Error:  The settings store " + TRegistry::StoreFile(HKEY_CURRENT_USER) +
                            " cannot be read. The defaults are shown and nothing can be saved.",
                        mtError, mbOK, 0);
    return;
  }
  // Migration runs only on a readable store and before anything is read from it.
  MigrateWithStatusWindow(this);
  LoadControls(LoadMonitorPreferences(*Registry));
  LoadFolders(ReadFolderSettings(*Registry));
  // The report folder named here is read from the store on each showing, so it follows changes
  // made in the settings dialog.
  AllowedLbl->setText(Q("Folders the worker may file into besides the report folder (" +
                        TWorkerFolders::Read(*Registry, PersonalFolder()).ReportDir + "), with the folders inside them:"));
}

void TPreferenceForm::LoadControls(const TMonitorPreferences& p) {
  ConnectonStartupBox->setChecked(p.ConnectAtStartup);
  PollIntervalEdt->setValue(p.PollInterval);
  PCNameEdt->setEditText(Q(p.PCName));
  DownLoadPriorityEdt->setValue(p.Priority);
  WaitForGthBox->setChecked(p.WaitForGth);
  WaitForASBox->setChecked(p.WaitForAS);
}

// ---------------------------------------------------------------------------
// Buttons

void TPreferenceForm::Refuse(const std::string& text, QWidget* control) {
  // Shown through Prompts, which the constructor made sure is never null.
  Prompts->MessageDlg(text, mtError, mbOK, 0);
  control->setFocus();
}

void TPreferenceForm::OKBtnClick() {
  // OK is disabled in this state; this return also stops a direct call.
  if (!StoreReadable) return;
  // Text typed into the spin boxes but not yet parsed is taken up here, so value() matches what is
  // shown.
  PollIntervalEdt->interpretText();
  DownLoadPriorityEdt->interpretText();
  TMonitorPreferences p;
  p.ConnectAtStartup = ConnectonStartupBox->isChecked();
  p.PollInterval = PollIntervalEdt->value();
  // The PC name is normalized before it is checked, so the check and the save see the same text.
  p.PCName = NormalizePcName(PCNameEdt->currentText().toStdString());
  p.Priority = DownLoadPriorityEdt->value();
  p.WaitForGth = WaitForGthBox->isChecked();
  p.WaitForAS = WaitForASBox->isChecked();

  // The checks run in order (poll interval, PC name, folders, script-folder overlap) and only the
  // first failure is reported.
  if (std::string problem = CheckPollInterval(p.PollInterval); !problem.empty()) {
    Refuse(problem, PollIntervalEdt);
    // Selecting the rejected number lets the next keystroke replace it.
    PollIntervalEdt->selectAll();
    return;
  }
  if (std::string problem = CheckPcName(p.PCName); !problem.empty()) {
    Refuse(problem, PCNameEdt);
    return;
  }
  const TFolderSettings folders = Folders();
  const TWorkerFolders stored = TWorkerFolders::Read(*Registry, PersonalFolder());
  bool map = false;
  // CheckFolderSettings sets map when the problem lies in the folder map, so the focus goes to the
  // table at fault after its page is brought forward.
  if (std::string problem = CheckFolderSettings(folders, stored.ReportDir, &map); !problem.empty()) {
    Pages->setCurrentWidget(FoldersPage);
    Refuse(problem, map ? FolderMapGrid : AllowedGrid);
    return;
  }
  // The allowed folders are what this form changes; the report folder is
  // the settings dialog's.
  if (std::string problem = ScriptFolderOverlap(stored.ScriptFolder, {}, folders.AllowedFolders); !problem.empty()) {
    Pages->setCurrentWidget(FoldersPage);
    Refuse(problem + " Leave that folder out of the allowed folders, or choose another script folder in the "
                     "settings (Gathra page).",
           AllowedGrid);
    return;
  }
  // A value that could not be written is never taken as saved: the form
  // stays open with what the user entered.
  if (SaveMonitorPreferences(*Registry, p) != 0 || WriteFolderSettings(*Registry, folders) != 0) {
    Refuse(kWriteFailed, OKBtn);
    return;
  }
  accept();
}

void TPreferenceForm::CancelBtnClick() { reject(); }

// The Help button's context (239) is also the form's own, so it shows the form's main topic.
void TPreferenceForm::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
