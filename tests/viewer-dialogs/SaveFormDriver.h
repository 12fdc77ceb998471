#pragma once

// The save form driven as a user drives it: a type picked in the type
// list, a naming option picked with the keyboard, a name typed over the
// name box, a box ticked with the space bar, Save pressed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "viewer-dialogs/SaveDlg1.h"

namespace savedriver {

inline QLineEdit* NameBox(TSaveDlg& Dlg) { return Dlg.SaveDialog->findChild<QLineEdit*>("fileNameEdit"); }

// A file type picked in the embedded dialog's type list.
inline void ChooseType(TSaveDlg& Dlg, int Format) {
  auto* types = Dlg.SaveDialog->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  const int entry = Dlg.FormatFilterIndex(Format) - 1;
  ASSERT_GE(entry, 0);
  types->setCurrentIndex(entry);
  emit types->activated(entry);
  emit types->textActivated(types->itemText(entry));
}

// A naming option picked with the keyboard (Home, then Down Index times).
inline void ChooseNameOption(TSaveDlg& Dlg, int Index) {
  Dlg.NameOptionBox->setFocus();
  QTest::keyClick(Dlg.NameOptionBox, Qt::Key_Home);
  for (int i = 0; i < Index; ++i) QTest::keyClick(Dlg.NameOptionBox, Qt::Key_Down);
}

// A name typed over what the name box held, the form active and the box
// holding the focus as when the user types (a box without the focus takes
// the name of a file the dialog picks in its list as it matches the
// typing). The box's completion of names in the folder is off while the
// keys go in: without a window system its list cannot take the keys as it
// does on a desktop, and what it offers depends on how far the folder has
// been read (the user types on over its offers).
inline void TypeName(TSaveDlg& Dlg, const std::string& Name) {
  QLineEdit* box = NameBox(Dlg);
  ASSERT_NE(box, nullptr);
  QApplication::setActiveWindow(&Dlg);
  box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }));
  QCompleter* completer = box->completer();
  box->setCompleter(nullptr);
  box->selectAll();
  QTest::keyClicks(box, QString::fromStdString(Name));
  box->setCompleter(completer);
  EXPECT_EQ(box->text().toStdString(), Name);
}

// A check box ticked or cleared with the space bar.
inline void Toggle(QCheckBox* Box) {
  Box->setFocus();
  QTest::keyClick(Box, Qt::Key_Space);
}

// The embedded dialog's Save button pressed.
inline void PressSave(TSaveDlg& Dlg) {
  auto* buttons = Dlg.SaveDialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons())
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isVisible()) {
      ASSERT_TRUE(b->isEnabled());
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  FAIL() << "no Save button shown";
}

}  // namespace savedriver
