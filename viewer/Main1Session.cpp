// The viewer's host session: signing on (the user's rights, the
// distribution product, the archive lists, a newer client version, the queue
// sublist, the default translation table), signing off, and the menu
// commands that work on the session.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <cstdint>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/forms/MainWindowParts.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/host/SignOn.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "foundation/VersionInfo.h"
#include "viewer/Main1.h"
#include "viewer/MainSettings.h"
#include "viewer/SpoolListModel.h"
#include "viewer-dialogs/Tables1.h"
#include "writers/TranslationTable.h"

namespace {

const char* const kServerProgram = "VL_FSRV";
const char* const kDefaultTableName = "QUSRSYS/QTCPASC";

const char* const kInvalidSecurityText =
    "There has been a problem retrieving security information.  \rGenerally this is caused by an invalid or "
    "missing *DEFAULT \ruser in the Vellicor Security system.";
const char* const kSecurityProblemText = "There has been a problem retrieving security information.";
const char* const kSignOnCancelledText = "Sign-on cancelled; the session was ended.";
const char* const kLevelCheckNotNewerText =
    "A Level check occured, but the version on your PC is newer than the version available for download.\r\r"
    "Please apply the current update to your AS/400.";
const char* const kNewerAvailableText =
    "A newer version of Vellicor is available.\rVellicor will continue to run, but you may run into problems";
const char* const kDownloadNowText = "Press OK to download it now, or Cancel and download it later.";
// The update installer's name in the updates folder.
const char* const kInstallerName = "vl31inst.exe";

std::string VersionAvailableText(const std::string& Version) {
  return "Version " + Version + " of Vellicor is available.";
}

std::string Text(const QString& Value) { return Value.toStdString(); }

}  // namespace

// ---------------------------------------------------------------------------
// Status window

void TMain::ShowStatus(const std::string& Text) {
  if (!StatusForm) return;
  emit StatusTextShown(QString::fromStdString(Text));
  ShowStatusText(*StatusForm, Text);
}

void TMain::CloseStatus() { CloseStatusWindow(StatusForm); }

// ---------------------------------------------------------------------------
// System lists and the settings dialog

std::vector<std::string> TMain::LoadSystemStrings() {
  const TSystemAddresses systems = ReadSystemAddressesAndPorts(*Registry);
  SystemAddresses = systems.Addresses;
  SystemPorts = systems.Ports;
  return SystemAddresses;
}

void TMain::ShowCommunicationsSettings() {
  CreateForms();
  ShowSettingsPage(*Configuration, "Communications");
  LoadSystemStrings();
}

// ---------------------------------------------------------------------------
// Signing on

void TMain::ChangeSysBtnClick() {
  if (InExchange()) return;
  std::string kind, value;
  if (ConnecttoSys(kind, value) == 0) LoadList(kind, value);
  SetButtons(true);
}

