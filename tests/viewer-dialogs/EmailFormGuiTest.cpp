// The mail form: what it shows, the clipboard and enabling rules, find,
// Configure..., and sends to a real SMTP server on loopback.

#include "viewer-dialogs/email1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "controls/FindDialog.h"
#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/export/SmtpServerSupport.h"

namespace fs = std::filesystem;

namespace {

// Replaces the form's two dialog hooks with fields the test sets beforehand. An empty picked value
// plays a cancelled picker: the attachment list is left as it was.
class TestEmailForm : public TEmailForm {
 public:
  using TEmailForm::TEmailForm;
  std::optional<std::string> picked;
  std::optional<QFont> font;

 protected:
  std::optional<std::string> AskAttachment() override { return picked; }
  std::optional<QFont> AskFont(const QFont&) override { return font; }
};

class EmailFormGuiTest : public ::testing::Test {
 protected:
  // Resetting the registry lets each test start from default settings. The short connect timeout
  // and low-speed limit keep a failed connection well inside Send's 60-second wait.
  void SetUp() override {
    testenv::ResetRegistry();
    form = std::make_unique<TestEmailForm>();
    form->SetPrompts(&prompts);
    form->ConnectTimeoutMs = 3000;
    form->LowSpeedSeconds = 3;
  }
  void ShowForm() {
    form->show();
    form->activateWindow();
    // Being a gtest assertion in a void helper, a failure here returns only from ShowForm, so the
    // calling test goes on and reports later failures too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void Focus(QWidget* w) {
    w->setFocus();
    // Processing events lets the form's focus-change handlers update the enabling of its actions
    // before the test checks them.
    QApplication::processEvents();
  }
  // Writes to the per-user email key. The send test changes the port between sends without
  // reopening the form, so the values are read when a send starts.
  static void Put(const char* name, int value) {
    TRegistry reg;
    WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Email, name, value);
  }
  static void Put(const char* name, const std::string& value) {
    TRegistry reg;
    WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Email, name, value);
  }
  // Clicks Find Next and waits for the search's end.
  bool FindNext(const QString& Text) {
    // The spy exists before the click because the search may finish inside the click itself. The
    // isEmpty check then avoids waiting for a signal that has already been sent. The result is
    // false on timeout, otherwise the signal's first argument.
    QSignalSpy done(form->MailEditor, &TTextViewer::SearchFinished);
    form->FindDialog1->FindEdit->setText(Text);
    form->FindDialog1->FindNextBtn->click();
    if (done.isEmpty() && !done.wait(5000)) return false;
    return done.takeFirst().at(0).toBool();
  }
  // Sends and waits for the worker's report.
  int Send() {
    // Built like FindNext: the spy comes first, and -1 marks a wait that ran out instead of a
    // result code from the worker.
    QSignalSpy done(form.get(), &TEmailForm::SendFinished);
    form->SendMailBtn->trigger();
    if (done.isEmpty() && !done.wait(60000)) return -1;
    return done.takeFirst().at(0).toInt();
  }

  std::unique_ptr<TestEmailForm> form;
  // Records each message in asked, which the tests count and read; it is cleared wherever a later
  // step needs a fresh count.
  TScriptedPrompts prompts{{}, mrOk};
};

