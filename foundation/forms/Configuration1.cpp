/*
 * Builds and runs the Configuration dialog. A tree of category names on the left selects one page
 * of a stacked widget on the right; each page is built by a Build...Page method through AddPage,
 * which keeps the tree node, the page and its help context in step. Each program-caused showing
 * reloads every control from the stored settings through LoadControls, which keeps what it read in
 * Loaded. OK first refuses bad input in CheckControls, then tests write authority, builds the
 * values from Loaded plus the controls in ReadControls, and saves them with the mail password, the
 * column layout and the host systems. The font sample keeps its own state in Sample, guarded by
 * Updating while the font controls are being filled.
 */
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/Configuration1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/forms/ColumnCfg1.h"
#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/host/QuarnRecords.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/SystemListPage1.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/FontInfo.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"

namespace {

// Shown when the test write in OkBtnClick fails. OK is then disabled for the rest of this showing
// and the dialog is rejected.
const char* const kAuthorityMessage =
    "Error:  The current user does not have authority to write configuration values.";
// Marker placed in the password field instead of a stored password. OkBtnClick stores a password
// only when the field no longer holds exactly this text, so leaving the field alone keeps the
// stored one.
const char* const kSamePassword = "*SAME";
// Name of the first filter in the program dialog. TProgramFilter checks whether the selected
// filter starts with this text, so the filter string built in MakeProgramDialog must begin with
// it.
const char* const kProgramsFilter = "Programs";
// 1 MiB limit for the toolbar program list. ReadVellExt asks for one byte more than this, so a
// longer file shows up by its size and is ignored.
constexpr std::size_t kMaxVellExtBytes = 1 << 20;

// Explanations shown in MailMemo by MailServiceClick, one for each of the three mail-service radio
// buttons.
const char* const kMapiMemo =
    "Recommended default.  The desktop mail program opens a new message with the files attached (through "
    "xdg-email), and gives you access to your address book.";
const char* const kWindowsMemo =
    "The desktop mail program opens a new message through a mailto: link, with access to your address book.  A "
    "link cannot carry files: the message names them, and you attach them yourself.";
const char* const kInternalMemo =
    "Vellicor mail client.  Use this if the desktop has no mail program that xdg-email can open.  Vellicor mail "
    "does not have access to your address book.";

// The colour list, in the order the dialog offers it (Silver is listed twice).
const char* const kColorNames[] = {"Aqua", "Black", "Blue",   "Fuchsia", "Gray", "Green",  "Lime",  "Maroon", "Navy",
                                   "Olive", "Purple", "Red", "Silver", "Teal", "White", "Silver", "Yellow"};
// Sizes listed in FontSizeBox. LoadFonts types any other stored size into the box's edit field
// instead.
const char* const kFontSizes[] = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                  "20", "22", "24", "26", "28", "36", "48", "72"};

// Conversions between QString and std::string, used wherever a control meets a stored value.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The lines of the toolbar program list; none when the file is missing,
// unreadable or implausibly large.
std::vector<std::string> ReadVellExt(const std::string& file) {
  std::vector<std::string> lines;
  std::string data;
  // A nonzero result from ReadFileHead, or more than kMaxVellExtBytes bytes read, gives an empty
  // list. Example: a file of exactly 1,048,576 bytes is accepted; at 1,048,577 bytes the extra
  // byte is read and the whole file is dropped.
  if (ReadFileHead(file, kMaxVellExtBytes + 1, data) != 0 || data.size() > kMaxVellExtBytes) return lines;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    // A trailing CR is removed so CRLF files work, and empty lines are skipped. Example:
    // "a\r\n\r\nb" gives {"a", "b"}.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    // After a final line with no newline, end equals the size, so pos moves past the end and the
    // loop stops; that last line is still kept.
    pos = end + 1;
  }
  return lines;
}

// These factories create a child widget and set its object name, so every control can be found by
// name.
QLineEdit* LineEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption) {
  auto* r = new QRadioButton(caption, parent);
  r->setObjectName(name);
  return r;
}

// Only the toolbar path boxes and the font size box are made editable, so that a value outside
// their lists can be typed.
QComboBox* Combo(QWidget* parent, const char* name, bool editable = false) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(editable);
  return c;
}

// A folder or file field with its "..." button on one row.
QHBoxLayout* PathRow(QLineEdit* edit, QPushButton* button) {
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  // The "..." button is fixed at 32 pixels, and the edit's stretch factor of 1 gives it the rest
  // of the row.
  button->setFixedWidth(32);
  row->addWidget(button);
  return row;
}

// Checks the radio button at `index` of a group, or none when it is out of
// range (so that a stored value the group cannot show stays as it was).
template <std::size_t N>
void CheckRadio(const std::array<QRadioButton*, N>& radios, int index) {
  // Auto-exclusive is turned off around setChecked because an auto-exclusive button cannot be
  // unchecked directly. Without this, index -1 could not clear the group and a previously checked
  // button would stay on.
  for (std::size_t i = 0; i < N; ++i) {
    radios[i]->setAutoExclusive(false);
    radios[i]->setChecked(static_cast<int>(i) == index);
    radios[i]->setAutoExclusive(true);
  }
}

