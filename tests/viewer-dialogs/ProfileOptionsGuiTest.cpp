// The writer profile editor: each writer's pages, editing, saving and
// reading back a profile, the number checks, unsaved edits when another
// profile is chosen or the form closes, and the convert actions' temporary
// profile.

#include "viewer-dialogs/PDFProfileOptions1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Registry.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WhenShown.h"
#include "export/IniFile.h"
#include "viewer-dialogs/Preview1.h"
#include "viewer-dialogs/SaveDlg1.h"

namespace {

namespace fs = std::filesystem;

QStringList Items(const QComboBox* Box) {
  QStringList items;
  for (int i = 0; i < Box->count(); ++i) items << Box->itemText(i);
  return items;
}

// Each test starts from a reset registry and its own new folder. The editor is built on that
// folder, and its questions go to a scripted prompts object, so no real message box opens except
// in the test that swaps in TDialogPrompts.
class ProfileOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    // The static counter gives every test in the process a different folder name, so a profile
    // saved by one test is not listed by the next one.
    static int run = 0;
    base = testenv::MakeDir("profile-options-" + std::to_string(++run));
    // The editor is given base with a trailing slash, and the tests expect it to keep its profile
    // files in this Profiles subfolder. The save and folder choosers below check that this is the
    // folder they receive.
    profiles = base / "Vellicor" / "Profiles";
    fs::create_directories(profiles);
    form = std::make_unique<TPDFProfileOptions>(base.string() + "/");
    // The form keeps this pointer, so a later assignment to prompts changes the answers without
    // calling SetPrompts again. Each message the form asks is recorded in prompts.asked.
    form->SetPrompts(&prompts);
    // A fixed font list keeps the font combo the same on every machine, so findText("Helvetica")
    // and findText("Times-Roman") in later tests find an entry.
    form->FontNames = {"Courier", "Helvetica", "Times-Roman", "Liberation Mono"};
  }

  // Open sets the output format before show, because the tests expect the caption, pages and font
  // sizes to follow that format. processEvents lets the show finish before anything is checked.
  void Open(int Format) {
    form->OutputFormat = Format;
    form->show();
    QApplication::processEvents();
  }

  // Types into an edit as the user does (its edit signals fire).
  static void Type(QLineEdit* Edit, const QString& Text) {
    // Select-all followed by delete empties the edit first, so the typed text replaces the old
    // value instead of being inserted at the cursor.
    Edit->selectAll();
    Edit->del();
    QTest::keyClicks(Edit, Text);
  }

  // findText returns -1 for a name that is not listed, which would leave the combo with no current
  // item.
  int IndexOf(const QString& Name) const { return form->ProfileCombo->findText(Name); }

  // Choose sets the index and then calls the change handler directly, without
  // ProfileComboDropDown. This is the path of a choice made with the keys while the list stays
  // closed, which the unsaved-edits test relies on.
  void Choose(const QString& Name) {
    form->ProfileCombo->setCurrentIndex(IndexOf(Name));
    form->ProfileComboChange();
  }

  fs::path base, profiles;
  // Tests reassign this whole object with a new script just before the questions they expect.
  TScriptedPrompts prompts{{}, mrCancel};
  std::unique_ptr<TPDFProfileOptions> form;
};