int TMain::ConnecttoSys(std::string& InitialKind, std::string& InitialValue) {
  InitialKind.clear();
  InitialValue.clear();
  // Another exchange holds the conversation (one started from the pump of a
  // request): the sign-on would end that session under it.
  if (InExchange() || Comms->InExchange() || Comms->Busy()) return TOrvadene::kBusy;
  CreateForms();
  int result = 0;

  // 1. No system configured yet: the settings dialog first.
  if (!CommunicationsConfigured(*Registry)) {
    PumpEvents();
    Message(kCommsIncompleteText, mtInformation, mbOK);
    ShowCommunicationsSettings();
  }

  // 2. The logon dialog.
  SetStatusText(0, "");
  SetStatusText(2, "");
  const bool logon = SysName->exec() == 1 && SysName->ResultCode() == 1;
  if (!logon) result = 999;

  if (logon) {
    TExchangeScope exchange(*this);
    bool failed = false;

    // 3. The status window; the session of the previous system ends, and
    // with it everything that system listed.
    if (!StatusForm) StatusForm = new TStartupForm(this, this);
    ShowStatus("Contacting Host...");
    DisconnectFromSys();
    ClearSessionState();

    // 4, 5. Sign on.
    // The typed text as it stands; SignOn makes the host's bytes of it, once.
    const TLogonValues values = SysName->LogonValues();
    std::string refusal;
    const int connect = SignOn(*Comms, *Registry, {SystemAddresses, SystemPorts}, values, kServerProgram,
                               ClientVersion, nullptr, &refusal);
    const bool levelCheck = connect == 504;
    if (connect == kSignOnTextRefused) {
      SetStatusText(0, refusal);
      Message(refusal, mtError, mbOK);
      result = connect;
      failed = true;
    } else if (static_cast<std::int16_t>(connect) <= 0) {
      Connected = true;
    } else if (connect == TOrvadene::kBusy) {
      // Refused unsent: the conversation is another exchange's; nothing to end.
      SetStatusText(0, "Error connecting: " + std::to_string(connect));
      result = connect;
      failed = true;
    } else if (!levelCheck) {
      ErrorAndDisconnect();
      SetStatusText(0, "Error connecting: " + std::to_string(connect));
      result = connect;
      failed = true;
    } else {
      result = connect;
    }

    // The exchanges of the sign-on (lists among them) can be cancelled.
    TStatusCancel cancel(*Comms, RunFlag, StatusForm);
    // 6. The user's rights.
    if (!failed && !levelCheck) failed = !SignOnRights(failed);

    // 7. The distribution product and the archive.
    if (!failed && !levelCheck) {
      ShowStatus("Retrieving Bramwick information...");
      TOrvadeneChannel channel(*Comms);
      bool installed = false;
      if (SessionBroken(RetrieveBramwick(channel, installed).SessionBroken())) {
        failed = true;
      } else {
        BramwickAvailable = installed;
        ShowStatus("Retrieving Quarn information...");
        failed = RtvQuarnInfo() != 0;
      }
    }

    // 8. A newer client version (also at a level check, which ends here).
    if (!failed) OfferNewerVersion(levelCheck, failed);
    if (levelCheck) failed = true;

    // 10. The queue sublist.
    if (!failed) LoadQueueSublist(queueSublist_, failed);
    // 11. The first list.
    if (!failed) SelectInitialList(InitialKind, InitialValue);
    // 12. The default translation table.
    if (!failed) FetchDefaultTable(failed);
    // 13.
    if (!failed) {
      result = 0;
      SetStatusText(0, "Connected to: " + Comms->HostAddress);
    }
  }

  // 14. Clean-up.
  CloseStatus();
  if (SysName->isVisible()) SysName->hide();
  ShowConnection();
  return result;
}

// A broken exchange ends the session; returns Broken.
bool TMain::SessionBroken(bool Broken) {
  if (Broken) ErrorAndDisconnect();
  return Broken;
}

