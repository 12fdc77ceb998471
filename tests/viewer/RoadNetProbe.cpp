// A viewer whose command lets an exception out, run as a program of its
// own (an exception that the viewer's application did not catch would end
// the test process): the command ends alone, the window is given back, the
// user is told, and the viewer goes on. Prints what went wrong and exits 1,
// or exits 0.

#include <QAction>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "foundation/Prompts.h"
#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "viewer/Main1.h"
#include "viewer/ViewerApplication.h"

int main(int argc, char** argv) {
  testenv::Init();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string failures;
  {
    TViewerApplication app(argc, argv);
    // No host to sign on to at the start.
    TRegistry reg;
    WriteRegBool(reg, HKEY_CURRENT_USER, kCommsKey, "ConnectAtStartup", false);
    TScriptedPrompts prompts({}, mrOk);
    TMain main(&prompts);
    main.CreateForms();
    app.RoadFailed = [&main](const std::string& What) { main.RoadFailed(What); };
    main.show();
    // A command that holds the window, then breaks; a second one after it.
    int laterRan = 0;
    QTimer::singleShot(0, &main, [&main] {
      main.SetAllButtonsOff();
      throw std::runtime_error("the disk broke");
    });
    QTimer::singleShot(0, &main, [&laterRan] { ++laterRan; });
    const std::string told = "The command was ended by an error: the disk broke";
    if (!QTest::qWaitFor([&] { return !prompts.asked.empty() && laterRan > 0; }, 20000))
      failures += "nothing was told, or the later command did not run\n";
    else if (prompts.asked.front().Msg != told)
      failures += "told: " + prompts.asked.front().Msg + "\n";
    if (main.StatusText(0) != told) failures += "status bar: " + main.StatusText(0) + "\n";
    if (!main.menuBar()->isEnabled() || !main.Exit1->isEnabled() || !main.FileOpenBtn->isEnabled())
      failures += "the window was not given back\n";
  }
  testenv::Cleanup();
  std::cout << (failures.empty() ? "the command ended alone\n" : failures);
  return failures.empty() ? 0 : 1;
}