// One form object is reused for all three formats. Each case opens it, checks what is shown and
// cancels it, so every case sees the form as the previous one left it, with only the format
// changed.
TEST_F(ProfileOptionsTest, EachWriterShowsItsOwnPages) {
  struct Case {
    int Format;
    const char* Caption;
    const char* PreviewCaption;
    const char* Writer;
    bool Options, Embed, Encoding, Html;
    QStringList Sizes;
    int Overlays;
    const char* Screenshot;
  } cases[] = {
      {3, "PDF Profile Options", "Preview PDF", "PDFWriter", true, true, true, false, {"4", "24"}, 6,
       "profile-options"},
      {4, "RTF Profile Options", "Preview RTF", "RTFWriter", false, false, true, false, {"4", "24"}, 5,
       "profile-options-rtf"},
      {5, "HTML Profile Options", "Preview HTML", "HTMLWriter", false, false, false, true, {"1", "7"}, 6,
       "profile-options-html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    Open(c.Format);
    EXPECT_EQ(form->windowTitle(), c.Caption);
    EXPECT_EQ(form->PreviewBtn->text(), c.PreviewCaption);
    EXPECT_EQ(form->WriterName, c.Writer);
    EXPECT_EQ(form->PageControl->isTabVisible(form->PageControl->indexOf(form->PDFOptionsPage)), c.Options);
    EXPECT_EQ(form->EmbedFontChkBox->isVisibleTo(form.get()), c.Embed);
    EXPECT_EQ(form->EncodingBox->isVisibleTo(form.get()), c.Encoding);
    EXPECT_EQ(form->HtmlBox->isVisibleTo(form.get()), c.Html);
    EXPECT_EQ(form->FontSizeCombo->itemText(0), c.Sizes[0]);
    EXPECT_EQ(form->FontSizeCombo->itemText(form->FontSizeCombo->count() - 1), c.Sizes[1]);
    EXPECT_EQ(form->OverlayOptionBox->count(), c.Overlays);
    // With an empty profiles folder, the list holds only Global and *NEW*. ResultCode reads 2
    // right after opening, before any button is pressed.
    EXPECT_EQ(Items(form->ProfileCombo), (QStringList{"Global", "*NEW*"}));
    EXPECT_EQ(form->ResultCode, 2);
    EXPECT_FALSE(form->Modified);
    // The layout controls follow the override box; for HTML paper and
    // margins stay off.
    form->OverrideChk->click();
    // The click is done before these checks because the layout controls depend on the override
    // box. With HTML, the margins box and the leading edit stay disabled even after the click.
    EXPECT_TRUE(form->FontCombo->isEnabled());
    EXPECT_EQ(form->MarginsBox->isEnabled(), !c.Html);
    EXPECT_EQ(form->LeadingEdt->isEnabled(), !c.Html);
    // Ticking the override box counts as an edit, so Modified turns true without any text being
    // typed.
    EXPECT_TRUE(form->Modified);
    form->resize(700, 520);
    QTest::qWait(10);
    // Each screenshot is expected to return a non-empty result. The short wait lets the resize be
    // drawn first.
    EXPECT_FALSE(testenv::SaveScreenshot(form.get(), c.Screenshot).isEmpty());
    // Cancel hides the form, so the next case's Open shows it again with the new format.
    form->CancelBtnClick();
    EXPECT_FALSE(form->isVisible());
  }
  // The other pages of the PDF editor.
  Open(3);
  // Bookmarks and encryption are switched on, and overlay option 2 is chosen, so the captured
  // pages show these settings rather than the form's defaults.
  form->BookMarksChk->click();
  form->EncryptPDFBox->click();
  form->OverlayOptionBox->setCurrentIndex(2);
  for (QWidget* page : {form->BookMarksPage, form->PDFOptionsPage, form->OverlayPage}) {
    form->PageControl->setCurrentWidget(page);
    form->resize(700, 520);
    QTest::qWait(10);
    // The page's objectName becomes part of the screenshot file name, giving one image per page.
    EXPECT_FALSE(testenv::SaveScreenshot(form.get(), "profile-options-" + page->objectName()).isEmpty());
  }
}

// Each case sets one overlay option and checks which graphic paths it enables. The web path
// follows graphic one, but only for format 5; for example, option 5 with format 5 enables graphic
// one and the web path, but not graphic two.
TEST_F(ProfileOptionsTest, OverlayOptionsEnableTheirGraphics) {
  struct Case {
    int Format, Option;
    bool One, Two, Web;
    const char* DescriptionStart;
  } cases[] = {
      {3, 0, false, false, false, "No background graphics"},
      {3, 1, true, false, false, "The each page"},
      {3, 3, true, true, false, "Odd numbered pages"},
      {5, 2, true, true, true, "The first page of your report will use Graphic One as the background graphic"},
      {5, 5, true, false, true, "Each page of your report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Option);
    Open(c.Format);
    form->OverlayOptionBox->setCurrentIndex(c.Option);
    EXPECT_EQ(form->ImagePath1Edt->isEnabled(), c.One);
    EXPECT_EQ(form->ImagePath2Edt->isEnabled(), c.Two);
    EXPECT_EQ(form->WebPath1Edt->isEnabled(), c.One && c.Web);
    // Only the start of the description is compared, so the rest of each option's text can change
    // without breaking the test.
    EXPECT_TRUE(form->DescMemo->toPlainText().startsWith(c.DescriptionStart));
    form->CancelBtnClick();
  }
}

TEST_F(ProfileOptionsTest, EditedProfileIsSavedAndReadBack) {
  // This test shows no question at all, which the empty prompts.asked check at the end confirms.
  Open(3);
  // A new profile.
  Choose("*NEW*");
  form->OverrideChk->click();
  form->FontCombo->setCurrentIndex(form->FontCombo->findText("Helvetica"));
  form->FontSizeCombo->setCurrentIndex(form->FontSizeCombo->findText("12"));
  form->LandscapeChk->click();
  form->PaperSizeCombo->setCurrentIndex(2);
  // The margin is typed with a decimal comma. The exit check accepts it and rewrites "0,5" as
  // "0.50 ", with two decimals and a trailing blank.
  Type(form->LeftEdt, "0,5");
  EXPECT_TRUE(form->CharacterSpacingEdtExit(form->LeftEdt));
  EXPECT_EQ(form->LeftEdt->text(), "0.50 ");
  form->BookMarksChk->click();
  Type(form->AnchorTextEdt, "INVOICE NO");
  form->AnchorColumnEdt->setValue(5);
  form->TextOffsetEdt->setValue(-2);
  form->EncryptPDFBox->click();
  Type(form->OwnerPassEdt, "s3cret");
  // Option 1 enables ImagePath1Edt (see the overlay test), which is the edit that the file button
  // below fills in.
  form->OverlayOptionBox->setCurrentIndex(1);
  // The graphic's path is stored absolute.
  const fs::path cwd = fs::current_path();
  // The working directory is moved to base so that the relative name "logo.jpg" resolves inside
  // base. It is restored right after, so the later path checks and other tests are not affected.
  fs::current_path(base);
  // The file chooser is replaced by a function that checks the filter it receives and returns a
  // bare file name. The editor stores that name as an absolute path.
  form->ChooseFile = [](const QString& Filter) -> std::optional<std::string> {
    EXPECT_EQ(Filter, "JPG (*.jpg)");
    return std::string("logo.jpg");
  };
  form->ImagePath1BtnClick();
  fs::current_path(cwd);
  EXPECT_EQ(form->ImagePath1Edt->text().toStdString(), (base / "logo.jpg").string());
  EXPECT_TRUE(form->Modified);

  // The save-as chooser receives the profiles folder with a trailing separator (equal to profiles
  // / ""). It returns the file to write.
  form->ChooseSaveAsFile = [this](const std::string& Folder) -> std::optional<std::string> {
    EXPECT_EQ(fs::path(Folder), profiles / "");
    return (profiles / "Acme.prq").string();
  };
  // Saving while *NEW* is chosen asks for a file name, writes the file, and then lists and selects
  // the profile by its name without the extension.
  form->SaveProfileBtnClick();
  EXPECT_FALSE(form->Modified);
  EXPECT_EQ(form->ProfileCombo->currentText(), "Acme");
  // After the save, the owner password edit shows "*SAME" instead of the typed text.
  EXPECT_EQ(form->OwnerPassEdt->text(), "*SAME");

  // The file as written.
  const fs::path file = profiles / "Acme.prq";
  TIniFile ini(file.string());
  EXPECT_EQ(ini.ReadString("PDFWriter", "Override", ""), "1");
  EXPECT_EQ(ini.ReadString("PDFWriter", "Font", ""), "Helvetica");
  EXPECT_EQ(ini.ReadString("PDFWriter", "FontSize", ""), "12");
  EXPECT_EQ(ini.ReadString("PDFWriter", "Orientation", ""), "Landscape");
  EXPECT_EQ(ini.ReadString("PDFWriter", "PageDesc", ""), "2");
  EXPECT_EQ(ini.ReadString("PDFWriter", "AnchorText", ""), "INVOICE NO");
  EXPECT_EQ(ini.ReadString("PDFWriter", "KeyOffset", ""), "-2");
  EXPECT_EQ(ini.ReadString("PDFWriter", "ImagePath1", ""), (base / "logo.jpg").string());
  const std::string stored = ini.ReadString("PDFWriter", "OwnerPass", "");
  // The password text never appears in the raw file. It comes back only through
  // DecipherProfilePassword on the stored value.
  EXPECT_EQ(testenv::ReadFile(file).find("s3cret"), std::string::npos);
  EXPECT_EQ(DecipherProfilePassword(stored), std::optional<std::string>("s3cret"));

  // Read back through the list: the values, never the password.
  Choose("Global");
  EXPECT_FALSE(form->OverrideChk->isChecked());
  Choose("Acme");
  EXPECT_TRUE(form->OverrideChk->isChecked());
  EXPECT_EQ(form->FontCombo->currentText(), "Helvetica");
  EXPECT_TRUE(form->LandscapeChk->isChecked());
  EXPECT_EQ(form->AnchorTextEdt->text(), "INVOICE NO");
  EXPECT_EQ(form->TextOffsetEdt->value(), -2);
  EXPECT_EQ(form->OwnerPassEdt->text(), "*SAME");
  EXPECT_FALSE(form->Modified);
  // Saved again without touching the passwords: the stored one stays.
  form->AllowPrintBox->click();
  // A second save of a named profile writes straight to its file. Because the password edit still
  // shows "*SAME", the stored cipher is kept rather than replaced.
  form->SaveProfileBtnClick();
  TIniFile again(file.string());
  EXPECT_EQ(DecipherProfilePassword(again.ReadString("PDFWriter", "OwnerPass", "")),
            std::optional<std::string>("s3cret"));
  EXPECT_EQ(again.ReadString("PDFWriter", "AllowPrint", ""), "0");
  // Across the whole test nothing was asked: not when saving, not when changing profiles after a
  // save, and not when saving again.
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(ProfileOptionsTest, NumberEditsSayOnceWhatIsWrong) {
  Open(3);
  // Ticking the override box first matters because the margin and spacing edits depend on it.
  form->OverrideChk->click();
  struct Case {
    QLineEdit* Edit;
    const char* Typed;
    bool Ok;
    const char* Shown;
    const char* Message;
  } cases[] = {
      {form->LeftEdt, "1234", false, "1234.00", "Error. 1234.00 must be within the range of -999.99 and 999.99."},
      {form->LeadingEdt, "abc", false, "abc", "Error. abc is not a valid number."},
      {form->CharacterSpacingEdt, "1,5", true, "1.50 ", ""},
      {form->TopEdt, "-999.99", true, "-999.99", ""},
      {form->BottomEdt, "-1000", false, "-1000.00", "Error. -1000.00 must be within the range of -999.99 and 999.99."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // asked is cleared for every case, so the count covers only the message for this one edit.
    prompts.asked.clear();
    Type(c.Edit, c.Typed);
    // The exit check is called directly with the edit. Its result says whether the value was
    // accepted, and a refusal asks exactly one question.
    EXPECT_EQ(form->CharacterSpacingEdtExit(c.Edit), c.Ok);
    EXPECT_EQ(c.Edit->text(), c.Shown);
    if (c.Ok) {
      EXPECT_TRUE(prompts.asked.empty());
    } else {
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].Msg, c.Message);
    }
  }

  // Leaving the edit by the focus: one message, and the focus back, even
  // though the message itself takes the focus away.
  for (const Case& c : cases) c.Edit->setText("1");
  // Every edit is reset to "1" so only the edit typed into below is invalid. The window must be
  // active for these focus changes to reach the edits.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  prompts.asked.clear();
  // While each question is open, the callback moves the focus to RightEdt, as a real message box
  // would. That is a second focus change away from an edit, yet only one message may result.
  prompts.onAsk = [this](const TScriptedPrompts::Question&) {
    // A message box takes the focus while it shows.
    form->RightEdt->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  };
  form->LeadingEdt->setFocus(Qt::TabFocusReason);
  Type(form->LeadingEdt, "x1");
  // Tabbing to TopEdt leaves LeadingEdt, which is what triggers the check on "x1".
  form->TopEdt->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // The callback is removed before the checks, so no later question moves the focus.
  prompts.onAsk = nullptr;
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Error. x1 is not a valid number.");
  // After the refusal, the focus is back on the edit that holds the bad value.
  EXPECT_EQ(QApplication::focusWidget(), form->LeadingEdt);
}

// A new font size replaces the leading when it reads "10.00", "0" or is not a number, giving "12"
// here. A leading of "14" is kept.
TEST_F(ProfileOptionsTest, FontSizeSetsAnUnsetLeading) {
  Open(3);
  form->OverrideChk->click();
  struct Case {
    const char* Leading;
    const char* After;
  } cases[] = {{"10.00", "12"}, {"0", "12"}, {"14", "14"}, {"abc", "12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Leading);
    form->LeadingEdt->setText(c.Leading);
    form->FontSizeCombo->setCurrentIndex(form->FontSizeCombo->findText("12"));
    // The handler is called by hand after the index is set in code, as the other tests do for
    // combo changes.
    form->FontSizeComboChange();
    EXPECT_EQ(form->LeadingEdt->text(), c.After);
  }
}

TEST_F(ProfileOptionsTest, UnsavedEditsAreAskedAboutBeforeAnotherProfile) {
  TProfileSettings acme;
  acme.Override = true;
  acme.Font = "Helvetica";
  // The profile file is written directly, before the form opens, so it appears in the list.
  ASSERT_TRUE(SaveProfileAs((profiles / "Acme.prq").string(), TWriterKind::Pdf, acme, {}).Ok);
  Open(3);
  TRegistry reg;
  // The Global profile's PDF settings live in the registry under kGlobalProfileKey plus
  // "\\PDFWriter". ReadRegFloat is given -1 as its default, so -1 means nothing was written.
  const std::string global = std::string(kGlobalProfileKey) + "\\PDFWriter";

  // No: the edit is dropped.
  form->OverrideChk->click();
  Type(form->RightEdt, "0.75");
  EXPECT_TRUE(form->Modified);
  // Opening the list with unsaved edits asks first. Answering No drops the edit: Modified clears
  // and RMargin is never written.
  prompts = TScriptedPrompts({mrNo});
  form->ProfileComboDropDown();
  EXPECT_FALSE(form->Modified);
  EXPECT_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, global, "RMargin", -1), -1);

  // Yes on Global: the global warning, then the save.
  Type(form->RightEdt, "0.75");
  // Yes leads to a second question, the Global warning. Answering it with Ok writes 0.75 to the
  // registry.
  prompts = TScriptedPrompts({mrYes, mrOk});
  form->ProfileComboDropDown();
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[0].Msg, "Warning.  Profile has changed.  Save it now?");
  EXPECT_EQ(prompts.asked[1].Msg, "Warning.  You are about to update the Global Profile.");
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, global, "RMargin", -1), 0.75);
  // Choosing the file profile loads its font from disk.
  Choose("Acme");
  EXPECT_EQ(form->FontCombo->currentText(), "Helvetica");

  // Chosen by the keys (no list opened): still asked, and saved into the
  // profile that was edited, not into the one chosen.
  Type(form->TopEdt, "1.25");
  // Only one answer is scripted, because saving into a file profile brings no Global warning.
  prompts = TScriptedPrompts({mrYes});
  Choose("Global");
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(form->ProfileCombo->currentText(), "Global");
  // The edit went into the file that was being edited. The registry's TMargin still reads 0.25,
  // not 1.25.
  EXPECT_EQ(TIniFile((profiles / "Acme.prq").string()).ReadString("PDFWriter", "TMargin", ""), "1.25");
  EXPECT_DOUBLE_EQ(ReadRegFloat(reg, HKEY_CURRENT_USER, global, "TMargin", -1), 0.25);
}

