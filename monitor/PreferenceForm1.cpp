#include "monitor/PreferenceForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/DialogButtons.h"
#include "foundation/DialogPrompts.h"
#include "foundation/HelpContexts.h"
#include "foundation/RegistryUtils.h"
#include "foundation/ShowHelp.h"
#include "foundation/StartupForm1.h"

namespace {

const char* const kWriteFailed =
    "Error:  The preferences could not be written to the settings store; they have not been saved.";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A spin edit whose arrows stay within [low, high] while a typed number
// outside that range stays as typed, so that OK can refuse it with a
// message rather than change it silently.
class TLimitedSpinEdit : public QSpinBox {
 public:
  TLimitedSpinEdit(int low, int high, QWidget* parent) : QSpinBox(parent), low_(low), high_(high) {
    setRange(-99999, 99999);
  }
  void stepBy(int steps) override {
    setValue(std::clamp(value() + steps, low_, high_));
    selectAll();
  }

 protected:
  StepEnabled stepEnabled() const override {
    StepEnabled s = StepNone;
    if (value() > low_) s |= StepDownEnabled;
    if (value() < high_) s |= StepUpEnabled;
    return s;
  }

 private:
  int low_;
  int high_;
};

// The picture that heads the form.
class TBanner : public QWidget {
 public:
  explicit TBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("Banner");
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    g.setColorAt(1, QColor(0x6a, 0x8f, 0xc4));
    p.fillRect(rect(), g);
    int x = 12;
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      p.drawPixmap(x, (height() - 32) / 2, icon.pixmap(32, 32));
      x += 44;
    }
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, "Vellicor Monitor");
  }
};

