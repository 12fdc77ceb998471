#pragma once

// TForm1: the one window of the registry browser "Registry Browser". It
// shows a chosen key of the settings store under each ticked root, read
// with read access only, saves the tree as a text file in the Vellicor
// folder of the user's documents and hands that file to the user's mail
// program, addressed to support. Stored secrets show only their size, in
// the window, the file and the mail.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "regscope/RegReader.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMailHandOvers;
class TPrompts;

// The address the dump is mailed to.
inline constexpr char kSupportRecipient[] = "support@hgsd.example";

class TForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  QComboBox* ComboBox;
  QCheckBox* HKeyClassesRootBox;
  QCheckBox* HKeyCurrentUserBox;
  QCheckBox* HKeyLocalMachineBox;
  QTreeWidget* Tree;
  QPushButton* LoadBtn;
  QPushButton* Button2;
  QPushButton* EmailBtn;
  // How the last mail went ("Waiting for the mail program to take the
  // message...", then how it ended), and the messages still pending.
  QLabel* StatusLbl;
  QLabel* MailLbl;

  // Where messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // The presets, the first chosen; HKey_Current_User and HKey_Local_Machine
  // ticked.
  void FormShow();
  // Reads the key of the path box under every ticked root into the tree.
  void LoadBtnClick();
  // Adds the node of one root with the key and its "Shared" sibling.
  void LoadFromRoot(HKEY Root, const std::string& KeyPath);
  // Stops (Lock) or resumes the tree's drawing; resuming repaints it whole.
  void LockControl(QTreeWidget* Control, bool Lock);
  // Enter in the path box loads, and goes no further (true: handled).
  bool ComboBoxKeyPress(int Key);
  // Saves the tree as "<key> Registry.txt" in the Vellicor folder, replacing
  // an older file, and mails it to support.
  void EmailBtnClick();
  void Button2Click();
  // Hands a message to the user's mail program; shows what went wrong, if
  // anything, when it is known. Returns the mail result (0 handed over,
  // kMailPending while the mail program runs: the window answers
  // meanwhile).
  int MailTo(const std::vector<std::string>& To, const std::vector<std::string>& Cc,
             const std::vector<std::string>& Bcc, const std::vector<std::string>& Attachments,
             const std::string& Subject, const std::string& Body);

  // The roots as last loaded, as shown in the tree.
  const std::vector<TRegNode>& Loaded() const { return loaded_; }
  // The file EmailBtnClick writes for the path box as it stands.
  std::string DumpFilePath() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  std::string BoxText() const;
  TPrompts& Prompts();

  std::vector<TRegNode> loaded_;
  TPrompts* prompts_ = nullptr;
  std::unique_ptr<TMailHandOvers> mailHandOvers_;
  bool centred_ = false;
};
