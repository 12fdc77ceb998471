/*
 * Shared support for the viewer GUI tests. TSim writes sample spool data to a fresh folder, serves
 * it through the host simulator, and lets tests read, await, count and script the requests it
 * records. ViewerFixture resets the registry and working files and registers the simulator as the
 * default system. It then shows the main window, collecting its status texts, and answers its
 * logon dialog. SetUp must start the simulator before a window is shown. SignOn arms the dialog
 * answer before connecting, since the logon dialog appears during the connect call.
 */
#include "tests/viewer/ViewerTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/Sysname1.h"
#include "foundation/VersionInfo.h"
#include "platform/FontInfo.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"

namespace viewertest {

void TSelectingMain::DeselectSplfKey(const std::string& Key) {
  // Every occurrence of Key is removed before the hook is told.
  std::erase(Selected, Key);
  if (OnDeselect) OnDeselect(Key);
}

std::string TSelectingMain::FirstSelectedDataStreamType() const {
  // Only the first selected key decides. Image keys report "*AFPDS", every other key "*SCS", and
  // an empty selection an empty string.
  if (Selected.empty()) return {};
  return std::find(ImageKeys.begin(), ImageKeys.end(), Selected.front()) != ImageKeys.end() ? "*AFPDS" : "*SCS";
}

// Folder, store and simulator share one sample-data folder, and users are added before Start.
// Failures are recorded as non-fatal expectations, so the constructor still completes.
TSim::TSim(const std::string& Name, const std::string& ServerVersion) {
  const auto folder = testenv::MakeDir(Name);
  EXPECT_TRUE(hostsim::WriteSampleData(folder));
  Store = std::make_unique<hostsim::TSpoolStore>(folder);
  EXPECT_TRUE(Store->Load());
  hostsim::THostSimOptions options;
  options.DataFolder = folder.string();
  if (!ServerVersion.empty()) options.ServerVersion = ServerVersion;  // else the programs' own version
  Sim = std::make_unique<hostsim::THostSim>(options);
  for (std::size_t i = 0; i < hostsim::kSampleUserCount; ++i)
    Sim->AddUser(std::string(hostsim::kSampleUsers[i].UserID), std::string(hostsim::kSampleUsers[i].Password));
  hostsim::RegisterSpoolHandlers(*Sim, *Store);
  std::string error;
  EXPECT_TRUE(Sim->Start(&error)) << error;
}

// A negative Session means the latest one; other indexes go through at(). Words are trimmed of
// their blank padding.
std::vector<std::string> TSim::Words(int Session) const {
  const auto sessions = Sim->Sessions();
  std::vector<std::string> out;
  if (sessions.empty()) return out;
  const auto& s = Session < 0 ? sessions.back() : sessions.at(static_cast<std::size_t>(Session));
  for (const auto& r : s.Requests) out.push_back(std::string(TrimBlanks(r.Word)));
  return out;
}

std::vector<std::string> TSim::WaitWords(std::size_t Count, int Session) const {
  // The wait gives up after five seconds and the words are returned anyway, so callers must check
  // the size themselves.
  Sim->WaitUntil(
      [Session, Count](const std::vector<hostsim::TSessionRecord>& s) {
        if (s.empty()) return false;
        const auto& one = Session < 0 ? s.back() : s.at(static_cast<std::size_t>(Session));
        return one.Requests.size() >= Count;
      },
      std::chrono::seconds(5));
  return Words(Session);
}

bool TSim::WaitForEnd(int Session) const {
  // True once the chosen session has ended. False on timeout or when no session exists yet.
  return Sim->WaitUntil(
      [Session](const std::vector<hostsim::TSessionRecord>& s) {
        if (s.empty()) return false;
        return (Session < 0 ? s.back() : s.at(static_cast<std::size_t>(Session))).Ended;
      },
      std::chrono::seconds(5));
}

namespace {
// Counts matching request words across all sessions, not just the latest.
int CountWord(const std::vector<hostsim::TSessionRecord>& Sessions, const std::string& Word) {
  int n = 0;
  for (const auto& s : Sessions)
    for (const auto& r : s.Requests)
      if (TrimBlanks(r.Word) == Word) ++n;
  return n;
}
}  // namespace

int TSim::Count(const std::string& Word) const { return CountWord(Sim->Sessions(), Word); }

int TSim::WaitCount(const std::string& Word, int AtLeast) const {
  // A request Word still being answered is counted once it is recorded.
  Sim->WaitUntil(
      [&](const std::vector<hostsim::TSessionRecord>& s) {
        for (const auto& r : s)
          if (TrimBlanks(r.Answering) == Word) return false;
        return CountWord(s, Word) >= AtLeast;
      },
      std::chrono::seconds(5));
  // The count is read again after the wait, so a timeout still returns the current number.
  return Count(Word);
}

void TSim::ScriptOnce(const std::string& Word, std::size_t RequestLength, const std::string& Reply) {
  hostsim::THostSim* sim = Sim.get();
  hostsim::TSpoolStore* store = Store.get();
  // The handler replaces the one for Word. RequestLength includes the 10-character word, so only
  // the remainder is read: 10 reads nothing more. A failed read returns false without replying.
  sim->Handle(
      Word,
      [=](hostsim::TSession& Session, const std::string&) {
        std::string rest;
        if (RequestLength > 10 && !Session.Read(RequestLength - 10, rest)) return false;
        // The sample data answers again from the next request on.
        hostsim::RegisterSpoolHandlers(*sim, *store);
        return Session.Reply(Reply);
      },
      "VL_FSRV");
}

void CatchUp(TMain& Window) {
  // Queued meta calls (queued signal deliveries) for the window are sent first, then any other
  // pending events are processed.
  QCoreApplication::sendPostedEvents(&Window, QEvent::MetaCall);
  QCoreApplication::processEvents();
}

void PutString(const std::string& Key, const std::string& Name, const std::string& Value) {
  TRegistry reg;
  // An ASSERT in a helper ends only the helper; the calling test goes on with the failure
  // recorded.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, Key, Name, Value), 0);
}

void PutInteger(const std::string& Key, const std::string& Name, int Value) {
  TRegistry reg;
  ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, Key, Name, Value), 0);
}