TEST_F(ProfileOptionsTest, ClosingAsksOnlyAfterOkWithChanges) {
  // Cancel never asks.
  Open(3);
  Type(form->LeftEdt, "1");
  form->CancelBtnClick();
  EXPECT_TRUE(prompts.asked.empty());
  // Cancel leaves ResultCode at 2 even though an edit was typed.
  EXPECT_EQ(form->ResultCode, 2);
  EXPECT_FALSE(form->isVisible());

  struct Case {
    int Answer;
    bool Open;
    int Result;
  } cases[] = {{mrCancel, true, 2}, {mrNo, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Open(3);
    Type(form->LeftEdt, "1");
    prompts = TScriptedPrompts({c.Answer});
    // The OK button is clicked with the mouse, so the real click path runs instead of a handler
    // call.
    QTest::mouseClick(form->OkBtn, Qt::LeftButton);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].Msg, "Warning.  Profile has changed.  Save it now?");
    EXPECT_EQ(prompts.asked[0].Buttons, mbYes | mbNo | mbCancel);
    EXPECT_EQ(form->isVisible(), c.Open);
    EXPECT_EQ(form->ResultCode, c.Result);
    // The form is hidden by hand because the Cancel case leaves it visible and the next case opens
    // it again.
    form->hide();
  }

  // OK without changes closes at once.
  Open(3);
  // An empty script: any question would be recorded, and the check below expects none.
  prompts = TScriptedPrompts();
  QTest::mouseClick(form->OkBtn, Qt::LeftButton);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(form->ResultCode, 1);

  // "*NEW*" with Save As cancelled stays open with nothing saved.
  Open(3);
  Choose("*NEW*");
  // The save-as chooser returns an empty optional, as when the user cancels the file dialog.
  form->ChooseSaveAsFile = [](const std::string&) { return std::optional<std::string>(); };
  // With *NEW* chosen, Select needs a file name. Without one, the form stays open, ResultCode
  // stays 2 and the folder stays empty.
  QTest::mouseClick(form->SelectBtn, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ResultCode, 2);
  EXPECT_TRUE(fs::is_empty(profiles));
}

