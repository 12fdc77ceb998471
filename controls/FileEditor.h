#pragma once

// TStreamEditor: the editor with an edit stream of its own, loading any
// stream. TFileEditor: the editor bound to one file on disk.
//
// TFileEditor opens its file with an advisory lock (flock, taken without
// waiting: exclusive with FileLocking, shared without), so that the suite's
// other editors cannot open a file one of them holds exclusively ("X is in
// use by another program"); other programs are not kept out. The file stays
// open while it is edited: unchanged text is read from it, changes are kept
// in memory.
//
// A save in place never touches the file being read: the text, its bytes as
// they are, goes into a new file beside it (made by mkstemp, with the file's mode), which is
// flushed to disk and locked; the previous version is kept as the name plus
// ".BAK" (a hard link, else a copy); the new file is renamed over the name,
// so that the name always exists; the text then reads from the new file.
// A symbolic link's target is replaced, not the link. A failed save leaves
// the file, the backup and the text (titled, modified) as they were and
// says so.
//
// A text that LoadStream took from a file (a viewer's tab) is watched the
// same way, by the file it reads from.
//
// Before a save and when the editor takes the focus the file is checked: a
// file changed in place (another size or time) makes the text read-only
// with a message, and the text reads the file as it is now around the
// user's changes (what was cut off the file is gone); it can always be
// saved under another name, which makes it editable again, and is saved
// over the changed file only when the user agrees. A file replaced by
// another program (another device or inode behind the name) is only saved
// over when the user agrees.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "controls/BigEditor.h"
#include "foundation/Prompts.h"

class TFileStream;

class TStreamEditor : public TBigEditor {
  Q_OBJECT
 public:
  explicit TStreamEditor(QWidget* Parent = nullptr);

  // Clears the text (which asks about changes first in the file editor),
  // then shows Stream (nullptr: empty), read as it is needed: the stream
  // stays open while the text is shown. False when the clear was refused.
  bool LoadStream(std::unique_ptr<TStream> Stream);

 protected:
  bool clearRefused_ = false;
};

using TSaveModifiedEvent = std::function<void(TLinesViewer* Sender, TModalResult& SaveRequest)>;

class TFileEditor : public TStreamEditor {
  Q_OBJECT
 public:
  explicit TFileEditor(QWidget* Parent = nullptr);
  ~TFileEditor() override;

  // --- Published properties ----------------------------------------------------------
  int FileAttributes = 0;  // the file's mode when it was opened; 0 untitled
  bool BackupFiles = true;
  bool FileLocking = true;
  TNotifyEvent OnSaveNewFile;
  TNotifyEvent OnNewFileName;
  TSaveModifiedEvent OnSaveModified;

  const std::string& FileName() const { return fileName_; }
  // Opens Value (after asking about changes); empty: clears the text.
  // EFOpenError when the file cannot be opened or another program holds
  // it; the previous text then stays.
  void SetFileName(const std::string& Value);
  // The write protection the owner asks for; reading gives the store's own
  // flag, which the read-only question may have set.
  void SetReadOnly(bool On) override;
  bool ReadOnlyProperty() const { return readOnly_; }

  // Whether the text may be replaced: asks OnSaveModified about a modified
  // text.
  bool QuerySaveModified();
  // Saves the text as Name: in place when Name is the edited file (under
  // any spelling or link), else as a new file (in the SaveMode's form) that
  // the text is then bound to. An empty Name fires OnSaveNewFile. A failure
  // is told to the user; the file, its backup and the text stay as they
  // were.
  void SaveToFile(const std::string& Name) override { TrySaveToFile(Name); }
  // The same; true when the text was saved.
  bool TrySaveToFile(const std::string& Name);
  void ClearText() override;

  // The backup name of a file.
  static std::string BackupName(const std::string& Name) { return Name + ".BAK"; }

  // Checks the file behind the text (see above); false when the text was
  // made read-only because the file changed in place.
  bool CheckFile();

  // The owner's own save of the text (a text loaded with LoadStream from a
  // file is watched as an edited file is): writes the whole text into the
  // new file File, reading a source file that was changed in place
  // meanwhile as it is now (as CheckFile does, without the message).
  // Raises what the write raises.
  void WriteTextTo(const std::string& File);
  // After such a save: Written is open on the text as it was written. A
  // text that still reads from a file another program can change (one that
  // still has a name) reads from Written from then on, so that it belongs
  // to the file saved; a change of the old file no longer protects it.
  void TextSaved(std::unique_ptr<TFileStream> Written);

 protected:
  void DoEnter() override;
  // A read that finds the file changed in place checks the file instead of
  // ending the view.
  void SourceFailed(const std::string& Message) override;
  using TStreamEditor::SourceFailed;
  // The steps of a save, for tests that make one fail: returns false to make
  // the step fail. Step: "write", "backup", "rename".
  virtual bool SaveStep(const char* Step) { (void)Step; return true; }

 private:
  enum TFileState { fsSame, fsChanged, fsReplaced };
  TFileState FileState() const;
  TFileStream* OpenFileStream() const;
  // Opens and locks a file for reading; EFOpenError when another program
  // holds it.
  std::unique_ptr<TFileStream> OpenLocked(const std::string& Name) const;
  // Writes the text's bytes into a new file that replaces Target (the
  // edited file), keeping a backup; the new file, opened and locked, becomes
  // the text's source. False after telling the user why.
  bool WriteInPlace(const std::string& Target);
  // Saves under another name and binds the text to that file.
  bool SaveAs(const std::string& Name);
  // The text reads from Fresh, a file of the text's bytes as they were
  // written (SizeBefore: the text's size then).
  void ReadFrom(std::unique_ptr<TFileStream> Fresh, std::int64_t SizeBefore);
  // The name of the file the text reads from, for the messages.
  std::string WatchedName() const;
  void Fail(const std::string& Message);
  // The file changed in place: the text is made read-only and reads the
  // file as it is now (told once when Tell is set).
  void NoteChange(bool Tell);
  // A save bound the text to a file of its own: the protection from before
  // a change of the file comes back.
  void ChangeSettled();

  std::string fileName_;
  bool readOnly_ = false;
  bool asked_ = false;          // QuerySaveModified already answered for this change
  bool changeReported_ = false;  // the file changed in place: said once
  bool changed_ = false;         // the file changed in place: the text reads it as it is now
  bool protectedBefore_ = false;  // the write protection from before the change
};