TEST_F(EmailFormGuiTest, ShowsItsFieldsAndClearsWhatEachShowClears) {
  form->AttachEdt->setText("/tmp/report.pdf");
  form->ToAddressEdt->setText("old@example.com");
  form->SubjectEdt->setText("old");
  form->MailEditor->SetText("old body");
  ShowForm();
  EXPECT_EQ(form->windowTitle(), "New Message");
  EXPECT_EQ(form->ToAddressEdt->text(), "");
  EXPECT_EQ(form->SubjectEdt->text(), "");
  EXPECT_EQ(form->BodyText(), "");
  // Showing empties the address, subject and body but leaves the attachment list as it was.
  EXPECT_EQ(form->AttachEdt->text(), "/tmp/report.pdf");  // kept between uses
  EXPECT_EQ(form->focusWidget(), form->ToAddressEdt);
  EXPECT_FALSE(form->Font1->isEnabled());
  EXPECT_FALSE(form->Search1->isEnabled());
  EXPECT_EQ(form->MailEditor->font().family(), QFont("Courier New").family());
  form->close();

  // A body bound to a file is kept by the showing and released at close.
  const fs::path body = testenv::MakeDir("body") / "PAYROLL.txt";
  testenv::WriteFile(body, "Zeile mit \xDCmlaut\r\nsecond line\r\n");  // report text: Windows-1252
  // A body bound before showing survives the showing, unlike text set directly on the editor.
  ASSERT_TRUE(form->BindBodyFile(body.string()));
  ShowForm();
  EXPECT_EQ(form->BodyText(), "Zeile mit Ümlaut\r\nsecond line\r\n");
  EXPECT_EQ(form->MailEditor->FileName(), body.string());
  form->ToAddressEdt->setText("ops@example.com; Jörg Weiß <joerg@example.org>");
  form->CCAddressEdt->setText("audit@example.net");
  form->SubjectEdt->setText("Monthly payroll report");
  form->AttachEdt->setText("/home/ann/Vellicor/Reports/PAYROLL.pdf;/home/ann/Vellicor/Reports/QSYSPRT.pdf");
  EXPECT_FALSE(testenv::SaveScreenshot(form.get(), "email-form").isEmpty());
  form->close();
  // Closing ends the binding: the file name and the text are both empty afterwards.
  EXPECT_EQ(form->BodyFile(), "");
  EXPECT_EQ(form->BodyText(), "");
}

TEST_F(EmailFormGuiTest, ClipboardCommandsFollowTheFocus) {
  ShowForm();
  QClipboard* clip = QApplication::clipboard();
  // A field: Paste replaces the whole text; Cut takes the selection.
  Focus(form->SubjectEdt);
  form->SubjectEdt->setText("old subject");
  clip->setText("Pasted subject");
  EXPECT_TRUE(form->Paste1->isEnabled());
  EXPECT_FALSE(form->Undo1->isEnabled());
  // Paste in a field replaces all of its text, so "old subject" becomes "Pasted subject" rather
  // than having the clipboard inserted.
  form->Paste1->trigger();
  EXPECT_EQ(form->SubjectEdt->text(), "Pasted subject");
  // Selecting 0 to 7 takes "Pasted " with its trailing space, so Cut leaves "subject".
  form->SubjectEdt->setSelection(0, 7);
  form->Cut1->trigger();
  EXPECT_EQ(clip->text(), "Pasted ");
  EXPECT_EQ(form->SubjectEdt->text(), "subject");
  form->SubjectEdt->selectAll();
  form->Copy1->trigger();
  EXPECT_EQ(clip->text(), "subject");
  form->Undo1->trigger();  // nothing for a field
  EXPECT_EQ(form->SubjectEdt->text(), "subject");
  // The menu's items follow the body's state only.
  EXPECT_FALSE(form->Paste2->isEnabled());

  // The body: its own commands and state.
  Focus(form->MailEditor);
  EXPECT_TRUE(form->Font1->isEnabled());
  EXPECT_FALSE(form->Search1->isEnabled());  // empty
  EXPECT_FALSE(form->Cut1->isEnabled());
  // Paste2 follows the body, so once the body has focus it is on for the "subject" left on the
  // clipboard by Copy.
  EXPECT_TRUE(form->Paste2->isEnabled());
  form->Paste2->trigger();
  EXPECT_EQ(form->BodyText(), "subject");
  EXPECT_TRUE(form->Undo1->isEnabled());
  EXPECT_TRUE(form->Search1->isEnabled());
  EXPECT_TRUE(form->Selectall3->isEnabled());
  form->Selectall1->trigger();
  EXPECT_TRUE(form->Copy3->isEnabled());
  // Undo2 removes the paste and Redo1 puts it back, so both menus act on the same body history.
  form->Undo2->trigger();
  EXPECT_EQ(form->BodyText(), "");
  EXPECT_TRUE(form->Redo1->isEnabled());
  form->Redo1->trigger();
  EXPECT_EQ(form->BodyText(), "subject");

  // Leaving the body: Font and Find off, the field's tool buttons on.
  Focus(form->ToAddressEdt);
  EXPECT_FALSE(form->Font1->isEnabled());
  EXPECT_FALSE(form->Search1->isEnabled());
  EXPECT_TRUE(form->Cut1->isEnabled());
  EXPECT_FALSE(form->Redo1->isEnabled());
}