// Returns the index of the first checked button, or -1 when none is checked. ReadControls then
// keeps the value from Loaded.
template <std::size_t N>
int CheckedRadio(const std::array<QRadioButton*, N>& radios) {
  for (std::size_t i = 0; i < N; ++i)
    if (radios[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// FormCreate

TConfiguration::TConfiguration(QWidget* parent, TConfigurationOwner* owner, TPrompts* prompts)
    : QDialog(parent), Owner(owner), Prompts(prompts) {
  setObjectName("Configuration");
  setWindowTitle("Configuration");
  // When no prompts object is given, the dialog creates and owns a TDialogPrompts. Prompts must be
  // set before BuildCommsPage hands it to the system list page.
  if (!Prompts) {
    OwnPrompts = std::make_unique<TDialogPrompts>(this);
    Prompts = OwnPrompts.get();
  }
  // LoadToolbarButtons appends "VellExt.dat" directly to this value.
  ProgramDir = ProgramFolder();
  LoadHelpPointers(HelpPointers);
  HelpHandler = [this](int context) { ShowHelpTopic(context, HelpPointers, kHelpFileName); };

  // 1. The form's registry object; 2. the first-start migration.
  Registry = std::make_unique<TRegistry>();
  MigrateWithStatusWindow(this);

  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  TabbedDlg = new QStackedWidget(this);
  TabbedDlg->setObjectName("TabbedDlg");

  // The column dialog's help is forwarded at call time to this dialog's HelpHandler, so replacing
  // that handler later also changes help in the column dialog.
  ColumnCfg = new TColumnCfg(this);
  rlkMRU1 = new TrlkMRU(this);
  ColumnCfg->HelpHandler = [this](int context) {
    if (HelpHandler) HelpHandler(context);
  };

  // AddPage appends a tree node and a NodePages entry together, so this call order sets the order
  // of the tree nodes. Communications is node 0 and Startup is node 1, which is the numbering
  // StartNodeIndex uses.
  BuildCommsPage();
  BuildAS400Page();
  BuildDownloadPage();
  BuildEmailPage();
  BuildProfilesPage();
  BuildExtensionsPage();
  BuildViewsPage();
  BuildDisplayPage();
  BuildMRUPage();
  BuildGthPage();
  BuildQuarnPage();

  // The tree is as wide as its longest category name.
  TreeView1->resizeColumnToContents(0);
  // The tree's width is its widest node text, plus the frame on both sides, plus an 8 pixel
  // margin. Fixing it leaves all extra width to the pages.
  TreeView1->setFixedWidth(TreeView1->columnWidth(0) + 2 * TreeView1->frameWidth() + 8);

  TDialogButtons buttons = MakeDialogButtons(this);
  OkBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  connect(OkBtn, &QPushButton::clicked, this, &TConfiguration::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TConfiguration::CancelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TConfiguration::HelpBtnClick);
  // currentItemChanged is not emitted when the current node is clicked again. The itemClicked
  // connection still shows that node's page.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, &TConfiguration::TreeView1Change);
  connect(TreeView1, &QTreeWidget::itemClicked, this, &TConfiguration::TreeView1Click);

  // 3. F1 shows the help of the control that has the focus.
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, &TConfiguration::ShowHelpForFocus);

  auto* body = new QHBoxLayout;
  body->addWidget(TreeView1);
  body->addWidget(TabbedDlg, 1);
  auto* top = new QVBoxLayout(this);
  top->addLayout(body, 1);
  top->addLayout(buttons.Row);

  // 4. The initial list kinds.
  InitialListBox->addItems({"User", "Queue", "FormType", "UserData", "FileName", "Job", "None"});

  // 5. The personal folder and the working folders below it.
  BaseFolder = GetPersonalPath() + "/";
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"}) VellicorFolder(sub, true);
}

TConfiguration::~TConfiguration() = default;

// Trailing slashes are removed, but a lone "/" is kept. Example: "/home/u//" gives "/home/u", and
// the constructor adds one "/" back for BaseFolder.
std::string TConfiguration::GetPersonalPath() {
  std::string dir = PersonalFolder();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Returns exec's result, so callers can compare it with QDialog::Accepted.
int TConfiguration::ShowModal() { return exec(); }

// Linear search over the top-level nodes by their text. Returns -1 when no node matches.
int TConfiguration::NodeIndex(const std::string& text) const {
  for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
    if (S(TreeView1->topLevelItem(i)->text(0)) == text) return i;
  return -1;
}

// Each page gets its caption as its window title and its help context, which HelpBtnClick reads
// back through HelpContextOf. The matching tree node and NodePages entry are created here as well,
// so a page can never lack a node.
QWidget* TConfiguration::AddPage(const char* node, const char* name, const char* caption, int helpContext) {
  auto* page = new QWidget(TabbedDlg);
  page->setObjectName(name);
  page->setWindowTitle(caption);
  SetHelpContext(page, helpContext);
  TabbedDlg->addWidget(page);
  new QTreeWidgetItem(TreeView1, QStringList{node});
  NodePages.emplace_back(node, page);
  return page;
}

// ---------------------------------------------------------------------------
// Pages

void TConfiguration::BuildCommsPage() {
  // Communications page: the conversation timeout, message display and logging switches, login
  // options, and the host system list.
  CommsPage = AddPage("Communications", "CommsPage", "Communications", 28);
  auto* layout = new QVBoxLayout(CommsPage);

  auto* timing = new QGroupBox(" Timing and Messages", CommsPage);
  auto* tl = new QFormLayout(timing);
  StartupEdt = LineEdit(timing, "StartupEdt");
  tl->addRow("Conversation timeout:", StartupEdt);
  DisplayWarnings = CheckBox(timing, "DisplayWarnings", "Display warning messages");
  DisplayErrors = CheckBox(timing, "DisplayErrors", "Display error messages");
  LogWarnings = CheckBox(timing, "LogWarnings", "Log warning messages");
  LogErrors = CheckBox(timing, "LogErrors", "Log error messages");
  // Each message switch is a row of its own with no label.
  for (QCheckBox* c : {DisplayWarnings, DisplayErrors, LogWarnings, LogErrors}) tl->addRow(c);
  layout->addWidget(timing);

  auto* advanced = new QGroupBox(" Advanced ", CommsPage);
  auto* al = new QVBoxLayout(advanced);
  AnonymousLoginChkBox = CheckBox(advanced, "AnonymousLoginChkBox", "Anonymous login");
  SessionPassWordChkBox = CheckBox(advanced, "SessionPassWordChkBox", "Remember session password");
  AdvancedMemo = new QPlainTextEdit(advanced);
  AdvancedMemo->setObjectName("AdvancedMemo");
  AdvancedMemo->setReadOnly(true);
  // Read-only explanation text for the Anonymous login option.
  AdvancedMemo->setPlainText(
      "The Anonymous Login option is designed to be used\n"
      "in conjunction with the ZSETDFTUSR command, \n"
      "documented in your User Guide.  Unless you have \n"
      "executed this command, do not use the Anonymous\n"
      "Login option.");
  al->addWidget(AnonymousLoginChkBox);
  al->addWidget(SessionPassWordChkBox);
  al->addWidget(AdvancedMemo);
  layout->addWidget(advanced);

  // The host list is a separate page widget. Its list view and buttons are copied into fields of
  // this dialog, and it uses this dialog's prompts.
  SystemsGroup = new TSystemListPage(CommsPage);
  SystemsGroup->SetPrompts(Prompts);
  SystemListView = SystemsGroup->SystemListView;
  AddBtn = SystemsGroup->AddBtn;
  RemoveBtn = SystemsGroup->RemoveBtn;
  PropertiesBtn = SystemsGroup->PropertiesBtn;
  layout->addWidget(SystemsGroup, 1);
}

void TConfiguration::BuildAS400Page() {
  // The page shown under the "Startup" node. It uses the same help context as the Communications
  // page.
  AS400Page = AddPage("Startup", "AS400Page", "AS400", 28);
  auto* layout = new QVBoxLayout(AS400Page);

  auto* system = new QGroupBox(" System ", AS400Page);
  auto* fl = new QFormLayout(system);
  snSystemName = Combo(system, "snSystemName");
  InitialListBox = Combo(system, "InitialListBox");
  ConnectBox = CheckBox(system, "ConnectBox", "Connect at startup");
  DownloadBox = CheckBox(system, "DownloadBox", "Download product updates on connect");
  fl->addRow("Default System", snSystemName);
  fl->addRow("Initial list", InitialListBox);
  fl->addRow(ConnectBox);
  fl->addRow(DownloadBox);
  layout->addWidget(system);

  auto* env = new QGroupBox("Environment", AS400Page);
  auto* el = new QFormLayout(env);
  EnvEnableBox = CheckBox(env, "EnvEnableBox", "Enable Test Environment");
  EnvLibEdt = LineEdit(env, "EnvLibEdt");
  el->addRow(EnvEnableBox);
  el->addRow("Environment Library:", EnvLibEdt);
  layout->addWidget(env);
  // EnvEnableBoxClick enables the library field only while the test environment is switched on.
  connect(EnvEnableBox, &QCheckBox::toggled, this, &TConfiguration::EnvEnableBoxClick);

  auto* queues = new QGroupBox(" Queues List ", AS400Page);
  auto* ql = new QFormLayout(queues);
  QueuesListWhenBox = Combo(queues, "QueuesListWhenBox");
  // The index of the chosen entry is what is stored as LoadQsListWhen. LoadControls disables the
  // box when the stored value is 3.
  QueuesListWhenBox->addItems(
      {"on Startup", "on Entry to the list", "on Demand", "from subset List", "never"});
  ql->addRow("Load the list of Queues ", QueuesListWhenBox);
  layout->addWidget(queues);
  layout->addStretch();
}

void TConfiguration::BuildDownloadPage() {
  DownloadPage = AddPage("Download", "DownloadPage", "Download", 85);
  auto* layout = new QVBoxLayout(DownloadPage);

  auto* reports = new QGroupBox(" Default Report Directory ", DownloadPage);
  RptsDir = LineEdit(reports, "RptsDir");
  BrowseBtn = Button(reports, "BrowseBtn", "...");
  reports->setLayout(PathRow(RptsDir, BrowseBtn));
  layout->addWidget(reports);

  auto* tables = new QGroupBox(" Default Translation Table Directory ", DownloadPage);
  TablesDir = LineEdit(tables, "TablesDir");
  BrowseTransTblDirBtn = Button(tables, "BrowseTransTblDirBtn", "...");
  tables->setLayout(PathRow(TablesDir, BrowseTransTblDirBtn));
  layout->addWidget(tables);

  auto* existing = new QGroupBox(" Existing Files ", DownloadPage);
  auto* xl = new QVBoxLayout(existing);
  // The button index, 0 to 2, is the stored FileNameOption.
  NameOptionGroup = {Radio(existing, "NameOption0", "Overwrite"),
                     Radio(existing, "NameOption1", "Assign Unique Sequence Number"),
                     Radio(existing, "NameOption2", "Append")};
  for (QRadioButton* r : NameOptionGroup) xl->addWidget(r);
  layout->addWidget(existing);

  auto* format = new QGroupBox(" Format As ", DownloadPage);
  auto* fl = new QFormLayout(format);
  DownloadFormatBox = Combo(format, "DownloadFormatBox");
  // The entry's index is the stored ReportFormat.
  DownloadFormatBox->addItems({"Data File Format", "Print Format (with embedded blank lines and page breaks)",
                               "Rich Format (Print format + support for Rich Format Tags)"});
  fl->addRow("Format", DownloadFormatBox);
  layout->addWidget(format);
  layout->addStretch();

  connect(BrowseBtn, &QPushButton::clicked, this, &TConfiguration::BrowseBtnClick);
  connect(BrowseTransTblDirBtn, &QPushButton::clicked, this, &TConfiguration::BrowseTransTblDirBtnClick);
}

void TConfiguration::BuildEmailPage() {
  EmailPage = AddPage("Email", "EmailPage", "Email", 90);
  auto* layout = new QVBoxLayout(EmailPage);

  auto* services = new QGroupBox(" Mail Services ", EmailPage);
  auto* ml = new QVBoxLayout(services);
  // The buttons' order (0, 1, 2) is the stored MailService value, as read and written through
  // CheckRadio and CheckedRadio.
  MapiBtn = Radio(services, "MapiBtn", "Use the desktop mail program (xdg-email)");
  WindowsBtn = Radio(services, "WindowsBtn", "Use a mailto: link (files attached by hand)");
  InternalBtn = Radio(services, "InternalBtn", "Use Vellicor mail client");
  MailMemo = new QPlainTextEdit(services);
  MailMemo->setObjectName("MailMemo");
  MailMemo->setReadOnly(true);
  MailMemo->setMaximumHeight(70);
  for (QRadioButton* r : {MapiBtn, WindowsBtn, InternalBtn}) {
    ml->addWidget(r);
    // toggled fires for both the button turned off and the button turned on, so MailServiceClick
    // runs twice for each change. It only reads the current state, so both runs end the same way.
    connect(r, &QRadioButton::toggled, this, &TConfiguration::MailServiceClick);
  }
  ml->addWidget(MailMemo);
  layout->addWidget(services);

  ServerGroup = new QGroupBox(" Email Server ", EmailPage);
  auto* sl = new QFormLayout(ServerGroup);
  SMTPEdt = LineEdit(ServerGroup, "SMTPEdt");
  SMTPPortEdt = LineEdit(ServerGroup, "SMTPPortEdt");
  TimeOutconnectEdt = LineEdit(ServerGroup, "TimeOutconnectEdt");
  sl->addRow("Server IP Address:", SMTPEdt);
  sl->addRow("Port:", SMTPPortEdt);
  SMTPSecurityBox = new QComboBox(ServerGroup);
  SMTPSecurityBox->setObjectName("SMTPSecurityBox");
  // The entry's index is the stored SMTPSecurity value.
  SMTPSecurityBox->addItems({"None", "STARTTLS", "TLS"});
  sl->addRow("Security:", SMTPSecurityBox);
  sl->addRow("Server connect timeout:", TimeOutconnectEdt);
  layout->addWidget(ServerGroup);

  HeaderGroup = new QGroupBox(" Email Header Information ", EmailPage);
  auto* hl = new QFormLayout(HeaderGroup);
  FromNameEdt = LineEdit(HeaderGroup, "FromNameEdt");
  FromAddressEdt = LineEdit(HeaderGroup, "FromAddressEdt");
  hl->addRow("Your Name:", FromNameEdt);
  hl->addRow("Your Address:", FromAddressEdt);
  layout->addWidget(HeaderGroup);

  ValidationGroup = new QGroupBox(" User Validation ", EmailPage);
  auto* vl = new QFormLayout(ValidationGroup);
  UserVAlidationBox = CheckBox(ValidationGroup, "UserVAlidationBox", "My SMTP server requires User ID/Password");
  UserIDLbl = new QLabel("User ID:", ValidationGroup);
  UserIDEdt = LineEdit(ValidationGroup, "UserIDEdt");
  PasswordLbl = new QLabel("Password:", ValidationGroup);
  PasswordEdt = LineEdit(ValidationGroup, "PasswordEdt");
  // The password is never shown as text. LoadControls fills the field with the *SAME marker.
  PasswordEdt->setEchoMode(QLineEdit::Password);
  vl->addRow(UserVAlidationBox);
  vl->addRow(UserIDLbl, UserIDEdt);
  vl->addRow(PasswordLbl, PasswordEdt);
  layout->addWidget(ValidationGroup);
  layout->addStretch();
  connect(UserVAlidationBox, &QCheckBox::toggled, this, &TConfiguration::UserValidationBoxClick);
}

void TConfiguration::BuildProfilesPage() {
  ProfilesPage = AddPage("Format Profiles", "ProfilesPage", "PDF/RTF/HTML Profiles", 97);
  auto* layout = new QVBoxLayout(ProfilesPage);
  auto* location = new QGroupBox(" Profiles Location ", ProfilesPage);
  auto* fl = new QFormLayout(location);
  ProfilesPathEdt = LineEdit(location, "ProfilesPathEdt");
  ProfilesPathBtn = Button(location, "ProfilesPathBtn", "...");
  fl->addRow("Path", PathRow(ProfilesPathEdt, ProfilesPathBtn));
  layout->addWidget(location);
  layout->addStretch();
  connect(ProfilesPathBtn, &QPushButton::clicked, this, &TConfiguration::ProfilesPathBtnClick);
}

void TConfiguration::BuildExtensionsPage() {
  ExtensionsPage = AddPage("User Toolbar", "ExtensionsPage", "User Toolbar", 73);
  auto* layout = new QVBoxLayout(ExtensionsPage);
  // Four application groups, named App1 to App4 by their controls and stored in the arrays at
  // indexes 0 to 3.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    auto* group = new QGroupBox(Q(" Application " + n + " "), ExtensionsPage);
    auto* grid = new QFormLayout(group);
    AppPath[static_cast<size_t>(i)] = Combo(group, ("App" + n + "Path").c_str(), true);
    AppBrowseBtn[static_cast<size_t>(i)] = Button(group, ("App" + n + "BrowseBtn").c_str(), "...");
    AppDesc[static_cast<size_t>(i)] = LineEdit(group, ("App" + n + "Desc").c_str());
    AppImage[static_cast<size_t>(i)] = new QLabel(group);
    AppImage[static_cast<size_t>(i)]->setObjectName(Q("App" + n + "Image"));
    AppImage[static_cast<size_t>(i)]->setFixedSize(16, 16);
    AppImageLbl[static_cast<size_t>(i)] = new QLabel("Image", group);
    AppImageLbl[static_cast<size_t>(i)]->setObjectName(Q("App" + n + "ImageLbl"));

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(AppPath[static_cast<size_t>(i)], 1);
    AppBrowseBtn[static_cast<size_t>(i)]->setFixedWidth(32);
    pathRow->addWidget(AppBrowseBtn[static_cast<size_t>(i)]);
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(AppDesc[static_cast<size_t>(i)], 1);
    hintRow->addWidget(AppImageLbl[static_cast<size_t>(i)]);
    hintRow->addWidget(AppImage[static_cast<size_t>(i)]);
    grid->addRow("Path", pathRow);
    grid->addRow("Button hint", hintRow);
    layout->addWidget(group);

    // i is captured by value, so each button and each box reports its own index to the handler.
    connect(AppBrowseBtn[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { AppBrowseBtnClick(i); });
    // currentTextChanged also fires while the user types, so the icon follows each edit of the
    // path.
    connect(AppPath[static_cast<size_t>(i)], &QComboBox::currentTextChanged, this, [this, i] { AppPathChange(i); });
  }
  layout->addStretch();
}

void TConfiguration::BuildViewsPage() {
  ViewsPage = AddPage("Views/Columns", "ViewsPage", "Views", 98);
  auto* layout = new QVBoxLayout(ViewsPage);

  auto* select = new QGroupBox(" Select View ", ViewsPage);
  auto* sl = new QFormLayout(select);
  ViewBox = Combo(select, "ViewBox");
  for (const auto& name : ColumnViewNames()) ViewBox->addItem(Q(name));
  sl->addRow("View", ViewBox);
  layout->addWidget(select);

  auto* items = new QGroupBox(" Items ", ViewsPage);
  // DstList sits in column 0 under "Available Items:", and SrcList sits in column 2 under
  // "Selected Items:". The move buttons are between them, and the order and defaults buttons are
  // on the right.
  auto* il = new QGridLayout(items);
  DstList = new QListWidget(items);
  DstList->setObjectName("DstList");
  SrcList = new QListWidget(items);
  SrcList->setObjectName("SrcList");
  IncludeBtn = Button(items, "IncludeBtn", ">");
  IncAllBtn = Button(items, "IncAllBtn", ">>");
  ExcludeBtn = Button(items, "ExcludeBtn", "<");
  ExAllBtn = Button(items, "ExAllBtn", "<<");
  UpButton = Button(items, "UpButton", "Up");
  DownButton = Button(items, "DownButton", "Down");
  ResetButton = Button(items, "ResetButton", "Defaults");
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) middle->addWidget(b);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addStretch();
  right->addWidget(UpButton);
  right->addWidget(DownButton);
  right->addStretch();
  right->addWidget(ResetButton);
  il->addWidget(new QLabel("Available Items:", items), 0, 0);
  il->addWidget(new QLabel("Selected Items:", items), 0, 2);
  il->addWidget(DstList, 1, 0);
  il->addLayout(middle, 1, 1);
  il->addWidget(SrcList, 1, 2);
  il->addLayout(right, 1, 3);
  layout->addWidget(items, 1);

  GroupListChkBox = CheckBox(ViewsPage, "GroupListChkBox", "Group first column");
  layout->addWidget(GroupListChkBox);

  for (QListWidget* list : {DstList, SrcList}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // ActionsContextMenu turns each list's actions into its context menu. The "Properties..."
    // entry runs the same handler as a double-click on that list.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* props = new QAction("Properties...", list);
    list->addAction(props);
    if (list == DstList) {
      connect(props, &QAction::triggered, this, &TConfiguration::DstListDblClick);
      connect(list, &QListWidget::itemDoubleClicked, this, &TConfiguration::DstListDblClick);
    } else {
      connect(props, &QAction::triggered, this, &TConfiguration::SrcListDblClick);
      connect(list, &QListWidget::itemDoubleClicked, this, &TConfiguration::SrcListDblClick);
    }
  }
  connect(ViewBox, &QComboBox::currentIndexChanged, this, &TConfiguration::ViewBoxChange);
  connect(IncludeBtn, &QPushButton::clicked, this, &TConfiguration::IncludeBtnClick);
  connect(IncAllBtn, &QPushButton::clicked, this, &TConfiguration::IncAllBtnClick);
  connect(ExcludeBtn, &QPushButton::clicked, this, &TConfiguration::ExcludeBtnClick);
  connect(ExAllBtn, &QPushButton::clicked, this, &TConfiguration::ExAllBtnClick);
  connect(UpButton, &QPushButton::clicked, this, &TConfiguration::UpButtonClick);
  connect(DownButton, &QPushButton::clicked, this, &TConfiguration::DownButtonClick);
  connect(ResetButton, &QPushButton::clicked, this, &TConfiguration::ResetButtonClick);
}

void TConfiguration::BuildDisplayPage() {
  DisplayPage = AddPage("Spool File Display", "DisplayPage", "Spool File Display", 100);
  auto* layout = new QVBoxLayout(DisplayPage);

  auto* font = new QGroupBox(" Font ", DisplayPage);
  auto* fl = new QFormLayout(font);
  FontBox = Combo(font, "FontBox");
  for (const std::string& family : InstalledFontFamilies()) FontBox->addItem(Q(family));
  FontStyleBox = Combo(font, "FontStyleBox");
  FontStyleBox->addItems({"Regular", "Italic", "Bold", "Bold Italic"});
  // Editable, so that a size missing from kFontSizes can be typed.
  FontSizeBox = Combo(font, "FontSizeBox", true);
  for (const char* size : kFontSizes) FontSizeBox->addItem(size);
  fl->addRow("Font", FontBox);
  fl->addRow("Style", FontStyleBox);
  fl->addRow("Size", FontSizeBox);
  layout->addWidget(font);

  auto* effects = new QGroupBox(" Font Effects ", DisplayPage);
  auto* el = new QFormLayout(effects);
  FontStrikeoutChk = CheckBox(effects, "FontStrikeoutChk", "Strikeout");
  FontUnderlineChk = CheckBox(effects, "FontUnderlineChk", "Underline");
  FontColorBox = Combo(effects, "FontColorBox");
  el->addRow(FontStrikeoutChk);
  el->addRow(FontUnderlineChk);
  el->addRow("Color", FontColorBox);
  layout->addWidget(effects);

  ExampleFontPnl = new QLabel("AaBbYyZz", DisplayPage);
  ExampleFontPnl->setObjectName("ExampleFontPnl");
  ExampleFontPnl->setAlignment(Qt::AlignCenter);
  ExampleFontPnl->setFrameShape(QFrame::Panel);
  ExampleFontPnl->setMinimumHeight(60);
  layout->addWidget(ExampleFontPnl);
  layout->addStretch();

  connect(FontBox, &QComboBox::currentIndexChanged, this, &TConfiguration::FontBoxChange);
  connect(FontStyleBox, &QComboBox::currentIndexChanged, this, &TConfiguration::FontBoxChange);
  // A typed size is taken when the field is left, a listed one when picked.
  connect(FontSizeBox, &QComboBox::activated, this, &TConfiguration::FontBoxChange);
  connect(FontSizeBox->lineEdit(), &QLineEdit::editingFinished, this, &TConfiguration::FontBoxChange);
  connect(FontStrikeoutChk, &QCheckBox::toggled, this, &TConfiguration::FontBoxChange);
  connect(FontUnderlineChk, &QCheckBox::toggled, this, &TConfiguration::FontBoxChange);
  connect(FontColorBox, &QComboBox::currentIndexChanged, this, &TConfiguration::FontColorBoxChange);
  // Picking the colour already shown (Black standing in for an unlisted
  // colour) is a choice too.
  connect(FontColorBox, &QComboBox::activated, this, &TConfiguration::FontColorBoxChange);
}

void TConfiguration::BuildMRUPage() {
  MRUPage = AddPage("MRU Menu", "MRUPage", "MRU Menu", 101);
  auto* layout = new QVBoxLayout(MRUPage);
  auto* group = new QGroupBox(" Most Recently Used Menu ", MRUPage);
  auto* fl = new QFormLayout(group);
  TrackMRUCheckBox = CheckBox(group, "TrackMRUCheckBox", "Track recently used files");
  MRUFilesCountEdt = new QSpinBox(group);
  MRUFilesCountEdt->setObjectName("MRUFilesCountEdt");
  // The count is kept between 1 and 10, which matches the ten MRU entries that
  // ClearMRUEntriesBtnClick removes. setValue clamps a stored value outside this range.
  MRUFilesCountEdt->setRange(1, 10);
  ClearMRUEntriesBtn = Button(group, "ClearMRUEntriesBtn", "Clear entries");
  fl->addRow(TrackMRUCheckBox);
  fl->addRow("Number of files to maintain", MRUFilesCountEdt);
  fl->addRow(ClearMRUEntriesBtn);
  layout->addWidget(group);
  layout->addStretch();
  connect(TrackMRUCheckBox, &QCheckBox::toggled, this, &TConfiguration::TrackMRUCheckBoxClick);
  connect(ClearMRUEntriesBtn, &QPushButton::clicked, this, &TConfiguration::ClearMRUEntriesBtnClick);
}

void TConfiguration::BuildGthPage() {
  GthPage = AddPage("Gathra", "GthPage", "Gathra", 105);
  auto* layout = new QVBoxLayout(GthPage);
  auto* gathra = new QGroupBox(" Gathra ", GthPage);
  auto* gl = new QFormLayout(gathra);
  OleBtn = Radio(gathra, "OleBtn", "Launch using OLE");
  LaunchBtn = Radio(gathra, "LaunchBtn", "Launch executable");
  GTOle = LineEdit(gathra, "GTOle");
  GTPath = LineEdit(gathra, "GTPath");
  GTPathBtn = Button(gathra, "GTPathBtn", "...");
  gl->addRow(OleBtn);
  gl->addRow("OLE Name", GTOle);
  gl->addRow(LaunchBtn);
  gl->addRow("Path", PathRow(GTPath, GTPathBtn));
  layout->addWidget(gathra);

  auto* runquill = new QGroupBox(" Runquill ", GthPage);
  auto* rl = new QFormLayout(runquill);
  AutoPath = LineEdit(runquill, "AutoPath");
  AutoPathBtn = Button(runquill, "AutoPathBtn", "...");
  rl->addRow("Path", PathRow(AutoPath, AutoPathBtn));
  // Scripts run only from this folder (the viewer's and the monitor's).
  ScriptFolderEdt = LineEdit(runquill, "ScriptFolderEdt");
  ScriptFolderBtn = Button(runquill, "ScriptFolderBtn", "...");
  rl->addRow("Script folder", PathRow(ScriptFolderEdt, ScriptFolderBtn));
  layout->addWidget(runquill);
  layout->addStretch();

  // The two launch buttons are exclusive, so any change toggles OleBtn. One connection is
  // therefore enough for GthLaunchClick.
  connect(OleBtn, &QRadioButton::toggled, this, &TConfiguration::GthLaunchClick);
  connect(GTPathBtn, &QPushButton::clicked, this, &TConfiguration::GTPathBtnClick);
  connect(AutoPathBtn, &QPushButton::clicked, this, &TConfiguration::AutoPathBtnClick);
  // The script folder uses the shared folder picker. A cancelled pick leaves the field as it was.
  connect(ScriptFolderBtn, &QPushButton::clicked, this, [this] { BrowseFolderInto(ScriptFolderEdt); });
}

void TConfiguration::BuildQuarnPage() {
  QuarnPage = AddPage("Quarn", "QuarnPage", "Quarn", 110);
  auto* layout = new QVBoxLayout(QuarnPage);
  auto* group = new QGroupBox(" Quarn Defaults ", QuarnPage);
  auto* fl = new QFormLayout(group);
  QnSitesCombo = Combo(group, "QnSitesCombo");
  fl->addRow("Default Site:", QnSitesCombo);
  layout->addWidget(group);
  auto* share = new QGroupBox(" Import Share ", QuarnPage);
  auto* sl = new QFormLayout(share);
  QnHostPathEdt = LineEdit(share, "QnHostPathEdt");
  sl->addRow("Host path prefix:", QnHostPathEdt);
  QnLocalFolderEdt = LineEdit(share, "QnLocalFolderEdt");
  QnLocalFolderBtn = Button(share, "QnLocalFolderBtn", "...");
  sl->addRow("Local folder:", PathRow(QnLocalFolderEdt, QnLocalFolderBtn));
  layout->addWidget(share);
  layout->addStretch();
  // The local folder field is filled from the folder picker in the same way.
  connect(QnLocalFolderBtn, &QPushButton::clicked, this, [this] { BrowseFolderInto(QnLocalFolderEdt); });
}

// ---------------------------------------------------------------------------
// Tree and help

void TConfiguration::ShowPageOfNode(QTreeWidgetItem* node) {
  // currentItem can be null, for example when the tree has no current node. A node text with no
  // NodePages entry leaves the shown page unchanged.
  if (!node) return;
  const std::string text = S(node->text(0));
  for (const auto& [name, page] : NodePages)
    if (name == text) {
      TabbedDlg->setCurrentWidget(page);
      return;
    }
}

void TConfiguration::TreeView1Change() { ShowPageOfNode(TreeView1->currentItem()); }
void TConfiguration::TreeView1Click() { ShowPageOfNode(TreeView1->currentItem()); }

// Shows the help context that AddPage set on the current page.
void TConfiguration::HelpBtnClick() {
  QWidget* page = TabbedDlg->currentWidget();
  if (page && HelpHandler) HelpHandler(HelpContextOf(page));
}

void TConfiguration::ShowHelpForFocus() {
  QWidget* focus = QApplication::focusWidget();
  // When nothing has the focus, or the focus is in another window, the help of the current page is
  // shown.
  if (!focus || focus->window() != this) focus = TabbedDlg->currentWidget();
  if (HelpHandler) HelpHandler(HelpContextOf(focus));
}

// Every message from this dialog has only an OK button. The prompts object's result is passed back
// unchanged.
int TConfiguration::Message(const std::string& text, TMsgDlgType type) {
  return Prompts->MessageDlg(text, type, mbOK, 0);
}

// ---------------------------------------------------------------------------
// FormShow

void TConfiguration::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only a show caused by the program reloads the controls, so restoring the window
  // keeps the user's unsaved edits.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TConfiguration::FormShow() {
  // OK tests the store's authority again at each showing: a store that
  // refused a write once may take writes now.
  OkBtn->setEnabled(true);
  // 1. The start page; the dialog centred on the work area.
  if (StartNodeIndex >= 0 && StartNodeIndex < TreeView1->topLevelItemCount()) {
    TreeView1->setCurrentItem(TreeView1->topLevelItem(StartNodeIndex));
    ShowPageOfNode(TreeView1->currentItem());
  }
  // The dialog is centred on its screen's available geometry, without any taskbars or panels.
  if (QScreen* scr = screen()) {
    QRect area = scr->availableGeometry();
    move(area.center() - rect().center());
  }
  // 2. Every control from its setting.
  LoadControls();
}

void TConfiguration::LoadControls() {
  // Loaded keeps every value that was read. ReadControls starts from it, so a field no control
  // shows is written back unchanged.
  Loaded = LoadConfigValues(*Registry, BaseFolder, Owner != nullptr);
  const TConfigValues& v = Loaded;

  // Mail service, then the enabling of the mail groups and the memo.
  CheckRadio(std::array<QRadioButton*, 3>{MapiBtn, WindowsBtn, InternalBtn}, v.MailService);
  MailServiceClick();

  // Startup page.
  InitialListBox->setCurrentIndex(InitialListBox->findText(Q(v.InitialList), Qt::MatchExactly));
  LoadSystemStrings();
  snSystemName->clear();
  for (const auto& address : SystemAddresses()) snSystemName->addItem(Q(address));
  int sys = snSystemName->findText(Q(v.DefaultSys), Qt::MatchExactly);
  // An unknown default system falls back to the first address, or to no selection when there are
  // none. ReadControls stores currentText, so on OK the fallback address becomes the default.
  snSystemName->setCurrentIndex(sys >= 0 ? sys : (snSystemName->count() > 0 ? 0 : -1));
  ConnectBox->setChecked(v.ConnectAtStartup);
  DownloadBox->setChecked(v.DownloadUpdate);
  EnvEnableBox->setChecked(v.UseTestLibrary);
  EnvLibEdt->setText(Q(v.TestLibrary));
  // Called directly, since setChecked emits no signal when the state does not change.
  EnvEnableBoxClick();
  // A stored value outside the list leaves the box empty. ReadControls then keeps that value
  // because the index is -1.
  QueuesListWhenBox->setCurrentIndex(v.LoadQsListWhen >= 0 && v.LoadQsListWhen < QueuesListWhenBox->count()
                                         ? v.LoadQsListWhen
                                         : -1);
  QueuesListWhenBox->setEnabled(v.LoadQsListWhen != 3);

  // The column layout: a missing layout key simply loads the built-in
  // defaults (what resetting would store).
  LoadColumns();

  // Email.
  SMTPEdt->setText(Q(v.SMTPServer));
  SMTPPortEdt->setText(QString::number(v.SMTPPort));
  // A stored value outside 0 to 2 shows "STARTTLS". ReadControls reads the index without a guard,
  // so OK then stores 1.
  SMTPSecurityBox->setCurrentIndex(v.SMTPSecurity >= 0 && v.SMTPSecurity <= 2 ? v.SMTPSecurity : 1);
  FromNameEdt->setText(Q(v.FromName));
  FromAddressEdt->setText(Q(v.FromAddr));
  UserVAlidationBox->setChecked(v.UserValidation);
  UserIDEdt->setText(Q(v.EmailUserID));
  // The field holds the *SAME marker, not the password. Unless the user edits it, OkBtnClick
  // writes no password.
  PasswordEdt->setText(kSamePassword);
  UserValidationBoxClick();

  // User toolbar.
  LoadToolbarButtons();

  // Download and profiles.
  RptsDir->setText(Q(v.ReportDir));
  // Only the folder of the stored translation table is shown. ReadControls joins the stored file
  // name back onto whatever folder is entered.
  TablesDir->setText(Q(ExtractFileDir(v.TransTable)));
  CheckRadio(NameOptionGroup, v.FileNameOption);
  DownloadFormatBox->setCurrentIndex(v.ReportFormat >= 0 && v.ReportFormat < DownloadFormatBox->count()
                                         ? v.ReportFormat
                                         : -1);
  ProfilesPathEdt->setText(Q(v.ProfilesDir));

  // Gathra.
  OleBtn->setChecked(v.UseOle);
  // Both buttons are set explicitly, so exactly one of them is checked whatever was checked
  // before.
  LaunchBtn->setChecked(!v.UseOle);
  GTOle->setText(Q(v.OleString));
  GTPath->setText(Q(v.GthPath));
  AutoPath->setText(Q(v.AutoPath));
  ScriptFolderEdt->setText(Q(v.ScriptFolder));
  // Called directly to enable either the OLE name field or the path field, even when no button
  // changed.
  GthLaunchClick();

  LoadFonts();

  // Views.
  ViewBox->setCurrentIndex(0);
  // setCurrentIndex(0) emits nothing when index 0 is already current, so the column lists are
  // refreshed by this direct call.
  ViewBoxChange();

  // Recent files.
  TrackMRUCheckBox->setChecked(v.MruAutoSave);
  MRUFilesCountEdt->setValue(v.MruAutoSaveCount);
  // This records the value after the spin box clamps it. Example: a stored 15 shows as 10,
  // MruCountShown becomes 10, and unless the user changes the count, OK keeps 15.
  MruCountShown = MRUFilesCountEdt->value();
  TrackMRUCheckBoxClick();
  GroupListChkBox->setChecked(v.GroupFirstColumn);

  LoadArchiveSites();
  // The share fields are filled in any case, but they are enabled only with an owner. OkBtnClick
  // copies them into the saved values only when there is an owner.
  QnHostPathEdt->setText(Q(v.HostPathPrefix));
  QnLocalFolderEdt->setText(Q(v.LocalFolder));
  for (QWidget* w : std::initializer_list<QWidget*>{QnHostPathEdt, QnLocalFolderEdt, QnLocalFolderBtn})
    w->setEnabled(Owner != nullptr);

  // Communications.
  StartupEdt->setText(QString::number(v.AS400Timeout));
  DisplayWarnings->setChecked(v.ReportWarnings);
  DisplayErrors->setChecked(v.ReportErrors);
  LogWarnings->setChecked(v.LogWarnings);
  LogErrors->setChecked(v.LogErrors);
  AnonymousLoginChkBox->setChecked(v.AnonymousLogin);
  SessionPassWordChkBox->setChecked(v.KeepPassword);
  // The host list is loaded last, after the default system box has been filled from the addresses.
  LoadSystems();
}

void TConfiguration::LoadToolbarButtons() {
  // The program list is read again at each showing. Each box lists those programs and then selects
  // the stored path, adding it at the top when it is not in the list.
  const std::vector<std::string> programs = ReadVellExt(ProgramDir + "VellExt.dat");
  for (size_t i = 0; i < AppPath.size(); ++i) {
    QComboBox* box = AppPath[i];
    box->clear();
    for (const auto& p : programs) box->addItem(Q(p));
    const std::string& path = Loaded.Buttons[i].Path;
    if (!path.empty()) {
      InsertPath(box, path);
    } else {
      // With no stored path, the box shows no entry and an empty edit text, so ReadControls stores
      // an empty path and no button.
      box->setCurrentIndex(-1);
      box->setEditText(QString());
    }
    AppDesc[i]->setText(Q(Loaded.Buttons[i].Description));
    // Called for each button so that its icon and the "Image" label match the final path, whatever
    // signals were fired while the box was being filled.
    AppPathChange(static_cast<int>(i));
  }
}

void TConfiguration::LoadFonts() {
  // Updating stops FontBoxChange and FontColorBoxChange from acting on each control as it is
  // filled. The single FontBoxChange call at the end then applies everything at once.
  Updating = true;
  FontColorBox->clear();
  for (const char* name : kColorNames) FontColorBox->addItem(name);

  const TConfigValues& v = Loaded;
  // Sample starts from the stored font, so a part that no control changes keeps its stored value.
  Sample = TSampleFont{v.FontName, v.FontSize, v.FontStyle, v.FontColor};
  // MatchFixedString matches the face name without regard to case.
  int face = FontBox->findText(Q(v.FontName), Qt::MatchFixedString);
  if (face < 0 && FontFaceInstalled(v.FontName)) {
    // A face known by another name ("Courier New") that fontconfig serves
    // through an installed one: offered and kept under the stored name.
    face = 0;
    while (face < FontBox->count() && FontBox->itemText(face).compare(Q(v.FontName), Qt::CaseInsensitive) < 0) ++face;
    FontBox->insertItem(face, Q(v.FontName));
  }
  // A face that is neither listed nor installed gives index -1. FontBoxChange then keeps
  // Sample.Name, so the stored name survives OK.
  FontBox->setCurrentIndex(face);
  const bool bold = (v.FontStyle & fsBoldBit) != 0;
  const bool italic = (v.FontStyle & fsItalicBit) != 0;
  // The entries map to style index 0 Regular, 1 Italic, 2 Bold and 3 Bold Italic, the same indexes
  // FontBoxChange reads back.
  FontStyleBox->setCurrentIndex(bold && italic ? 3 : bold ? 2 : italic ? 1 : 0);
  // A listed size is selected. Any other size is typed into the edit field, for example 13 shows
  // as the text "13".
  int size = FontSizeBox->findText(QString::number(v.FontSize), Qt::MatchExactly);
  if (size >= 0)
    FontSizeBox->setCurrentIndex(size);
  else
    FontSizeBox->setEditText(QString::number(v.FontSize));
  int color = -1;
  for (int i = 0; i < FontColorBox->count() && color < 0; ++i)
    if (ColorFromName(S(FontColorBox->itemText(i))) == v.FontColor) color = i;
  // A colour the list lacks shows as Black but is kept unless one is chosen.
  ColorUnlisted = color < 0;
  // A stored colour that matches no name in the list shows as Black, with ColorUnlisted set.
  FontColorBox->setCurrentIndex(color >= 0 ? color : FontColorBox->findText("Black"));
  FontStrikeoutChk->setChecked((v.FontStyle & fsStrikeOutBit) != 0);
  FontUnderlineChk->setChecked((v.FontStyle & fsUnderlineBit) != 0);
  Updating = false;
  // Builds the sample from the filled controls once Updating has been cleared.
  FontBoxChange();
}

void TConfiguration::LoadArchiveSites() {
  QnSitesCombo->clear();
  SiteIds.clear();
  // Without an owner there are no sites. SiteIds stays empty, so OkBtnClick never writes a default
  // site.
  if (!Owner) {
    QnSitesCombo->setEnabled(false);
    return;
  }
  const std::vector<std::string> names = Owner->QuarnSiteNames();
  SiteIds = Owner->QuarnSiteIds();
  for (const auto& name : names) QnSitesCombo->addItem(Q(name));
  // The stored site number is padded to five digits before the lookup. Example: 42 is looked up as
  // "00042".
  const int found = QuarnSiteIndex(SiteIds, ZeroPadNumber(Loaded.DefaultSite, 5));
  // The ids and the names come from separate calls, so an id index beyond the names leaves the box
  // with no selection.
  QnSitesCombo->setCurrentIndex(found < static_cast<int>(names.size()) ? found : -1);
  QnSitesCombo->setEnabled(!names.empty());
}

// ---------------------------------------------------------------------------
// OK and Cancel

TConfigValues TConfiguration::ReadControls() const {
  TConfigValues v = Loaded;  // what no control can show stays as it was read
  // CheckControls has already refused a timeout that is not a number, so the fallback of 30 is not
  // used after a successful check.
  v.AS400Timeout = TextToIntDef(S(StartupEdt->text()), 30);
  v.ReportWarnings = DisplayWarnings->isChecked();
  v.ReportErrors = DisplayErrors->isChecked();
  v.LogWarnings = LogWarnings->isChecked();
  v.LogErrors = LogErrors->isChecked();
  v.AnonymousLogin = AnonymousLoginChkBox->isChecked();
  v.KeepPassword = SessionPassWordChkBox->isChecked();

  v.DefaultSys = S(snSystemName->currentText());
  // Boxes and radio groups that show nothing leave the value from Loaded unchanged.
  if (InitialListBox->currentIndex() >= 0) v.InitialList = S(InitialListBox->currentText());
  v.ConnectAtStartup = ConnectBox->isChecked();
  v.DownloadUpdate = DownloadBox->isChecked();
  if (QueuesListWhenBox->currentIndex() >= 0) v.LoadQsListWhen = QueuesListWhenBox->currentIndex();
  v.UseTestLibrary = EnvEnableBox->isChecked();
  v.TestLibrary = S(EnvLibEdt->text());

  v.ReportDir = S(RptsDir->text());
  const std::string tables = S(TablesDir->text());
  // An empty field keeps the whole stored path. Otherwise only the folder changes. Example:
  // "/data/tables" with a stored ".../x.tbl" gives "/data/tables/x.tbl".
  if (!tables.empty())
    v.TransTable = tables + (tables.back() == '/' ? "" : "/") + ExtractFileName(Loaded.TransTable);
  v.ProfilesDir = S(ProfilesPathEdt->text());
  if (int option = CheckedRadio(NameOptionGroup); option >= 0) v.FileNameOption = option;
  if (DownloadFormatBox->currentIndex() >= 0) v.ReportFormat = DownloadFormatBox->currentIndex();

  if (int service = CheckedRadio(std::array<QRadioButton*, 3>{MapiBtn, WindowsBtn, InternalBtn}); service >= 0)
    v.MailService = service;
  v.SMTPServer = S(SMTPEdt->text());
  // A port field that is not a number is stored as 25.
  v.SMTPPort = TextToIntDef(S(SMTPPortEdt->text()), 25);
  // Read without a guard, so -1, meaning no entry, would be stored as it is.
  v.SMTPSecurity = SMTPSecurityBox->currentIndex();
  v.FromName = S(FromNameEdt->text());
  v.FromAddr = S(FromAddressEdt->text());
  v.UserValidation = UserVAlidationBox->isChecked();
  v.EmailUserID = S(UserIDEdt->text());

  for (size_t i = 0; i < v.Buttons.size(); ++i) {
    // currentText holds the typed or chosen path. An empty text means no button for that position.
    v.Buttons[i].Path = S(AppPath[i]->currentText());
    v.Buttons[i].Description = S(AppDesc[i]->text());
  }

  // The font comes from Sample, not from the controls. A size that FontBoxChange refused therefore
  // leaves the last accepted one in place.
  v.FontName = Sample.Name;
  v.FontSize = Sample.Size;
  v.FontStyle = Sample.Style;
  v.FontColor = Sample.Color;
  v.GroupFirstColumn = GroupListChkBox->isChecked();

  v.MruAutoSave = TrackMRUCheckBox->isChecked();
  // The count is stored only when the user changed it, so a stored count that was clamped when
  // shown is kept.
  if (MRUFilesCountEdt->value() != MruCountShown) v.MruAutoSaveCount = MRUFilesCountEdt->value();

  v.UseOle = OleBtn->isChecked();
  v.OleString = S(GTOle->text());
  v.GthPath = S(GTPath->text());
  v.AutoPath = S(AutoPath->text());
  // Surrounding blanks are removed before the script folder is stored.
  v.ScriptFolder = S(ScriptFolderEdt->text().trimmed());
  return v;
}

bool TConfiguration::CheckControls() {
  // A refusal selects the page's tree node, which shows the page through TreeView1Change, then
  // reports the error and focuses the field. Line edits also get their text selected. It always
  // returns false, so each check can return its result directly.
  auto refuse = [this](QWidget* Page, QWidget* Field, const std::string& Text) {
    for (const auto& [name, page] : NodePages)
      if (page == Page)
        if (const int node = NodeIndex(name); node >= 0) TreeView1->setCurrentItem(TreeView1->topLevelItem(node));
    Message(Text, mtError);
    Field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(Field)) edit->selectAll();
    return false;
  };
  const std::string timeout = S(StartupEdt->text());
  const std::optional<int> seconds = TextToInt(timeout);
  // The checks run in a fixed order (timeout, profiles folder, script folder, toolbar programs),
  // and only the first failure is reported.
  if (!seconds || *seconds < kMinConversationTimeout || *seconds > kMaxConversationTimeout)
    return refuse(CommsPage, StartupEdt,
                  "Conversation timeout: \"" + timeout + "\" is not allowed. Enter a whole number of seconds from " +
                      std::to_string(kMinConversationTimeout) + " to " + std::to_string(kMaxConversationTimeout) +
                      ".");
  // What is stored is checked, as it is typed; only a blank field is no
  // value.
  const std::string profiles = S(ProfilesPathEdt->text());
  std::error_code ec;
  // The error_code overload of is_directory does not throw. A path that cannot be examined counts
  // as not a folder, and a blank field passes.
  if (!TrimText(profiles).empty() && !std::filesystem::is_directory(profiles, ec))
    return refuse(ProfilesPage, ProfilesPathEdt,
                  "Profiles Location Path: \"" + profiles +
                      "\" is not an existing folder. Enter an existing folder, or leave the field empty for the default "
                      "folder (" + BaseFolder + "Vellicor/Profiles).");
  // Scripts never run from a folder into which the monitor files what the
  // host sends.
  if (const std::string overlap =
          ScriptFolderOverlap(S(ScriptFolderEdt->text()), S(RptsDir->text()),
                              ReadRegList(*Registry, HKEY_CURRENT_USER, cfgkey::Monitor, "AllowedFolders"));
      !overlap.empty())
    return refuse(GthPage, ScriptFolderEdt,
                  overlap + " Choose a script folder outside the report folder and the monitor's allowed folders.");
  for (size_t i = 0; i < AppPath.size(); ++i) {
    const std::string program = S(AppPath[i]->currentText());
    if (TrimText(program).empty()) continue;
    // A nonzero result is an errno value, turned into text by strerror. Blank entries were skipped
    // above.
    if (const int problem = ProgramProblem(program); problem != 0)
      return refuse(ExtensionsPage, AppPath[i],
                    "User Toolbar, Application " + std::to_string(i + 1) + " Path: \"" + program +
                        "\" cannot be run (" + std::strerror(problem) +
                        "). Enter a program that exists (its path, or a name found on the PATH), or leave the field "
                        "empty for no button.");
  }
  return true;
}

