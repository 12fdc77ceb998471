/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the Qt event loop by the self-pipe method: the
 * handler writes one byte to a non-blocking pipe, and a QSocketNotifier on the read end runs the
 * registered action. EndModalDialogs lets that action cancel open dialogs first.
 */
#include "platform/TerminateRequest.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <vector>

namespace {

int g_pipe[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;

// Uses only write, which is safe in a handler, and saves errno for the code it interrupted. On a
// full pipe the byte is dropped; the bytes already there still trigger the action.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchTerminateRequests() {
  // Only the first call installs the handlers.
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void OnTerminateRequest(QObject* Context, std::function<void()> Action) {
  CatchTerminateRequests();
  if (g_pipe[0] < 0 || !Context) return;
  // Replaces the earlier notifier so that only the last action runs; the QPointer is null if
  // Context already deleted it.
  delete g_notifier;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, Context);
  QObject::connect(g_notifier, &QSocketNotifier::activated, Context, [action = std::move(Action)] {
    char buffer[64];
    // Drains the pipe so the notifier stops firing; several signals that come together run the
    // action once.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (action) action();
  });
}

void EndModalDialogs() {
  // A dialog cancelled leaves the modal stack as it hides; the next one
  // below it is then the active one. Each is cancelled once at most.
  std::vector<QPointer<QDialog>> cancelled;
  // Stops when a dialog that was rejected is still the active modal widget, so one that refuses to
  // close ends the loop.
  while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    if (std::find(cancelled.begin(), cancelled.end(), dialog) != cancelled.end()) break;
    cancelled.emplace_back(dialog);
    dialog->reject();
  }
}
