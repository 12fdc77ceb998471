#pragma once

#include <functional>

class QFileDialog;
class QString;
class QWidget;

namespace testenv {

// Runs Action on the next showing of Window (checked every few
// milliseconds, from the event loop of whatever modal dialog runs), so that
// a test can answer a dialog that the code under test shows modally.
void WhenShown(QWidget* Window, std::function<void()> Action);

// Answers a shown file dialog with Path as a user does: types it into the
// file name box and presses the accepting button. selectFile is not used
// because it leaves the box alone while the box has the focus, which on a
// busy machine it may already have. A dialog that stays open (it did not
// take the name) is cancelled, so that the test fails instead of waiting
// for ever; returns whether the dialog accepted the name.
bool AcceptFileName(QFileDialog* Dialog, const QString& Path);

}  // namespace testenv
