// The monitor's host session: signing on and registering the PC name, the
// poll that answers the host's words and queues its requests, and signing
// the PC name off.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "foundation/Helpers1.h"
#include "foundation/host/HostProtocol.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/Main1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/RequestSteps.h"

namespace {

constexpr int kWordSize = 10;
constexpr int kLengthSize = 5;
constexpr int kNewPcNameRest = 15;
constexpr int kExitNowReply = 25;
// How many refused requests the session remembers having told of.
constexpr std::size_t kRefusalsRemembered = 32;
// How much of a refusal the notice shows.
constexpr std::size_t kShownRequestChars = 200;

std::string Text(const QString& Value) { return Value.toStdString(); }

// A time as the tool tip tells it.
std::string Duration(std::chrono::milliseconds Time) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Time).count();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Time).count();
  if (minutes >= 1) return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  if (seconds >= 1) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  return std::to_string(Time.count()) + " ms";
}

}  // namespace

// While an exchange with the host runs (the conversation lets events run
// meanwhile), no other one starts and the monitor does not close; a close
// asked for meanwhile follows the exchange.
class TMain::TExchangeScope {
 public:
  explicit TExchangeScope(TMain& Main) : main_(Main) { ++main_.exchanges_; }
  ~TExchangeScope() {
    if (--main_.exchanges_ == 0 && main_.closePending_) {
      main_.closePending_ = false;
      QTimer::singleShot(0, &main_, [m = &main_] { m->Close(); });
    }
  }
  TExchangeScope(const TExchangeScope&) = delete;
  TExchangeScope& operator=(const TExchangeScope&) = delete;

 private:
  TMain& main_;
};

// ---------------------------------------------------------------------------
// Status window

void TMain::ShowStatus(const std::string& Text) {
  if (!StatusForm) StatusForm = new TStartupForm(this);
  StatusForm->StatusLbl->setText(QString::fromStdString(Text));
  StatusForm->show();
  QCoreApplication::processEvents();
}

void TMain::CloseStatus() { CloseStatusWindow(StatusForm); }

// ---------------------------------------------------------------------------
// Signing on

int TMain::ConnecttoSys() {
  if (closed_ || exchanges_ > 0) return TOrvadene::kBusy;
  TExchangeScope exchange(*this);
  CreateForms();
  // 1.
  Timer1->stop();
  int result = 0;

  // A request to end the program (or the host's "Exit") while a dialog of
  // the chain is open cancels that dialog and ends the chain there: no
  // further dialog opens, and the monitor closes once this is over.
  auto ending = [this] { return closed_ || closePending_ || ExitPending; };

  // 2. No system configured yet: the settings dialog first.
  if (!CommunicationsConfigured(*Registry)) {
    Message(kCommsIncompleteText, mtInformation);
    if (!ending()) Communications1Click();
  }

  // 3. The status window and the logon dialog.
  if (!ending()) ShowStatus("Contacting Host...");
  const bool logon = !ending() && SysName->exec() == 1 && SysName->ResultCode() == 1 && !ending();

  // The PC name and the poll interval of this sign-on.
  const TMonitorPreferences prefs = LoadMonitorPreferences(*Registry);
  std::string why;
  const std::string pcName = HostPcName(arguments_.empty() ? prefs.PCName : arguments_.front(), &why);
  if (logon && pcName.empty()) {
    CloseStatus();
    Message(why, mtError);
    result = kSignOnTextRefused;
  }

  if (logon && !pcName.empty()) {
    // 4. The PC name of the previous session is signed off.
    DisconnectFromSys();
    Connected = false;

    // 5, 6. Sign on.
    const TLogonValues values{Text(SysName->snSystemName->currentText()), Text(SysName->UserIDEdt->text()),
                              Text(SysName->PasswordEdt->text())};
    std::string refusal;
    TSignOnParams params;
    const int connect = SignOn(*Comms, *Registry, {SystemAddresses, SystemPorts}, values, kMonitorServerProgram,
                               ClientVersion, &params, &refusal);
    if (connect != 0) {
      ErrorAndDisconnect();
      // Closing meanwhile: no box that would hold the program open.
      if (!ending())
        Message(connect == kSignOnTextRefused ? refusal : "Error connecting: " + std::to_string(connect),
                mtWarning);
      result = connect;
    } else {
      Session = params;
      SessionEnded.clear();
      ExitPending = false;
      // 7. The PC name and the poll interval (in seconds) go to the host.
      pollMinutes_ = prefs.PollInterval;
      TOrvadeneChannel channel(*Comms);
      std::string reply;
      THostReply r = SendRequest(channel, "ChgPcName " + PadText(pcName, kPcNameWidth) +
                                              ZeroPadNumber(pollMinutes_ * 60LL, kLengthSize));
      if (r.Ok()) r = ReceiveExact(channel, reply, kWordSize);
      // 8. "NewPCName" confirms the name the host knows this PC by.
      if (r.Ok() && TrimBlanks(reply) == "NewPCName") {
        std::string rest;
        r = ReceiveExact(channel, rest, kNewPcNameRest);
        if (r.Ok()) {
          PcName = rest.substr(0, kPcNameWidth);
          // The host's versions for the About box.
          const THostReply versions = RetrieveVersionInfo(channel, HostVersions);
          HostVersionsKnown = !versions.SessionBroken();
          if (versions.SessionBroken())
            r = versions;
          else
            Connected = true;
        }
      }
      if (!r.Ok()) {
        ErrorAndDisconnect("the host did not answer the PC name and version requests (" + r.Detail + ")");
      } else if (!Connected) {
        // Another answer: the host did not take the PC name.
        Comms->Disconnect();
      }
      lastWord_ = std::chrono::steady_clock::now();
    }
  }

  // 9.
  CloseStatus();
  if (SysName->isVisible()) SysName->hide();
  ShowSessionState();
  if (Connected) Timer1->start();
  return result;
}

