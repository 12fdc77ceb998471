#pragma once

// TMain: the monitor's main form. It has no window of its own: the user
// reaches it through the menu of its notification-area icon, whose tool tip
// shows the session's state (on a desktop without a notification area a
// small window offers the same menu and lines).
//
// It keeps one session open to the host's monitor program: it signs on,
// registers this PC's name and how often the host is to poll it, and then
// looks for the words the host pushes ("Ping", "ReqPing", "Exit",
// "Request") on a timer. A download request is checked, queued in
// PendingRequestMap and written to the queue's journal before the host is
// told it was taken; the download worker (TDownloadWorker) works the queue
// on a thread of its own. Leaving signs the PC name off on a short
// connection of its own.
//
// Units of the form:
//   Main1.cpp         creation, menu, icons, tool tip, closing, the worker
//   Main1Session.cpp  the host session: signing on, the poll, signing off
//
// A receive that fails, a peer that closes, or no word from the host for
// twice the poll interval it was given ends the session: the tool tip says
// why and "Connect to System..." is offered again. A host "Exit" while the
// worker runs closes the monitor once the worker has ended.

#include <QIcon>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/forms/FormOwner.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/SignOn.h"
#include "foundation/forms/qvStorage.h"
#include "monitor/DownloadWorker.h"
#include "monitor/PendingRequestMap.h"
#include "platform/Registry.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TAboutBox;
class TAboutOwner;
class TConfiguration;
class TExcfgSysDesc;
class TOrvadene;
class TPreferenceForm;
class TPrompts;
class TStartupForm;
class TSysName;

// The application title of the monitor.
inline constexpr const char* kMonitorTitle = "Vellicor IV Monitor";
// The server program of the monitor's session.
inline constexpr const char* kMonitorServerProgram = "VL_VELLMON";

// The times of the session; tests shorten them.
struct TMonitorTiming {
  std::chrono::milliseconds PollInterval{2000};   // Timer1
  std::chrono::milliseconds ReceiveWindow{1000};  // how long one poll waits for a word
  // No word from the host for this long ends the session; zero: twice the
  // poll interval given to the host.
  std::chrono::milliseconds SilenceLimit{0};
  // After a worker ended with requests left (it could not sign on), the
  // next one starts no sooner than this.
  std::chrono::milliseconds WorkerRetryDelay{60000};
};

class TMain : public QObject, public TFormOwner {
  Q_OBJECT

 public:
  // Where the user finds the menu: the notification area when the desktop
  // has one (Auto), or always the icons, or always the small window.
  enum class TShell { Auto, Tray, Window };

  using TTiming = TMonitorTiming;

  // FormCreate. Arguments: the command line after the program's name (the
  // first one is the PC name). Prompts shows the messages (message boxes
  // when null). JournalPath: the queue's journal (DefaultJournalPath() when
  // empty).
  explicit TMain(std::vector<std::string> Arguments = {}, TPrompts* Prompts = nullptr, TShell Shell = TShell::Auto,
                 TTiming Timing = {}, std::string JournalPath = {});
  // FormDestroy: a running worker is asked to stop and waited for.
  ~TMain() override;

  // The queue's journal when none is given: the state folder's "VellMon.queue".
  static std::string DefaultJournalPath();

  // The dialogs, created once in the monitor's order.
  void CreateForms();

  // ---------------------------------------------------------------- session
  // Opens the session: 0, or the sign-on's result when that failed.
  int ConnecttoSys();
  // Signs the PC name off on a connection of its own ("ExitNow   ").
  void DisconnectFromSys();
  // Ends the session: not connected, the connection closed, polling
  // stopped. Reason, when given, is shown in the tool tip and logged.
  void ErrorAndDisconnect(const std::string& Reason = {});
  // One poll.
  void Timer1Timer();
  // The pending count as the tool tip's last line.
  void ShareMapUpdate();
  // The tool tip from TipLines.
  void BuildToolTip();
  // TFormOwner: the system lists refilled.
  std::vector<std::string> LoadSystemStrings() override;
  void ShowCommunicationsSettings() override { Communications1Click(); }
  // The worker with this id has ended.
  void UMThreadDone(quint64 ThreadId);

  // ---------------------------------------------------------------- closing
  // False, after telling the user, while a download runs.
  bool FormCloseQuery();
  // Signs off; the program then ends (Closed).
  void FormClose();
  // FormCloseQuery, then FormClose. True when the monitor closed.
  bool Close();
  // A request from outside to end the program (the session ends, SIGTERM,
  // SIGINT, SIGHUP): a dialog that waits for the user is cancelled, then
  // the monitor closes as the host's "Exit" does: at once, or once the
  // worker has finished the request in hand, without a message.
  void EndRequested();

  // ---------------------------------------------------------------- menu
  void Communications1Click();
  void ConnectToSystem1Click();
  void Preferences1Click();
  void About1Click();
  void Help1Click();
  void Close1Click();
  // Works the requests that failed for a reason the user can mend again.
  void RetryFailed1Click();