// RTVSECURTY. Only "SECURITY" with a whole record signs the user on; any
// other answer ends the sign-on with a message. Returns true when the rights
// were applied.
bool TMain::SignOnRights(bool& Failed) {
  ShowStatus("Retrieving security information...");
  const std::string host = Comms->HostAddress;
  TOrvadeneChannel channel(*Comms);
  TUserSecurityRecord record;
  THostReply reply;
  switch (RetrieveUserRights(channel, record, &reply)) {
    case TRightsAnswer::Granted: {
      TRightsResult applied = ApplyUserRights(record, HostFieldText(Comms->UserID), Values);
      Rights = applied.Rights;
      if (applied.InitialList)
        WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "InitialList", *applied.InitialList);
      queueSublist_ = applied.QueueSublist;
      {
        // The kind box is made anew: the kinds of this sign-on only.
        const QSignalBlocker block(FuncBox);
        FuncBox->clear();
        for (const std::string& kind : Rights.Kinds) FuncBox->addItem(QString::fromStdString(kind));
        FuncBox->setCurrentIndex(-1);
      }
      ChoiceBox->clear();
      return true;
    }
    case TRightsAnswer::NotAuthorised:
      SetStatusText(0, "Not authorized to run Vellicor on: " + host);
      ErrorAndDisconnect();
      break;
    case TRightsAnswer::InvalidSecurity:
      SetStatusText(0, "Invalid security information on: " + host);
      Message(kInvalidSecurityText, mtError, mbOK);
      ErrorAndDisconnect();
      break;
    case TRightsAnswer::Failed:
      if (reply.Status == THostStatus::Busy) {
        // Refused unsent: the conversation is in step and stays; only this
        // sign-on stops.
        SetStatusText(0, "Another request is still running on: " + host);
        break;
      }
      if (reply.Status == THostStatus::Cancelled) {
        SetStatusText(0, kSignOnCancelledText);
        ErrorAndDisconnect();
        break;
      }
      SetStatusText(0, "Invalid security information on: " + host);
      Message(kSecurityProblemText, mtError, mbOK);
      ErrorAndDisconnect();
      break;
  }
  Failed = true;
  return false;
}

// RTVCURNTVR: a newer client version is offered for download (when the
// setting DownloadUpdate is on); what is downloaded is never run. At a
// level check the conversation then ends.
int TMain::OfferNewerVersion(bool LevelCheck, bool& Failed) {
  TOrvadeneChannel channel(*Comms);
  std::string offered;
  const THostReply reply = RetrieveCurrentVersion(channel, offered);
  if (!reply.Ok()) {
    if (LevelCheck)
      EndLevelCheck();
    else
      SessionBroken(reply.SessionBroken());
    Failed = Failed || LevelCheck || reply.SessionBroken();
    return 1;
  }
  const bool newer = IsNewerVersion(offered, PcVersion);
  if (LevelCheck && !newer) {
    Message(kLevelCheckNotNewerText, mtError, mbOK);
  } else if (newer) {
    const bool offer = ReadRegBool(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "DownloadUpdate", true);
    if (offer && Message(VersionAvailableText(offered) + "\r" + kDownloadNowText, mtConfirmation, mbOK | mbCancel) ==
                     mrOk) {
      if (!FetchUpdateInstaller(offered) && !Connected) Failed = true;
    } else if (!offer || !LevelCheck) {
      Message(kNewerAvailableText, mtInformation, mbOK);
    }
  }
  if (LevelCheck) {
    EndLevelCheck();
    Failed = true;
  }
  return 0;
}

// RTVPCINST: the update installer goes into Vellicor/updates below the
// documents folder, replacing an earlier one whole, and the user is told
// where it is. It is never started: what the host sends is not run
// unchecked, and the user installs it once it is checked. False when it
// could not be downloaded (the user was told; a broken conversation ended
// the session).
bool TMain::FetchUpdateInstaller(const std::string& Version) {
  ShowStatus("Retrieving Vellicor update...");
  SetStatusText(0, "Retrieving Vellicor update...");
  const std::string folder = BaseFolder + "Vellicor/updates";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string installer = folder + "/" + kInstallerName;
  THostReply reply;
  if (ec) {
    reply = Failure(THostStatus::Transport, "the folder " + folder + " cannot be made: " + ec.message());
  } else {
    TOrvadeneChannel channel(*Comms);
    reply = RetrievePcInstaller(channel, installer);
  }
  // A transfer that failed half way leaves the conversation out of step.
  if (Connected && reply.SessionBroken() && !ec) ErrorAndDisconnect();
  std::string why = reply.Ok() ? std::string() : reply.Detail;
  if (reply.Ok() && std::filesystem::file_size(installer, ec) == 0) {
    std::filesystem::remove(installer, ec);
    why = "the host sent an empty installer";
  }
  if (!reply.Ok() || !why.empty()) {
    SetStatusText(0, "The Vellicor update was not downloaded.");
    Message("Version " + Version + " of Vellicor could not be downloaded: " + why + ".", mtError, mbOK);
    return false;
  }
  SetStatusText(0, "Vellicor update downloaded to " + installer);
  Message("Version " + Version + " of Vellicor was downloaded to:\r" + installer +
              "\r\rIt has not been started. Install it yourself once you have checked it.",
          mtInformation, mbOK);
  return true;
}

