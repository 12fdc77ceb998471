#include "viewer/Main1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

#include "foundation/forms/About1.h"
#include "foundation/settings/ColumnLayout.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/MainWindowParts.h"
#include "foundation/Helpers1.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "foundation/VersionInfo.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/FontInfo.h"
#include "platform/MailHandOvers.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "export/ProfileStore.h"
#include "controls/DropDownBox.h"
#include "viewer/MainSettings.h"
#include "viewer/SpoolListModel.h"
#include "viewer-dialogs/Attributes1.h"
#include "viewer-dialogs/PageSetup1.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"
#include "viewer-dialogs/Tables1.h"
#include "viewer-dialogs/ZKVNSPLF1.h"
#include "viewer/Companions.h"

namespace {

constexpr int kHelpTopicsContext = 4;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A small toolbar picture: a standard one of the style, or a short label.
QIcon LabelIcon(const QString& Text, const QColor& Colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Colour.darker(140), 1.5));
  p.setBrush(Colour.lighter(170));
  p.drawRoundedRect(QRectF(2.5, 5.5, 27, 21), 4, 4);
  QFont font("Liberation Sans");
  font.setPixelSize(Text.size() > 3 ? 9 : 11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Colour.darker(180));
  p.drawText(QRect(2, 5, 28, 22), Qt::AlignCenter, Text);
  return QIcon(pixmap);
}

// The connection picture of status panel 1.
QPixmap ConnectionPicture(bool Connected) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = Connected ? QColor(40, 160, 60) : QColor(170, 170, 170);
  p.setPen(colour.darker(150));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return pixmap;
}

}  // namespace

// The archive lists for the settings dialog's Quarn page.
class TMain::TConfigOwner : public TConfigurationOwner {
 public:
  explicit TConfigOwner(TMain& Main) : main_(Main) {}
  std::vector<std::string> QuarnSiteNames() override { return main_.QuarnSiteNames; }
  std::vector<std::string> QuarnSiteIds() override { return main_.QuarnSiteIds; }

 private:
  TMain& main_;
};

// ---------------------------------------------------------------------------
// FormCreate