void TConfiguration::OkBtnClick() {
  // Values a setting cannot take are refused before anything is written.
  if (!CheckControls()) return;
  // 1. The store's authority, tested with one write.
  if (WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Email, "MailService", 0) != 0) {
    Message(kAuthorityMessage, mtError);
    OkBtn->setEnabled(false);
    reject();
    return;
  }
  // 2. Every setting.
  TConfigValues values = ReadControls();
  bool writeSite = false;
  const int site = QnSitesCombo->currentIndex();
  // The first five characters of the chosen site's id are stored as its number. An id that does
  // not parse leaves the default site unwritten.
  if (Owner && site >= 0 && static_cast<size_t>(site) < SiteIds.size()) {
    if (auto number = TextToInt(SiteIds[static_cast<size_t>(site)].substr(0, 5))) {
      values.DefaultSite = *number;
      writeSite = true;
    }
  }
  // Without an owner the share values stay as read into Loaded. SaveConfigValues is also told that
  // there is no owner.
  if (Owner) {
    values.HostPathPrefix = S(QnHostPathEdt->text());
    values.LocalFolder = S(QnLocalFolderEdt->text());
  }
  SaveConfigValues(*Registry, values, writeSite, Owner != nullptr);
  // The password is written only when the field no longer holds the *SAME marker. Clearing the
  // field stores an empty password.
  if (S(PasswordEdt->text()) != kSamePassword) StoreEmailPassword(S(PasswordEdt->text()));
  // 3. Columns and host systems.
  SaveColumns();
  WriteSystems();
  // accept runs only after every write has been attempted. Apart from the authority test, no write
  // failure stops OK.
  accept();
}

