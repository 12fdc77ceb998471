#include "viewer-dialogs/PageSetup1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/forms/HelpContexts.h"
#include "foundation/Prompts.h"

// The page setup form: the margin texts as the user leaves each edit, in a
// "." and a "," locale, the margins OK refuses (below 0, no room left on
// the page, in either orientation), OK, Cancel and the default box.

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

// The locale for one test; the default one again afterwards.
class TLocaleScope {
 public:
  explicit TLocaleScope(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

class PageSetupGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    form.SetPrompts(&prompts);
  }

  // Shows the form modally, runs Action in it and returns the result.
  int Run(const std::function<void()>& Action) {
    QTimer::singleShot(0, &form, [this, Action] {
      form.activateWindow();
      if (QTest::qWaitForWindowActive(&form)) Action();
      if (form.isVisible()) form.reject();
    });
    return form.exec();
  }

  // Types Text over an edit's text and leaves it with Tab.
  static void TypeAndLeave(QLineEdit* Edit, const QString& Text) {
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }

  void Fill(const QString& Left, const QString& Top, const QString& Right, const QString& Bottom) {
    form.LeftEdt->setText(Left);
    form.TopEdt->setText(Top);
    form.RightEdt->setText(Right);
    form.BottomEdt->setText(Bottom);
  }

  TPageSetup form;
  TScriptedPrompts prompts{{}, mrOk};
};