TEST_F(ProfileOptionsTest, AnotherProfilesFolderIsStoredAndListed) {
  // The fixture's address makes this folder name different from the numbered folders created in
  // SetUp.
  const fs::path other = testenv::MakeDir("other-profiles-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TProfileSettings shared;
  shared.Font = "Times-Roman";
  ASSERT_TRUE(SaveProfileAs((other / "Shared.prq").string(), TWriterKind::Pdf, shared, {}).Ok);
  Open(3);
  // The folder chooser is expected to start in the current profiles folder and here returns the
  // other folder.
  form->ChooseFolder = [&](const std::string& Start) -> std::optional<std::string> {
    EXPECT_EQ(fs::path(Start), profiles / "");
    return other.string();
  };
  form->BrowseBtnClick();
  TRegistry reg;
  // The chosen folder is stored in the registry under cfgkey::Download as "ProfilesDir".
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ProfilesDir", ""), other.string());
  // The list is rebuilt from the new folder: Global first, then the file names, then *NEW*. Global
  // is chosen.
  EXPECT_EQ(Items(form->ProfileCombo), (QStringList{"Global", "Shared", "*NEW*"}));
  EXPECT_EQ(form->ProfileCombo->currentText(), "Global");
  Choose("Shared");
  EXPECT_EQ(form->FontCombo->currentText(), "Times-Roman");
  // Cancelled: the folder stays.
  form->ChooseFolder = [](const std::string&) { return std::optional<std::string>(); };
  form->BrowseBtnClick();
  EXPECT_EQ(Items(form->ProfileCombo), (QStringList{"Global", "Shared", "*NEW*"}));
}

TEST_F(ProfileOptionsTest, ConvertActionsUseTheEditsAndRemoveTheTemporaryProfile) {
  TProfileSettings acme;
  ASSERT_TRUE(SaveProfileAs((profiles / "Acme.prq").string(), TWriterKind::Pdf, acme, {}).Ok);
  // A save form is attached so that the editor sets its FormatOptionBox to the profile each
  // conversion uses.
  TSaveDlg saveForm;
  form->SaveForm = &saveForm;
  struct Seen {
    int Action;
    std::string Profile;      // the save form's choice
    std::string TempFont;     // the temporary profile's font while it exists
  };
  std::vector<Seen> seen;
  bool fail = false;
  // Each conversion records the action, the save form's chosen profile and the temporary file's
  // font if that file exists. It reports success unless fail is set.
  form->Convert = [&](TPDFProfileOptions::TConvertAction Action) {
    // The file object is created before the existence check, and it is read only when the file is
    // there.
    TIniFile tmp((profiles / "~~Tmp.prq").string());
    seen.push_back({Action, saveForm.FormatOptionBox->currentText().toStdString(),
                    fs::exists(profiles / "~~Tmp.prq") ? tmp.ReadString("PDFWriter", "Font", "") : ""});
    return !fail;
  };
  Open(3);
  Choose("Acme");
  // Saved settings: the profile itself.
  form->PreviewBtnClick();
  // Unsaved edits: a temporary profile, gone afterwards, also after a
  // failed conversion; Acme is chosen again in both lists.
  form->OverrideChk->click();
  form->FontCombo->setCurrentIndex(form->FontCombo->findText("Times-Roman"));
  // The font index is set in code, so GenericChange is called to register it as an edit.
  form->GenericChange();
  // From here on every conversion fails. The temporary profile must still be removed afterwards.
  fail = true;
  form->SaveResultBtnClick();
  form->EmailResultBtnClick();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Action, TPDFProfileOptions::caPreview);
  EXPECT_EQ(seen[0].Profile, "Acme");
  EXPECT_EQ(seen[0].TempFont, "");
  // Both runs made with unsaved edits used "~~Tmp", and that file held the edited font.
  for (int i : {1, 2}) {
    EXPECT_EQ(seen[i].Profile, "~~Tmp");
    EXPECT_EQ(seen[i].TempFont, "Times-Roman");
  }
  EXPECT_EQ(seen[2].Action, TPDFProfileOptions::caEmail);
  EXPECT_FALSE(fs::exists(profiles / "~~Tmp.prq"));
  EXPECT_EQ(form->ProfileCombo->currentText(), "Acme");
  EXPECT_EQ(saveForm.FormatOptionBox->currentText(), "Acme");
  // "~~Tmp" was never left in the profile list, and the saved profile is chosen again.
  EXPECT_EQ(Items(form->ProfileCombo), (QStringList{"Global", "Acme", "*NEW*"}));
  // The edits stay in the form, unsaved.
  EXPECT_TRUE(form->Modified);
  EXPECT_EQ(form->FontCombo->currentText(), "Times-Roman");
}

