#include "controls/FileEditor.h"

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileLocks.h"

namespace {

// The store's window while a file is edited (the largest it takes).
constexpr int kEditWindow = 65535;

// True when the user may not write the file (no write bit at all, or no
// write access): its text is protected unless the user says otherwise.
bool IsReadOnlyFile(const std::string& Name, mode_t Mode) {
  return (Mode & 0222) == 0 || ::access(Name.c_str(), W_OK) != 0;
}

}  // namespace

// --- TStreamEditor ---------------------------------------------------------------------------

TStreamEditor::TStreamEditor(QWidget* Parent) : TBigEditor(Parent) {
  SetLinesBuffer(std::make_unique<TEditStream>());
}

bool TStreamEditor::LoadStream(std::unique_ptr<TStream> Stream) {
  clearRefused_ = false;
  Clear();
  if (clearRefused_) return false;
  LoadFromStream(std::move(Stream));
  EditStream().SetWindowSize(kEditWindow);
  SetMaxLineLength(MaxLineLength());
  SetStateFlag(stEmpty, GetTextSize() == 0);
  InvalidateAll();
  return true;
}

// --- TFileEditor -------------------------------------------------------------------------------

TFileEditor::TFileEditor(QWidget* Parent) : TStreamEditor(Parent) {
  BackupFiles = true;
  FileLocking = true;
}

TFileEditor::~TFileEditor() = default;

void TFileEditor::SetReadOnly(bool On) {
  readOnly_ = On;
  TStreamEditor::SetReadOnly(On);
}

bool TFileEditor::QuerySaveModified() {
  if (asked_ || !(State & stModified) || !OnSaveModified) return true;
  TModalResult request = mrNone;
  OnSaveModified(this, request);
  switch (request) {
    case mrCancel:
      return false;
    case mrYes:
      TrySaveToFile(fileName_);
      return !(State & stModified);
    case mrNo:
      SetStateFlag(stModified, false);
      return true;
    default:
      return true;
  }
}

void TFileEditor::ClearText() {
  if (!QuerySaveModified()) {
    clearRefused_ = true;
    return;
  }
  fileName_.clear();
  FileAttributes = 0;
  changeReported_ = changed_ = false;
  EditStream().ReadOnly = readOnly_;
  if (OnNewFileName) OnNewFileName(this);
  TStreamEditor::ClearText();
}

TFileStream* TFileEditor::OpenFileStream() const { return dynamic_cast<TFileStream*>(EditStream().Stream()); }

std::unique_ptr<TFileStream> TFileEditor::OpenLocked(const std::string& Name) const {
  auto stream = std::make_unique<TFileStream>(Name);
  // A file system without locks is edited without them.
  if (LockOpenFile(stream->Handle(), FileLocking) == lrInUse)
    throw EFOpenError(Name + " is in use by another program");
  return stream;
}

void TFileEditor::SetFileName(const std::string& Value) {
  if (!QuerySaveModified()) return;
  asked_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{asked_};
  if (Value.empty()) {
    Clear();
    return;
  }
  // Opened first: a file that cannot be opened leaves the text as it was.
  // The file this editor holds is let go first, so that its own lock does
  // not keep it out.
  if (const TFileStream* open = OpenFileStream(); open && IsSameFile(Value, open->Opened().st_dev, open->Opened().st_ino))
    LoadStream(nullptr);
  std::unique_ptr<TFileStream> stream = OpenLocked(Value);
  const mode_t mode = stream->Opened().st_mode;
  LoadStream(nullptr);
  LoadStream(std::move(stream));
  fileName_ = Value;
  FileAttributes = static_cast<int>(mode & 07777);
  changeReported_ = changed_ = false;
  if (IsReadOnlyFile(Value, mode)) {
    char question[4096];
    std::snprintf(question, sizeof question, "%s is read only. Prevent changes to edited text?", Value.c_str());
    const int answer = Prompts().MessageDlg(question, mtInformation, mbYes | mbNo | mbCancel, 0);
    // Cancel keeps the text protected.
    EditStream().ReadOnly = answer != mrNo;
    if (answer != mrYes && answer != mrNo) return;
  } else {
    EditStream().ReadOnly = readOnly_;
  }
  if (OnNewFileName) OnNewFileName(this);
}

TFileEditor::TFileState TFileEditor::FileState() const {
  const TFileStream* file = OpenFileStream();
  if (!file) return fsSame;
  if (!file->Unchanged()) return fsChanged;
  if (!fileName_.empty() && !IsSameFile(fileName_, file->Opened().st_dev, file->Opened().st_ino)) return fsReplaced;
  return fsSame;
}