void TConfiguration::CancelBtnClick() { reject(); }

void TConfiguration::StoreEmailPassword(const std::string& password) {
  // Only ever enciphered; a failure is as silent as the other writes of OK.
  WriteEncryptedString(HKEY_CURRENT_USER, cfgkey::Email, "EmailPassword", password);
}

// ---------------------------------------------------------------------------
// Page handlers

void TConfiguration::MailServiceClick() {
  // The server, header and validation groups apply only to the program's own mail client, so they
  // are enabled only for that choice.
  const bool own = InternalBtn->isChecked();
  for (QGroupBox* g : {ServerGroup, HeaderGroup, ValidationGroup}) g->setEnabled(own);
  if (MapiBtn->isChecked())
    MailMemo->setPlainText(kMapiMemo);
  else if (WindowsBtn->isChecked())
    MailMemo->setPlainText(kWindowsMemo);
  else if (own)
    MailMemo->setPlainText(kInternalMemo);
  else
    MailMemo->clear();
  // A child of a disabled group stays disabled whatever its own setting. The validation fields
  // therefore become usable only when the group is enabled and the check box is on.
  UserValidationBoxClick();
}

void TConfiguration::UserValidationBoxClick() {
  const bool on = UserVAlidationBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{UserIDLbl, UserIDEdt, PasswordLbl, PasswordEdt}) w->setEnabled(on);
}