// The connection of a level check is open but not signed on: the host is
// told that the conversation ends, and the connection closes.
void TMain::EndLevelCheck() {
  TOrvadeneChannel channel(*Comms);
  SendExit(channel);
  Comms->Disconnect();
}

int TMain::StoredQueueListMode() {
  const int stored = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "LoadQsListWhen", 1);
  // "from subset List" holds only while the host names a sublist.
  return stored == 3 ? 1 : stored;
}

// RTVQENTRY: the queues of the user's queue sublist. While a sublist is in
// force the queue-list mode is "from subset List" (in memory; the user's
// setting stays as it is).
void TMain::LoadQueueSublist(const std::string& Sublist, bool& Failed) {
  if (NamesQueueSublist(Sublist)) {
    LoadQsListWhen = 3;
    TOrvadeneChannel channel(*Comms);
    std::vector<std::string> queues;
    const THostReply reply = RetrieveQueueEntries(channel, Sublist, queues);
    if (SessionBroken(reply.SessionBroken())) {
      if (ListStopped(reply))
        SetStatusText(0, ListStopText(reply, static_cast<long long>(queues.size()), "queue sublist entries"));
      Failed = true;
      return;
    }
    for (const std::string& queue : queues) {
      const std::string value = HostFieldText(queue);
      if (value.empty()) continue;
      if (Rights.Queues) Rights.Queues->push_back(value);
      if (std::find(Values.Queue.begin(), Values.Queue.end(), value) != Values.Queue.end()) continue;
      Values.Queue.push_back(value);
      Values.QueueDescriptions.push_back("");
    }
    // The sublist is all this user may list: values kept from before the
    // sign-on (another user's history) go.
    DropUnlistableQueues(Rights, Values);
    QueueListLoaded = reply.Ok();
  } else if (LoadQsListWhen == 3) {
    LoadQsListWhen = StoredQueueListMode();
  }

  if (Rights.MayChange(TListKind::Queue) && !QueueListLoaded && LoadQsListWhen == 0) {
    GetObjList("Queue", Values.Queue, Values.QueueDescriptions);
    if (!Connected) Failed = true;
  }
  if (!Rights.MayChange(TListKind::Queue) && LoadQsListWhen == 4 && Configuration->QueuesListWhenBox->count() > 4) {
    Configuration->QueuesListWhenBox->setCurrentIndex(4);
    Configuration->QueuesListWhenBox->setEnabled(false);
  }
}

// The list kind and value shown after the sign-on.
void TMain::SelectInitialList(std::string& InitialKind, std::string& InitialValue) {
  InitialKind = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Comms, "InitialList", "User");
  const int at = FuncBox->findText(QString::fromStdString(InitialKind), Qt::MatchExactly);
  if (at < 0) return;
  auto selectKind = [this, at] {
    {
      const QSignalBlocker block(FuncBox);
      FuncBox->setCurrentIndex(at);
    }
    FuncBoxChange();
  };
  selectKind();
  const std::optional<TListKind> kind = ListKindFromName(InitialKind);
  if (!kind) return;
  if (*kind == TListKind::Queue) {
    // The history is that of whoever used the viewer here last: its queue
    // is listed only when this user may list it, else the first queue the
    // value box offers. The box shows the queue that is listed.
    const std::vector<std::string> history = ReadHistory(*Registry, kQueueHistory, 1);
    std::string last = history.empty() ? "" : history.front();
    if (!MayListQueue(Rights, last)) last.clear();
    const int value = ChoiceBox->findText(QString::fromStdString(last), Qt::MatchExactly);
    if (value >= 0)
      ChoiceBox->setCurrentIndex(value);
    else if (!last.empty() && ChoiceBox->isEditable())
      ChoiceBox->setEditText(QString::fromStdString(last));
    const std::string shown = Text(ChoiceBox->currentText());
    if (!shown.empty()) MoveToTop(Values.Queue, shown, &Values.QueueDescriptions);
    selectKind();
    InitialValue = last.empty() ? shown : last;
    return;
  }
  const std::vector<std::string>& values = Values.Of(*kind);
  if (!values.empty()) InitialValue = values.front();
}

