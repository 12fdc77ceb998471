// The zip and e-mail steps of the main window: the zip step of an export,
// the e-mail of the selected spooled files through the export, and the
// mailing of saved files, of an open document and of a new empty message
// through the mail service of the settings: the desktop's mail program (0),
// a "mailto:" address (1) or the program's own composer (2).

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "controls/textstore/AnsiText.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopMail.h"
#include "platform/ShellOpen.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/email1.h"
#include "viewer/Main1.h"
#include "export/ZipSpool.h"

namespace {

constexpr int kServiceDesktop = 0, kServiceMailto = 1, kServiceOwn = 2;

constexpr const char* kMailWaitingText = "Waiting for the mail program to take the message...";
constexpr const char* kMailNotHandedText = "The message was not handed to the mail program.";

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
  TMailWait wait;
  wait.Wait = MailWait;
  wait.Context = this;
  wait.Ended = [this](const TDesktopMailResult& Result) { MailProgramEnded(Result); };
  const TDesktopMailResult result = ::MailTo(To, Cc, Bcc, Attachments, Subject, Body, wait);
  mailWaiting_ = result.Code == kMailPending;
  if (mailWaiting_) {
    // Whether the message reached the mail program is not known yet.
    ++mailsWatched_;
    SetStatusText(0, kMailWaitingText);
  } else if (result.Code != kMailHandedOver) {
    SetStatusText(0, kMailNotHandedText);
    Message(MailErrorText(result), mtError, mbOK);
  }
  return result.Code;
}

void TMain::MailProgramEnded(const TDesktopMailResult& Result) {
  // A message box waits for a run with the host to end first.
  if (InExchange()) {
    QTimer::singleShot(200, this, [this, Result] { MailProgramEnded(Result); });
    return;
  }
  if (mailsWatched_ > 0 && --mailsWatched_ == 0) mailWaiting_ = false;
  if (Result.Code == kMailHandedOver) {
    SetStatusText(0, "The mail program has taken the message.");
    return;
  }
  SetStatusText(0, kMailNotHandedText);
  Message(MailErrorText(Result), mtError, mbOK);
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
  const std::string file = folder + CleanNameToken(Trim(DocName)) + ".txt";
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