TMain::TMain(TPrompts* Prompts, QWidget* Parent) : QMainWindow(Parent), prompts_(Prompts) {
  setObjectName("Main");
  setWindowTitle("Vellicor IV");
  if (!prompts_) {
    ownPrompts_ = std::make_unique<TDialogPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  configOwner_ = std::make_unique<TConfigOwner>(*this);
  LoadHelpPointers(HelpPointers);
  // The file dialogs Qt opens by itself (the print dialog's) list by name
  // too.
  ListEveryFileDialogByNameOnly();

  BuildActions();
  BuildMenus();
  BuildToolbars();
  BuildStatusBar();
  BuildMailHandOvers();
  PageController = new QTabWidget(this);
  PageController->setObjectName("PageController");
  SpoolListSheet = new QWidget(PageController);
  SpoolListSheet->setObjectName("SpoolListSheet");
  PageController->addTab(SpoolListSheet, "Spool File List");
  setCentralWidget(PageController);
  BuildSpoolTree();
  BuildOperations();
  BuildExport();
  ConnectCompanions();
  BuildTabs();
  BuildExportButtons();
  InstallHelpKey(this, &HelpPointers);

  // 1. The highlighting of the focused edit box.
  connect(qApp, &QApplication::focusChanged, this, &TMain::ActiveControlChanged);

  // 2. Versions, lists and the settings object.
  ClientVersion = std::string(kClientVersion);
  PcVersion = PcVersionText(ProgramFileVersion());
  Registry = std::make_unique<TRegistry>();

  // 3. The machine's settings copied for a new user, with the status window.
  MigrateMachineSettings([this](const std::string& text) {
    if (text.empty()) {
      CloseStatus();
      return;
    }
    if (!StatusForm) StatusForm = new TStartupForm(this, this);
    ShowStatus(text);
  });

  // 4. The working folders.
  BaseFolder = GetPersonalPath();
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"}) VellicorFolder(sub, true);

  // 5. Rights, font names, list kind.
  Rights = TViewerRights();
  ListFonts(FontNames);
  CurrentListKind = "NoList";

  // 6. The conversation; it lets events run while it waits.
  Comms = std::make_unique<TOrvadene>(prompts_, [this] { PumpEvents(); });
  Comms->ConnectionName = "Pellar1";

  // The window's place and size (step 9 of FormShow) are given before the
  // window is shown: only a window placed before its native window exists
  // is placed by its frame on every window system.
  const TWindowPlace place = ReadWindowPlace(*Registry);
  PlaceWindow(*this, QRect(place.Left, place.Top, place.Width, place.Height));
}

TMain::~TMain() {
  CloseStatus();
  // The list's signals reach this window no more while its parts go.
  if (SpoolTree) {
    SpoolTree->selectionModel()->disconnect(this);
    SpoolTree->disconnect(this);
    SpoolModel->disconnect(this);
  }
  disconnect(qApp, &QApplication::focusChanged, this, &TMain::ActiveControlChanged);
}

void TMain::CreateForms() {
  if (SysName) return;
  CreateAboutBox();
  Attributes = new TAttributes(this);
  tablesOwner_ = MakeTablesOwner();
  Tables = new TTables(tablesOwner_.get(), this);
  Tables->SetPrompts(prompts_);
  SysName = new TSysName(this, this);
  SysName->SetPrompts(prompts_);
  PageSetup = new TPageSetup(this);
  PageSetup->SetPrompts(prompts_);
  Configuration = new TConfiguration(this, configOwner_.get(), prompts_);
  CreateEmailForm();
  ZKvnSplf = new TZKvnSplf(this);
  ZKvnSplf->SetPrompts(prompts_);
  QuarnDataValuesForm = new TQuarnDataValuesForm(BaseFolder, this);
  QuarnDataValuesForm->SetPrompts(prompts_);
  ExcfgSysDesc = new TExcfgSysDesc(this);
  ExcfgSysDesc->SetPrompts(prompts_);
  Configuration->SetSystemDescription(ExcfgSysDesc);
  CreateExportForms();
}

int TMain::Message(const std::string& Text, int DlgType, unsigned Buttons) {
  return prompts_->MessageDlg(Text, static_cast<TMsgDlgType>(DlgType), Buttons, 0);
}

void TMain::RoadFailed(const std::string& What) {
  if (closed_) return;
  if (!InExchange()) SetButtons(IsListPage());
  const std::string text = "The command was ended by an error: " + What;
  SetStatusText(0, text);
  Message(text, mtError, mbOK);
}

// While a long list arrives the events run a few dozen times a second
// rather than at every read of the conversation (PumpInterval).
void TMain::PumpEvents() {
  if (PumpInterval > 0 && pumpClock_.isValid() && pumpClock_.elapsed() < PumpInterval) return;
  pumpClock_.start();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

std::string TMain::GetPersonalPath() { return PersonalFolder(); }

void TMain::ListFonts(std::vector<std::string>& List) { List = FontNameList(InstalledFontFamilies()); }

// ---------------------------------------------------------------------------
// Actions, menus, toolbars, status bar

QAction* TMain::MakeAction(const char* Name, const char* Text, const QKeySequence& Shortcut) {
  auto* action = new QAction(QString::fromUtf8(Text), this);
  action->setObjectName(Name);
  if (!Shortcut.isEmpty()) action->setShortcut(Shortcut);
  action->setEnabled(false);
  all_.push_back(action);
  return action;
}

void TMain::MarkReady(QAction* Action) {
  if (std::find(ready_.begin(), ready_.end(), Action) == ready_.end()) ready_.push_back(Action);
}

void TMain::Enable(QAction* Action, bool On) {
  Action->setEnabled(On && std::find(ready_.begin(), ready_.end(), Action) != ready_.end());
}

void TMain::BuildActions() {
  QStyle* s = style();
  auto icon = [s](QStyle::StandardPixmap p) { return s->standardIcon(p); };

  // File menu.
  NewPrintArea1 = MakeAction("NewPrintArea1", "&New Print Area", QKeySequence("Ctrl+N"));
  NewEmail1 = MakeAction("NewEmail1", "New &Email...", QKeySequence("Ctrl+E"));
  Open1 = MakeAction("Open1", "&Open...", QKeySequence("Ctrl+O"));
  Save1 = MakeAction("Save1", "&Save", QKeySequence("Ctrl+S"));
  SaveAs1 = MakeAction("SaveAs1", "Save &As...", QKeySequence("F12"));
  SaveAll1 = MakeAction("SaveAll1", "Sa&ve All");
  Close1 = MakeAction("Close1", "&Close", QKeySequence("Ctrl+F4"));
  CloseAll1 = MakeAction("CloseAll1", "C&lose All");
  RefreshList1 = MakeAction("RefreshList1", "Refresh list", QKeySequence("F5"));
  ConnecttoSystem1 = MakeAction("ConnecttoSystem1", "Connect to System...");
  PrinterSetup1 = MakeAction("PrinterSetup1", "P&rinter Setup...");
  PageSetup1 = MakeAction("PageSetup1", "Pa&ge Setup...");
  Print1 = MakeAction("Print1", "&Print...", QKeySequence("Ctrl+P"));
  Exit1 = MakeAction("Exit1", "E&xit");
  // Edit menu.
  Cut1 = MakeAction("Cut1", "Cu&t", QKeySequence("Ctrl+X"));
  Copy1 = MakeAction("Copy1", "&Copy", QKeySequence("Ctrl+C"));
  Paste1 = MakeAction("Paste1", "&Paste", QKeySequence("Ctrl+V"));
  SelectAll1 = MakeAction("SelectAll1", "Se&lect all", QKeySequence("Ctrl+A"));
  Undo1 = MakeAction("Undo1", "&Undo", QKeySequence("Ctrl+Z"));
  Redo1 = MakeAction("Redo1", "Redo", QKeySequence("Shift+Ctrl+Z"));
  // Options menu.
  PDFOptions1 = MakeAction("PDFOptions1", "PDF Options...");
  RTFOptions1 = MakeAction("RTFOptions1", "RTF Options...");
  HTMLOptions1 = MakeAction("HTMLOptions1", "HTML Options...");
  CustomizeUserToolbar1 = MakeAction("CustomizeUserToolbar1", "Customize User Toolbar...");
  Configuration1 = MakeAction("Configuration1", "&Configuration...");
  Communications1 = MakeAction("Communications1", "C&ommunications...");
  TranslationTables1 = MakeAction("TranslationTables1", "Translation Tables...");
  Checkforupdate1 = MakeAction("Checkforupdate1", "Check for update...");
  LaunchVellicorMonitor1 = MakeAction("LaunchVellicorMonitor1", "&Launch Vellicor Monitor");
  // Help menu.
  HelpTopics1 = MakeAction("HelpTopics1", "Help &Topics");
  About1 = MakeAction("About1", "&About...");

  // Toolbar buttons: name, hint, picture (a standard one or a short label).
  const QColor grey(110, 110, 110);
  struct Button {
    QAction** Slot;
    const char* Name;
    const char* Hint;
    QIcon Icon;
  } buttons[] = {
      {&GoBtn, "GoBtn", "Run Selection", icon(QStyle::SP_MediaPlay)},
      {&ReloadBtn, "ReloadBtn", "Refresh list", icon(QStyle::SP_BrowserReload)},
      {&ViewBtn, "ViewBtn", "View spool file", icon(QStyle::SP_FileDialogContentsView)},
      {&FileOpenBtn, "FileOpenBtn", "Open", icon(QStyle::SP_DialogOpenButton)},
      {&NewFileBtn, "NewFileBtn", "New Print Area", icon(QStyle::SP_FileIcon)},
      {&SaveFileBtn, "SaveFileBtn", "Save", icon(QStyle::SP_DialogSaveButton)},
      {&CloseFileBtn, "CloseFileBtn", "Close", icon(QStyle::SP_DialogCloseButton)},
      {&HoldBtn, "HoldBtn", "Hold", icon(QStyle::SP_MediaPause)},
      {&ReleaseBtn, "ReleaseBtn", "Release", icon(QStyle::SP_MediaSeekForward)},
      {&DeleteBtn, "DeleteBtn", "Delete", icon(QStyle::SP_TrashIcon)},
      {&AttributesBtn, "AttributesBtn", "Attributes", icon(QStyle::SP_FileDialogInfoView)},
      {&ChangeBtn, "ChangeBtn", "Change", icon(QStyle::SP_FileDialogDetailedView)},
      {&PDFBtn, "PDFBtn", "Export to PDF", LabelIcon("PDF", QColor(200, 40, 40))},
      {&RTFBtn, "RTFBtn", "Export to RTF", LabelIcon("RTF", QColor(40, 80, 200))},
      {&HTMLBtn, "HTMLBtn", "Export to HTML", LabelIcon("HTML", QColor(220, 120, 20))},
      {&TIFBtn, "TIFBtn", "Export to TIF", LabelIcon("TIF", QColor(40, 150, 150))},
      {&PrintBtn, "PrintBtn", "Print", LabelIcon("Prt", QColor(90, 90, 90))},
      {&EmailBtn, "EmailBtn", "Email", LabelIcon("@", QColor(60, 120, 60))},
      {&QuarnBtn, "QuarnBtn", "Submit to Quarn ECM", LabelIcon("ECM", QColor(120, 60, 160))},
      {&BramwickBtn, "BramwickBtn", "Bramwick Quick Rule", LabelIcon("QR", QColor(160, 120, 40))},
      {&GathraBtn, "GathraBtn", "Launch Gathra", LabelIcon("Gth", QColor(30, 110, 170))},
      {&ChangeSysBtn, "ChangeSysBtn", "Switch Systems", icon(QStyle::SP_ComputerIcon)},
      {&BramwickConsoleBtn, "BramwickConsoleBtn", "Bramwick Console", icon(QStyle::SP_DesktopIcon)},
      {&CutBtn, "CutBtn", "Cut", LabelIcon("Cut", grey)},
      {&CopyBtn, "CopyBtn", "Copy", LabelIcon("Cpy", grey)},
      {&PasteBtn, "PasteBtn", "Paste", LabelIcon("Pst", grey)},
      {&UndoBtn, "UndoBtn", "Undo", icon(QStyle::SP_ArrowBack)},
      {&RedoBtn, "RedoBtn", "Redo", icon(QStyle::SP_ArrowForward)},
      {&FontBtn, "FontBtn", "Font", LabelIcon("Aa", grey)},
      {&FindBtn, "FindBtn", "Find", LabelIcon("?", grey)},
  };
  for (Button& b : buttons) {
    *b.Slot = MakeAction(b.Name, b.Hint);
    (*b.Slot)->setIcon(b.Icon);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string name = "UserBtn" + std::to_string(i + 1);
    UserBtn[i] = MakeAction(name.c_str(), ("User program " + std::to_string(i + 1)).c_str());
    UserBtn[i]->setIcon(LabelIcon(QString::number(i + 1), QColor(100, 100, 160)));
  }

  // Toolbar toggles: checkable, always available.
  struct Toggle {
    QAction** First;
    QAction** Second;
    const char* Name1;
    const char* Name2;
    const char* Text;
  } toggles[] = {
      {&ListSelection1, &ListSelection2, "ListSelection1", "ListSelection2", "List Selection"},
      {&OpenSave1, &OpenSave2, "OpenSave1", "OpenSave2", "Open/Save"},
      {&SpoolfileOperations1, &SpoolfileOperations2, "SpoolfileOperations1", "SpoolfileOperations2",
       "Spoolfile Operations"},
      {&Export1, &Export2, "Export1", "Export2", "Export"},
      {&SwitchSystem1, &SwitchSystem2, "SwitchSystem1", "SwitchSystem2", "Switch System"},
      {&Edit1, &Edit2, "Edit1", "Edit2", "Edit"},
      {&User1, &User2, "User1", "User2", "User"},
  };
  void (TMain::*handlers[])() = {&TMain::ListSelection1Click, &TMain::OpenSave1Click,
                                 &TMain::SpoolfileOperations1Click, &TMain::Export1Click,
                                 &TMain::SwitchSystem1Click, &TMain::Edit1Click,
                                 &TMain::User1Click};
  for (std::size_t i = 0; i < std::size(toggles); ++i) {
    for (auto [slot, name] : {std::pair{toggles[i].First, toggles[i].Name1}, {toggles[i].Second, toggles[i].Name2}}) {
      *slot = MakeAction(name, toggles[i].Text);
      (*slot)->setCheckable(true);
      (*slot)->setEnabled(true);
      connect(*slot, &QAction::triggered, this, handlers[i]);
    }
  }

  // What this window does now; the other actions come with their
  // operations and stay off until then.
  for (QAction* a : {ConnecttoSystem1, ChangeSysBtn, Exit1, Configuration1, Communications1, TranslationTables1,
                     Checkforupdate1, HelpTopics1})
    MarkReady(a);
  connect(ConnecttoSystem1, &QAction::triggered, this, &TMain::ChangeSysBtnClick);
  connect(ChangeSysBtn, &QAction::triggered, this, &TMain::ChangeSysBtnClick);
  connect(Exit1, &QAction::triggered, this, &TMain::Exit1Click);
  connect(Configuration1, &QAction::triggered, this, &TMain::Configuration1Click);
  connect(Communications1, &QAction::triggered, this, &TMain::Communications1Click);
  connect(TranslationTables1, &QAction::triggered, this, &TMain::TranslationTables1Click);
  connect(Checkforupdate1, &QAction::triggered, this, &TMain::Checkforupdate1Click);
  connect(HelpTopics1, &QAction::triggered, this, &TMain::HelpTopics1Click);
  for (QAction* a : {Exit1, Configuration1, Communications1, HelpTopics1}) a->setEnabled(true);
}

void TMain::BuildMenus() {
  FileMenu = menuBar()->addMenu("&File");
  FileMenu->setObjectName("File1");
  FileMenu->addActions({NewPrintArea1, NewEmail1, Open1, Save1, SaveAs1, SaveAll1, Close1, CloseAll1});
  FileMenu->addSeparator();
  FileMenu->addAction(RefreshList1);
  FileMenu->addAction(ConnecttoSystem1);
  FileMenu->addSeparator();
  FileMenu->addActions({PrinterSetup1, PageSetup1, Print1});
  FileMenu->addSeparator();
  RecentFiles1 = FileMenu->addMenu("Recent Files...");
  RecentFiles1->setObjectName("RecentFiles1");
  FileMenu->addSeparator();
  FileMenu->addAction(Exit1);

  EditMenu = menuBar()->addMenu("&Edit");
  EditMenu->setObjectName("Edit3");
  EditMenu->addActions({Cut1, Copy1, Paste1, SelectAll1});
  EditMenu->addSeparator();
  EditMenu->addActions({Undo1, Redo1});

  OptionsMenu = menuBar()->addMenu("&Options");
  OptionsMenu->setObjectName("Options1");
  QMenu* formatting = OptionsMenu->addMenu("PDF/RTF/HTML Formatting");
  formatting->addActions({PDFOptions1, RTFOptions1, HTMLOptions1});
  QMenu* toolbars = OptionsMenu->addMenu("Toolbars");
  toolbars->setObjectName("Toolbars1");
  toolbars->addActions({ListSelection1, OpenSave1, SpoolfileOperations1, Export1, SwitchSystem1, Edit1, User1});
  toolbars->addSeparator();
  toolbars->addAction(CustomizeUserToolbar1);
  OptionsMenu->addSeparator();
  OptionsMenu->addActions({Configuration1, Communications1});
  OptionsMenu->addSeparator();
  OptionsMenu->addActions({TranslationTables1, Checkforupdate1});
  OptionsMenu->addSeparator();
  OptionsMenu->addAction(LaunchVellicorMonitor1);

  HelpMenu = menuBar()->addMenu("&Help");
  HelpMenu->setObjectName("Help1");
  HelpMenu->addActions({HelpTopics1, About1});

  // The popup of the toolbar area.
  ToolbarMenu = new QMenu(this);
  ToolbarMenu->setObjectName("ToolbarMenu");
  ToolbarMenu->addActions({ListSelection2, OpenSave2, SpoolfileOperations2, Export2, SwitchSystem2, Edit2, User2});

  rlkMRU1 = new TrlkMRU(this);
  rlkMRU1->setObjectName("rlkMRU1");
  rlkMRU1->SetParentMenuItem(RecentFiles1);
}

void TMain::BuildToolbars() {
  auto bar = [this](const TToolbarInfo& info, const char* title) {
    auto* t = new QToolBar(title, this);
    t->setObjectName(info.Name);
    t->setIconSize(QSize(24, 24));
    t->setMovable(true);
    t->setFloatable(false);
    t->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, t);
    return t;
  };
  const auto& infos = MainToolbars();
  FunctionBar = bar(infos[0], "List Selection");
  FuncBox = new QComboBox(FunctionBar);
  FuncBox->setObjectName("FuncBox");
  FuncBox->setMinimumContentsLength(9);
  FuncBox->setToolTip("List kind");
  auto* choice = new TDropDownBox(FunctionBar);
  choice->OnDropDown = [this] { ChoiceBoxDropDown(); };
  ChoiceBox = choice;
  ChoiceBox->setObjectName("ChoiceBox");
  ChoiceBox->setEditable(true);
  ChoiceBox->setInsertPolicy(QComboBox::NoInsert);
  ChoiceBox->setMinimumContentsLength(16);
  ChoiceBox->setToolTip("List value");
  FunctionBar->addWidget(FuncBox);
  FunctionBar->addWidget(ChoiceBox);
  FunctionBar->addActions({GoBtn, ReloadBtn});
  connect(FuncBox, &QComboBox::currentTextChanged, this, [this] { FuncBoxChange(); });

  FileFunctionBar = bar(infos[1], "Open/Save");
  FileFunctionBar->addActions({ViewBtn, FileOpenBtn, NewFileBtn, SaveFileBtn, CloseFileBtn});
  SplfFunctionBar = bar(infos[2], "Spoolfile Operations");
  SplfFunctionBar->addActions({HoldBtn, ReleaseBtn, DeleteBtn, AttributesBtn, ChangeBtn});
  ActionsBar = bar(infos[3], "Export");
  ActionsBar->addActions({PDFBtn, RTFBtn, HTMLBtn, TIFBtn, PrintBtn, EmailBtn, QuarnBtn, BramwickBtn, GathraBtn});
  SystemBar = bar(infos[4], "Switch System");
  SystemBar->addActions({ChangeSysBtn, BramwickConsoleBtn});
  EditBar = bar(infos[5], "Edit");
  EditBar->addActions({CutBtn, CopyBtn, PasteBtn, UndoBtn, RedoBtn, FontBtn, FindBtn});
  UserBar = bar(infos[6], "User");
  UserBar->addActions({UserBtn[0], UserBtn[1], UserBtn[2], UserBtn[3]});
}

void TMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  const std::vector<QLabel*> panels = MakeStatusPanels(bar, {350, 20, 200, 50}, 1);
  std::copy(panels.begin(), panels.end(), StatusPanels);
  ShowConnection();
}

