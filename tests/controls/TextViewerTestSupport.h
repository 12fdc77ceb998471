#pragma once

// A text viewer on a shown window (offscreen) over a file read in place,
// for the tests of selection, search, saving and printing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/FileView.h"
#include "foundation/Prompts.h"
#include "tests/support/TestEnv.h"

class TextViewerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(640, 420);
    v = new TTextViewer(window.get());
    v->setGeometry(0, 0, 640, 420);
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(10);
    v->setFont(f);
    v->BeepHook = [this](unsigned kind) { beeps.push_back(kind); };
    v->SetPrompts(&prompts);
    window->show();
    QApplication::setActiveWindow(window.get());
    v->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Shows text from a file read in place.
  std::filesystem::path Load(const std::string& text, const std::string& name = "report.txt") {
    const std::filesystem::path file = dir / name;
    testenv::WriteFile(file, text);
    v->LoadFromStream(std::make_unique<TFileStream>(file.string()));
    QApplication::processEvents();
    return file;
  }
  void LayOutAll() {
    for (int i = 0; i < 1000000 && !v->AppIdle(); ++i) {
    }
    ASSERT_TRUE(v->LayoutComplete());
    ASSERT_FALSE(v->Estimated());
  }
  // Selects the bytes From..To as a stream selection.
  void SelectBytes(std::int64_t From, std::int64_t To) {
    const TLinePos s = v->OffsetToPos(From), e = v->OffsetToPos(To);
    v->Anchor = s;
    v->SetSelection(s, e, smExtend);
    v->SetCaretOffset(To);
  }
  std::string SelText() {
    std::string s;
    v->GetSelText(s);
    return s;
  }

  std::unique_ptr<QWidget> window;
  TTextViewer* v = nullptr;
  TScriptedPrompts prompts{{}, mrOk};
  std::vector<unsigned> beeps;
  std::filesystem::path dir;
};
