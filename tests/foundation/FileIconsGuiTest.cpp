// The suite's file dialogs and file icons know files by their names: a
// folder is listed, and a file's icon found, without opening any file (a
// file whose read waits, such as /proc/kmsg, would hold the program).

#include "foundation/forms/FileIcons.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIcon>
#include <QTest>
#include <QWidget>

#include "tests/support/FileOpens.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WhenShown.h"

namespace {

namespace fs = std::filesystem;

TEST(FileIconsGuiTest, DialogsAndIconsOpenNoFile) {
  const fs::path folder = testenv::MakeDir("by-name");
  for (const char* name : {"kmsg", "notes", "tool.sh", "REPORT1.prn"})
    testenv::WriteFile(folder / name, "content that names no type\n");
  testenv::TFileOpens opens(folder);
  ASSERT_TRUE(opens.Watching());

  // The open dialog lists the folder, the type of each file shown.
  QWidget owner;
  bool listed = false;
  testenv::WhenNamedShown(&owner, "OpenFileDialog", [&](QWidget* Shown) {
    auto* dialog = static_cast<QFileDialog*>(Shown);
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QString kmsg = QString::fromStdString((folder / "kmsg").string());
    listed = model && QTest::qWaitFor([&] {
      const QModelIndex row = model->index(kmsg);
      return row.isValid() && !model->type(row).isEmpty();
    });
    dialog->reject();
  });
  EXPECT_TRUE(AskFileToOpen(&owner, "Open", QString::fromStdString(folder.string()), "All files (*)").isEmpty());
  EXPECT_TRUE(listed);

  // The icon of a file by its name.
  for (const char* name : {"kmsg", "tool.sh"}) {
    QIcon icon;
    RetrieveIcon((folder / name).string(), icon);
  }
  const std::vector<std::string> read = opens.Opened();
  EXPECT_TRUE(read.empty()) << read.front();
}

}  // namespace