QToolBar* TMain::Toolbar(int Index) const {
  QToolBar* const bars[] = {FunctionBar, FileFunctionBar, SplfFunctionBar, ActionsBar, SystemBar, EditBar, UserBar};
  return bars[Index];
}

QAction* TMain::ToolbarToggle(int Index, bool Second) const {
  QAction* const first[] = {ListSelection1, OpenSave1, SpoolfileOperations1, Export1, SwitchSystem1, Edit1, User1};
  QAction* const second[] = {ListSelection2, OpenSave2, SpoolfileOperations2, Export2, SwitchSystem2, Edit2, User2};
  return Second ? second[Index] : first[Index];
}

QMenu* TMain::createPopupMenu() {
  // The toolbar area offers the toolbar menu (shown and freed by the caller).
  auto* menu = new QMenu(this);
  menu->addActions(ToolbarMenu->actions());
  return menu;
}

// The toggles of both menus: the first item's check is inverted (a click on
// a checkable item has already inverted the one clicked), the second item
// follows it, and the toolbar shows accordingly.
void TMain::ToggleToolbar(int Index) {
  QAction* first = ToolbarToggle(Index, false);
  QAction* second = ToolbarToggle(Index, true);
  QObject* from = sender();
  const bool on = from == first || from == second ? static_cast<QAction*>(from)->isChecked() : !first->isChecked();
  first->setChecked(on);
  second->setChecked(on);
  Toolbar(Index)->setVisible(on);
}