// RtvTable QUSRSYS/QTCPASC, written as the default translation table when
// the user has none.
void TMain::FetchDefaultTable(bool& Failed) {
  const std::string path = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "TransTable",
                                         BaseFolder + "Vellicor/Tables/Default.tbl");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return;
  ShowStatus("Retrieving default translation table...");
  TOrvadeneChannel channel(*Comms);
  std::string reply, table;
  const THostReply r = RetrieveTable(channel, kDefaultTableName, reply, table);
  if (r.Status == THostStatus::Cancelled) {
    SetStatusText(0, kSignOnCancelledText);
    ErrorAndDisconnect();
    Failed = true;
    return;
  }
  if (!r.Ok()) {
    const std::string code = std::to_string(r.Transport);
    Message("Warning:  Error retrieving default translation table data (" + std::string(kDefaultTableName) +
                "): " + code + "\r" + "A default table will be created when you download a spool-file",
            mtWarning, mbOK);
    SetStatusText(0, "Error retrieving default translation table data (" + std::string(kDefaultTableName) + "): " +
                         code);
    SessionBroken(r.SessionBroken());
    Failed = true;
    return;
  }
  const std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (WriteHostTranslationTable(path, std::string(kDefaultTableName) + " Translation Table", table) != tblWritten) {
    const std::string text = "Error creating default translation table file: " + path;
    Message(text, mtError, mbOK);
    SetStatusText(0, text);
    Failed = true;
  }
}

// ---------------------------------------------------------------------------
// The archive lists

int TMain::RtvQuarnInfo() {
  QuarnSiteIds.clear();
  QuarnSiteNames.clear();
  QuarnDataNames.clear();
  TOrvadeneChannel channel(*Comms);
  int result = 0;

  bool available = false;
  THostReply sites = RetrieveQuarnSites(channel, available, [this](const std::vector<TQuarnSite>& block) {
    for (const TQuarnSite& site : block) {
      QuarnSiteIds.push_back(HostFieldText(site.Id));
      QuarnSiteNames.push_back(HostFieldText(site.Description));
      SetStatusText(1, std::to_string(QuarnSiteIds.size()) + " Quarn sites found.");
    }
  });
  if (!sites.Ok()) {
    SetStatusText(0, ListStopped(sites) ? ListStopText(sites, static_cast<long long>(QuarnSiteIds.size()),
                                                       "Quarn sites")
                                        : std::string("Error retrieving list of Quarn sites."));
    if (SessionBroken(sites.SessionBroken())) return 1;
    result = 1;
  } else {
    QuarnAvailable = available;
    if (available) SetStatusText(0, "Ok.");
  }

  THostReply data = RetrieveQuarnDataNames(channel, available, [this](const std::vector<std::string>& block) {
    for (const std::string& name : block) {
      QuarnDataNames.push_back(HostFieldText(name));
      SetStatusText(1, std::to_string(QuarnDataNames.size()) + " Quarn data values found.");
    }
  });
  SetStatusText(1, "");
  if (!data.Ok()) {
    SetStatusText(0, ListStopped(data) ? ListStopText(data, static_cast<long long>(QuarnDataNames.size()),
                                                      "Quarn data values")
                                       : std::string("Error retrieving list of Quarn data values."));
    SessionBroken(data.SessionBroken());
    return 1;
  }
  if (!available) QuarnAvailable = false;
  if (available && result == 0) SetStatusText(0, "Ok.");
  return result;
}

