// The main window's zip and e-mail steps through each mail service: a
// stand-in xdg-email for the desktop's mail program, a URL handler for
// mailto: addresses, and the program's own mail form.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "platform/DesktopMail.h"
#include "platform/TempFiles.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/email1.h"
#include "export/ZipSpool.h"

namespace fs = std::filesystem;

namespace {

using StandInMailer = testenv::TStandInMailer;

class MailStepsGuiTest : public viewertest::ViewerFixture {
 protected:
  static void Service(int value) { viewertest::PutInteger(cfgkey::Email, "MailService", value); }
  testenv::TUrlRecorder urls{"mailto"};
};

TEST_F(MailStepsGuiTest, SavedFilesGoToEachMailService) {
  TMain& m = Show();
  const std::vector<std::string> one{"/home/ann/Reports/PAYROLL.pdf"};
  const std::vector<std::string> three{"/r/A.pdf", "/r/B c.pdf", "/r/D.pdf"};

  Service(1);
  m.MailSavedFiles(one);
  m.MailSavedFiles(three);
  ASSERT_EQ(urls.urls.size(), 2);
  EXPECT_EQ(urls.urls[0].toEncoded().toStdString(),
            "mailto:?body=Attach%20this%20file%3A%20%2Fhome%2Fann%2FReports%2FPAYROLL.pdf%20%0D%0A");
  EXPECT_EQ(urls.urls[1].query(QUrl::FullyDecoded).toStdString(),
            "body=Attach these files: \r\n/r/A.pdf \r\n/r/B c.pdf \r\n/r/D.pdf \r\n");
  // Too many files for one address: refused, not cut.
  m.MailSavedFiles(std::vector<std::string>(200, "/home/ann/Vellicor/Reports/QSYSPRT.pdf"));
  EXPECT_EQ(urls.urls.size(), 2);
  EXPECT_TRUE(Asked("too long"));

  Service(2);
  m.MailSavedFiles(three);
  EXPECT_EQ(m.EmailForm->AttachEdt->text(), "/r/A.pdf;/r/B c.pdf;/r/D.pdf");
  EXPECT_TRUE(m.EmailForm->isVisible());
  m.EmailForm->close();
  // A saved name holding ";" stays one attachment; a name typed over the
  // field is what the user meant.
  m.MailSavedFiles({"/r/Q1; Q2.pdf", "/r/E.pdf"});
  EXPECT_EQ(m.EmailForm->Attachments(), (std::vector<std::string>{"/r/Q1; Q2.pdf", "/r/E.pdf"}));
  m.EmailForm->AttachEdt->setText("/r/F.pdf; /r/G.pdf");
  EXPECT_EQ(m.EmailForm->Attachments(), (std::vector<std::string>{"/r/F.pdf", "/r/G.pdf"}));
  m.EmailForm->close();

  Service(0);
  StandInMailer mailer;
  m.MailSavedFiles(three);
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n/r/A.pdf\n--attach\n/r/B c.pdf\n--attach\n/r/D.pdf\n");

  // A service number that means none sends nothing.
  Service(7);
  m.MailSavedFiles(one);
  EXPECT_EQ(urls.urls.size(), 2);
}

TEST_F(MailStepsGuiTest, AnOpenDocumentIsMailedFromThePrivateTemporaryFolder) {
  TMain& m = Show();
  Service(2);
  m.EmailOpenSpoolFile(" ../PAY\\ROLL ", "page 1\r\npage 2\r\n", "");
  const std::string file = PrivateTempFolder() + "_._PAY_ROLL.txt";
  EXPECT_EQ(m.EmailForm->AttachEdt->text().toStdString(), file);
  EXPECT_EQ(testenv::ReadFile(file), "page 1\r\npage 2\r\n");
  EXPECT_EQ(std::count(m.TempFiles.begin(), m.TempFiles.end(), file), 1);
  m.EmailForm->close();
  // A selection becomes the form's body.
  m.EmailOpenSpoolFile("INVOICE", "whole text", "selected lines");
  EXPECT_EQ(m.EmailForm->BodyText(), "selected lines");
  EXPECT_EQ(m.EmailForm->BodyFile(), PrivateTempFolder() + "INVOICE.txt");
  m.EmailForm->close();

  Service(1);
  m.EmailOpenSpoolFile("INVOICE", "whole text", "");
  m.EmailOpenSpoolFile("INVOICE", "whole text", "a & b");
  ASSERT_EQ(urls.urls.size(), 2);
  EXPECT_EQ(urls.urls[0].query(QUrl::FullyDecoded).toStdString(),
            "body=Attach this file: " + PrivateTempFolder() + "INVOICE.txt\r\n");
  EXPECT_EQ(urls.urls[1].toEncoded().toStdString(), "mailto:?body=a%20%26%20b");

  Service(0);
  StandInMailer mailer;
  m.EmailOpenSpoolFile("INVOICE", "whole text", "");
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n" + PrivateTempFolder() + "INVOICE.txt\n");
  m.EmailOpenSpoolFile("INVOICE", "whole text", "just this");
  EXPECT_EQ(mailer.Args(), "--utf8\n--body\njust this\n");
}

// A document's text is Windows-1252; the mail program and a mailto:
// address take UTF-8, so a selected "Müller €" arrives as it reads.
TEST_F(MailStepsGuiTest, ASelectionReachesTheMailProgramAsUtf8) {
  TMain& m = Show();
  const std::string selection = "M\xFCller \x80 5";
  Service(1);
  m.EmailOpenSpoolFile("INVOICE", "whole text", selection);
  ASSERT_EQ(urls.urls.size(), 1);
  EXPECT_EQ(urls.urls[0].query(QUrl::FullyDecoded).toStdString(), "body=M\u00FCller \u20AC 5");

  Service(0);
  StandInMailer mailer;
  m.EmailOpenSpoolFile("INVOICE", "whole text", selection);
  EXPECT_EQ(mailer.Args(), "--utf8\n--body\nM\u00FCller \u20AC 5\n");
}

TEST_F(MailStepsGuiTest, NewEmailAndRecipients) {
  TMain& m = Show();
  Service(1);
  EXPECT_TRUE(m.NewEmail1->isEnabled());
  m.NewEmail1->trigger();
  ASSERT_EQ(urls.urls.size(), 1);
  EXPECT_EQ(urls.urls[0].toString().toStdString(), "mailto:");
  Service(2);
  m.EmailForm->AttachEdt->setText("/old.pdf");
  m.NewEmail1->trigger();
  EXPECT_TRUE(m.EmailForm->isVisible());
  EXPECT_EQ(m.EmailForm->AttachEdt->text(), "");
  m.EmailForm->close();

  TDesktopMail mail;
  const std::vector<std::string> to{"a@example.com", "b@example.com"}, bcc{"c@example.com"};
  TMain::AddMailRecipients(1, &to, mail);
  TMain::AddMailRecipients(2, nullptr, mail);
  TMain::AddMailRecipients(3, &bcc, mail);
  EXPECT_EQ(mail.To, to);
  EXPECT_TRUE(mail.Cc.empty());
  EXPECT_EQ(mail.Bcc, bcc);
  StandInMailer mailer;
  EXPECT_EQ(m.MailTo(mail.To, mail.Cc, mail.Bcc, {}, "", ""), kMailHandedOver);
  EXPECT_EQ(mailer.Args(), "--utf8\n--bcc\nc@example.com\na@example.com\nb@example.com\n");
}

// Messages the mail program has not taken yet stay told in the status bar's
// mail panel, each by its file, whatever the first panel says later and
// after another one's outcome; quitting asks (No keeps the viewer open),
// and quitting anyway leaves their files to the mail program: the exit
// keeps the private folder while the program runs, and a later start
// removes it once no mail program holds it. A second mail of the document
// never writes over the file the first may still read.
TEST_F(MailStepsGuiTest, QuittingWithAMessageNotTakenAsksAndLeavesItsFilesToTheMailProgram) {
  TMain& m = Show();
  Service(0);
  m.MailWait = std::chrono::milliseconds(50);
  // What the status bar's mail panel tells (nothing while it is hidden).
  auto* panel = m.findChild<QLabel*>("MailPanel");
  auto pendingTold = [panel] { return panel && panel->isVisible() ? panel->text().toStdString() : std::string(); };
  const std::string waiting = "Waiting for the mail program to take the message...";
  const std::string folder = PrivateTempFolder();
  const std::string payreg = folder + "PAYREG.txt";

  StandInMailer first;
  first.Hold();
  m.EmailOpenSpoolFile("PAYREG", "pay text", "");
  EXPECT_EQ(m.StatusText(0), waiting);
  EXPECT_EQ(first.Args(), "--utf8\n--attach\n" + payreg + "\n");
  {
    // A second message, with another mail program that takes it later.
    StandInMailer second("second-mailer");
    second.Hold();
    m.EmailOpenSpoolFile("PAYREG", "pay text, changed", "");
    EXPECT_EQ(second.Args(), "--utf8\n--attach\n" + folder + "PAYREG(1).txt\n");
    EXPECT_EQ(testenv::ReadFile(payreg), "pay text");
    m.SetStatusText(0, "Spool file successfully downloaded and converted to PDF format.");
    EXPECT_EQ(pendingTold(), "Not yet taken by the mail program: PAYREG.txt; PAYREG(1).txt");
    second.Release();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m.StatusText(0) == "The mail program has taken the message."; }, 20000));
  }
  EXPECT_EQ(pendingTold(), "Not yet taken by the mail program: PAYREG.txt");
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;

  // File > Exit: No waits, Yes quits.
  prompts = TScriptedPrompts({mrNo, mrYes}, mrIgnore);
  m.Exit1->trigger();
  EXPECT_EQ(prompts.asked.size(), 1u);
  if (!prompts.asked.empty()) {
    EXPECT_EQ(prompts.asked[0].Msg,
              "The mail program has not yet taken the message with PAYREG.txt. It may still read the attached "
              "files.\n\nQuit anyway? The files are left for the mail program and removed at a later start, once "
              "no mail program holds them. No: the viewer stays open and tells how the mail program ends.");
    EXPECT_EQ(prompts.asked[0].Buttons, mbYes | mbNo | mbDefaultNo);
  }
  EXPECT_TRUE(m.isVisible());
  m.Exit1->trigger();
  EXPECT_EQ(prompts.asked.size(), 2u);
  EXPECT_FALSE(m.isVisible());
  EXPECT_EQ(testenv::ReadFile(payreg), "pay text");

  // The exit, and a later start while the mail program still runs: the
  // file stays for it.
  RemovePrivateTempFolder();
  EXPECT_EQ(testenv::ReadFile(payreg), "pay text");
  main.reset();
  Show();
  EXPECT_EQ(testenv::ReadFile(payreg), "pay text");
  // Once it has ended, the next start removes the folder.
  auto held = [&] {
    const int fd = ::open((folder + ".run").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !taken;
  };
  EXPECT_TRUE(held());
  first.Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !held(); }, 60000));
  main.reset();
  Show();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MailStepsGuiTest, ZipStepReportsAFailureAndKeepsTheFiles) {
  if (!testenv::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  TMain& m = Show();
  const fs::path dir = testenv::MakeDir("zipstep");
  testenv::WriteFile(dir / "A.pdf", "a");
  TZipChoices choices;
  choices.FormShown = choices.Compress = true;
  choices.ZipFileName = (dir / "A.pdf" / "x.zip").string();  // a folder that is a file
  std::vector<std::string> files{(dir / "A.pdf").string()};
  EXPECT_FALSE(m.ZipSpoolFiles(files, choices));
  EXPECT_TRUE(Asked("The saved files were kept."));
  EXPECT_EQ(m.StatusText(0), "Not compressed. Saved: " + (dir / "A.pdf").string());
  EXPECT_TRUE(fs::exists(dir / "A.pdf"));

  choices.ZipFileName.clear();
  EXPECT_TRUE(m.ZipSpoolFiles(files, choices));
  EXPECT_EQ(files, std::vector<std::string>{(dir / "a.zip").string()});
  EXPECT_EQ(m.ZipListing, std::vector<std::string>{"A.pdf"});
  EXPECT_EQ(m.StatusText(0), "Compressed spool file.");
}

}  // namespace
