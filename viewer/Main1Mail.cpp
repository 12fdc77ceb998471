// The zip and e-mail steps of the main window: the zip step of an export,
// the e-mail of the selected spooled files through the export, and the
// mailing of saved files, of an open document and of a new empty message
// through the mail service of the settings: the desktop's mail program (0),
// a "mailto:" address (1) or the program's own composer (2).

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "controls/textstore/AnsiText.h"
#include "foundation/FileNames.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopMail.h"
#include "platform/MailHandOvers.h"
#include "platform/ShellOpen.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/email1.h"
#include "viewer/Main1.h"
#include "export/ZipSpool.h"

namespace {

constexpr int kServiceDesktop = 0, kServiceMailto = 1, kServiceOwn = 2;

constexpr const char* kMailtoTooLong =
    "The text is too long to hand to the mail program as a mail address; no message was opened.";

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The mail form is modeless: the main window stays usable beside it.
void ShowModeless(QWidget* Form) {
  Form->show();
  Form->raise();
  Form->activateWindow();
}

}  // namespace

void TMain::BuildMailHandOvers() {
  // The pending messages are told in a panel of their own, so that a later
  // text of the first panel never hides one.
  MailPanel = new QLabel(statusBar());
  MailPanel->setObjectName("MailPanel");
  MailPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  MailPanel->hide();
  statusBar()->addWidget(MailPanel);
  TMailHandOvers::TEvents events;
  events.Status = [this](const std::string& Text) { SetStatusText(0, Text); };
  events.Failed = [this](const std::string& Text) { Message(Text, mtError, mbOK); };
  events.PendingChanged = [this] { mailHandOvers_->ShowPending(*MailPanel); };
  // A message box waits for a run with the host to end first.
  events.MayTell = [this] { return !InExchange(); };
  mailHandOvers_ = std::make_unique<TMailHandOvers>(std::move(events));
  // A hand-over within the wait leaves the word to the road that mailed.
  mailHandOvers_->TellTakenAtOnce = false;
}

void TMain::CreateEmailForm() {
  EmailForm = new TEmailForm(this);
  EmailForm->SetPrompts(prompts_);
  EmailForm->Configuration = Configuration;
  connect(NewEmail1, &QAction::triggered, this, &TMain::NewEmail1Click);
  MarkReady(NewEmail1);
  // The list's selection decides when these are on (UMSpoolTreeChanged).
  for (QAction* a : {EmailBtn, EmailList1}) {
    connect(a, &QAction::triggered, this, &TMain::EmailBtnClick);
    MarkReady(a);
  }
}

void TMain::SetMailExportSteps() {
  // The export runs the zip step only when its save form was shown for this
  // save and answered with OK, and only when "Compress" was ticked there.
  if (!ExportSteps.Zip)
    ExportSteps.Zip = [this](TExportedFiles& Files) {
      if (Files.SavedNames.empty()) return 0;  // nothing was saved: the export said why
      const TSaveChoices::TZip& zip = Files.Choices.Zip;
      TZipChoices choices;
      choices.FormShown = true;
      choices.Compress = zip.Compress;
      choices.Encrypt = zip.Encrypt;
      choices.Password = zip.Password;
      choices.ZipFileName = zip.FileName;
      choices.SelfExtracting = zip.SelfExtracting;
      choices.Append = zip.Append;
      choices.NameOption = Files.Choices.NameOption;
      choices.Kept = Files.AppendedNames;
      return ZipSpoolFiles(Files.SavedNames, choices) ? 0 : 1;
    };
  if (!ExportSteps.Mail)
    ExportSteps.Mail = [this](TExportedFiles& Files) {
      return Files.SavedNames.empty() ? 0 : MailSavedFiles(Files.SavedNames);
    };
}

void TMain::EmailBtnClick() {
  if (IsListPage()) {
    if (!HasSelectedSplf()) return;
    DownloadandSave({TExportRequest::TWhat::Mail});
    return;
  }
  // A document tab mails its own text, or only what is selected in it.
  std::string docName, selection;
  if (ActiveTabDocument(docName, selection))
    EmailOpenSpoolFile(
        docName, [this](const std::string& File) { return SaveActiveTabText(File); }, selection);
}

int TMain::MailTo(const std::vector<std::string>& To, const std::vector<std::string>& Cc,
                  const std::vector<std::string>& Bcc, const std::vector<std::string>& Attachments,
                  const std::string& Subject, const std::string& Body) {
  mailHandOvers_->Wait = MailWait;
  const int code = mailHandOvers_->Send({To, Cc, Bcc, Attachments, Subject, Body}).Code;
  mailWaiting_ = code == kMailPending;
  return code;
}

bool TMain::MailWaiting() const { return mailWaiting_ && !mailHandOvers_->Pending().empty(); }

bool TMain::MayQuitWithMailPending() {
  if (mailHandOvers_->Pending().empty()) return true;
  const std::size_t count = mailHandOvers_->Pending().size();
  const std::string which = count == 1 ? "the message with " : std::to_string(count) + " messages: ";
  return Message("The mail program has not yet taken " + which + mailHandOvers_->PendingNames() +
                     ". It may still read the attached files.\n\n"
                     "Quit anyway? The files are left for the mail program and removed at a later start, once "
                     "no mail program holds them. No: the viewer stays open and tells how the mail program ends.",
                 mtConfirmation, mbYes | mbNo | mbDefaultNo) == mrYes;
}

