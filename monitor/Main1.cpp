#include "monitor/Main1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "foundation/forms/About1.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PreferenceForm1.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "platform/TerminateRequest.h"

namespace {

constexpr int kHelpContext = 239;
constexpr int kFrames = 8;
// How often the icons change picture while they are animated.
constexpr int kAnimationMs = 250;
const char* const kCannotCloseText = "Can't close now.  Download in process.";
const char* const kClosingLater = "Closing when the download ends";
const char* const kPendingLine = " Pending request(s)";
const char* const kFailedLine = " failed request(s) kept for a retry";

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// The monitor's icon: a screen with a sweep that turns while the session
// is open (Frame < 0: the still, grey picture of no session).
QIcon MonitorIcon(int Frame) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const bool live = Frame >= 0;
  const QColor body = live ? QColor(0x1f, 0x3a, 0x68) : QColor(0x80, 0x80, 0x80);
  p.setPen(QPen(body.darker(130), 1.5));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(2.5, 4.5, 27, 19), 3, 3);
  p.fillRect(QRectF(12, 24, 8, 3), body.darker(130));
  p.fillRect(QRectF(8, 27, 16, 2), body.darker(130));
  p.setPen(Qt::NoPen);
  p.setBrush(live ? QColor(0x7f, 0xd3, 0x6a) : QColor(0xc8, 0xc8, 0xc8));
  const QPointF centre(16, 14);
  p.drawEllipse(centre, 2.5, 2.5);
  if (live) {
    const double angle = Frame * 2 * M_PI / kFrames;
    p.setPen(QPen(QColor(0x7f, 0xd3, 0x6a), 2));
    p.drawLine(centre, centre + QPointF(7 * std::cos(angle), 7 * std::sin(angle)));
  }
  return QIcon(pixmap);
}

// The worker's icon: an arrow into a tray, moving down.
QIcon WorkerIcon(int Frame) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour(0x2a, 0x7a, 0x3a);
  p.setPen(QPen(colour, 2.5));
  p.drawLine(QPointF(5, 22), QPointF(5, 28));
  p.drawLine(QPointF(5, 28), QPointF(27, 28));
  p.drawLine(QPointF(27, 28), QPointF(27, 22));
  const double y = 3 + (Frame % kFrames) * 1.5;
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRect(QRectF(13, y, 6, 8));
  QPolygonF head;
  head << QPointF(8, y + 8) << QPointF(24, y + 8) << QPointF(16, y + 15);
  p.drawPolygon(head);
  return QIcon(pixmap);
}

}  // namespace

// ---------------------------------------------------------------------------
// The small window used where the desktop has no notification area: the
// icon, the tool tip's lines, the worker's state and the same menu.