void TConfiguration::EnvEnableBoxClick() { EnvLibEdt->setEnabled(EnvEnableBox->isChecked()); }

void TConfiguration::TrackMRUCheckBoxClick() { MRUFilesCountEdt->setEnabled(TrackMRUCheckBox->isChecked()); }

void TConfiguration::GthLaunchClick() {
  // OLE uses the name field; launching an executable uses the path field and its button.
  const bool ole = OleBtn->isChecked();
  GTOle->setEnabled(ole);
  GTPath->setEnabled(!ole);
  GTPathBtn->setEnabled(!ole);
}

void TConfiguration::FontColorBoxChange() {
  // Ignored while LoadFonts fills the controls. Otherwise, any colour choice replaces a colour
  // that was not in the list.
  if (Updating) return;
  ColorUnlisted = false;  // the user chose a colour of the list
  FontBoxChange();
}

void TConfiguration::FontBoxChange() {
  if (Updating) return;
  TSampleFont next = Sample;
  if (FontBox->currentIndex() >= 0) next.Name = S(FontBox->currentText());
  // Only the four style bits are rebuilt, and other bits of the stored style are kept. Example: a
  // stored style of bold and italic with "Regular" chosen loses both bits.
  int style = Sample.Style & ~(fsBoldBit | fsItalicBit | fsUnderlineBit | fsStrikeOutBit);
  switch (FontStyleBox->currentIndex()) {
    case 1: style |= fsItalicBit; break;
    case 2: style |= fsBoldBit; break;
    case 3: style |= fsBoldBit | fsItalicBit; break;
    default: break;
  }
  if (FontStrikeoutChk->isChecked()) style |= fsStrikeOutBit;
  if (FontUnderlineChk->isChecked()) style |= fsUnderlineBit;
  next.Style = style;
  const std::string sizeText = S(FontSizeBox->currentText());
  auto size = TextToInt(sizeText);
  // A size such as "12a" is reported and the whole change is dropped. Sample keeps its previous
  // value, including a face or style chosen at the same time.
  if (!size) {
    Message("'" + sizeText + "' is not a valid integer value", mtError);
    return;
  }
  next.Size = *size;
  // While ColorUnlisted is set, the stored colour is kept, even though the box shows Black.
  if (!ColorUnlisted && FontColorBox->currentIndex() >= 0)
    if (auto color = ColorFromName(S(FontColorBox->currentText()))) next.Color = *color;
  Sample = next;
  ApplySampleFont();
}