TEST_F(PageSetupGuiTest, FormatitReadsEitherSeparatorAndWritesTheLocales) {
  struct Case {
    const char* locale;
    QString text;
    int width, decimals;
    QString formatted;
    double value;  // MarginOf the formatted text
  } cases[] = {
      {"C", "abc", 4, 2, "0.00", 0},
      {"C", "1.5", 4, 2, "1.50", 1.5},
      {"C", "0.5", 4, 2, "0.50", 0.5},
      {"C", "3", 4, 2, "3.00", 3},
      {"C", " .25 ", 4, 2, "0.25", 0.25},
      {"C", "1.256", 4, 2, "1.26", 1.26},
      {"C", "-1", 4, 2, "-1.00", -1},
      {"C", "", 4, 2, "0.00", 0},
      {"C", "1,5", 4, 2, "0.00", 0},  // "," is no decimal separator here
      {"C", "1.5.1", 4, 2, "0.00", 0},
      {"C", "inf", 4, 2, "0.00", 0},
      {"C", "1.5", 6, 3, "01.500", 1.5},
      {"de_DE", "1,5", 4, 2, "1,50", 1.5},
      {"de_DE", "1.5", 4, 2, "1,50", 1.5},
      {"de_DE", "abc", 4, 2, "0,00", 0},
      {"de_DE", "2", 4, 2, "2,00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.text.toStdString());
    TLocaleScope scope{QLocale(QString::fromLatin1(c.locale))};
    const QString formatted = TPageSetup::Formatit(c.text, c.width, c.decimals);
    EXPECT_EQ(formatted, c.formatted);
    EXPECT_DOUBLE_EQ(TPageSetup::MarginOf(formatted), c.value);
  }
}

TEST_F(PageSetupGuiTest, TheFormAndItsEditsLeftByTheUser) {
  EXPECT_EQ(form.windowTitle(), "Page Setup");
  EXPECT_EQ(form.MarginsGroup->title(), " Margins (inches) and Orientation ");
  EXPECT_EQ(form.OrientationBox->itemText(0), "Portrait");
  EXPECT_EQ(form.OrientationBox->itemText(1), "Landscape");
  EXPECT_EQ(form.SetDefault->text(), "Save as default");
  for (QWidget* w : {static_cast<QWidget*>(form.LeftEdt), static_cast<QWidget*>(form.OrientationBox),
                     static_cast<QWidget*>(form.SetDefault), static_cast<QWidget*>(form.HelpBtn)})
    EXPECT_EQ(HelpContextOf(w), 157);

  form.SetMargins({0.5, 0.75, 0.3f, 1});
  form.SetDefault->setChecked(true);
  EXPECT_EQ(Run([&] {
              EXPECT_FALSE(form.SetDefault->isChecked());  // unticked on every showing
              EXPECT_EQ(form.LeftEdt->text(), "0.50");
              EXPECT_EQ(form.TopEdt->text(), "0.75");
              EXPECT_EQ(form.RightEdt->text(), "0.30");  // a single-precision 0.3
              EXPECT_EQ(form.BottomEdt->text(), "1.00");
              TypeAndLeave(form.LeftEdt, "abc");
              EXPECT_EQ(form.LeftEdt->text(), "0.00");
              TypeAndLeave(form.LeftEdt, "1.5");
              EXPECT_EQ(form.LeftEdt->text(), "1.50");
              for (QLineEdit* edit : {form.TopEdt, form.RightEdt, form.BottomEdt}) TypeAndLeave(edit, "2");
              EXPECT_EQ(form.TopEdt->text(), "2.00");
              EXPECT_EQ(form.RightEdt->text(), "2.00");
              EXPECT_EQ(form.BottomEdt->text(), "2.00");
              // A value typed and not left is still taken by OK.
              form.RightEdt->setFocus();
              form.RightEdt->setText("0.2");
              form.OK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(form.RightEdt->text(), "0.20");
  const TPageMargins m = form.Margins();
  EXPECT_DOUBLE_EQ(m.Left, 1.5);
  EXPECT_DOUBLE_EQ(m.Top, 2);
  EXPECT_DOUBLE_EQ(m.Right, 0.2);
  EXPECT_DOUBLE_EQ(m.Bottom, 2);
  EXPECT_TRUE(prompts.asked.empty());

  EXPECT_EQ(Run([&] { form.Cancel->click(); }), QDialog::Rejected);
}

TEST_F(PageSetupGuiTest, MarginsBelowZeroOrLeavingNoRoomAreRefused) {
  // A letter page with no unprintable border; a line 0.2 and a character
  // 0.1 inches.
  form.SetPage(8.5, 11, 0.2, 0.1);
  const std::string below = "A margin cannot be less than 0.";
  const std::string noColumn = "The left and right margins leave no room to print on the page.";
  const std::string noLine = "The top and bottom margins leave no room for a line on the page.";
  struct Case {
    QString left, top, right, bottom;
    int orientation;
    std::string refusal;  // empty: accepted
    QLineEdit* culprit;
  } cases[] = {
      {"-0.5", "0", "0", "0", 0, below, form.LeftEdt},
      {"0", "0", "0", "-0.01", 0, below, form.BottomEdt},
      {"0", "0", "1e300", "0", 0, "A margin cannot be more than 1000 inches.", form.RightEdt},
      {"4", "0", "4.4", "0", 0, "", nullptr},        // 0.1 inch left: one character
      {"4", "0", "4.45", "0", 0, noColumn, form.LeftEdt},
      {"4", "0", "4.4", "0", 1, "", nullptr},        // landscape is wider
      {"0", "6", "0", "4.8", 0, "", nullptr},        // one line left
      {"0", "6", "0", "4.9", 0, noLine, form.TopEdt},
      {"0", "5", "0", "4", 1, noLine, form.TopEdt},  // fits upright, not on its side
      {"0", "1", "0", "1", 0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.left + " " + c.top + " " + c.right + " " + c.bottom).toStdString());
    prompts.asked.clear();
    bool open = false;
    QWidget* focus = nullptr;
    const int result = Run([&] {
      Fill(c.left, c.top, c.right, c.bottom);
      form.OrientationBox->setCurrentIndex(c.orientation);
      form.OK->click();
      open = form.isVisible();
      focus = QApplication::focusWidget();
    });
    if (c.refusal.empty()) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(prompts.asked.empty());
    } else {
      EXPECT_TRUE(open);
      EXPECT_EQ(result, QDialog::Rejected);
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].Msg, c.refusal);
      EXPECT_EQ(focus, c.culprit);
    }
  }
  // Without a known page only margins below 0 are refused.
  form.SetPage(0, 0, 0, 0);
  prompts.asked.clear();
  EXPECT_EQ(Run([&] {
              Fill("0", "20", "0", "20");
              form.OK->click();
            }),
            QDialog::Accepted);
  EXPECT_TRUE(prompts.asked.empty());
}

}  // namespace