std::string TFileEditor::WatchedName() const {
  if (!fileName_.empty()) return fileName_;
  const TFileStream* file = OpenFileStream();
  return file ? file->FileName() : std::string();
}

bool TFileEditor::CheckFile() {
  if (!OpenFileStream() || (!changed_ && FileState() != fsChanged)) return true;
  NoteChange(true);
  return false;
}

void TFileEditor::NoteChange(bool Tell) {
  if (!changed_ && FileState() == fsChanged) {
    changed_ = true;
    protectedBefore_ = EditStream().ReadOnly;
    EditStream().ReadOnly = true;
    // The bytes the text had from the file are gone: what is there now is
    // all there is to show and to save.
    TFileStream* file = dynamic_cast<TFileStream*>(EditStream().Stream());
    file->AcceptChange();
    const std::int64_t caret = GetCaretOffset();
    EditStream().SourceChanged(file->Size());
    ResetText(caret);
  }
  if (Tell && changed_ && !changeReported_) {
    changeReported_ = true;
    Prompts().MessageDlg(WatchedName() +
                             " was changed by another program. The text is now read-only and shows the file as it "
                             "is now around your changes; Save As keeps it under another name.",
                         mtWarning, mbOK, 0);
  }
}

void TFileEditor::ChangeSettled() {
  if (changed_) EditStream().ReadOnly = protectedBefore_;
  changed_ = changeReported_ = false;
}

void TFileEditor::SourceFailed(const std::string& Message) {
  if (!OpenFileStream() || changed_ || FileState() != fsChanged) {
    TStreamEditor::SourceFailed(Message);
    return;
  }
  // Told from the event loop: this may run while the window paints.
  QMetaObject::invokeMethod(
      this, [this] { Guarded([this] { CheckFile(); }); }, Qt::QueuedConnection);
}

void TFileEditor::DoEnter() {
  TStreamEditor::DoEnter();
  // Asked from the event loop: a message box must not take the focus while
  // it is being given. Nor is it put over a dialog that a command opened
  // meanwhile (the focus comes back from a menu as its command starts): a
  // save reads the change without a word, and the next entry tells it.
  if (OpenFileStream() && !changeReported_)
    QMetaObject::invokeMethod(
        this,
        [this] {
          const QWidget* modal = QApplication::activeModalWidget();
          if (modal && modal != window()) return;
          Guarded([this] { CheckFile(); });
        },
        Qt::QueuedConnection);
}

void TFileEditor::Fail(const std::string& Message) { Prompts().MessageDlg(Message, mtError, mbOK, 0); }

bool TFileEditor::TrySaveToFile(const std::string& Name) {
  if (Name.empty()) {
    if (OnSaveNewFile) OnSaveNewFile(this);
    return !(State & stModified);
  }
  const TFileStream* file = OpenFileStream();
  const bool inPlace = !fileName_.empty() && (Name == fileName_ || (file && IsSameFile(Name, file->Opened().st_dev,
                                                                                        file->Opened().st_ino)));
  // A file changed in place is read as it is now, whichever way it is saved.
  NoteChange(false);
  if (inPlace) {
    // Protected by the owner or the user, not by the change.
    if (changed_ ? protectedBefore_ : ReadOnly()) return false;
    const char* question = nullptr;
    if (changed_)
      question = " was changed by another program since it was opened. Save over it?";
    else if (FileState() == fsReplaced)
      question = " has been replaced by another program since it was opened. Save over it?";
    if (question && Prompts().MessageDlg(fileName_ + question, mtWarning, mbYes | mbNo, 0) != mrYes) return false;
    if (!WriteInPlace(ResolveSymlinks(fileName_))) return false;
  } else {
    if (LockedExclusively(Name)) {
      Fail(Name + " is in use by another program");
      return false;
    }
    if (!SaveAs(Name)) return false;
  }
  return true;
}

