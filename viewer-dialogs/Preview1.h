#pragma once

// TPreview: the "Preview" tool window. It shows the first pages of a
// spooled file as read-only plain text so that the user can point at the
// text from which bookmarks (profile editor) or archive data values (data
// value form) are taken: select text, then press a tool button or drag the
// selection onto one of the form's fields. Either way the form gets the
// selection's text, column, length and line.
//
// Settings (HKEY_CURRENT_USER):
//   \Software\HGSD\Vellicor\Explorer\Forms\Preview  WindowT, WindowL,
//       WindowWd, WindowHt (1, 1, 483, 289)
//   \Software\HGSD\Vellicor\Explorer\SplPreview     FontName ("Courier New"),
//       FontSize (10), FontStyle (bits: 1 bold, 2 italic, 4 underline,
//       8 strike-out), FontColor

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QLineEdit;
class QMenu;
class QMimeData;
class TPDFProfileOptions;
class TPrompts;
class TQuarnDataValuesForm;

// What a pick takes from the preview's selection.
struct TPreviewPick {
  std::string Text;         // the selected text (Windows-1252 bytes)
  int Column = 0;           // 1-based column of its first character
  int Length = 0;           // characters
  int Line = 0;             // 0-based line
  bool CrossesLine = false; // the selection runs over a line end

  bool operator==(const TPreviewPick&) const = default;
};

// The highest column, length and line offset a pick may give.
inline constexpr int kPickMaxNumber = 999;

// Why a pick cannot fill a field that holds MaxLength characters; empty
// when it can.
std::string PickRefusal(const TPreviewPick& Pick, int MaxLength);

// The MIME type a dragged selection travels in. The data holds a token of
// this program run, so that a drop from another program is never taken.
inline constexpr const char* kPreviewPickMime = "application/x-hgsd-preview-pick";
std::unique_ptr<QMimeData> PickToMime(const TPreviewPick& Pick);
// The pick of a drag from this program's preview; nothing for any other.
std::optional<TPreviewPick> PickFromMime(const QMimeData* Data);

// The preview's text control: read-only, no wrap. A press inside the
// selection starts dragging it at once (no distance to move first) and
// keeps the selection; a press elsewhere moves the caret as usual.
class TexRichEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TexRichEdit(QWidget* Parent = nullptr);
  // Selection start and length at the last press inside a selection.
  int LastSelStart = 0;
  int LastSelLength = 0;
  // The data a drag of the selection carries (null: nothing to drag; the
  // owner has said why).
  std::function<std::unique_ptr<QMimeData>()> DragData;
  // Runs the drag (a real drag when not set; tests record it instead).
  std::function<void(std::unique_ptr<QMimeData>)> StartDrag;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
};

class TPreview : public QMainWindow {
  Q_OBJECT

 public:
  explicit TPreview(QWidget* Parent = nullptr);

  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }
  // The forms that picks fill (none: their buttons stay off).
  TPDFProfileOptions* ProfileOptions = nullptr;
  TQuarnDataValuesForm* DataValuesForm = nullptr;
  // The font dialog (a real one when not set); nothing when cancelled.
  std::function<std::optional<QFont>(const QFont& Current)> AskFont;

  // Shows report text (Windows-1252 bytes) as plain text, never as markup.
  // Form feeds and carriage returns are left out so that columns count as
  // in the report.
  void LoadReportText(const std::string& Text);
  // Shows the window at its stored place, in front of Owner (the form
  // that takes the picks; it may run modally). Closed, the window goes back
  // to the parent it was made with.
  void ShowPreview(QWidget* Owner = nullptr);
  // Says in the status bar why something was not done.
  void ShowStatus(const std::string& Text);
  std::string StatusText() const;
  // The pick of the current selection.
  TPreviewPick SelectionPick() const;

  // The 0-based line of the last anchor or data-search text taken.
  int AnchorLine = 0;

  void FormShow();
  void FormClose();
  void FontEditPopMnuClick();
  void Search1Click();
  void FindDialog1Find();
  void Copy1Click();
  void SelectAll1Click();
  void Deselect1Click();
  void Close1Click();
  void PreviewEditorSelectionChange();
  void KeyAnchorBtnClick();
  void KeyTextBtnClick();
  void QnDataSrchBtnClick();
  void QuarnDataValBtnClick();

  TexRichEdit* PreviewEditor;
  QAction *KeyAnchorBtn, *KeyTextBtn, *QnDataSrchBtn, *QuarnDataValBtn, *CopyBtn, *Font1, *FindBtn;
  QAction *Close1, *Copy2, *SelectAll2, *Deselect1, *Find1;
  QMenu* PreviewPopupMenu;
  QAction *FontEditPopMnu, *Search1, *Copy1, *SelectAll1, *Deselect2;
  QDialog* FindDialog1;
  QLineEdit* FindText;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  TPrompts& Prompts();
  // The current selection as a pick for a field of MaxLength characters;
  // nothing (and the status bar says why) when it does not fit.
  std::optional<TPreviewPick> FittingPick(int MaxLength);
  void EnableActions();
  void ApplyStoredFont();

  TPrompts* prompts_ = nullptr;
  QPointer<QWidget> home_;
};
