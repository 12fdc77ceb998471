/*
 * Builds the About dialog: a collapsed box with the server, Pellar and client version lines.
 * Details expands it to a list of the program and its libraries and, while connected, a list of
 * the host's modules. The local list is filled once at construction, with the dynamic loader asked
 * for each library's file and version. The host list is filled as the box appears: setVisible
 * calls FormShow, which retrieves the version record through the owner's channel.
 */
#include "foundation/forms/About1.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtGlobal>
#include <cctype>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostChannel.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/VersionInfo.h"
#include "platform/CodePages.h"

namespace {

// The result is empty when Path is empty or stat fails. Otherwise it is the file's modification
// time in local time.
std::string FileDateTime(const std::string& Path) {
  struct stat st {};
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return {};
  return QDateTime::fromSecsSinceEpoch(st.st_mtime).toString("yyyy/MM/dd hh:mm:ss").toStdString();
}

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

// A library of the suite: its name as shown, the file the loader knows it
// by, and how to ask it for its version.
struct TLibrary {
  const char* Name;
  const char* SoName;
  const char* VersionSymbol;  // a function returning const char*; null: Qt's version
};

constexpr TLibrary kLibraries[] = {
    {"Qt Core", "libQt6Core.so.6", nullptr},
    {"Qt Widgets", "libQt6Widgets.so.6", nullptr},
    {"SQLite", "libsqlite3.so.0", "sqlite3_libversion"},
    {"zlib", "libz.so.1", "zlibVersion"},
    {"libcurl", "libcurl.so.4", "curl_version"},
    {"libzip", "libzip.so.4", "zip_libzip_version"},
};

TPcModuleRow LibraryRow(const TLibrary& Lib) {
  // This is the row for a library that cannot be opened: an empty Path, a one-blank Version and
  // "Not found on path" as its date.
  TPcModuleRow row{Lib.Name, "", " ", "Not found on path"};
  // The library the program has loaded, else the one the loader would load.
  void* handle = ::dlopen(Lib.SoName, RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD finds only a library already in the process. Failing that, the library is loaded
  // with RTLD_LOCAL so its symbols stay out of the global scope, and the dlclose below drops
  // either reference.
  if (!handle) handle = ::dlopen(Lib.SoName, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return row;
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) row.Path = map->l_name;
  std::string version;
  if (!Lib.VersionSymbol) {
    version = qVersion();
  } else if (void* symbol = ::dlsym(handle, Lib.VersionSymbol)) {
    // The symbol is called as a function with no arguments that returns text. A library without
    // the symbol keeps an empty version.
    auto fn = reinterpret_cast<const char* (*)()>(symbol);
    const char* text = fn();
    version = text ? text : "";
    // libcurl tells "libcurl/8.1.2 OpenSSL/..." : its own part only.
    if (version.rfind("libcurl/", 0) == 0) version = version.substr(8, version.find(' ') - 8);
  }
  ::dlclose(handle);
  // An empty version shows as one blank. A Path that stat cannot read, including an empty one,
  // shows "Not found on path" instead of a date.
  row.Version = version.empty() ? " " : version;
  row.DateTime = FileDateTime(row.Path);
  if (row.DateTime.empty()) row.DateTime = "Not found on path";
  return row;
}

// Columns keep their set widths and grow where a cell needs more room.
void FitColumns(QTreeWidget* View, const std::vector<int>& Widths) {
  // For example, a set width of 90 whose widest cell needs 130 pixels ends at 130, while one whose
  // cells need 40 stays at 90.
  for (int i = 0; i < static_cast<int>(Widths.size()); ++i) {
    View->resizeColumnToContents(i);
    if (View->columnWidth(i) < Widths[i]) View->setColumnWidth(i, Widths[i]);
  }
}

const std::vector<int> kPcWidths = {90, 240, 100, 140};
const std::vector<int> kHostWidths = {150, 169, 125, 125};

QTreeWidget* ListView(QWidget* Parent, const char* Name, const QStringList& Columns, const std::vector<int>& Widths) {
  auto* view = new QTreeWidget(Parent);
  view->setObjectName(Name);
  view->setRootIsDecorated(false);
  view->setHeaderLabels(Columns);
  for (int i = 0; i < static_cast<int>(Widths.size()); ++i) view->setColumnWidth(i, Widths[i]);
  return view;
}

}  // namespace

// Field is padded by PadText to five characters. The first four are the server version, and a
// fifth that is not blank, such as 'A', adds " Update: A".
std::string AboutServerVersionText(const std::string& Field) {
  const std::string f = PadText(Field, 5);
  std::string text = "Server version: " + f.substr(0, 4);
  if (f[4] != ' ') text += " Update: " + f.substr(4, 1);
  return text;
}

std::string AboutPellarVersionText(const std::string& Field) { return "Pellar version: " + PadText(Field, 5); }

// Only exactly 13 digits are converted, and anything else gives an empty cell. The digits are a
// century digit, then two each of year, month, day, hour, minute and second. Century '1' gives
// 20YY and any other digit gives 19YY.
std::string AboutHostDateTime(const std::string& Field) {
  if (Field.size() != 13) return {};
  for (char c : Field)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  const std::string century = Field[0] == '1' ? "20" : "19";
  return century + Field.substr(1, 2) + "/" + Field.substr(3, 2) + "/" + Field.substr(5, 2) + " " +
         Field.substr(7, 2) + ":" + Field.substr(9, 2) + ":" + Field.substr(11, 2);
}

std::vector<std::string> AboutHostModuleCells(const THostModuleRecord& M) {
  std::string source;
  // The source cell is library/file(member) only when a source library is given; otherwise it
  // stays empty.
  if (!Trimmed(M.SourceLibrary).empty())
    source = Trimmed(M.SourceLibrary) + "/" + Trimmed(M.SourceFile) + "(" + Trimmed(M.SourceMember) + ")";
  return {Trimmed(M.ModuleLibrary) + "/" + Trimmed(M.Module), source, AboutHostDateTime(M.SourceDateTime),
          AboutHostDateTime(M.ModuleDateTime)};
}

std::vector<TPcModuleRow> PcModuleRows() {
  std::vector<TPcModuleRow> rows;
  const TFileVersion v = ProgramFileVersion();
  const std::string path = QCoreApplication::applicationFilePath().toStdString();
  rows.push_back({ExtractFileName(path), path,
                  std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) +
                      " Build " + std::to_string(v.Build),
                  FileDateTime(path)});
  for (const TLibrary& lib : kLibraries) rows.push_back(LibraryRow(lib));
  return rows;
}

