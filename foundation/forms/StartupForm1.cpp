/*
 * A frameless, fixed-size status dialog centred on the primary screen, with a hidden Cancel button
 * that asks its owner to clear the run flag. TStatusCancel ties that flag to the comms object's
 * cancel test for as long as the outermost instance lives. ShowStatusText and CloseStatusWindow
 * update, show and dispose of the window. MigrateWithStatusWindow makes a window on the
 * migration's first status text and frees it on an empty one.
 */
#include "foundation/forms/StartupForm1.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "foundation/forms/FormOwner.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/VersionInfo.h"

TStartupForm::TStartupForm(TFormOwner* Owner, QWidget* Parent)
    : QDialog(Parent, Qt::FramelessWindowHint | Qt::Dialog), owner_(Owner) {
  setObjectName("StartupForm");
  setFixedSize(417, 249);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignCenter);
  QIcon icon = QApplication::windowIcon();
  // Without an application window icon the picture stays empty.
  if (!icon.isNull()) Image1->setPixmap(icon.pixmap(96, 96));
  ReleaseLbl = new QLabel(QString::fromStdString(ReleaseText(ProgramFileVersion())), this);
  ReleaseLbl->setObjectName("ReleaseLbl");
  ReleaseLbl->setAlignment(Qt::AlignCenter);
  StatusLbl = new QLabel("Contacting Host...", this);
  StatusLbl->setObjectName("StatusLbl");
  StatusLbl->setAlignment(Qt::AlignCenter);
  QFont font("Arial");
  font.setPixelSize(16);
  StatusLbl->setFont(font);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setVisible(false);
  CancelBtn->setEnabled(false);
  // Cancel is never the window's default button: the Return that accepted
  // the window before (the logon dialog's OK), still held down, repeats
  // into this window, and must not stop what that OK started. Esc, a click
  // or Space on the button cancel.
  CancelBtn->setAutoDefault(false);
  CancelBtn->setDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Image1, 1);
  layout->addWidget(ReleaseLbl);
  layout->addWidget(StatusLbl);
  layout->addLayout(buttons);

  connect(CancelBtn, &QPushButton::clicked, this, &TStartupForm::CancelBtn1Click);

  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // The fixed size is already set, so width() and height() are the final size used for centring.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TStartupForm::ShowCancelButton() {
  CancelBtn->setEnabled(true);
  CancelBtn->setVisible(true);
}

void TStartupForm::CancelBtn1Click() {
  // With no owner, as in MigrateWithStatusWindow, Cancel does nothing.
  if (owner_) owner_->ClearRunFlag();
}

void TStartupForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    // A repeat is of a key pressed before this window was there.
    if (!Event->isAutoRepeat() && CancelBtn->isVisible() && CancelBtn->isEnabled()) CancelBtn1Click();
    // Esc is always consumed here, so QDialog never rejects and closes the window on it.
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

TStatusCancel::TStatusCancel(TOrvadene& Comms, bool& RunFlag, TStartupForm* Status)
    : comms_(Comms), outer_(!Comms.HasCancel()) {
  if (outer_) {
    RunFlag = true;
    // The test reads RunFlag by reference, so RunFlag must outlive this object.
    comms_.SetCancel([&RunFlag] { return !RunFlag; });
  }
  if (Status) Status->ShowCancelButton();
}

TStatusCancel::~TStatusCancel() {
  // Only the outermost instance removes the test; the Cancel button stays shown.
  if (outer_) comms_.SetCancel({});
}

void ShowStatusText(TStartupForm& Form, const std::string& Text) {
  Form.StatusLbl->setText(QString::fromStdString(Text));
  if (!Form.isVisible()) Form.show();
  // Events run for at most 50 ms so that the new text paints.
  QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void CloseStatusWindow(TStartupForm*& Form) {
  if (!Form) return;
  TStartupForm* form = Form;
  // The caller's pointer is cleared first, and deleteLater leaves the deletion to the event loop,
  // so a call made from the form's own handler returns before the form is freed.
  Form = nullptr;
  form->hide();
  form->deleteLater();
}

int MigrateWithStatusWindow(QWidget* Parent) {
  std::unique_ptr<TStartupForm> status;
  return MigrateMachineSettings([&](const std::string& text) {
    // An empty text closes and frees the window; the next text makes a new one.
    if (text.empty()) {
      status.reset();
      return;
    }
    if (!status) status = std::make_unique<TStartupForm>(nullptr, Parent);
    ShowStatusText(*status, text);
  });
}
