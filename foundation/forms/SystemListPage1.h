#pragma once

// TSystemListPage: the " Systems " group of the settings dialog's
// Communications page: the list of host systems (address and port) with
// Add, Remove and Properties, kept in step with the dialog's default-system
// box. Nothing reaches the settings store before WriteSystems, which the
// dialog's OK calls.

#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <string>
#include <vector>

#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/host/HostSystems.h"

class QMenu;
class QAction;
class QPushButton;
class QTreeWidget;
class TPrompts;

class TSystemListPage : public QGroupBox {
  Q_OBJECT
 public:
  explicit TSystemListPage(QWidget* Parent = nullptr);

  QTreeWidget* SystemListView;
  QPushButton* AddBtn;
  QPushButton* RemoveBtn;
  QPushButton* PropertiesBtn;
  QMenu* SystemListMenu;
  QAction* Properties1;

  // The addresses for the default-system box (LoadSystemStrings).
  std::vector<std::string> SystemAddressList;

  // The settings dialog's default-system box; Add, Remove and Properties
  // keep it in step with the list.
  void SetDefaultSystemBox(QComboBox* Box) { defaultBox_ = Box; }
  // The "System Description" dialog to edit with (the program's single
  // one); the page makes its own when none is given.
  void SetSystemDescription(TExcfgSysDesc* Dialog) { sysDesc_ = Dialog; }
  TExcfgSysDesc* SystemDescription();
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // Fills SystemAddressList from the settings.
  void LoadSystemStrings();
  // Fills the list from the settings.
  void LoadSystems();
  // Rewrites the settings' system list from the list; 0, or 1 when a write
  // failed.
  int WriteSystems();
  // The list's rows.
  std::vector<THostSystemItem> Items() const;

  void AddBtnClick();
  void RemoveBtnClick();
  void PropertiesBtnClick();
  void SystemListViewSelectItem();

 private:
  TPrompts& Prompts();
  int SelectedIndex() const;
  void AddRow(const std::string& Caption, const std::string& PortText);

  QPointer<QComboBox> defaultBox_;
  QPointer<TExcfgSysDesc> sysDesc_;
  TPrompts* prompts_ = nullptr;
};