QLabel* Label(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// FormCreate

TPreferenceForm::TPreferenceForm(QWidget* parent, bool AsMainWindow, TPrompts* prompts)
    : QDialog(parent), Registry(std::make_unique<TRegistry>()), Prompts(prompts) {
  setObjectName("PreferenceForm");
  setWindowTitle("Vellicor Monitor Preferences");
  if (AsMainWindow)
    setWindowFlags(Qt::Window);
  else
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  if (!Prompts) {
    OwnPrompts = std::make_unique<TDialogPrompts>(this);
    Prompts = OwnPrompts.get();
  }
  LoadHelpPointers(HelpPointers);
  // F1 shows the topic of the focused control.
  InstallHelpKey(this, &HelpPointers);
  SetHelpContext(this, 239);

  PreferencesGroup = new QGroupBox(" Preferences ", this);
  PreferencesGroup->setObjectName("PreferencesGroup");
  ConnectonStartupBox = new QCheckBox("Connect on startup", PreferencesGroup);
  ConnectonStartupBox->setObjectName("ConnectonStartupBox");
  PollIntervalEdt = new TLimitedSpinEdit(kMinPollInterval, kMaxPollInterval, PreferencesGroup);
  PollIntervalEdt->setObjectName("PollIntervalEdt");
  PCNameEdt = new QComboBox(PreferencesGroup);
  PCNameEdt->setObjectName("PCNameEdt");
  PCNameEdt->setEditable(true);
  PCNameEdt->setInsertPolicy(QComboBox::NoInsert);
  PCNameEdt->addItem(kDefaultPcName);
  auto* pl = new QGridLayout(PreferencesGroup);
  pl->addWidget(ConnectonStartupBox, 0, 0, 1, 3);
  pl->addWidget(Label("Polling Interval", PollIntervalEdt, PreferencesGroup), 1, 0);
  pl->addWidget(PollIntervalEdt, 1, 1);
  pl->addWidget(new QLabel("(minutes)", PreferencesGroup), 1, 2);
  pl->addWidget(Label("PC Name", PCNameEdt, PreferencesGroup), 2, 0);
  pl->addWidget(PCNameEdt, 2, 1, 1, 2);
  pl->setColumnStretch(2, 1);

  DownloadGroup = new QGroupBox(" Download Processing ", this);
  DownloadGroup->setObjectName("DownloadGroup");
  DownLoadPriorityEdt = new QSpinBox(DownloadGroup);
  DownLoadPriorityEdt->setObjectName("DownLoadPriorityEdt");
  DownLoadPriorityEdt->setRange(kMinPriority, kMaxPriority);
  WaitForGthBox = new QCheckBox("Wait for Gathra to complete", DownloadGroup);
  WaitForGthBox->setObjectName("WaitForGthBox");
  WaitForASBox = new QCheckBox("Wait for Runquill to complete", DownloadGroup);
  WaitForASBox->setObjectName("WaitForASBox");
  auto* dl = new QGridLayout(DownloadGroup);
  dl->addWidget(Label("Download Priority", DownLoadPriorityEdt, DownloadGroup), 0, 0);
  dl->addWidget(DownLoadPriorityEdt, 0, 1);
  dl->addWidget(WaitForGthBox, 1, 0, 1, 3);
  dl->addWidget(WaitForASBox, 2, 0, 1, 3);
  dl->setColumnStretch(2, 1);

  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  OKBtn->setObjectName("OKBtn");
  connect(OKBtn, &QPushButton::clicked, this, &TPreferenceForm::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TPreferenceForm::CancelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TPreferenceForm::HelpBtnClick);

  SetHelpContext(ConnectonStartupBox, 240);
  SetHelpContext(PCNameEdt, 241);
  SetHelpContext(PollIntervalEdt, 242);
  SetHelpContext(DownLoadPriorityEdt, 243);
  SetHelpContext(WaitForGthBox, 244);
  SetHelpContext(WaitForASBox, 245);
  SetHelpContext(HelpBtn, 239);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new TBanner(this));
  layout->addWidget(PreferencesGroup);
  layout->addWidget(DownloadGroup);
  layout->addStretch();
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QWidget* order[] = {ConnectonStartupBox, PollIntervalEdt, PCNameEdt, DownLoadPriorityEdt,
                      WaitForGthBox,       WaitForASBox,    OKBtn,     CancelBtn,
                      HelpBtn};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

TPreferenceForm::~TPreferenceForm() = default;

// ---------------------------------------------------------------------------
// FormShow

void TPreferenceForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TPreferenceForm::FormShow() {
  if (QScreen* scr = screen()) move(scr->availableGeometry().center() - rect().center());
  // A store that cannot be read gives defaults that are not what it holds:
  // show them, say so, and write nothing over it (no migration, no OK).
  StoreReadable = SettingsStoreReadable(HKEY_CURRENT_USER);
  OKBtn->setEnabled(StoreReadable);
  if (!StoreReadable) {
    LoadControls(TMonitorPreferences{});
    Prompts->MessageDlg("Error:  The settings store " + TRegistry::StoreFile(HKEY_CURRENT_USER) +
                            " cannot be read. The defaults are shown and nothing can be saved.",
                        mtError, mbOK, 0);
    return;
  }
  MigrateWithStatusWindow(this);
  LoadControls(LoadMonitorPreferences(*Registry));
}

void TPreferenceForm::LoadControls(const TMonitorPreferences& p) {
  ConnectonStartupBox->setChecked(p.ConnectAtStartup);
  PollIntervalEdt->setValue(p.PollInterval);
  PCNameEdt->setEditText(Q(p.PCName));
  DownLoadPriorityEdt->setValue(p.Priority);
  WaitForGthBox->setChecked(p.WaitForGth);
  WaitForASBox->setChecked(p.WaitForAS);
}

// ---------------------------------------------------------------------------
// Buttons

void TPreferenceForm::Refuse(const std::string& text, QWidget* control) {
  Prompts->MessageDlg(text, mtError, mbOK, 0);
  control->setFocus();
}

void TPreferenceForm::OKBtnClick() {
  if (!StoreReadable) return;
  PollIntervalEdt->interpretText();
  DownLoadPriorityEdt->interpretText();
  TMonitorPreferences p;
  p.ConnectAtStartup = ConnectonStartupBox->isChecked();
  p.PollInterval = PollIntervalEdt->value();
  p.PCName = NormalizePcName(PCNameEdt->currentText().toStdString());
  p.Priority = DownLoadPriorityEdt->value();
  p.WaitForGth = WaitForGthBox->isChecked();
  p.WaitForAS = WaitForASBox->isChecked();

  if (std::string problem = CheckPollInterval(p.PollInterval); !problem.empty()) {
    Refuse(problem, PollIntervalEdt);
    PollIntervalEdt->selectAll();
    return;
  }
  if (std::string problem = CheckPcName(p.PCName); !problem.empty()) {
    Refuse(problem, PCNameEdt);
    return;
  }
  // A value that could not be written is never taken as saved: the form
  // stays open with what the user entered.
  if (SaveMonitorPreferences(*Registry, p) != 0) {
    Refuse(kWriteFailed, OKBtn);
    return;
  }
  accept();
}

void TPreferenceForm::CancelBtnClick() { reject(); }

void TPreferenceForm::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