void PutMachineInteger(const std::string& Key, const std::string& Name, int Value) {
  TRegistry reg;
  ASSERT_EQ(WriteRegInteger(reg, HKEY_LOCAL_MACHINE, Key, Name, Value), 0);
}

void ViewerFixture::SetUp() {
  testenv::ResetRegistry();
  // No working files of an earlier test (the default translation table).
  std::error_code ec;
  std::filesystem::remove_all(PersonalFolder() + "Vellicor", ec);
  // The suite's version is set before the simulator starts, which by default reports the programs'
  // own version.
  QCoreApplication::setApplicationVersion(kSuiteFileVersion);
  sim = std::make_unique<TSim>("sim");
  // The simulator is the default system; the window does not sign on by
  // itself.
  TRegistry reg;
  // The simulator is written as the only host system, at the port it listens on.
  ASSERT_EQ(WriteHostSystems(reg, {{"localhost", std::to_string(sim->Port())}}), 0);
  PutString(kCommsKey, "DefaultSys", "localhost");
  TRegistry r;
  ASSERT_EQ(WriteRegBool(r, HKEY_CURRENT_USER, kCommsKey, "ConnectAtStartup", false), 0);
}

void ViewerFixture::TearDown() {
  // The window is closed and destroyed before the simulator is stopped.
  if (main) {
    main->close();
    main.reset();
  }
  if (sim) sim->Sim->Stop();
  // The font names were read through fontconfig.
  ReleaseFontConfiguration();
}

TMain& ViewerFixture::Show(std::unique_ptr<TMain> Window) {
  // A null Window gives a plain TMain using the fixture's prompts. Status texts are hooked before
  // CreateForms, so texts shown during creation are recorded too.
  main = Window ? std::move(Window) : std::make_unique<TMain>(&prompts);
  QObject::connect(main.get(), &TMain::StatusTextShown,
                   [this](const QString& text) { statusTexts.push_back(text.toStdString()); });
  main->CreateForms();
  main->show();
  QCoreApplication::processEvents();
  return *main;
}

int ViewerFixture::SignOn(const std::string& User, const std::string& Password, const std::string& System,
                          bool Ok) {
  AnswerLogon(User, Password, System, Ok);
  // Earlier status texts are dropped, so a test sees only those produced by this sign-on.
  statusTexts.clear();
  return main->ConnecttoSys(initialKind, initialValue);
}

void ViewerFixture::AnswerLogon(const std::string& User, const std::string& Password, const std::string& System,
                                bool Ok) {
  TSysName* dlg = main->SysName;
  WhenShown(dlg, [=] {
    // An empty System keeps whatever system the dialog already shows.
    if (!System.empty()) dlg->snSystemName->setCurrentText(QString::fromStdString(System));
    dlg->UserIDEdt->setText(QString::fromStdString(User));
    dlg->PasswordEdt->setText(QString::fromStdString(Password));
    (Ok ? dlg->snOkBtn : dlg->snCancelBtn)->click();
  });
}

bool ViewerFixture::Asked(const std::string& Text) const {
  // A substring match over every recorded prompt, in any order.
  for (const auto& q : prompts.asked)
    if (q.Msg.find(Text) != std::string::npos) return true;
  return false;
}

}  // namespace viewertest