void TMain::ListSelection1Click() { ToggleToolbar(0); }
void TMain::OpenSave1Click() { ToggleToolbar(1); }
void TMain::SpoolfileOperations1Click() { ToggleToolbar(2); }
void TMain::Export1Click() { ToggleToolbar(3); }
void TMain::SwitchSystem1Click() { ToggleToolbar(4); }
void TMain::Edit1Click() { ToggleToolbar(5); }
void TMain::User1Click() { ToggleToolbar(6); }

// Toolbars keep their rows and their order within a row: the stored Top
// values group them into rows (from the top), the stored Left values order
// each row.
void TMain::PlaceToolbars() {
  struct Placed {
    int Index;
    TToolbarPlace Place;
  };
  std::vector<Placed> bars;
  const auto& infos = MainToolbars();
  for (int i = 0; i < static_cast<int>(infos.size()); ++i) {
    const TToolbarPlace place = ReadToolbarPlace(*Registry, infos[static_cast<std::size_t>(i)]);
    ToolbarToggle(i, false)->setChecked(place.Visible);
    ToolbarToggle(i, true)->setChecked(place.Visible);
    bars.push_back({i, place});
  }
  std::stable_sort(bars.begin(), bars.end(), [](const Placed& a, const Placed& b) {
    return a.Place.Top != b.Place.Top ? a.Place.Top < b.Place.Top : a.Place.Left < b.Place.Left;
  });
  // Bars whose tops differ by less than half a bar's height share a row.
  constexpr int kRowTolerance = 12;
  int rowTop = 0;
  bool first = true;
  for (const Placed& b : bars) {
    QToolBar* t = Toolbar(b.Index);
    removeToolBar(t);
    if (!first && b.Place.Top - rowTop > kRowTolerance) addToolBarBreak(Qt::TopToolBarArea);
    if (first || b.Place.Top - rowTop > kRowTolerance) rowTop = b.Place.Top;
    first = false;
    addToolBar(Qt::TopToolBarArea, t);
    t->setVisible(b.Place.Visible);
  }
}