// A profile name is a name the user types: a control character in it (a
// line break pasted into the name box) is refused with a message naming it
// by its place in the name typed, and no profile is written. The refusal
// opens above the editor, a dialog that stays on top of the main window:
// the box belongs to the editor, not to the window the editor's messages
// were made for.
TEST_F(ProfileOptionsTest, AProfileNameWithAControlCharacterIsRefusedAboveTheEditor) {
  // A plain widget plays the main window, and the editor's questions now open as real boxes built
  // for that window.
  QWidget mainWindow;
  mainWindow.setObjectName("Main");
  mainWindow.show();
  TDialogPrompts boxes(&mainWindow);
  form->SetPrompts(&boxes);
  // The editor is shown with exec below, not Open, so the format is set by hand.
  form->OutputFormat = ofPdf;
  struct {
    QWidget* Parent = nullptr;
    std::string Text;
  } seen;
  // exec blocks, so the actions run in callbacks once the windows appear: when the editor shows,
  // Save As is clicked, and when the save dialog shows, a name is typed.
  testenv::WhenShown(form.get(), [&] {
    testenv::WhenShown(form->SaveDialog1, [&] {
      // The box, wherever it opens, is read and answered as a user does.
      auto* watch = new QTimer(form.get());
      QObject::connect(watch, &QTimer::timeout, [&seen, watch] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            // deleteLater stops further polling after the first box is found, and return ends the
            // scan.
            watch->deleteLater();
            seen = {box->parentWidget(), box->text().toStdString()};
            testenv::SaveScreenshot(box, "profile-name-refused");
            // Return answers the box, which closes it and lets AcceptFileName go on.
            QTest::keyClick(box, Qt::Key_Return);
            return;
          }
      });
      watch->start(5);
      // Typed as a user types it into the dialog's name box.
      EXPECT_TRUE(testenv::AcceptFileName(form->SaveDialog1, "Ac\rme"));
    });
    // Once Save As returns, reject ends exec so the test can check what was recorded.
    QTest::mouseClick(form->SaveProfileAsBtn, Qt::LeftButton);
    form->reject();
  });
  form->exec();
  // The box's parent is the editor, not mainWindow, even though the prompts were built for
  // mainWindow.
  EXPECT_EQ(seen.Parent, form.get());
  EXPECT_EQ(seen.Text,
            "The profile name holds a control character (carriage return, 0x0D) at position 3. Type the name "
            "without it.");
  EXPECT_TRUE(fs::is_empty(profiles));
}

}  // namespace
