#pragma once

// The button row that ends the suite's dialogs: a stretch, then OK (the
// default button), Cancel and Help, named "<prefix>OkBtn", "<prefix>CancelBtn"
// and "<prefix>HelpBtn" so that tests and help contexts find them.

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

struct TDialogButtons {
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Help = nullptr;
  QHBoxLayout* Row = nullptr;  // add it to the dialog's layout; insert extra buttons at 0
};

// `accelerators` gives the captions "&OK", "&Cancel" and "&Help".
TDialogButtons MakeDialogButtons(QWidget* parent, const QString& prefix = QString(), bool accelerators = false);
