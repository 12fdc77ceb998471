#pragma once

// A request from outside to end the program (SIGTERM from the session
// manager or kill, SIGINT, SIGHUP) is turned into an action on the event
// loop, so that a program can close its window as the close button would
// and end through its own path (a form closed that way keeps what it keeps
// on Cancel) rather than die mid-write.

#include <functional>

class QObject;

// Catches the requests from now on. Call first in main, so that a request
// that comes before the window is up waits for it.
void CatchTerminateRequests();

// Runs Action on the event loop for each request while Context lives (one
// action at a time: the last one given). Catches the requests if that was
// not done yet. A request that came earlier runs it as soon as the loop
// runs.
void OnTerminateRequest(QObject* Context, std::function<void()> Action);

// Cancels the modal dialogs that wait for the user, the innermost first (a
// message box a dialog opened, then that dialog), as Esc would: each ends
// through its own Cancel. One that refuses to close stays, with those
// below it.
void EndModalDialogs();