void TMain::SaveToolbars() {
  const auto& infos = MainToolbars();
  for (int i = 0; i < static_cast<int>(infos.size()); ++i) {
    QToolBar* t = Toolbar(i);
    TToolbarPlace place = ReadToolbarPlace(*Registry, infos[static_cast<std::size_t>(i)]);
    place.Visible = ToolbarToggle(i, false)->isChecked();
    // A hidden toolbar keeps the place it had; a shown one is stored where
    // it is.
    if (place.Visible && t->isVisible()) {
      place.Left = t->x();
      place.Top = t->y();
    }
    WriteToolbarPlace(*Registry, infos[static_cast<std::size_t>(i)], place);
  }
}

// Panel 1 shows the connection picture, and texts (the archive list
// counts) only while they are given.
void TMain::SetStatusText(int Panel, const std::string& Text) {
  if (Panel < 0 || Panel > 3) return;
  if (Panel == 1 && Text.empty()) {
    ShowConnection();
    return;
  }
  StatusPanels[Panel]->setText(Q(Text));
}

std::string TMain::StatusText(int Panel) const {
  if (Panel < 0 || Panel > 3) return {};
  return StatusPanels[Panel]->text().toStdString();
}

std::string TMain::StatusHint() const { return statusBar()->toolTip().toStdString(); }

