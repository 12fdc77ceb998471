/*
 * Helpers for tests that drive the administration program against the host simulator. TSampleHost
 * writes the sample data into a folder named after the running test, loads one store, and starts a
 * simulator whose spool and user handlers share that store. UsersFixture points the registry's
 * default system at the simulator's port, builds the main window, answers the logon and other
 * modal dialogs from polling timers, and reads back the request words the simulator recorded. A
 * dialog's answer must be arranged before the call that opens it, because that call blocks in the
 * dialog's own event loop.
 */
#include "tests/users/UsersTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/Sysname1.h"
#include "foundation/VersionInfo.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/UserHandlers.h"

namespace userstest {

namespace {

// Runs Action on the active modal window once Wanted accepts it, looked for
// every few milliseconds from whatever event loop runs; given up after ten
// seconds. The timer goes with Owner when there is one.
void WhenActiveModal(QObject* Owner, std::function<bool(QWidget*)> Wanted, std::function<void(QWidget*)> Action) {
  // The timer is parented to Owner, so it goes away with Owner if the window never comes up. With
  // no owner, deleteLater at the deadline is what frees it.
  auto* timer = new QTimer(Owner);
  const QDeadlineTimer deadline(10000);
  timer->setInterval(5);
  // The check runs every 5 ms from any event loop, including a modal dialog's exec. On each tick
  // it waits while nothing matches, then stops on a match or after 10000 ms, running Action only
  // on a match.
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, Wanted, Action] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool up = modal && Wanted(modal);
    if (!up && !deadline.hasExpired()) return;
    timer->stop();
    timer->deleteLater();
    if (up) Action(modal);
  });
  timer->start();
}

}  // namespace

void WhenModal(QWidget* Dialog, std::function<void()> Action) {
  // The timer goes with the dialog when it never comes up.
  WhenActiveModal(
      Dialog, [Dialog](QWidget* Modal) { return Modal == Dialog; }, [Action](QWidget*) { Action(); });
}

void WhenMessageBox(std::function<void(QMessageBox&)> Action) {
  // Any active QMessageBox matches.
  WhenActiveModal(
      nullptr, [](QWidget* Modal) { return qobject_cast<QMessageBox*>(Modal) != nullptr; },
      [Action](QWidget* Modal) { Action(*qobject_cast<QMessageBox*>(Modal)); });
}