bool TFileEditor::SaveAs(const std::string& Name) {
  // Written in the form SaveMode chooses, replacing the file whole; the
  // view's places follow their lines when the form changes them.
  const std::string target = ResolveSymlinks(Name);
  const std::int64_t before = GetTextSize();
  SaveInPlace = true;
  try {
    TStreamEditor::SaveToFile(target);
  } catch (const std::exception& e) {
    SaveInPlace = false;
    Fail(e.what());
    return false;
  }
  SaveInPlace = false;
  // The text now reads from the new file.
  std::unique_ptr<TFileStream> fresh;
  try {
    fresh = OpenLocked(Name);
  } catch (const EFOpenError&) {
    fresh = std::make_unique<TFileStream>(Name);  // taken by another editor meanwhile: shown unlocked
  }
  FileAttributes = static_cast<int>(fresh->Opened().st_mode & 07777);
  ReadFrom(std::move(fresh), before);
  fileName_ = Name;
  ChangeSettled();
  SetStateFlag(stModified, false);
  if (OnNewFileName) OnNewFileName(this);
  return true;
}

void TFileEditor::ReadFrom(std::unique_ptr<TFileStream> Fresh, std::int64_t SizeBefore) {
  const std::int64_t caret = GetCaretOffset();
  EditStream().SetStream(std::move(Fresh));
  Layout.TextChanged();
  // Display line breaks were written: the text is laid out again.
  if (GetTextSize() != SizeBefore) ResetText(caret);
  SetStateFlag(stCanUndo, false);
  SetStateFlag(stCanRedo, false);
  SetStateFlag(stEmpty, GetTextSize() == 0);
  InvalidateAll();
}

void TFileEditor::WriteTextTo(const std::string& File) {
  NoteChange(false);
  TStreamEditor::SaveToFile(File);
}

void TFileEditor::TextSaved(std::unique_ptr<TFileStream> Written) {
  // A source without a name any more (the viewer's own download, or the
  // file the save has just replaced) can change no more: the text keeps it,
  // and with it its undo steps.
  const TFileStream* source = OpenFileStream();
  struct stat st {};
  if (Written && source && ::fstat(source->Handle(), &st) == 0 && st.st_nlink > 0)
    ReadFrom(std::move(Written), GetTextSize());
  ChangeSettled();
}

bool TFileEditor::WriteInPlace(const std::string& Target) {
  TEditStream& store = EditStream();
  TAtomicFileWriter out;
  if (!SaveStep("write") || !out.Open(Target)) {
    Fail("Cannot save " + Target + ": " + std::strerror(errno ? errno : EIO));
    return false;
  }
  bool written = false;
  std::string why;
  BeginBusy(GetTextSize());
  try {
    CopyTextToFile(store, out, 0, store.TextSize());
    written = SaveStep("flush") && out.Finish();
    if (!written) why = std::strerror(errno ? errno : EIO);
  } catch (const std::exception& e) {
    why = e.what();
  }
  EndBusy();
  if (!written) {
    Fail("Cannot save " + Target + ": " + why + ". The file was not changed.");
    return false;
  }

  // The new file is opened and locked before it takes the name, so that no
  // other editor can take it meanwhile.
  std::unique_ptr<TFileStream> fresh;
  try {
    fresh = std::make_unique<TFileStream>(out.TempName());
  } catch (const std::exception& e) {
    Fail("Cannot save " + Target + ": " + e.what() + ". The file was not changed.");
    return false;
  }
  LockOpenFile(fresh->Handle(), FileLocking);
  const std::string backupName = BackupName(Target);
  TBackupFile backup;
  const bool keepBackup = BackupFiles && ::access(Target.c_str(), F_OK) == 0;
  if (keepBackup && !(SaveStep("backup") && backup.Prepare(Target, backupName))) {
    Fail("Cannot keep the previous version of " + Target + " as \"" + backupName + "\". The file was not changed.");
    return false;
  }
  if (!SaveStep("rename") || !out.Commit()) {
    Fail("Unable to replace " + Target + ". The file was not changed.");
    return false;
  }
  if (keepBackup && !backup.Commit())
    Fail(Target + " was saved, but its previous version could not be kept as \"" + backupName + "\".");
  if (!BackupFiles) ::unlink(backupName.c_str());

  // The text reads from the new file: the same bytes, so the layout stays.
  fresh->Renamed(fileName_);
  FileAttributes = static_cast<int>(fresh->Opened().st_mode & 07777);
  store.SetStream(std::move(fresh));
  Layout.TextChanged();
  ChangeSettled();
  SetStateFlag(stModified, false);
  SetStateFlag(stCanUndo, store.UndoCount() > 0);
  SetStateFlag(stCanRedo, store.RedoCount() > 0);
  SetStateFlag(stEmpty, GetTextSize() == 0);
  InvalidateAll();
  return true;
}