// StatusBarDrawPanel: the connection picture of panel 1, and the bar's hint.
void TMain::ShowConnection() {
  StatusPanels[1]->setPixmap(ConnectionPicture(Connected));
  statusBar()->setToolTip(Connected ? Q("Connected to: " + Comms->HostAddress) : QString("Not connected to server"));
}

bool TMain::IsListPage() const { return PageController->currentWidget() == SpoolListSheet; }

// ---------------------------------------------------------------------------
// FormShow

void TMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TMain::FormShow() {
  CreateForms();
  // 1. Not signed on.
  Connected = false;
  ShowConnection();
  // 2. Recent files.
  ApplyRecentFilesSettings(*rlkMRU1);
  // 3. The distribution product's console.
  BramwickConsoleInstalled = !BramwickConsoleProgram(*Registry).empty();
  // 4. Lists and the queue-list mode.
  QueueListLoaded = TableListLoaded = JobValueChanged = false;
  LoadQsListWhen = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "LoadQsListWhen", 1);
  // 5. The printer. Without one printing still works, into a PDF file;
  // only the printer setup is off.
  PrinterAvailable = SystemPrinterInstalled();
  if (!PrinterAvailable) {
    Printer->setOutputFormat(QPrinter::PdfFormat);
    PrinterSetup1->setEnabled(false);
  }
  // 7. The Edit menu and the document items are hidden until a document tab
  // is shown.
  EditMenu->menuAction()->setVisible(false);
  for (QAction* a : {Close1, CloseAll1, Save1, SaveAs1, SaveAll1, RefreshList1}) a->setVisible(false);
  for (QAction* a : {Close1, Save1, SaveAs1, RefreshList1, Cut1, Copy1, Paste1, SelectAll1, Undo1, Redo1})
    a->setEnabled(false);
  // 8. Connect at start?
  const bool connectAtStartup = ReadRegBool(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "ConnectAtStartup", true);
  // 9. The window was placed when it was made (the end of FormCreate).
  // 10. The toolbars.
  PlaceToolbars();
  // 11. The user program buttons.
  RefreshUserButtons();
  // 12. The histories.
  Values.User = ReadHistory(*Registry, kUserHistory);
  Values.FormType = ReadHistory(*Registry, kFormTypeHistory);
  Values.UserData = ReadHistory(*Registry, kUserDataHistory);
  Values.FileName = ReadHistory(*Registry, kFileNameHistory);
  Values.Queue.clear();
  if (LoadQsListWhen == 4 || LoadQsListWhen == 2)
    Values.Queue = ReadHistory(*Registry, kQueueHistory, QueueHistoryLength(LoadQsListWhen));
  Values.QueueDescriptions.assign(Values.Queue.size(), "");
  // 13. A profile left over from an interrupted edit, and the temporary
  // folders of earlier runs that no program holds any more.
  DeleteTemporaryProfile(ProfilesFolder(BaseFolder));
  RemoveAbandonedTempFolders();
  // 14. The system lists.
  LoadSystemStrings();
  // 15. The column layout, with its defaults when it was never stored.
  if (!RegKeyExists(*Registry, HKEY_CURRENT_USER, kColumnDefaultsKey)) SaveColumnLayout(DefaultColumnLayout());
  // 16.
  Configuration->LoadColumns();
  // 18. (17 follows once the window is on the screen.)
  SetButtons(true);
  if (connectAtStartup) QTimer::singleShot(0, this, [this] { ChangeSysBtnClick(); });
}