void TConfiguration::ApplySampleFont() {
  QFont font(Q(Sample.Name));
  // A size of zero or below leaves QFont's default point size.
  if (Sample.Size > 0) font.setPointSize(Sample.Size);
  font.setBold((Sample.Style & fsBoldBit) != 0);
  font.setItalic((Sample.Style & fsItalicBit) != 0);
  font.setUnderline((Sample.Style & fsUnderlineBit) != 0);
  font.setStrikeOut((Sample.Style & fsStrikeOutBit) != 0);
  ExampleFontPnl->setFont(font);
  QPalette pal = ExampleFontPnl->palette();
  // The sample text is drawn in the colour through the label's palette.
  pal.setColor(QPalette::WindowText, ColorToQColor(Sample.Color));
  ExampleFontPnl->setPalette(pal);
}

void TConfiguration::ClearMRUEntriesBtnClick() {
  const HKEY cu = HKEY_CURRENT_USER;
  // The list is loaded from the key only while files are tracked there.
  rlkMRU1->SetRegistryPath(ReadRegBool(*Registry, cu, kRecentFilesKey, "AutoSave", true) ? kRecentFilesKey : "");
  // The ten names stored as MRU1 to MRU10 are read and each is removed from the list. A missing
  // entry reads as an empty string.
  for (int n = 1; n <= 10; ++n)
    rlkMRU1->RemoveItem(ReadRegString(*Registry, cu, kRecentFilesKey, "MRU" + std::to_string(n), ""));
  rlkMRU1->SaveToRegistry();
  // Every remembered file goes, but the key stays with its tracking switch
  // and count, so a Cancel afterwards loses nothing but the cleared entries.
  if (RegKeyExists(*Registry, cu, kRecentFilesKey)) TMRUList().SaveToRegistry(*Registry, kRecentFilesKey);
  // The list is left pointing at no key, so that it does not write its
  // (empty) list over files remembered later while the program runs.
  rlkMRU1->SetRegistryPath("");
}

