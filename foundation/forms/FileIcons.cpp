#include "foundation/forms/FileIcons.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

#include "platform/WholeFile.h"

namespace {

// The MIME type of a name, by its extension; application/octet-stream when
// the name says nothing.
QMimeType TypeByName(const QString& Name) {
  static const QMimeDatabase mimes;
  return mimes.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
}

QIcon ThemeIcon(const QMimeType& Type) {
  QIcon icon = QIcon::fromTheme(Type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(Type.genericIconName());
  return icon;
}

// Qt's provider asks the MIME database (and the platform theme) about the
// file itself, which reads the content of a file without a known
// extension; this one looks at the name and the file's kind (from stat)
// only.
class TNameOnlyFileIcons : public QFileIconProvider {
 public:
  QIcon icon(IconType Type) const override { return QFileIconProvider::icon(Type); }

  QIcon icon(const QFileInfo& Info) const override {
    if (Info.isRoot()) return icon(Drive);
    if (Info.isDir()) return icon(Folder);
    if (!Info.isFile()) return icon(File);
    const QIcon found = ThemeIcon(TypeByName(Info.fileName()));
    return found.isNull() ? icon(File) : found;
  }

  QString type(const QFileInfo& Info) const override {
    if (Info.isRoot()) return QStringLiteral("Drive");
    if (Info.isDir()) return QStringLiteral("Folder");
    if (Info.isFile()) {
      // A name that says nothing of the type: its extension says what it is.
      const QMimeType mime = TypeByName(Info.fileName());
      if (mime.isDefault())
        return Info.suffix().isEmpty() ? QStringLiteral("File") : Info.suffix().toUpper() + QStringLiteral(" File");
      return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
    if (Info.isSymLink()) return QStringLiteral("Shortcut");
    return QStringLiteral("Unknown");
  }
};

// Sees each widget of the program as it is first shown (polished).
class TFileDialogWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Polish)
      if (auto* dialog = qobject_cast<QFileDialog*>(Watched); dialog && dialog->iconProvider() != NameOnlyFileIcons())
        dialog->setIconProvider(NameOnlyFileIcons());
    return false;
  }
};

QFileDialog* QtDialog(QWidget* Parent, const char* Name, const QString& Caption, const QString& Folder) {
  auto* dialog = new QFileDialog(Parent, Caption, Folder);
  dialog->setObjectName(Name);
  ListByNameOnly(*dialog);
  return dialog;
}

QString Ask(QFileDialog* Dialog) {
  QString chosen;
  if (Dialog->exec() == QDialog::Accepted && !Dialog->selectedFiles().isEmpty())
    chosen = Dialog->selectedFiles().front();
  delete Dialog;
  return chosen;
}

}  // namespace

QAbstractFileIconProvider* NameOnlyFileIcons() {
  static TNameOnlyFileIcons icons;
  return &icons;
}

void ListByNameOnly(QFileDialog& Dialog) {
  // A desktop's own dialog would list by its own rules.
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setIconProvider(NameOnlyFileIcons());
}

void ListEveryFileDialogByNameOnly() {
  static TFileDialogWatch* watch = nullptr;
  if (watch || !qApp) return;
  watch = new TFileDialogWatch(qApp);
  qApp->installEventFilter(watch);
}

QString AskFileToOpen(QWidget* Parent, const QString& Caption, const QString& Folder, const QString& Filter) {
  QFileDialog* dialog = QtDialog(Parent, "OpenFileDialog", Caption, Folder);
  dialog->setFileMode(QFileDialog::ExistingFile);
  if (!Filter.isEmpty()) dialog->setNameFilter(Filter);
  return Ask(dialog);
}

QString AskFolder(QWidget* Parent, const QString& Caption, const QString& Folder) {
  QFileDialog* dialog = QtDialog(Parent, "FolderDialog", Caption, Folder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  return Ask(dialog);
}

bool RetrieveIcon(const std::string& FileName, QIcon& Graphic) {
  try {
    if (FileName.empty()) return false;
    const QString name = QString::fromStdString(FileName);
    QFileInfo info(name);
    QIcon icon;
    if (info.isFile()) {
      // An icon file is its own picture; any other existing file gets the
      // icon of its type, by its name.
      std::string bytes;
      QPixmap picture;
      if (info.suffix().compare("ico", Qt::CaseInsensitive) == 0 && ReadWholeFile(FileName, bytes) &&
          picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()), "ICO"))
        icon = QIcon(picture);
      if (icon.isNull()) icon = NameOnlyFileIcons()->icon(info);
    }
    if (icon.isNull()) icon = ThemeIcon(TypeByName(name));
    if (icon.isNull() || icon.pixmap(16, 16).isNull()) return false;
    Graphic = icon;
    return true;
  } catch (...) {
    return false;
  }
}