// ---------------------------------------------------------------------------
// Signing off

void TMain::DisconnectFromSys() {
  if (Connected) {
    TOrvadeneChannel channel(*Comms);
    SendExit(channel);
  }
  Comms->Disconnect();
  Connected = false;
  ShowConnection();
}

void TMain::ErrorAndDisconnect() {
  Connected = false;
  ClearSessionState();
  CloseStatus();
  // Nothing is sent: the conversation is out of step. The connection closes
  // so that the host's job ends too.
  Comms->Disconnect();
  ShowConnection();
}

void TMain::EndInterruptedSession() {
  Connected = false;
  CloseStatus();
  Comms->Disconnect();
  ShowConnection();
}

// What a signed-on system listed and allowed goes with its session: the
// rows, the host's queue, table and job lists, the archive lists, the
// rights and the kinds offered.
void TMain::ClearSessionState() {
  if (QueueListLoaded) {
    Values.Queue.clear();
    Values.QueueDescriptions.clear();
  }
  // A kind whose values the host fixed holds only the host's default.
  for (TListKind kind : AllListKinds()) {
    const std::string& allow = Rights.AllowChangesOf(kind);
    if (!allow.empty() && allow != "Y") {
      Values.Of(kind).clear();
      if (kind == TListKind::Queue) Values.QueueDescriptions.clear();
    }
  }
  Values.Job.clear();
  QueueListLoaded = TableListLoaded = JobValueChanged = false;
  HostTableNames.clear();
  HostTableDescriptions.clear();
  QuarnSiteIds.clear();
  QuarnSiteNames.clear();
  QuarnDataNames.clear();
  QuarnAvailable = BramwickAvailable = false;
  Rights = TViewerRights();
  queueSublist_.clear();
  if (LoadQsListWhen == 3) LoadQsListWhen = StoredQueueListMode();
  {
    const QSignalBlocker block(FuncBox);
    FuncBox->clear();
  }
  ChoiceBox->clear();
  // The rows of the system's list go with it.
  if (SpoolModel) SpoolModel->ClearRows();
}

void TMain::Exit1Click() {
  // Closing signs off (once, and only on an open session).
  close();
}

// ---------------------------------------------------------------------------
// Menu commands on the session

void TMain::TranslationTables1Click() {
  if (InExchange() || !Connected) return;
  CreateForms();
  int listed = 0;
  {
    TExchangeScope exchange(*this);
    if (!TableListLoaded) listed = GetObjList("Table", HostTableNames, HostTableDescriptions);
  }
  if (listed == 0) {
    Tables->FillHostTables(HostTableNames, HostTableDescriptions);
    Tables->GetTablesFromDisk(Tables->DiskTablesTree1);
    Tables->exec();
  }
  SetButtons(IsListPage());
}

void TMain::Checkforupdate1Click() {
  if (InExchange() || !Connected) return;
  std::string offered;
  THostReply reply;
  {
    TExchangeScope exchange(*this);
    TOrvadeneChannel channel(*Comms);
    reply = RetrieveCurrentVersion(channel, offered);
    SessionBroken(reply.SessionBroken());
    // Asked for: the download is offered whatever DownloadUpdate says.
    if (reply.Ok() && IsNewerVersion(offered, PcVersion)) {
      if (Message(VersionAvailableText(offered) + "\r" + kDownloadNowText, mtConfirmation, mbOK | mbCancel) == mrOk)
        FetchUpdateInstaller(offered);
    } else if (reply.Ok()) {
      Message("No updates are available for Vellicor.", mtInformation, mbOK);
    }
  }
  SetButtons(IsListPage());
}