// Forwards to the global RetrieveIcon. AppPathChange calls it through this member.
bool TConfiguration::RetrieveIcon(const std::string& FileName, QIcon& Graphic) {
  return ::RetrieveIcon(FileName, Graphic);
}

// An empty path is ignored. A listed path is selected, and a new one is inserted at the top and
// selected.
void TConfiguration::InsertPath(QComboBox* box, const std::string& path) {
  if (path.empty()) return;
  int index = box->findText(Q(path), Qt::MatchExactly);
  if (index < 0) {
    box->insertItem(0, Q(path));
    index = 0;
  }
  box->setCurrentIndex(index);
}

void TConfiguration::AppPathChange(int Index) {
  if (Index < 0 || Index >= static_cast<int>(AppPath.size())) return;
  QIcon icon;
  // The label showing "Image" is visible only when the path gives an icon. Otherwise the image is
  // also cleared.
  const bool found = RetrieveIcon(S(AppPath[static_cast<size_t>(Index)]->currentText()), icon);
  QLabel* image = AppImage[static_cast<size_t>(Index)];
  if (found)
    image->setPixmap(icon.pixmap(16, 16));
  else
    image->clear();
  AppImageLbl[static_cast<size_t>(Index)]->setVisible(found);
}

void TConfiguration::AppBrowseBtnClick(int Index) {
  if (Index < 0 || Index >= static_cast<int>(AppPath.size())) return;
  QComboBox* box = AppPath[static_cast<size_t>(Index)];
  const std::string old = S(box->currentText());
  // The file dialog starts in the folder of the current path. A cancelled dialog puts the old path
  // back, so the box still shows it.
  auto chosen = AskOpenFileName(ExtractFileDir(old));
  InsertPath(box, chosen ? *chosen : old);
  AppPathChange(Index);
}

