#pragma once

#include <QComboBox>
#include <QStringList>

// The entries of a combo box, in order.
inline QStringList ComboItems(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}
