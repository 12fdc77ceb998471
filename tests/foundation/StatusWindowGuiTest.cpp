#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "foundation/forms/FormOwner.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/VersionInfo.h"

namespace {

// A program with a multi-file operation running.
class RunningOwner : public TFormOwner {
 public:
  void ClearRunFlag() override { RunFlag = false; }
  bool RunFlag = true;
};

TEST(StatusWindowGuiTest, ShowsTheReleaseAndTheCallersStatus) {
  QCoreApplication::setApplicationVersion("4.2.9.31");
  TStartupForm form;
  EXPECT_EQ(form.ReleaseLbl->text(), "Release 4.29 Build 31");
  EXPECT_EQ(form.StatusLbl->text(), "Contacting Host...");
  EXPECT_EQ(form.size(), QSize(417, 249));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  form.StatusLbl->setText("Migrating Registry settings...");
  form.show();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isModal());
  EXPECT_FALSE(form.CancelBtn->isVisible());
  EXPECT_FALSE(form.CancelBtn->isEnabled());
  form.close();

  EXPECT_EQ(ReleaseText(ParseFileVersion("4.3.0.7")), "Release 4.30 Build 7");
  EXPECT_EQ(ReleaseText(ParseFileVersion("")), "Release 0.00 Build 0");
}

TEST(StatusWindowGuiTest, CancelClearsTheOwnersRunFlag) {
  RunningOwner owner;
  TStartupForm form(&owner);
  form.show();
  form.ShowCancelButton();
  ASSERT_TRUE(form.CancelBtn->isVisible());
  QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(owner.RunFlag);
  EXPECT_TRUE(form.isVisible());  // the caller closes it when its loop has stopped

  // Esc is the Cancel button while it is offered; the window stays until
  // its caller closes it.
  owner.RunFlag = true;
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(owner.RunFlag);
  EXPECT_TRUE(form.isVisible());

  // In a program without such operations Cancel does nothing.
  TStartupForm plain;
  plain.show();
  plain.ShowCancelButton();
  QTest::mouseClick(plain.CancelBtn, Qt::LeftButton);
  EXPECT_TRUE(plain.isVisible());
}

// Keys meant for the window before (a Return held down on the logon
// dialog's OK, which the keyboard repeats into this window) do not cancel:
// Cancel is not the default button, and a repeated Esc is no Esc.
TEST(StatusWindowGuiTest, KeysOfTheWindowBeforeDoNotCancel) {
  RunningOwner owner;
  TStartupForm form(&owner);
  form.show();
  form.ShowCancelButton();
  for (QWidget* target : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.CancelBtn)}) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(target, key);
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, "\r", true);
      QCoreApplication::sendEvent(target, &repeat);
      EXPECT_TRUE(owner.RunFlag) << key;
    }
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(target, &escape);
    EXPECT_TRUE(owner.RunFlag);
  }
  EXPECT_FALSE(form.CancelBtn->isDefault());
  // The user's own Space on the button does.
  form.CancelBtn->setFocus();
  QTest::keyClick(form.CancelBtn, Qt::Key_Space);
  EXPECT_FALSE(owner.RunFlag);
}

// Esc neither hides the window of a running step nor stops it when no
// Cancel is offered.
TEST(StatusWindowGuiTest, EscWithoutCancelLeavesTheWindowShown) {
  RunningOwner owner;
  TStartupForm form(&owner);
  form.show();
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(owner.RunFlag);
  // Its caller still closes it.
  form.close();
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
