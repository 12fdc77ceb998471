#pragma once

// The viewer's application object. A command of a menu, a button or a key
// catches what it expects; should an exception still leave one (an error
// of a library, no memory left), it ends that command and not the viewer:
// the event that raised it is dropped, and RoadFailed is told what it was
// once the event is over, so that the window is given back and the user
// told. Without RoadFailed the exception goes on as it would.

#include <QApplication>
#include <functional>
#include <string>

class TViewerApplication : public QApplication {
 public:
  TViewerApplication(int& Argc, char** Argv);

  bool notify(QObject* Receiver, QEvent* Event) override;

  std::function<void(const std::string& What)> RoadFailed;

 private:
  void Tell(const std::string& What);
};
