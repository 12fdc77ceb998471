#pragma once

// A combo box that tells its owner before its list opens, so the owner can
// fill the list first.

#include <QComboBox>
#include <functional>

class TDropDownBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};
