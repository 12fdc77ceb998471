#pragma once

// TModelPrompt: the "Gathra Model" prompt: which data-extraction model to
// hand over with a report or text file. The models offered are the list
// under \Software\HGSD\Vellicor\Shared\Gth\Models (ModelCount and Model1,
// Model2, ...), which OK writes back with the models added by "...".
// ResultCode: 1 after OK, 2 after Cancel.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/forms/qvStorage.h"
#include "viewer-dialogs/FileChooser.h"

class QCheckBox;
class QComboBox;
class QPushButton;

inline constexpr const char* kModelsKey = "\\Software\\HGSD\\Vellicor\\Shared\\Gth\\Models";

// The stored models, in order, missing and empty values left out.
std::vector<std::string> ReadModelList();
// Replaces the stored list.
void WriteModelList(const std::vector<std::string>& Models);
// The stored switch ModelPrompt (default true).
bool ModelPromptSetting();

class TModelPrompt : public QDialog {
  Q_OBJECT

 public:
  explicit TModelPrompt(QWidget* Parent = nullptr);

  int ResultCode = 0;
  // The open dialog of "..." (FileChooser.h).
  TFileChooser ChooseFile;

  // The text of the current item ("*NONE" stands for no model); Chosen is
  // false (and the text empty) when no item is current.
  std::string Model(bool* Chosen = nullptr) const;

  void FormShow();
  void OKBtnClick();
  void CancelBtnClick();
  void ModelBtnClick();
  void HelpBtnClick();

  QComboBox* ModelEdt;
  QPushButton* ModelBtn;
  QCheckBox* ShowModelNextTimeBox;
  QPushButton *OKBtn, *CancelBtn, *HelpBtn;
  TqvStorage HelpPointers;

 protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;
};
