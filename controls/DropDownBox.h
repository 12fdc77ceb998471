#pragma once

// A combo box that tells its owner before its list opens, so the owner can
// fill the list first. The list opens as wide as its longest entry (at
// least as wide as the box), so no entry is cut.

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>
#include <functional>

class TDropDownBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QAbstractItemView* list = view();
    const int frame = 2 * list->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 8;
    list->setMinimumWidth(std::max(width(), list->sizeHintForColumn(0) + frame));
    QComboBox::showPopup();
  }
};