std::string TMain::NameNoMailReads(const std::string& Name) const {
  return mailHandOvers_ && mailHandOvers_->Attached(Name) ? CreateUniqueName(Name) : Name;
}

void TMain::AddMailRecipients(int Class, const std::vector<std::string>* List, TDesktopMail& Mail) {
  if (!List) return;
  std::vector<std::string>* target = Class == 1 ? &Mail.To : Class == 2 ? &Mail.Cc : Class == 3 ? &Mail.Bcc : nullptr;
  if (target) target->insert(target->end(), List->begin(), List->end());
}

bool TMain::ZipSpoolFiles(std::vector<std::string>& Files, const TZipChoices& Choices) {
  if (!Choices.FormShown || !Choices.Compress) return true;
  SetStatusText(0, "Compressing spool file.");
  const TZipResult result = [&] {
    TWaitCursor wait;
    return ::ZipSpoolFiles(Files, Choices, ZipListing);
  }();
  if (result.Code != kZipDone) {
    // The files are saved all the same: the status bar says where.
    std::string saved;
    for (const std::string& file : Files) saved += (saved.empty() ? "" : ", ") + file;
    SetStatusText(0, "Not compressed. Saved: " + saved);
    Message(result.Error + "\nThe saved files were kept.", mtError, mbOK);
    return false;
  }
  SetStatusText(0, "Compressed spool file.");
  return true;
}

int TMain::MailSavedFiles(const std::vector<std::string>& Names) {
  mailWaiting_ = false;
  switch (ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Email, "MailService", 0)) {
    case kServiceDesktop: {
      // A mail program still running is no failure yet: its end is watched.
      const int code = MailTo({}, {}, {}, Names, "", "");
      return code == kMailPending ? 0 : code;
    }
    case kServiceMailto: {
      std::string body = Names.size() < 2 ? "Attach this file: " : "Attach these files: \r";
      for (const std::string& name : Names) body += name + " \r";
      const auto address = MailtoAddress({}, body);
      if (!address) {
        Message(kMailtoTooLong, mtError, mbOK);
        return kMailFailed;
      }
      OpenUrl(*address);
      return 0;
    }
    case kServiceOwn: {
      EmailForm->SetAttachments(Names);
      ShowModeless(EmailForm);
      return 0;
    }
    default:
      return 0;
  }
}

void TMain::EmailOpenSpoolFile(const std::string& DocName, const std::string& Text, const std::string& Selection) {
  EmailOpenSpoolFile(
      DocName, [&Text](const std::string& File) { return WriteFileAtomically(File, Text); }, Selection);
}

void TMain::EmailOpenSpoolFile(const std::string& DocName, const std::function<bool(const std::string&)>& WriteText,
                               const std::string& Selection) {
  const int service = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Email, "MailService", 0);
  if (service < kServiceDesktop || service > kServiceOwn) return;
  // The file for the text goes into the program's private temporary folder,
  // under the document's name made safe as a file name.
  const std::string folder = PrivateTempFolder();
  const std::string file = NameNoMailReads(folder + CleanNameToken(Trim(DocName)) + ".txt");
  auto written = [&](bool Ok) {
    if (!Ok) {
      Message("The text could not be written to " + file + ".", mtError, mbOK);
      return false;
    }
    if (std::find(TempFiles.begin(), TempFiles.end(), file) == TempFiles.end()) TempFiles.push_back(file);
    return true;
  };
  const bool selection = !Selection.empty();
  if (!selection && !written(!folder.empty() && WriteText(file))) return;
  // The document's text is Windows-1252; the mail program and a mailto:
  // address take the selection as UTF-8.
  const std::string selectionUtf8 = selection ? AnsiToQString(Selection).toStdString() : std::string();
  switch (service) {
    case kServiceDesktop:
      if (selection)
        MailTo({}, {}, {}, {}, "", selectionUtf8);
      else
        MailTo({}, {}, {}, {file}, "", "");
      break;
    case kServiceMailto:
      if (const auto address = MailtoAddress({}, selection ? selectionUtf8 : "Attach this file: " + file + "\r"))
        OpenUrl(*address);
      else
        Message(kMailtoTooLong, mtError, mbOK);
      break;
    case kServiceOwn:
      if (selection) {
        if (!written(!folder.empty() && WriteFileAtomically(file, Selection))) return;
        EmailForm->BindBodyFile(file);
      } else {
        EmailForm->SetAttachments({file});
      }
      ShowModeless(EmailForm);
      break;
  }
}

void TMain::NewEmail1Click() {
  switch (ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Email, "MailService", 0)) {
    case kServiceDesktop:
      MailTo({}, {}, {}, {}, "", "");
      break;
    case kServiceMailto:
      OpenUrl("mailto:");
      break;
    case kServiceOwn:
      EmailForm->SetAttachments({});
      ShowModeless(EmailForm);
      break;
    default:
      break;
  }
}