// ---------------------------------------------------------------------------
// Signing off

void TMain::DisconnectFromSys() {
  Timer1->stop();
  if (!Connected) return;
  const TSignOnParams& s = Session;
  if (ExitComms->Connect(s.Host, s.Port, kMonitorServerProgram, s.Library, s.JobPriority, ClientVersion, s.UserID,
                         s.Password) != 0)
    return;
  TOrvadeneChannel channel(*ExitComms);
  std::string reply;
  if (SendRequest(channel, "ExitNow   " + PadText(PcName, kPcNameWidth) + "00000").Ok())
    ReceiveExact(channel, reply, kExitNowReply);
  ExitComms->Disconnect();
}

void TMain::ErrorAndDisconnect(const std::string& Reason) {
  Connected = false;
  Timer1->stop();
  CloseStatus();
  // The conversation is out of step or gone: the connection closes, so
  // that the host's job ends too.
  Comms->Disconnect();
  if (!Reason.empty()) {
    SessionEnded = Reason;
    Log("Session ended: " + Reason);
  }
  ShowSessionState();
}

// ---------------------------------------------------------------------------
// The poll

std::chrono::milliseconds TMain::SilenceLimit() const {
  if (timing_.SilenceLimit.count() > 0) return timing_.SilenceLimit;
  return std::chrono::minutes(2 * pollMinutes_);
}

void TMain::Timer1Timer() {
  // 1.
  Timer1->stop();
  if (closed_ || exchanges_ > 0) return;
  TExchangeScope exchange(*this);
  // 2.
  ShareMapUpdate();
  // 3.
  if (!Connected) return;

  // 4. A word from the host?
  bool newRequest = false;
  std::string word;
  const int received = Comms->ReceiveImmediate(word, kWordSize);
  if (received == 7 && !Comms->PeerClosed()) {
    if (std::chrono::steady_clock::now() - lastWord_ > SilenceLimit()) {
      ErrorAndDisconnect("no word from the host for " + Duration(SilenceLimit()));
      return;
    }
  } else if (received != 0) {
    ErrorAndDisconnect(Comms->PeerClosed() ? "the host closed the connection"
                                           : "a receive failed (" + std::to_string(received) + ")");
    return;
  } else {
    // 5.
    lastWord_ = std::chrono::steady_clock::now();
    const std::string_view trimmed = TrimBlanks(word);
    if (trimmed == "Ping" || trimmed == "ReqPing") {
      if (!SendWord("Pong      ")) return;
    } else if (trimmed == "Exit") {
      HostExit();
    } else if (trimmed == "Request") {
      const std::size_t before = ShareMap.Count();
      HandleRequest();
      newRequest = ShareMap.Count() > before;
    }
    if (!Connected || closed_ || closePending_) return;
  }
  StartWorkerWhenDue(newRequest);
  // 6.
  if (Connected && !closed_) Timer1->start();
}