  // The worker factory (none: requests wait in the queue).
  void SetWorkerFactory(TWorkerFactory Factory) { WorkerFactory = std::move(Factory); }
  // The small window shown in place of the icons (null with the icons).
  QWidget* Window() const;
  bool UsesTray() const { return useTray_; }
  // True once the monitor has closed.
  bool IsClosed() const { return closed_; }
  // The last text the worker asked to show (empty once it no longer holds).
  const QString& LastNotice() const { return lastNotice_; }
  // Shows a notice (about Request, when it is about one) as a notification
  // beside the icon, or in the small window.
  void ShowNotice(const QString& Text, const QString& Request);
  // A request was filed: a notice about it (or one about no request) goes.
  void NoticeOver(const QString& Request);

  // ---------------------------------------------------------------- fields
  std::unique_ptr<TRegistry> Registry;
  std::unique_ptr<TOrvadene> Comms;      // "Pellar31": the session
  std::unique_ptr<TOrvadene> ExitComms;  // "ExitPellar": signing the PC name off
  bool Connected = false;
  TSignOnParams Session;  // the last sign-on's values; the worker signs on with them
  std::string ClientVersion;
  std::string PcName;  // as the host confirmed it
  std::vector<std::string> TipLines;
  std::string TipSeparator = "\n";
  std::unique_ptr<TDownloadWorker> DownloadThread;  // the worker last started
  bool DownloadRunning = false;
  std::string BaseFolder;
  std::vector<std::string> SystemAddresses, SystemPorts;
  TPendingRequestMap ShareMap;
  bool ConnectAtStartup = true;
  // The host's versions and modules, asked for after each sign-on.
  TVersionInfo HostVersions;
  bool HostVersionsKnown = false;
  // Why the session ended (empty while connected or before a session).
  std::string SessionEnded;
  // The host said "Exit" while the worker ran: the monitor closes when it ends.
  bool ExitPending = false;

  QTimer* Timer1;
  QSystemTrayIcon* TrayIcon1;
  QSystemTrayIcon* TrayIcon2;
  QMenu* PopupMenu1;
  QAction *Communications1, *ConnectToSystem1, *Preferences1, *RetryFailed1, *About1, *Help1, *Close1;
  TqvStorage HelpPointers;

  // ---------------------------------------------------------------- forms
  std::unique_ptr<TSysName> SysName;
  std::unique_ptr<TConfiguration> Configuration;
  std::unique_ptr<TExcfgSysDesc> ExcfgSysDesc;
  std::unique_ptr<TPreferenceForm> PreferenceForm;
  // Shows the host's versions from the last sign-on (Main1About.cpp).
  std::unique_ptr<TAboutBox> AboutBox;
  TStartupForm* StatusForm = nullptr;  // while the status window is shown

 signals:
  // The monitor has closed: the program ends.
  void Closed();
  // The tool tip changed.
  void ToolTipChanged(const QString& Text);
  // A notice was shown to the user.
  void NoticeShown(const QString& Text);

 private:
  class TMonitorWindow;
  class TExchangeScope;

  // The About box's way to the session (Main1About.cpp).
  void CreateAboutBox();
  std::unique_ptr<TAboutOwner> aboutOwner_;

  void BuildMenu();
  void BuildIcons();
  void Animate();
  void ShowSessionState();
  void ShowStatus(const std::string& Text);
  void CloseStatus();
  void SetWorkerHint(const QString& Hint);
  int Message(const std::string& Text, int DlgType);
  void Log(const std::string& Text);
  void LoadJournal();
  // Tells what the proofs of recorded script starts said at a start or a
  // retry: scripts not started again, started now, or undecided (a notice).
  void TellScriptStarts(const TPendingRequestMap::TLoadResult& Found);

  // The poll's steps.
  void HandleRequest();
  void HostExit();
  bool SendWord(const char* Word);
  void StartWorkerWhenDue(bool NewRequest);
  void StartWorker();
  std::chrono::milliseconds SilenceLimit() const;

  std::vector<std::string> arguments_;
  TPrompts* prompts_ = nullptr;
  std::unique_ptr<TPrompts> ownPrompts_;
  TTiming timing_;
  TWorkerFactory WorkerFactory;
  bool useTray_ = false;
  std::unique_ptr<TMonitorWindow> window_;
  QTimer* animation_;
  std::vector<QIcon> frames_, workerFrames_;
  QIcon idleIcon_;
  int frame_ = 0;
  int pollMinutes_ = 1;  // the poll interval given to the host
  std::chrono::steady_clock::time_point lastWord_{};
  std::chrono::steady_clock::time_point retryAt_{};
  QString workerHint_;
  // A count update is posted to the window's thread and has not run yet.
  std::atomic<bool> countUpdatePending_{false};
  QString lastNotice_;
  QString lastNoticeRequest_;
  // Refused requests already told of (the host offers them again).
  std::vector<std::string> refusedTold_;
  int exchanges_ = 0;
  bool closePending_ = false;
  bool closed_ = false;
};
