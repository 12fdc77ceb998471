#pragma once

// TEmailForm: the viewer's own mail composer ("New Message"), used when the
// mail service is the program's own client. Callers fill the attachment
// field (files joined by ";"), may give the body a file to start from, and
// show the form modeless; the user completes addresses, subject and body
// and sends the message to the SMTP server of the e-mail settings.
//
// The body is a file editor: bound to the caller's file it shows and edits
// that file's text (bytes in Windows-1252, like every report text), else it
// starts empty. The send runs on a worker thread (SmtpSender); the form
// stays usable and Send is off until the worker reports. A failed send keeps
// the form open with everything the user wrote, body included; a sent
// message closes it.

#include <QMainWindow>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "export/SmtpSender.h"

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;
class TConfiguration;
class TFileEditor;
class TFindDialog;
class TPrompts;

class TEmailForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TEmailForm(QWidget* Parent = nullptr);
  ~TEmailForm() override;

  // Where messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts);
  // The settings dialog that Configure... opens on its Email page.
  TConfiguration* Configuration = nullptr;
  // A file of trusted CA certificates for the server's certificate, beside
  // the system's (empty: the system's only).
  std::string CaFile;
  // Limits of a send (see TSmtpServer).
  long ConnectTimeoutMs = 30000;
  long LowSpeedSeconds = 60;

  // Binds the body to a file (its text is shown and edited) until the form
  // closes or the message is sent. False when the file cannot be opened.
  bool BindBodyFile(const std::string& Path);
  // Ends the binding (the editor is emptied).
  void ReleaseBodyFile();
  const std::string& BodyFile() const { return bodyFile_; }
  // The body's text as UTF-8.
  std::string BodyText() const;
  // True while a send runs.
  bool Sending() const { return worker_.joinable() && !done_; }

  // The files to attach, as a list: a name may hold any character, ";"
  // included. The field shows them joined with ";"; once the user edits the
  // field, its text is what counts (split at ";", as typed).
  void SetAttachments(const std::vector<std::string>& Files);
  std::vector<std::string> Attachments() const;

  // --- form events ---
  void FormShow();
  void FormClose();
  void SendMailBtnClick();
  void Close1Click();
  void AttachBtnClick();
  void BrowseBtnClick();
  void Configure1Click();
  void Font1Click();
  void Search1Click();
  void FindDialog1Find();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  void Undo1Click();
  void Redo1Click();
  void Selectall1Click();
  void MailEditorStateChange();
  void MailEditorEnter();
  void MailEditorExit();
  void ToAddressEdtEnter();

  // --- controls ---
  QLineEdit* ToAddressEdt;
  QLineEdit* CCAddressEdt;
  QLineEdit* SubjectEdt;
  QLineEdit* AttachEdt;
  QToolButton* BrowseBtn;
  TFileEditor* MailEditor;
  // tool bar
  QAction *SendMailBtn, *Cut1, *Copy1, *Paste1, *Undo1, *Redo1, *Font1, *Search1, *AttachBtn;
  // main menu
  QAction *SendMessage1, *Configure1, *Close1;
  QAction *Cut2, *Copy2, *Paste2, *Selectall1, *Undo2, *Redo2, *Search2;
  // pop-up menu of the body
  QMenu* PopupMenu1;
  QAction *Font3, *Search3, *Cut3, *Copy3, *Paste3, *Selectall3, *Undo3, *Redo3;
  TFindDialog* FindDialog1;

 signals:
  // A send ended: its TSmtpCode (after the message, if any, was shown).
  void SendFinished(int Code);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // The pickers; tests replace them. Nothing on Cancel.
  virtual std::optional<std::string> AskAttachment();
  virtual std::optional<QFont> AskFont(const QFont& Current);

 private:
  // The list behind AttachEdt and the text it was shown as.
  std::vector<std::string> attachments_;
  QString attachmentsShown_;
  QAction* MakeAction(const char* Name, const QString& Text, const QKeySequence& Shortcut = {});
  void BuildActions();
  void BuildLayout();
  void FocusChanged(QWidget* Old, QWidget* Now);
  QLineEdit* FocusedField() const;
  bool BodyFocused() const;
  void SendDone(int Code, const std::string& Text, bool SameShowing = true);
  void WaitForWorker();

  TPrompts* prompts_ = nullptr;
  std::string bodyFile_;
  std::thread worker_;
  std::atomic<bool> done_{true};
  std::atomic<bool> cancel_{false};
  int showing_ = 0;  // counts the showings of the form
};