TEST_F(EmailFormGuiTest, FindFontAttachAndConfigure) {
  ShowForm();
  form->MailEditor->SetText("alpha beta gamma");
  Focus(form->MailEditor);
  // The caret sits inside "beta" with nothing selected, so Search1 seeds the find text with the
  // word under the caret.
  form->MailEditor->SetCaretPoint({7, 0});
  form->MailEditor->ClearSelection({7, 0});
  form->Search1->trigger();
  EXPECT_EQ(form->FindDialog1->FindEdit->text(), "beta");
  // The search runs on from the caret, past "beta", and selects "gamma".
  EXPECT_TRUE(FindNext("gamma"));
  std::string selected;
  form->MailEditor->GetSelText(selected);
  EXPECT_EQ(selected, "gamma");
  // A miss gives exactly one error prompt and no other message.
  EXPECT_FALSE(FindNext("delta"));
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Text not Found");
  EXPECT_EQ(prompts.asked[0].Type, mtError);
  form->FindDialog1->close();

  // Font (back in the body): the body takes it and it is stored.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(form->focusWidget(), form->MailEditor);
  EXPECT_TRUE(form->Font1->isEnabled());
  form->font = QFont("DejaVu Sans", 14);
  form->Font1->trigger();
  EXPECT_EQ(form->MailEditor->font().pointSize(), 14);
  TRegistry reg;
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Email, "FontSize", 0), 14);

  // Attach and "...": the picked file joins the list.
  form->AttachEdt->setText("  ");
  form->picked = "/r/a b.pdf";
  form->AttachBtn->trigger();
  form->picked = "/r/c.pdf";
  // The "..." button adds to the list just as the Attach action does.
  form->BrowseBtn->click();
  EXPECT_EQ(form->AttachEdt->text(), "/r/a b.pdf;/r/c.pdf");
  form->picked.reset();
  form->AttachBtn->trigger();
  EXPECT_EQ(form->AttachEdt->text(), "/r/a b.pdf;/r/c.pdf");

  // Configure... opens the settings dialog on its Email page.
  TScriptedPrompts configPrompts{{}, mrOk};
  // The dialog gets its own prompts so that its messages do not add to the form's count.
  TConfiguration config(nullptr, nullptr, &configPrompts);
  form->Configuration = &config;
  QWidget* shownPage = nullptr;
  // The zero-delay timer runs inside the event loop that Configure1 enters while the dialog is
  // shown. It records the page shown, then cancels so that the trigger returns.
  QTimer::singleShot(0, &config, [&] {
    shownPage = config.TabbedDlg->currentWidget();
    config.InternalBtn->setChecked(true);
    testenv::SaveScreenshot(&config, "Configuration-Email");
    config.CancelBtnClick();
  });
  form->Configure1->trigger();
  EXPECT_EQ(shownPage, config.EmailPage);
  // config is a local of this test, so the form must not keep its address beyond it.
  form->Configuration = nullptr;
}

