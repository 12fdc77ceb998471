#pragma once

// Help context numbers of controls and the F1 key of a window.

class QWidget;
class TqvStorage;

// Gives a control (and the controls inside it that have none of their own)
// a help context number.
void SetHelpContext(QWidget* Control, int HelpContext);
// The help context a control was given itself; 0 when it has none.
int OwnHelpContext(const QWidget* Control);
// The help context of a control: its own, else its nearest parent's; 0
// when none has one.
int HelpContextOf(const QWidget* Control);
// Makes F1 in Window show the topic of the focused control's help context
// from Storage (the window's help-topic table).
void InstallHelpKey(QWidget* Window, TqvStorage* Storage);