// ---------------------------------------------------------------------------
// The form

TAboutBox::TAboutBox(TAboutOwner* Owner, bool AskOnShow, QWidget* Parent)
    : QDialog(Parent), owner_(Owner), askOnShow_(AskOnShow) {
  setObjectName("AboutBox");
  setWindowTitle("About");

  CaptionStrip = new QLabel(QApplication::applicationDisplayName(), this);
  CaptionStrip->setObjectName("CaptionStrip");
  CaptionStrip->setAlignment(Qt::AlignCenter);
  CaptionStrip->setAutoFillBackground(true);
  QPalette strip = CaptionStrip->palette();
  strip.setColor(QPalette::Window, QColor(0, 70, 140));
  strip.setColor(QPalette::WindowText, Qt::white);
  CaptionStrip->setPalette(strip);
  QFont big = CaptionStrip->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  CaptionStrip->setFont(big);
  CaptionStrip->setMinimumHeight(36);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(QApplication::windowIcon().pixmap(64, 64));
  Image1->setFixedSize(72, 72);
  AS400Version = new QLabel(this);
  AS400Version->setObjectName("AS400Version");
  PellarVersion = new QLabel(this);
  PellarVersion->setObjectName("PellarVersion");
  PCVersion = new QLabel(this);
  PCVersion->setObjectName("PCVersion");
  for (QLabel* l : {AS400Version, PellarVersion, PCVersion}) l->setAlignment(Qt::AlignCenter);

  ModulesPanel = new QWidget(this);
  ModulesPanel->setObjectName("ModulesPanel");
  PCListView = ListView(ModulesPanel, "PCListView", {"Module", "Path", "Version", "Date / Time"}, kPcWidths);
  AS400ListView = ListView(ModulesPanel, "AS400ListView",
                           {"Module", "Source Member", "Source Date / Time", "Module Date / Time"}, kHostWidths);
  auto* modules = new QVBoxLayout(ModulesPanel);
  modules->setContentsMargins(0, 0, 0, 0);
  modules->addWidget(PCListView, 1);
  modules->addWidget(AS400ListView, 1);

  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName("BottomPanel");
  // OkBtn and DetailsBtn belong to no layout. This fixed strip keeps the bottom of the layout free
  // for them, and FormResize places them there.
  BottomPanel->setFixedHeight(40);
  // The buttons keep their places from the box's right edge (FormResize).
  OkBtn = new QPushButton("&OK", this);
  OkBtn->setObjectName("OkBtn");
  DetailsBtn = new QPushButton("Details >>", this);
  DetailsBtn->setObjectName("DetailsBtn");
  for (QPushButton* b : {OkBtn, DetailsBtn}) b->setFixedSize(75, 25);
  OkBtn->setDefault(true);

  auto* versions = new QVBoxLayout;
  versions->addWidget(AS400Version);
  versions->addWidget(PellarVersion);
  versions->addWidget(PCVersion);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addLayout(versions, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CaptionStrip);
  layout->addLayout(top);
  layout->addWidget(ModulesPanel, 1);
  layout->addStretch(0);
  layout->addWidget(BottomPanel);

  connect(OkBtn, &QPushButton::clicked, this, &TAboutBox::OKBtnClick);
  connect(DetailsBtn, &QPushButton::clicked, this, &TAboutBox::DetailsBtnClick);
  FormCreate();
}

