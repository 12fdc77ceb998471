#pragma once

// The recent-files list: file names, most recent first, kept under a key of
// HKEY_CURRENT_USER as the text values MRU1 (the most recent), MRU2, ...,
// and mirrored as menu items under a parent menu.
//
// TMRUList is the list and its settings without any window; TrlkMRU adds the
// menu items (TMRUMenuItem) and the owner's click handler.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TRegistry;

// The viewer's recent-files key and its settings: AutoSave (Boolean,
// default true: keep the list in this key) and AutoSaveCount (1 to 10,
// default 4: how many files).
inline const std::string kRecentFilesKey = "\\Software\\HGSD\\Vellicor\\Explorer\\MRU";

class TMRUList {
 public:
  static constexpr unsigned kLargestMaxItems = 2147483646u;

  unsigned MaxItems() const { return maxItems_; }
  // 0 becomes 1; 2^31 and above become kLargestMaxItems; the list is then
  // cut from its end to the new size.
  void SetMaxItems(std::uint32_t Value);

  const std::vector<std::string>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }

  // Puts FileName first (moving it when listed) and drops the oldest beyond
  // MaxItems. An empty name is ignored.
  void AddItem(const std::string& FileName);
  // True when FileName was listed (it is then removed).
  bool RemoveItem(const std::string& FileName);
  void Clear();

  // Loads the values MRU1 to MRU<MaxItems> of the key (numbers that are
  // missing are skipped). Returns false and leaves the list as it was when
  // the key does not exist or KeyPath is blank.
  bool LoadFromRegistry(TRegistry& Reg, const std::string& KeyPath);
  // Replaces every numbered MRU value of the key (creating it) by the list.
  // False when KeyPath is blank or the key cannot be opened or written.
  bool SaveToRegistry(TRegistry& Reg, const std::string& KeyPath) const;

  // Called after every change of the list.
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  unsigned maxItems_ = 4;
  std::vector<std::string> items_;
};

// A menu item of the recent-files list; Tag is its list position.
class TMRUMenuItem : public QAction {
  Q_OBJECT
 public:
  TMRUMenuItem(const QString& Caption, int Tag, QObject* Parent) : QAction(Caption, Parent), Tag(Tag) {}
  int Tag;
};

using TMRUClickEvent = std::function<void(QObject* Sender, const std::string& FileName)>;

class TrlkMRU : public QObject {
  Q_OBJECT
 public:
  explicit TrlkMRU(QObject* Parent = nullptr);
  // Saves the list under RegistryPath (when set).
  ~TrlkMRU() override;

  unsigned MaxItems() const { return list_.MaxItems(); }
  void SetMaxItems(std::uint32_t Value) { list_.SetMaxItems(Value); }

  bool ShowFullPath() const { return showFullPath_; }
  void SetShowFullPath(bool Value);

  // A key of HKEY_CURRENT_USER; setting another text loads the list from it.
  const std::string& RegistryPath() const { return registryPath_; }
  void SetRegistryPath(const std::string& Path);

  // The menu the items are shown in; changing it moves them.
  QMenu* ParentMenuItem() const { return parent_; }
  void SetParentMenuItem(QMenu* Menu);

  TMRUClickEvent OnClick;

  const std::vector<std::string>& Items() const { return list_.Items(); }
  void AddItem(const std::string& FileName) { list_.AddItem(FileName); }
  bool RemoveItem(const std::string& FileName) { return list_.RemoveItem(FileName); }
  bool LoadFromRegistry();
  bool SaveToRegistry();

  // The caption of a menu item for a file name: the whole name or only its
  // file name part, with every "&" doubled so that it shows as one.
  static QString MenuCaption(const std::string& FileName, bool FullPath);

 private:
  void RebuildMenu();
  void RemoveMenuItems(QMenu* Menu);

  TMRUList list_;
  bool showFullPath_ = true;
  std::string registryPath_;
  QPointer<QMenu> parent_;
};

// Sets up a recent-files list from the settings: MaxItems from
// AutoSaveCount, then the registry path kRecentFilesKey when AutoSave is
// set (which loads the list) or none.
void ApplyRecentFilesSettings(TrlkMRU& Mru);