TEST_F(EmailFormGuiTest, SendsToTheServerAndClosesOrKeepsEverythingOnFailure) {
  TTestSmtpServer smtp(SmtpMode("plain"));
  // Without a local server the sending checks cannot run, so the test is skipped with the server's
  // reason.
  if (!smtp.Running()) GTEST_SKIP() << smtp.Why();
  Put("SMTPServer", "127.0.0.1");
  Put("SMTPPort", smtp.Port());
  Put("SMTPSecurity", kSmtpNoTls);
  Put("FromAddr", "reports@example.com");
  const fs::path dir = testenv::MakeDir("send");
  testenv::WriteFile(dir / "PAYROLL.pdf", "%PDF-1.4\n%%EOF\n");

  // A wrong attachment: nothing is sent, everything stays.
  ShowForm();
  form->ToAddressEdt->setText("ops@example.com");
  form->SubjectEdt->setText("Payroll");
  // One real and one missing file, separated by ";". The whole send is refused before any
  // connection, and the server receives nothing.
  form->AttachEdt->setText((dir / "PAYROLL.pdf").string().c_str() + QString(";") + (dir / "gone.pdf").string().c_str());
  form->MailEditor->SetText("K\xF6rper\nline 2");
  EXPECT_EQ(Send(), kSmtpBadAttachment);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_NE(prompts.asked[0].Msg.find("gone.pdf"), std::string::npos);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->BodyText(), "Körper\nline 2");
  EXPECT_EQ(smtp.Received(), 0);

  // Sent: the form closes and the body is released. A file whose name
  // holds ";" is one attachment.
  const fs::path semicolon = dir / "PAYROLL; Q1.pdf";
  fs::rename(dir / "PAYROLL.pdf", semicolon);
  form->SetAttachments({semicolon.string()});
  EXPECT_EQ(form->AttachEdt->text().toStdString(), semicolon.string());
  // If the send fails, the last prompt's text is printed with the failure.
  EXPECT_EQ(Send(), kSmtpSent) << (prompts.asked.size() > 1 ? prompts.asked.back().Msg : "");
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->BodyText(), "");
  ASSERT_EQ(smtp.Received(), 1);
  // Messages are counted from 1, so this reads the one just received.
  const TReadMail mail = ReadMail(smtp.Message(1));
  EXPECT_EQ(mail.Get("FROM-NAME"), "Vellicor Email Distribution");
  EXPECT_EQ(mail.Get("FROM-ADDR"), "reports@example.com");
  EXPECT_EQ(mail.Get("SUBJECT"), "Payroll");
  EXPECT_EQ(mail.Body, "Körper\nline 2");
  ASSERT_EQ(mail.Attachments.size(), 1u);
  EXPECT_EQ(mail.Attachments[0], "%PDF-1.4\n%%EOF\n");

  // No server: the connection message, the form open, the body kept.
  Put("SMTPPort", 1);
  ShowForm();
  form->ToAddressEdt->setText("ops@example.com");
  form->MailEditor->SetText("kept");
  prompts.asked.clear();
  EXPECT_EQ(Send(), kSmtpConnectFailed);
  ASSERT_EQ(prompts.asked.size(), 1u);
  // rfind from position 0 tests that the message starts with this text; the server's own text
  // follows it.
  EXPECT_EQ(prompts.asked[0].Msg.rfind("Error connecting to mail server.\nText from mail server: ", 0), 0u);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->BodyText(), "kept");

  // A login asked for with no stored password: the store's error, nothing
  // sent.
  Put("SMTPPort", smtp.Port());
  // A login is required, but no password is stored. Reading the encrypted value fails before
  // anything is sent, so Received stays at the 1 from the earlier send.
  Put("UserValidation", 1);
  prompts.asked.clear();
  EXPECT_EQ(Send(), kSmtpConnectFailed);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Failed to get raw data for 'EmailPassword'");
  EXPECT_EQ(smtp.Received(), 1);
  // With the password stored (enciphered) the login goes through.
  TTestSmtpServer login(SmtpMode("plain", false, "mailer", "pw 1"));
  if (!login.Running()) GTEST_SKIP() << login.Why();
  Put("SMTPPort", login.Port());
  Put("EmailUserID", "mailer");
  // A result of 0 is asserted as success. Without the stored value the login send below could not
  // pass.
  ASSERT_EQ(WriteEncryptedString(HKEY_CURRENT_USER, cfgkey::Email, "EmailPassword", "pw 1"), 0);
  EXPECT_EQ(Send(), kSmtpSent);
  EXPECT_EQ(login.Received(), 1);
}

}  // namespace
