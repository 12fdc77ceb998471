/*
 * Keeps the list of data-extraction models in the registry under kModelsKey, as ModelCount and
 * Model1..ModelN. It also keeps the ModelPrompt switch. The dialog lists "*NONE" first and the
 * stored models after it. "..." appends a chosen file and makes it current. OK writes back every
 * entry but "*NONE", stores the switch and sets ResultCode 1. Cancel, Esc and the close box clear
 * the current item, so Model reports nothing chosen, and set ResultCode 2.
 */
#include "viewer-dialogs/ModelPrompt1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"

namespace {

constexpr int kHelpContext = 105;
constexpr const char* kNone = "*NONE";

}  // namespace

std::vector<std::string> ReadModelList() {
  TRegistry reg;
  std::vector<std::string> models;
  // A missing count reads as 0, giving an empty list. Blank entries are dropped, so the list can
  // be shorter than the count.
  const int count = ReadRegInteger(reg, HKEY_CURRENT_USER, kModelsKey, "ModelCount", 0);
  for (int i = 1; i <= count; ++i) {
    std::string model = ReadRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model" + std::to_string(i), "");
    if (!TrimText(model).empty()) models.push_back(std::move(model));
  }
  return models;
}

void WriteModelList(const std::vector<std::string>& Models) {
  TRegistry reg;
  // The key is deleted first so that entries beyond the new count, left by a longer earlier list,
  // do not remain.
  DeleteRegKey(reg, HKEY_CURRENT_USER, kModelsKey);
  for (std::size_t i = 0; i < Models.size(); ++i)
    WriteRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model" + std::to_string(i + 1), Models[i]);
  // The count is written after the entries it counts.
  WriteRegInteger(reg, HKEY_CURRENT_USER, kModelsKey, "ModelCount", static_cast<int>(Models.size()));
}

bool ModelPromptSetting() {
  TRegistry reg;
  return ReadRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ModelPrompt", true);
}

TModelPrompt::TModelPrompt(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ModelPrompt");
  setWindowTitle("Gathra Model");
  LoadHelpPointers(HelpPointers);

  auto* group = new QGroupBox(" Choose Model ", this);
  ModelEdt = new QComboBox(group);
  ModelEdt->setObjectName("ModelEdt");
  ModelEdt->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ModelEdt->setMinimumContentsLength(40);
  ModelBtn = new QPushButton("...", group);
  ModelBtn->setObjectName("ModelBtn");
  ModelBtn->setFixedWidth(32);
  auto* row = new QHBoxLayout(group);
  row->addWidget(ModelEdt, 1);
  row->addWidget(ModelBtn);

  ShowModelNextTimeBox = new QCheckBox("Show this prompt next download", this);
  ShowModelNextTimeBox->setObjectName("ShowModelNextTimeBox");
  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  HelpBtn->setText("Help");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(ShowModelNextTimeBox);
  layout->addLayout(buttons.Row);
  SetHelpContext(this, kHelpContext);
  InstallHelpKey(this, &HelpPointers);

  connect(OKBtn, &QPushButton::clicked, this, &TModelPrompt::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TModelPrompt::CancelBtnClick);
  connect(ModelBtn, &QPushButton::clicked, this, &TModelPrompt::ModelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TModelPrompt::HelpBtnClick);
}

std::string TModelPrompt::Model(bool* Chosen) const {
  // The index is -1 only after CancelBtnClick or while the combo is empty.
  const bool chosen = ModelEdt->currentIndex() >= 0;
  if (Chosen) *Chosen = chosen;
  return chosen ? ModelEdt->currentText().toStdString() : std::string();
}

void TModelPrompt::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TModelPrompt::FormShow() {
  // The list is rebuilt on every showing, so a model added with "..." and then cancelled is not
  // kept.
  ModelEdt->clear();
  ModelEdt->addItem(kNone);
  for (const std::string& model : ReadModelList()) ModelEdt->addItem(QString::fromStdString(model));
  ModelEdt->setCurrentIndex(0);
  // The switch is ticked on every showing, whatever is stored.
  ShowModelNextTimeBox->setChecked(true);
}

void TModelPrompt::OKBtnClick() {
  std::vector<std::string> models;
  // Starting at 1 leaves out "*NONE". Every other entry, including one added twice with "...", is
  // written back in combo order.
  for (int i = 1; i < ModelEdt->count(); ++i) models.push_back(ModelEdt->itemText(i).toStdString());
  WriteModelList(models);
  TRegistry reg;
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ModelPrompt", ShowModelNextTimeBox->isChecked());
  ResultCode = 1;
  accept();
}

void TModelPrompt::CancelBtnClick() {
  // With no current item, Model returns empty text and sets Chosen to false.
  ModelEdt->setCurrentIndex(-1);
  ResultCode = 2;
  // Calls the base class, because this class's reject() calls CancelBtnClick and would call itself
  // again.
  QDialog::reject();
}

// Esc and the window's close box cancel as the Cancel button does.
void TModelPrompt::reject() { CancelBtnClick(); }

void TModelPrompt::ModelBtnClick() {
  const std::optional<std::string> file = ChooseFileToOpen(this, "Model Files (*.mod *.xmod);;Any file (*)", ChooseFile);
  // A cancelled chooser or an empty path adds nothing and leaves the current item as it was.
  if (!file || file->empty()) return;
  ModelEdt->addItem(QString::fromStdString(*file));
  ModelEdt->setCurrentIndex(ModelEdt->count() - 1);
}

void TModelPrompt::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