void TAboutBox::FormCreate() {
  // 1. Collapsed, no module lists, nothing known of the host.
  ModulesPanel->hide();
  PCListView->hide();
  AS400ListView->hide();
  setFixedSize(kCollapsedWidth, kCollapsedHeight);
  AS400Version->setText("Server Version: *UNKNOWN*");
  PellarVersion->setText("Pellar Version: *UNKNOWN*");
  // 2. The program's version.
  const TFileVersion v = ProgramFileVersion();
  PCVersion->setText(QString::fromStdString("Client Version: " + std::to_string(v.Major) + "." +
                                            std::to_string(v.Minor) + std::to_string(v.Release) + " Build " +
                                            std::to_string(v.Build)));
  // 3, 4. The program and its libraries.
  PCListView->clear();
  for (const TPcModuleRow& row : PcModuleRows())
    new QTreeWidgetItem(PCListView, QStringList{QString::fromStdString(row.Module), QString::fromStdString(row.Path),
                                                QString::fromStdString(row.Version),
                                                QString::fromStdString(row.DateTime)});
  // The list is filled only here, so it shows the libraries as found when the box was built, not
  // when it is shown.
  FitColumns(PCListView, kPcWidths);
}

// Moves the box's top-left corner to the centre of the window holding its parent, shifted by Dx
// and Dy. A box with no parent keeps its place.
void TAboutBox::PlaceAtCentre(int Dx, int Dy) {
  QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  if (!main) return;
  const QPoint centre = main->geometry().center();
  move(centre.x() + Dx, centre.y() + Dy);
}

// Expanding always shows the local list, but shows the host list only while the owner reports a
// connection.
void TAboutBox::DetailsBtnClick() {
  if (!Expanded()) {
    setFixedSize(kExpandedWidth, kExpandedHeight);
    PlaceAtCentre(-290, -259);
    ModulesPanel->show();
    PCListView->show();
    AS400ListView->setVisible(owner_ && owner_->AboutConnected());
    DetailsBtn->setText("<< Details");
  } else {
    ModulesPanel->hide();
    PCListView->hide();
    AS400ListView->hide();
    setFixedSize(kCollapsedWidth, kCollapsedHeight);
    PlaceAtCentre(-289, -110);
    DetailsBtn->setText("Details >>");
  }
}

