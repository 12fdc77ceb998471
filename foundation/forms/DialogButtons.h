#pragma once

// The button row that ends the suite's dialogs: a stretch, then OK (the
// default button), Cancel and Help, named "<prefix>OkBtn", "<prefix>CancelBtn"
// and "<prefix>HelpBtn" so that tests and help contexts find them.

#include <QString>

class QFileDialog;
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

// A dialog's "Save As" file dialog: Qt's own (so tests and every desktop see
// the same one), asking for a new or existing file of Filter, adding Suffix
// to a name typed without one.
QFileDialog* MakeSaveFileDialog(QWidget* parent, const QString& name, const QString& filter, const QString& suffix);
