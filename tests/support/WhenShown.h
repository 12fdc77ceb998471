#pragma once

#include <functional>

class QWidget;

namespace testenv {

// Runs Action on the next showing of Window (checked every few
// milliseconds, from the event loop of whatever modal dialog runs), so that
// a test can answer a dialog that the code under test shows modally.
void WhenShown(QWidget* Window, std::function<void()> Action);

}  // namespace testenv