void TAboutBox::FormResize() {
  // Example: OK spans from width-162 to width-87 and Details from width-86 to width-11. Both are
  // 25 high and end 7 pixels above the bottom edge.
  const int top = height() - 32;
  OkBtn->move(width() - 162, top);
  DetailsBtn->move(width() - 86, top);
}

void TAboutBox::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  FormResize();
}

// Only the change from hidden to shown runs FormShow, so showing an already visible box does not
// ask the host again.
void TAboutBox::setVisible(bool Visible) {
  // The host is asked before the box appears, so that it never shows (and
  // cannot be closed) halfway through the exchange.
  if (Visible && !isVisible()) FormShow();
  QDialog::setVisible(Visible);
}

// Each showing starts from the collapsed box, whatever size the last showing ended in. FormResize
// then places the buttons for that size.
void TAboutBox::FormShow() {
  setFixedSize(kExpandedWidth, kExpandedHeight);
  DetailsBtn->setText("Details >>");
  PlaceAtCentre(-289, -110);
  DetailsBtnClick();  // collapses
  FormResize();
  if (askOnShow_ && owner_ && owner_->AboutConnected()) LoadAs400Info();
}

void TAboutBox::OKBtnClick() { accept(); }

// A version field left empty keeps its label's current text. The module rows are always replaced,
// so an empty Modules list empties the view.
void TAboutBox::ShowHostInfo(const TVersionInfo& Info) {
  if (!Info.ServerVersion.empty()) AS400Version->setText(QString::fromStdString(AboutServerVersionText(Info.ServerVersion)));
  if (!Info.PellarVersion.empty())
    PellarVersion->setText(QString::fromStdString(AboutPellarVersionText(Info.PellarVersion)));
  AS400ListView->clear();
  for (const THostModuleRecord& m : Info.Modules) {
    QStringList cells;
    for (const std::string& c : AboutHostModuleCells(m)) cells << QString::fromStdString(CodePageToUtf8(c, 1252));
    new QTreeWidgetItem(AS400ListView, cells);
  }
  FitColumns(AS400ListView, kHostWidths);
}

// Whatever RetrieveVersionInfo filled in is shown even when the reply failed. Only a broken
// session makes the owner report the error and disconnect. owner_ cannot be null there, because a
// channel is obtained only through it.
void TAboutBox::LoadAs400Info() {
  THostChannel* channel = owner_ ? owner_->AboutChannel() : nullptr;
  if (!channel) return;
  TVersionInfo info;
  const THostReply r = RetrieveVersionInfo(*channel, info);
  ShowHostInfo(info);
  if (r.SessionBroken()) owner_->ErrorAndDisconnect();
}

// ---------------------------------------------------------------------------
// The owner over a conversation object

TCommsAboutOwner::TCommsAboutOwner(std::function<bool()> Connected, std::function<TOrvadene*()> Comms,
                                   std::function<void()> ErrorAndDisconnect)
    : connected_(std::move(Connected)), comms_(std::move(Comms)), errorAndDisconnect_(std::move(ErrorAndDisconnect)) {}

TCommsAboutOwner::~TCommsAboutOwner() = default;

bool TCommsAboutOwner::AboutConnected() const { return connected_() && comms_(); }

THostChannel* TCommsAboutOwner::AboutChannel() {
  TOrvadene* comms = comms_();
  if (!comms) return nullptr;
  // Each call builds a new channel over the current conversation object and destroys the previous
  // one. A pointer from an earlier call must not be used after the next call.
  channel_ = std::make_unique<TOrvadeneChannel>(*comms);
  return channel_.get();
}

void TCommsAboutOwner::ErrorAndDisconnect() { errorAndDisconnect_(); }
