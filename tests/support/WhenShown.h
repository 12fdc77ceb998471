#pragma once

#include <functional>

class QFileDialog;
class QObject;
class QString;
class QWidget;

namespace testenv {

// Runs Action on the next showing of Window (checked every few
// milliseconds, from the event loop of whatever modal dialog runs), so that
// a test can answer a dialog that the code under test shows modally. The
// watch belongs to Window: it ends when Window goes, so a watch that was
// never used cannot outlive its test.
void WhenShown(QWidget* Window, std::function<void()> Action);

// Runs Action on the first shown top-level window named Name: a dialog
// that the code under test makes and runs by itself. Checked as WhenShown
// does; the watch belongs to Owner (it ends with it) and gives up after
// TimeoutMs.
void WhenNamedShown(QObject* Owner, const QString& Name, std::function<void(QWidget*)> Action,
                    int TimeoutMs = 20000);

// Answers a shown file dialog with Path as a user does: types it into the
// file name box and presses the accepting button. selectFile is not used
// because it leaves the box alone while the box has the focus, which on a
// busy machine it may already have. A dialog that stays open (it did not
// take the name) is cancelled, so that the test fails instead of waiting
// for ever; returns whether the dialog accepted the name.
bool AcceptFileName(QFileDialog* Dialog, const QString& Path);

}  // namespace testenv
