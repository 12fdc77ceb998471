/*
 * Builds the button row that ends a dialog and a Qt "Save As" file dialog; the caller adds the row
 * to its layout, connects the buttons, and gets a file dialog owned by the given parent.
 */
#include "foundation/forms/DialogButtons.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "foundation/forms/FileIcons.h"

TDialogButtons MakeDialogButtons(QWidget* parent, const QString& prefix, bool accelerators) {
  auto make = [&](const char* caption, const char* name) {
    // With accelerators the "&" goes before the caption, so "OK" becomes "&OK" and Alt+O presses
    // it.
    auto* button = new QPushButton((accelerators ? QStringLiteral("&") : QString()) + caption, parent);
    button->setObjectName(prefix + name);
    return button;
  };
  TDialogButtons b;
  b.Ok = make("OK", "OkBtn");
  b.Ok->setDefault(true);
  b.Cancel = make("Cancel", "CancelBtn");
  b.Help = make("Help", "HelpBtn");
  b.Row = new QHBoxLayout;
  b.Row->addStretch();
  b.Row->addWidget(b.Ok);
  b.Row->addWidget(b.Cancel);
  b.Row->addWidget(b.Help);
  return b;
}

QFileDialog* MakeSaveFileDialog(QWidget* parent, const QString& name, const QString& filter, const QString& suffix) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({filter});
  dialog->setDefaultSuffix(suffix);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Also installs the name-only icon provider, so the listing never reads file contents.
  ListByNameOnly(*dialog);
  return dialog;
}