void TConfiguration::BrowseFileInto(QLineEdit* edit) {
  // A cancelled dialog leaves the field unchanged.
  if (auto chosen = AskOpenFileName(ExtractFileDir(S(edit->text())))) edit->setText(Q(*chosen));
}

void TConfiguration::BrowseFolderInto(QLineEdit* edit) {
  if (auto chosen = AskDirectory(S(edit->text()))) edit->setText(Q(*chosen));
}

void TConfiguration::GTPathBtnClick() { BrowseFileInto(GTPath); }
void TConfiguration::AutoPathBtnClick() { BrowseFileInto(AutoPath); }
void TConfiguration::BrowseBtnClick() { BrowseFolderInto(RptsDir); }
void TConfiguration::BrowseTransTblDirBtnClick() { BrowseFolderInto(TablesDir); }
void TConfiguration::ProfilesPathBtnClick() { BrowseFolderInto(ProfilesPathEdt); }

namespace {

// Shows folders and executable files while the dialog's "Programs" filter
// is chosen, everything under "All files".
class TProgramFilter : public QSortFilterProxyModel {
 public:
  // The dialog is the filter's parent and owns it, so the filter lives exactly as long as the
  // dialog.
  TProgramFilter(QFileDialog* dialog) : QSortFilterProxyModel(dialog), dialog_(dialog) {}
  void Refresh() { invalidateFilter(); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // Any filter other than "Programs" accepts every row.
    if (!dialog_->selectedNameFilter().startsWith(kProgramsFilter)) return true;
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // When the source model is not a file system model, every row is accepted.
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    // Folders are always shown so the user can move through them. Files are shown only when they
    // are executable.
    return info.isDir() || info.isExecutable();
  }

 private:
  QFileDialog* dialog_;
};

}  // namespace

std::unique_ptr<QFileDialog> TConfiguration::MakeProgramDialog(QWidget* parent, const std::string& startDir) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), Q(startDir));
  // The program's own dialog: only it takes the filter of executable files.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // The dialog is limited to files that exist and offers two filters, "Programs" and "All files".
  // Both match every name, so only TProgramFilter makes them differ.
  ListByNameOnly(*dialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({QString(kProgramsFilter) + " (*)", "All files (*)"});
  auto* filter = new TProgramFilter(dialog.get());
  dialog->setProxyModel(filter);
  // filterAcceptsRow depends on the selected filter, so the cached filter results must be
  // refreshed each time the user picks a filter.
  QObject::connect(dialog.get(), &QFileDialog::filterSelected, filter, &TProgramFilter::Refresh);
  return dialog;
}

std::optional<std::string> TConfiguration::AskOpenFileName(const std::string& startDir) {
  std::unique_ptr<QFileDialog> dialog = MakeProgramDialog(this, startDir);
  // A cancelled dialog or an empty selection gives no value, and the callers then keep the old
  // text.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return S(dialog->selectedFiles().front());
}

std::optional<std::string> TConfiguration::AskDirectory(const std::string& startDir) {
  // An empty result from AskFolder counts as cancelled.
  const QString chosen = AskFolder(this, "Select Directory", Q(startDir));
  if (chosen.isEmpty()) return std::nullopt;
  return S(chosen);
}

// ---------------------------------------------------------------------------
// Host system list (Communications page)

const std::vector<std::string>& TConfiguration::SystemAddresses() const { return SystemsGroup->SystemAddressList; }

// The host system list and its buttons live in the system list page. The members below only pass
// calls on to it.
void TConfiguration::SetSystemDescription(TExcfgSysDesc* Dialog) { SystemsGroup->SetSystemDescription(Dialog); }

void TConfiguration::LoadSystemStrings() {
  // The default system box is handed to the page before it loads its strings, so the page can use
  // that box while loading.
  SystemsGroup->SetDefaultSystemBox(snSystemName);
  SystemsGroup->LoadSystemStrings();
}

void TConfiguration::LoadSystems() { SystemsGroup->LoadSystems(); }
void TConfiguration::WriteSystems() { SystemsGroup->WriteSystems(); }
void TConfiguration::AddBtnClick() { SystemsGroup->AddBtnClick(); }
void TConfiguration::RemoveBtnClick() { SystemsGroup->RemoveBtnClick(); }
void TConfiguration::PropertiesBtnClick() { SystemsGroup->PropertiesBtnClick(); }
void TConfiguration::SystemListViewSelectItem() { SystemsGroup->SystemListViewSelectItem(); }