// Each pass handles events for at most 20 ms. Done is asked once more at the end, so a condition
// met on the last pass still counts.
bool WaitFor(const std::function<bool()>& Done, int Milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!Done() && clock.elapsed() < Milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Linear search of the sample users; an unknown name gets "wrong", so its sign-on fails.
std::string SamplePassword(const std::string& User) {
  for (std::size_t i = 0; i < hostsim::kSampleUserCount; ++i)
    if (hostsim::kSampleUsers[i].UserID == User) return std::string(hostsim::kSampleUsers[i].Password);
  return "wrong";
}

TSampleHost::TSampleHost() {
  // The folder name comes from gtest's current test, so this must be built inside a running test.
  // Failures are reported through EXPECT and construction goes on.
  Folder = testenv::MakeDir("users-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  EXPECT_TRUE(hostsim::WriteSampleData(Folder));
  Store = std::make_unique<hostsim::TSpoolStore>(Folder);
  EXPECT_TRUE(Store->Load());
  Sim = std::make_unique<hostsim::THostSim>();
  EXPECT_GT(Sim->LoadUsers((Folder / "users.txt").string()), 0);
  // Both handler sets take the same store, so changes made through the administration's program
  // are what the viewer's program reads.
  hostsim::RegisterSpoolHandlers(*Sim, *Store);
  hostsim::RegisterUserHandlers(*Sim, *Store);
  std::string error;
  EXPECT_TRUE(Sim->Start(&error)) << error;
}

// Stop runs before any member is destroyed, so the handlers stop before Store goes.
TSampleHost::~TSampleHost() { Sim->Stop(); }

void UsersFixture::SetUp() {
  testenv::ResetRegistry();
  QCoreApplication::setApplicationVersion(kSuiteFileVersion);
  host = std::make_unique<TSampleHost>();
  store = host->Store.get();
  sim = host->Sim.get();
  TRegistry reg;
  // The only host system is "localhost" at the simulator's port, and it is made the default, so
  // the program signs on to the simulator.
  ASSERT_EQ(WriteHostSystems(reg, {{"localhost", std::to_string(sim->Port())}}), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", "localhost"), 0);
}

void UsersFixture::TearDown() {
  // The window closes while the host still runs; host goes last.
  if (main) {
    main->close();
    main.reset();
  }
  host.reset();
}

vellusers::TMain& UsersFixture::Make() {
  main = std::make_unique<vellusers::TMain>(&prompts);
  main->CreateForms();
  return *main;
}

void UsersFixture::AnswerLogon(const std::string& User, bool Ok) {
  TSysName* dlg = main->SysName;
  const std::string password = SamplePassword(User);
  // The dialog and the password are copied into the lambda now, because the action runs later from
  // the dialog's event loop.
  WhenModal(dlg, [=] {
    dlg->UserIDEdt->setText(QString::fromStdString(User));
    dlg->PasswordEdt->setText(QString::fromStdString(password));
    (Ok ? dlg->snOkBtn : dlg->snCancelBtn)->click();
  });
}

vellusers::TMain& UsersFixture::ShowAs(const std::string& User) {
  if (!main) Make();
  AnswerLogon(User);
  // FormShow comes after AnswerLogon because it waits in the logon dialog, which the timer set up
  // above answers.
  main->FormShow();
  main->show();
  QCoreApplication::processEvents();
  return *main;
}

void UsersFixture::SwitchTo(const std::string& User, bool Ok) {
  AnswerLogon(User, Ok);
  main->ChangeSysMnu->trigger();
  QCoreApplication::processEvents();
}

bool UsersFixture::Asked(const std::string& Text) const {
  for (const auto& q : prompts.asked)
    if (q.Msg.find(Text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> UsersFixture::Words() const { return WaitWords(0); }

std::vector<std::string> UsersFixture::WaitWords(std::size_t Count) const {
  sim->WaitAnswered([Count](const std::vector<hostsim::TSessionRecord>& s) {
    // Count 0 accepts any state, so Words waits only for the simulator to finish answering.
    // Otherwise the last session must hold at least Count requests; for example,
    // WaitWords(2).back() is the second request word.
    return Count == 0 || (!s.empty() && s.back().Requests.size() >= Count);
  });
  std::vector<std::string> out;
  const auto sessions = sim->Sessions();
  // With no session recorded, the result is empty.
  if (sessions.empty()) return out;
  for (const auto& r : sessions.back().Requests) out.emplace_back(TrimBlanks(r.Word));
  return out;
}

std::string UsersFixture::Stored(char Class, const std::string& Name) const {
  return store->SecurityRecord(Class, Name).value_or("");
}

std::vector<std::string> UsersFixture::Rows() const {
  std::vector<std::string> out;
  // Rows come from the UserSort proxy, so the names are in the order shown, read from column 0.
  for (int row = 0; row < main->UserSort->rowCount(); ++row)
    out.push_back(main->UserSort->index(row, 0).data().toString().toStdString());
  return out;
}

void UsersFixture::Select(const std::vector<std::string>& Names) {
  main->UserTree->clearSelection();
  // A name with no row selects nothing, and every row holding a matching name is selected.
  for (const std::string& name : Names)
    for (int row = 0; row < main->UserSort->rowCount(); ++row)
      if (main->UserSort->index(row, 0).data().toString().toStdString() == name)
        main->UserTree->selectionModel()->select(main->UserSort->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
}

}  // namespace userstest