// ---------------------------------------------------------------------------
// Closing

void TMain::closeEvent(QCloseEvent* Event) {
  // An exchange with the host is running: the window stays until it ends.
  if (InExchange() || !FormCloseQuery()) {
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
}

TMain::TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TMain::TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

bool TMain::FormCloseQuery() {
  // A message the mail program has not taken yet: the user may wait for it.
  if (!MayQuitWithMailPending()) return false;
  // The document tabs close last first; a tab the user keeps keeps the
  // window open.
  while (PageController->count() > 1) {
    PageController->setCurrentIndex(PageController->count() - 1);
    if (!CloseSpoolFile()) return false;
  }
  return true;
}

void TMain::FormClose() {
  if (closed_) return;
  closed_ = true;
  // 1. Sign off.
  DisconnectFromSys();
  // 2. The window and the toolbars.
  const QRect g = WindowPlace(*this);
  WriteWindowPlace(*Registry, {g.top(), g.width(), g.height(), g.left()});
  SaveToolbars();
  // 3. The column layout, with the widths of the list shown (when one was
  // shown).
  if (CurrentListKind != "NoList" && Configuration) {
    StoreColumnWidths(CurrentListKind);
    Configuration->SaveColumns();
  }
  // 4. The histories.
  WriteHistory(*Registry, kUserHistory, Values.User);
  WriteHistory(*Registry, kFormTypeHistory, Values.FormType);
  WriteHistory(*Registry, kUserDataHistory, Values.UserData);
  WriteHistory(*Registry, kFileNameHistory, Values.FileName);
  WriteHistory(*Registry, kQueueHistory, Values.Queue, QueueHistoryLength(LoadQsListWhen));
  // 5. The temporary files, but for those handed to the mail program, which
  // may still read them: they go with the private folder, which stays while
  // a mail program holds it (a later start removes it).
  for (const std::string& file : TempFiles) {
    if (mailHandOvers_->Attached(file)) continue;
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  TempFiles.clear();
  rlkMRU1->SaveToRegistry();
}

// ---------------------------------------------------------------------------
// Menu commands of the frame

void TMain::HelpTopics1Click() { ShowHelpTopic(kHelpTopicsContext, HelpPointers, kHelpFileName); }

void TMain::Communications1Click() {
  ShowCommunicationsSettings();
  Configuration->LoadColumns();
  RefreshUserButtons();
  SetButtons(IsListPage());
}

void TMain::Configuration1Click() {
  // The files opened since the start reach the store first: the list is
  // read back from it after the dialog (which may have cleared it).
  rlkMRU1->SaveToRegistry();
  Configuration->StartNodeIndex = 0;
  Configuration->ShowModal();
  Configuration->LoadColumns();
  RefreshUserButtons();
  // A queue sublist of the host stays in force until the next sign-on.
  if (queueSublist_.empty())
    LoadQsListWhen = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "LoadQsListWhen", 1);
  LoadSystemStrings();
  if (IsListPage()) {
    SetButtons(true);
    SetStatusText(2, "");
  } else {
    SetButtons(false);
  }
  rlkMRU1->SetRegistryPath("");
  ApplyRecentFilesSettings(*rlkMRU1);
}


// ---------------------------------------------------------------------------
// The focused edit box

void TMain::ActiveControlChanged(QWidget* Previous, QWidget* Current) {
  // An editable combo box's focus lies in its line edit: the combo box is
  // the control.
  auto control = [](QWidget* w) -> QWidget* {
    if (!w) return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(w->parentWidget()); combo && qobject_cast<QLineEdit*>(w)) return combo;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) return w;
    return nullptr;
  };
  auto setBase = [](QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) combo->lineEdit()->setPalette(p);
  };
  QWidget* previous = control(Previous);
  QWidget* current = control(Current);
  if (previous == current) return;
  if (previous && SavedControlColour.isValid()) setBase(previous, SavedControlColour);
  if (current) {
    SavedControlColour = current->palette().color(QPalette::Base);
    setBase(current, current->palette().color(QPalette::Window));
  }
}