class TMain::TMonitorWindow : public QWidget {
 public:
  explicit TMonitorWindow(TMain& Main) : main_(Main) {
    setObjectName("MonitorWindow");
    setWindowTitle(kMonitorTitle);
    Icon = new QLabel(this);
    Icon->setObjectName("Icon");
    Icon->setFixedSize(32, 32);
    Lines = new QLabel(this);
    Lines->setObjectName("Lines");
    Lines->setTextFormat(Qt::PlainText);
    Lines->setMinimumWidth(240);
    Worker = new QLabel(this);
    Worker->setObjectName("Worker");
    Worker->setTextFormat(Qt::PlainText);
    Worker->setVisible(false);
    Notice = new QLabel(this);
    Notice->setObjectName("Notice");
    Notice->setTextFormat(Qt::PlainText);
    Notice->setWordWrap(true);
    Notice->setVisible(false);
    MenuBtn = new QPushButton("Menu", this);
    MenuBtn->setObjectName("MenuBtn");
    MenuBtn->setMenu(main_.PopupMenu1);

    auto* top = new QHBoxLayout;
    top->addWidget(Icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->addWidget(Lines);
    text->addWidget(Worker);
    text->addWidget(Notice);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MenuBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
  }

  QLabel* Icon;
  QLabel* Lines;
  QLabel* Worker;
  QLabel* Notice;
  QPushButton* MenuBtn;

  // After a line changed: the window takes the size its lines need, so
  // that none is cut.
  void Fit() {
    layout()->activate();
    adjustSize();
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* Event) override { main_.PopupMenu1->popup(Event->globalPos()); }
  // Closing the window is the menu's Exit (refused while a download runs).
  void closeEvent(QCloseEvent* Event) override {
    Event->ignore();
    if (!main_.IsClosed()) QTimer::singleShot(0, &main_, [m = &main_] { m->Close1Click(); });
  }

 private:
  TMain& main_;
};

// ---------------------------------------------------------------------------
// FormCreate

TMain::TMain(std::vector<std::string> Arguments, TPrompts* Prompts, TShell Shell, TTiming Timing,
             std::string JournalPath)
    : ShareMap(JournalPath.empty() ? DefaultJournalPath() : JournalPath),
      arguments_(std::move(Arguments)),
      prompts_(Prompts),
      timing_(Timing) {
  setObjectName("Main");
  if (!prompts_) {
    ownPrompts_ = std::make_unique<TDialogPrompts>();
    prompts_ = ownPrompts_.get();
  }
  LoadHelpPointers(HelpPointers);
  ClientVersion = std::string(kClientVersion);
  Registry = std::make_unique<TRegistry>();

  // The machine's settings copied for a new user, with the status window.
  MigrateWithStatusWindow(nullptr);

  // The working folders.
  BaseFolder = PersonalFolder();
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"}) VellicorFolder(sub, true);

  // The conversations. The session lets events run while it waits, so that
  // the menu answers; the sign-off waits alone.
  Comms = std::make_unique<TOrvadene>(nullptr, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
  Comms->ConnectionName = "Pellar31";
  Comms->SetImmediateWindow(timing_.ReceiveWindow);
  ExitComms = std::make_unique<TOrvadene>();
  ExitComms->ConnectionName = "ExitPellar";

  ConnectAtStartup = LoadMonitorPreferences(*Registry).ConnectAtStartup;
  LoadSystemStrings();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(static_cast<int>(timing_.PollInterval.count()));
  connect(Timer1, &QTimer::timeout, this, &TMain::Timer1Timer);

  BuildMenu();
  BuildIcons();
  useTray_ = Shell == TShell::Tray || (Shell == TShell::Auto && QSystemTrayIcon::isSystemTrayAvailable());
  if (useTray_) {
    TrayIcon1->show();
  } else {
    window_ = std::make_unique<TMonitorWindow>(*this);
    window_->show();
  }

  // The pending count follows the queue, whichever thread changed it.
  // One update waiting is enough: it reads the counts when it runs.
  ShareMap.SetCountCallback([this](std::size_t) {
    if (countUpdatePending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          countUpdatePending_ = false;
          ShareMapUpdate();
        },
        Qt::QueuedConnection);
  });
  LoadJournal();
  ShowSessionState();
}

std::string TMain::DefaultJournalPath() { return StateFolder() + "VellMon.queue"; }

TMain::~TMain() {
  // The worker first: after it no other thread changes the queue.
  if (DownloadThread) DownloadThread->Stop();
  ShareMap.SetCountCallback({});
  CloseStatus();
  Timer1->stop();
  animation_->stop();
  TrayIcon1->hide();
  TrayIcon2->hide();
  window_.reset();
  delete PopupMenu1;
}

void TMain::CreateForms() {
  if (SysName) return;
  PreferenceForm = std::make_unique<TPreferenceForm>(nullptr, false, prompts_);
  CreateAboutBox();
  SysName = std::make_unique<TSysName>(this);
  SysName->SetPrompts(prompts_);
  Configuration = std::make_unique<TConfiguration>(nullptr, nullptr, prompts_);
  ExcfgSysDesc = std::make_unique<TExcfgSysDesc>();
  ExcfgSysDesc->SetPrompts(prompts_);
  Configuration->SetSystemDescription(ExcfgSysDesc.get());
}

QWidget* TMain::Window() const { return window_.get(); }

int TMain::Message(const std::string& Text, int DlgType) {
  return prompts_->MessageDlg(Text, static_cast<TMsgDlgType>(DlgType), mbOK, 0);
}

void TMain::Log(const std::string& Text) { AppendMonitorLog(BaseFolder, Text); }

// The requests that an earlier run took and had not worked are worked
// first, once a session is open.
void TMain::LoadJournal() {
  // What a run that was killed left behind: the partial files of the
  // copies it was making into folders on another file system (named in the
  // journal; the load removes them), and its temporary folder.
  const TPendingRequestMap::TLoadResult loaded = ShareMap.Load(IsMonitorRequest, true);
  for (const std::string& partial : loaded.PartialFiles)
    Log("Removed a partial file left by an earlier run: " + partial);
  for (const auto& [partial, why] : loaded.PartialFilesKept)
    Log("Could not remove a partial file left by an earlier run (tried again at the next start): " + partial + ": " +
        why);
  for (const std::string& folder : RemoveAbandonedTempFolders())
    Log("Removed the temporary folder of an earlier run: " + folder);
  if (loaded.Unreadable) Log("The request journal " + ShareMap.JournalPath() + " cannot be read; it is not used.");
  for (const std::string& line : loaded.Dropped) {
    const std::string problem = CheckMonitorRequest(line);
    Log("Dropped from the request journal (" + (problem.empty() ? "no room left in the queue" : problem) +
        "): " + line.substr(0, kLoggedRequestChars));
  }
  for (const std::string& r : loaded.AlreadyFiled)
    Log("Found filed before the monitor ended (not filed again): " + r.substr(0, kLoggedRequestChars));
  TellScriptStarts(loaded);
  if (loaded.Retried > 0) Log("Failed requests queued again: " + std::to_string(loaded.Retried));
  if (loaded.Loaded > 0)
    Log("Requests taken from the request journal: " + std::to_string(loaded.Loaded));
}

void TMain::TellScriptStarts(const TPendingRequestMap::TLoadResult& Found) {
  for (const std::string& r : Found.ScriptStarted)
    Log("Its script was started already and is not started again: " + r.substr(0, kLoggedRequestChars));
  for (const std::string& r : Found.ScriptNotStarted)
    Log("Its script had not started; it is started now: " + r.substr(0, kLoggedRequestChars));
  // Whether these scripts ran cannot be told: the user decides, from the
  // failed requests, whether to run them (again); the reason says how.
  for (const auto& [r, why] : Found.Undecided) {
    const std::string text = "Request failed: " + why + " : " + std::string(TrimBlanks(r.substr(0, 47)));
    Log(text);
    ShowNotice(Q(text), Q(r));
  }
}

// ---------------------------------------------------------------------------
// Menu and icons

void TMain::BuildMenu() {
  PopupMenu1 = new QMenu;
  PopupMenu1->setObjectName("PopupMenu1");
  auto add = [this](const char* Name, const char* Text, void (TMain::*Handler)()) {
    QAction* action = PopupMenu1->addAction(QString::fromUtf8(Text));
    action->setObjectName(Name);
    connect(action, &QAction::triggered, this, Handler);
    return action;
  };
  Communications1 = add("Communications1", "Communications...", &TMain::Communications1Click);
  ConnectToSystem1 = add("ConnectToSystem1", "Connect to System...", &TMain::ConnectToSystem1Click);
  Preferences1 = add("Preferences1", "Preferences...", &TMain::Preferences1Click);
  RetryFailed1 = add("RetryFailed1", "Retry failed requests", &TMain::RetryFailed1Click);
  RetryFailed1->setEnabled(false);
  About1 = add("About1", "About...", &TMain::About1Click);
  Help1 = add("Help1", "Help", &TMain::Help1Click);
  PopupMenu1->addSeparator();
  Close1 = add("Close1", "E&xit", &TMain::Close1Click);
}

void TMain::BuildIcons() {
  for (int i = 0; i < kFrames; ++i) {
    frames_.push_back(MonitorIcon(i));
    workerFrames_.push_back(WorkerIcon(i));
  }
  idleIcon_ = MonitorIcon(-1);
  TrayIcon1 = new QSystemTrayIcon(idleIcon_, this);
  TrayIcon1->setObjectName("TrayIcon1");
  TrayIcon1->setContextMenu(PopupMenu1);
  TrayIcon2 = new QSystemTrayIcon(workerFrames_.front(), this);
  TrayIcon2->setObjectName("TrayIcon2");
  animation_ = new QTimer(this);
  animation_->setInterval(kAnimationMs);
  connect(animation_, &QTimer::timeout, this, &TMain::Animate);
}

// The next picture of the animated icons: the monitor's while connected,
// the worker's while it runs.
void TMain::Animate() {
  frame_ = (frame_ + 1) % kFrames;
  const QIcon& icon = Connected ? frames_[frame_] : idleIcon_;
  TrayIcon1->setIcon(icon);
  if (DownloadRunning) TrayIcon2->setIcon(workerFrames_[frame_]);
  if (window_) window_->Icon->setPixmap(icon.pixmap(32, 32));
}

// The tool tip, the menu and the icons after the session's state changed.
void TMain::ShowSessionState() {
  if (Connected) {
    TipLines = {"Monitoring: " + Comms->HostAddress, "As: " + TrimText(PcName)};
    if (ExitPending) TipLines.push_back(kClosingLater);
  } else {
    TipLines = {"Not connected to server"};
    if (!SessionEnded.empty()) TipLines.push_back("Session ended: " + SessionEnded);
  }
  ShareMapUpdate();
  ConnectToSystem1->setEnabled(!Connected);
  if (Connected || DownloadRunning) {
    if (!animation_->isActive()) animation_->start();
  } else {
    animation_->stop();
  }
  Animate();
}

// The count lines end the tool tip: the requests kept after a failure
// (when there are any) and the pending requests (while connected, or when
// there are any).
void TMain::ShareMapUpdate() {
  auto counted = [](const std::string& Line) {
    return Line.find(kPendingLine) != std::string::npos || Line.find(kFailedLine) != std::string::npos;
  };
  while (!TipLines.empty() && counted(TipLines.back())) TipLines.pop_back();
  const std::size_t failed = ShareMap.FailedCount();
  if (failed > 0) TipLines.push_back(std::to_string(failed) + kFailedLine);
  if (Connected || !ShareMap.Empty()) TipLines.push_back(std::to_string(ShareMap.Count()) + kPendingLine);
  RetryFailed1->setEnabled(failed > 0);
  BuildToolTip();
}

void TMain::BuildToolTip() {
  std::string tip;
  for (std::size_t i = 0; i < TipLines.size(); ++i) tip += (i ? TipSeparator : "") + TipLines[i];
  const QString text = Q(tip);
  // Unchanged (the poll builds it each time): the window is not laid out
  // again.
  if (TrayIcon1->toolTip() == text && (!window_ || window_->Lines->text() == text)) return;
  TrayIcon1->setToolTip(text);
  if (window_) {
    window_->Lines->setText(text);
    window_->Fit();
  }
  emit ToolTipChanged(text);
}

// ---------------------------------------------------------------------------
// Menu commands

void TMain::Communications1Click() {
  CreateForms();
  int node = Configuration->NodeIndex("Communications");
  if (node < 0) node = 0;
  Configuration->StartNodeIndex = node;
  Configuration->ShowModal();
  LoadSystemStrings();
}

void TMain::ConnectToSystem1Click() { ConnecttoSys(); }

void TMain::Preferences1Click() {
  CreateForms();
  PreferenceForm->show();
  PreferenceForm->raise();
  PreferenceForm->activateWindow();
}

void TMain::Help1Click() { ShowHelpTopic(kHelpContext, HelpPointers, kHelpFileName); }

void TMain::Close1Click() { Close(); }

void TMain::RetryFailed1Click() {
  TPendingRequestMap::TLoadResult found;
  const std::size_t n = ShareMap.RetryFailed(&found);
  TellScriptStarts(found);
  if (n > 0) Log("Failed requests queued again: " + std::to_string(n));
  ShowSessionState();
  StartWorkerWhenDue(true);
}

std::vector<std::string> TMain::LoadSystemStrings() {
  const TSystemAddresses systems = ReadSystemAddressesAndPorts(*Registry);
  SystemAddresses = systems.Addresses;
  SystemPorts = systems.Ports;
  return SystemAddresses;
}

// ---------------------------------------------------------------------------
// Closing

bool TMain::FormCloseQuery() {
  if (DownloadThread && DownloadRunning) {
    Message(kCannotCloseText, mtWarning);
    return false;
  }
  return true;
}

void TMain::FormClose() {
  closed_ = true;
  Timer1->stop();
  animation_->stop();
  CloseStatus();
  DisconnectFromSys();
  TrayIcon1->hide();
  TrayIcon2->hide();
  if (window_) window_->hide();
  if (PreferenceForm) PreferenceForm->hide();
  emit Closed();
}

bool TMain::Close() {
  if (closed_) return true;
  // Not in the middle of an exchange with the host: the close waits for
  // its end.
  if (exchanges_ > 0) {
    closePending_ = true;
    return false;
  }
  if (!FormCloseQuery()) return false;
  FormClose();
  return true;
}

void TMain::EndRequested() {
  EndModalDialogs();
  // While the worker runs, the monitor closes once it has finished the
  // request in hand; the rest stay in the journal for the next start.
  if (DownloadThread && DownloadRunning) {
    DownloadThread->Terminate();
    if (!ExitPending) {
      ExitPending = true;
      Log("The monitor was asked to end; it closes when the download ends.");
      ShowSessionState();
    }
    return;
  }
  Close();
}

// ---------------------------------------------------------------------------
// The worker

void TMain::StartWorkerWhenDue(bool NewRequest) {
  // Closing: what waits stays in the journal for the next start.
  if (closed_ || closePending_ || ExitPending || DownloadRunning || !WorkerFactory || ShareMap.Empty()) return;
  if (!NewRequest && std::chrono::steady_clock::now() < retryAt_) return;
  StartWorker();
}

void TMain::StartWorker() {
  // The previous worker has ended (its Done arrived); it goes now.
  if (DownloadThread) {
    DownloadThread->Stop();
    DownloadThread.reset();
  }
  TWorkerSettings settings;
  settings.Session = Session;
  settings.Priority = LoadMonitorPreferences(*Registry).Priority;
  settings.BaseFolder = BaseFolder;
  std::unique_ptr<TDownloadWorker> worker = WorkerFactory(ShareMap, settings);
  if (!worker) return;
  connect(worker.get(), &TDownloadWorker::Done, this, &TMain::UMThreadDone, Qt::QueuedConnection);
  connect(worker.get(), &TDownloadWorker::HintChanged, this, &TMain::SetWorkerHint, Qt::QueuedConnection);
  connect(worker.get(), &TDownloadWorker::Notice, this, &TMain::ShowNotice, Qt::QueuedConnection);
  connect(worker.get(), &TDownloadWorker::RequestFiled, this, &TMain::NoticeOver, Qt::QueuedConnection);
  DownloadThread = std::move(worker);
  DownloadRunning = true;
  workerHint_.clear();
  TrayIcon2->setToolTip(kMonitorTitle);
  if (useTray_) TrayIcon2->show();
  if (window_) {
    window_->Worker->setText("Download worker running");
    window_->Worker->setVisible(true);
    window_->Fit();
  }
  if (!animation_->isActive()) animation_->start();
  DownloadThread->Begin();
}

void TMain::UMThreadDone(quint64 ThreadId) {
  if (!DownloadThread || DownloadThread->ThreadId() != ThreadId) return;
  DownloadRunning = false;
  TrayIcon2->hide();
  if (window_) {
    window_->Worker->setVisible(false);
    window_->Fit();
  }
  if (ExitPending) {
    ShowSessionState();
    Close();
    return;
  }
  // Requests left behind by a worker that could not work them (it could
  // not sign on): a later poll starts another worker. A request that came
  // in while the worker signed off after emptying the queue is taken by a
  // new worker now.
  if (!ShareMap.Empty()) {
    if (DownloadThread->GaveUp())
      retryAt_ = std::chrono::steady_clock::now() + timing_.WorkerRetryDelay;
    else
      StartWorkerWhenDue(true);
  }
  ShowSessionState();
}

void TMain::SetWorkerHint(const QString& Hint) {
  workerHint_ = Hint;
  TrayIcon2->setToolTip(Hint);
  if (window_) {
    window_->Worker->setText(Hint);
    window_->Fit();
  }
}

void TMain::ShowNotice(const QString& Text, const QString& Request) {
  lastNotice_ = Text;
  lastNoticeRequest_ = Request;
  if (useTray_) {
    TrayIcon1->showMessage(kMonitorTitle, Text, QSystemTrayIcon::Warning);
  } else if (window_) {
    window_->Notice->setText(Text);
    window_->Notice->setVisible(true);
    window_->Fit();
  }
  emit NoticeShown(Text);
}

void TMain::NoticeOver(const QString& Request) {
  if (lastNotice_.isEmpty() || (!lastNoticeRequest_.isEmpty() && lastNoticeRequest_ != Request)) return;
  lastNotice_.clear();
  lastNoticeRequest_.clear();
  if (window_) {
    window_->Notice->clear();
    window_->Notice->setVisible(false);
    window_->Fit();
  }
}