bool TMain::SendWord(const char* Word) {
  const int sent = Comms->Send(Word, kWordSize);
  if (sent == 0) return true;
  ErrorAndDisconnect("a send failed (" + std::to_string(sent) + ")");
  return false;
}

// "Request": a 5-digit length and the request. A request that is not one
// (another length, a control character) is refused with "PongFull  ", the
// word that tells the host the request was not taken, so that the host
// keeps it; why is logged and shown once, not each time the host offers it
// again. One that does not fit the queue is refused the same way and the
// host keeps it. A taken request is in the queue and its journal before the
// host hears "Pong      ".
void TMain::HandleRequest() {
  std::string field;
  const int got = Comms->Receive(field, kLengthSize);
  if (got != 0) {
    ErrorAndDisconnect("a request's length did not arrive (" + std::to_string(got) + ")");
    return;
  }
  const std::optional<long long> length = CountField(field, -1);
  if (!length || *length < 0) {
    ErrorAndDisconnect("the host sent a request length that is not a number: \"" + VisibleControls(field) + "\"");
    return;
  }
  std::string request;
  if (*length > 0) {
    const int body = Comms->Receive(request, static_cast<int>(*length));
    if (body != 0) {
      ErrorAndDisconnect("a request did not arrive whole (" + std::to_string(body) + ")");
      return;
    }
  }
  const std::string problem = CheckMonitorRequest(request);
  if (!problem.empty()) {
    if (std::find(refusedTold_.begin(), refusedTold_.end(), request) == refusedTold_.end()) {
      // Told once; the list keeps the latest few.
      if (refusedTold_.size() >= kRefusalsRemembered) refusedTold_.erase(refusedTold_.begin());
      refusedTold_.push_back(request);
      const std::string text = "Request refused, " + problem + ": " + request.substr(0, kLoggedRequestChars);
      Log(text);
      ShowNotice(QString::fromStdString(VisibleControls(text.substr(0, kShownRequestChars))), {});
    }
    SendWord("PongFull  ");
    return;
  }
  switch (ShareMap.Append(request)) {
    case TPendingRequestMap::TAppend::Queued:
      if (SendWord("Pong      ")) {
        ShareMap.Answered();
        ShareMapUpdate();
        RequestStep("taken", request);
      }
      break;
    case TPendingRequestMap::TAppend::Known:
      // Taken before the monitor last ended, perhaps without the host
      // hearing so: it is not taken twice. It is known until the host has
      // this answer.
      Log("The host offered a request again that was taken before the monitor ended; it is not taken twice: " +
          request.substr(0, kLoggedRequestChars));
      RequestStep("offered again", request);
      if (SendWord("Pong      ")) {
        ShareMap.Answered();
        ShareMapUpdate();
      }
      break;
    case TPendingRequestMap::TAppend::Full:
      SendWord("PongFull  ");
      break;
    case TPendingRequestMap::TAppend::JournalFailed:
      Log("The request journal " + ShareMap.JournalPath() + " cannot be written; the host keeps the request.");
      SendWord("PongFull  ");
      break;
  }
}

// "Exit": the monitor closes; while the worker runs it closes when the
// worker has ended, without a message that would hold up the poll.
void TMain::HostExit() {
  if (DownloadThread && DownloadRunning) {
    if (!ExitPending) {
      ExitPending = true;
      Log("The host asked the monitor to close; it closes when the download ends.");
      ShowSessionState();
    }
    return;
  }
  closePending_ = true;
}
