/*
 * Keeps the recent-files list and its menu. TMRUList holds the names most recent first, capped at
 * maxItems_, and calls OnChange after each change. It reads and writes the numbered values under a
 * key of HKEY_CURRENT_USER through TRegistry. TrlkMRU hooks OnChange to RebuildMenu, which
 * replaces its TMRUMenuItem actions in the parent menu, and saves the list when destroyed.
 * ApplyRecentFilesSettings sets the maximum before the path, because setting the path loads the
 * list and the load reads only up to the maximum.
 */
#include "foundation/forms/rlkMRU.h"

#include <QMenu>
#include <algorithm>
#include <cctype>

#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Registry.h"

namespace {

constexpr HKEY kRoot = HKEY_CURRENT_USER;

bool IsBlank(const std::string& s) {
  // An empty path also counts as blank, so loading and saving then refuse.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// True for "MRU" followed by a number from 1 (names ignore case).
bool IsNumberedValue(const std::string& name) {
  if (name.size() < 4) return false;
  // The prefix ignores case, and a leading zero is refused. "mru2" is accepted, while "MRU0" and
  // "MRU01" are not.
  if (!SameText(std::string_view(name).substr(0, 3), "MRU") || name[3] == '0') return false;
  return std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

void TMRUList::SetMaxItems(std::uint32_t Value) {
  // Example: 0 gives 1, and 0x80000000 gives 2147483646.
  if (Value == 0) maxItems_ = 1;
  else if (Value >= 0x80000000u) maxItems_ = kLargestMaxItems;
  else maxItems_ = Value;
  // OnChange fires only when the list was actually cut.
  if (items_.size() > maxItems_) {
    items_.resize(maxItems_);
    Changed();
  }
}

void TMRUList::AddItem(const std::string& FileName) {
  if (FileName.empty()) return;
  auto it = std::find(items_.begin(), items_.end(), FileName);
  // The match is exact and case-sensitive; an existing entry is moved to the front, not
  // duplicated.
  if (it != items_.end()) items_.erase(it);
  items_.insert(items_.begin(), FileName);
  while (items_.size() > maxItems_) items_.pop_back();
  Changed();
}

bool TMRUList::RemoveItem(const std::string& FileName) {
  auto it = std::find(items_.begin(), items_.end(), FileName);
  if (it == items_.end()) return false;
  items_.erase(it);
  Changed();
  return true;
}

void TMRUList::Clear() {
  // An empty list triggers no change notification.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

bool TMRUList::LoadFromRegistry(TRegistry& Reg, const std::string& KeyPath) {
  if (IsBlank(KeyPath)) return false;
  Reg.SetRootKey(kRoot);
  Reg.SetAccess(KEY_READ);
  if (!Reg.OpenKeyReadOnly(KeyPath)) return false;
  // The numbered values present, in number order (numbers that are missing
  // are skipped; numbers beyond MaxItems are not read).
  std::vector<std::pair<unsigned long, std::string>> numbered;
  for (const auto& name : Reg.GetValueNames()) {
    // Names longer than 13 characters (over ten digits) are skipped before the number is parsed.
    if (!IsNumberedValue(name) || name.size() > 13) continue;
    unsigned long n = std::stoul(name.substr(3));
    // Example: with MaxItems 4 and the values MRU1, MRU3 and MRU7, only MRU1 and MRU3 are read.
    if (n <= maxItems_) numbered.emplace_back(n, name);
  }
  // Sorting by the parsed number puts MRU10 after MRU9, where sorting the text would put it after
  // MRU1.
  std::sort(numbered.begin(), numbered.end());
  items_.clear();
  for (const auto& [n, name] : numbered) {
    auto text = Reg.ReadString(name);
    // Unreadable or empty values are skipped, and a repeated name keeps only its lowest-numbered
    // place.
    if (!text || text->empty()) continue;
    if (std::find(items_.begin(), items_.end(), *text) != items_.end()) continue;
    items_.push_back(*text);
  }
  Reg.CloseKey();
  // Each successful load notifies, even one that changed nothing, so the menu is rebuilt.
  Changed();
  return true;
}

bool TMRUList::SaveToRegistry(TRegistry& Reg, const std::string& KeyPath) const {
  if (IsBlank(KeyPath)) return false;
  Reg.SetRootKey(kRoot);
  Reg.SetAccess(KEY_ALL_ACCESS);
  if (!Reg.OpenKey(KeyPath, true)) return false;
  bool ok = true;
  // Every numbered value goes, not only those up to the first gap: a value
  // left behind a gap would come back into the list at the next load.
  for (const auto& name : Reg.GetValueNames())
    if (IsNumberedValue(name)) ok = Reg.DeleteValue(name) && ok;
  // The list is written from MRU1 with no gaps. Because ok comes after &&, every write is
  // attempted even after a failure.
  for (std::size_t i = 0; i < items_.size(); ++i)
    ok = Reg.WriteString("MRU" + std::to_string(i + 1), items_[i]) && ok;
  Reg.CloseKey();
  return ok;
}

TrlkMRU::TrlkMRU(QObject* Parent) : QObject(Parent) {
  // Each change of the list rebuilds the menu.
  list_.OnChange = [this] { RebuildMenu(); };
}

TrlkMRU::~TrlkMRU() {
  // The handler is cleared first so that the list no longer rebuilds the menu while the object is
  // being torn down.
  list_.OnChange = nullptr;
  SaveToRegistry();
}

void TrlkMRU::SetShowFullPath(bool Value) {
  showFullPath_ = Value;
  RebuildMenu();
}

void TrlkMRU::SetRegistryPath(const std::string& Path) {
  // Setting the same path does not reload, so changes made in memory survive.
  if (Path == registryPath_) return;
  registryPath_ = Path;
  LoadFromRegistry();
}

void TrlkMRU::SetParentMenuItem(QMenu* Menu) {
  // The items are removed from the old menu first; parent_ is a QPointer and is null if that menu
  // was destroyed.
  if (parent_) RemoveMenuItems(parent_);
  parent_ = Menu;
  RebuildMenu();
}

bool TrlkMRU::LoadFromRegistry() {
  TRegistry reg;
  return list_.LoadFromRegistry(reg, registryPath_);
}

bool TrlkMRU::SaveToRegistry() {
  TRegistry reg;
  return list_.SaveToRegistry(reg, registryPath_);
}

QString TrlkMRU::MenuCaption(const std::string& FileName, bool FullPath) {
  std::string text = FileName;
  if (!FullPath) {
    // Only '/' counts as a separator. Example: "/data/a&b.log" becomes "a&&b.log", which shows as
    // "a&b.log".
    auto slash = text.find_last_of('/');
    if (slash != std::string::npos) text = text.substr(slash + 1);
  }
  QString caption = QString::fromStdString(text);
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return caption;
}

void TrlkMRU::RemoveMenuItems(QMenu* Menu) {
  for (QAction* action : Menu->actions()) {
    // Only TMRUMenuItem actions are removed; the menu's other actions stay.
    if (auto* item = qobject_cast<TMRUMenuItem*>(action)) {
      Menu->removeAction(item);
      delete item;
    }
  }
}

void TrlkMRU::RebuildMenu() {
  if (!parent_) return;
  RemoveMenuItems(parent_);
  const auto& items = list_.Items();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* item = new TMRUMenuItem(MenuCaption(items[i], showFullPath_), i, parent_);
    connect(item, &QAction::triggered, this, [this, item] {
      const auto& names = list_.Items();
      // The file name is looked up by Tag when the item is clicked, and a Tag outside the list
      // calls nothing.
      if (OnClick && item->Tag >= 0 && item->Tag < static_cast<int>(names.size())) OnClick(this, names[item->Tag]);
    });
    parent_->addAction(item);
  }
}

void ApplyRecentFilesSettings(TrlkMRU& Mru) {
  TRegistry reg;
  // A missing value gives 4. A negative one is raised to 0, which SetMaxItems turns into 1.
  int count = ReadRegInteger(reg, HKEY_CURRENT_USER, kRecentFilesKey, "AutoSaveCount", 4);
  Mru.SetMaxItems(static_cast<std::uint32_t>(std::max(count, 0)));
  bool autoSave = ReadRegBool(reg, HKEY_CURRENT_USER, kRecentFilesKey, "AutoSave", true);
  // With AutoSave off the path is blank, so later loads and saves, including the one in the
  // destructor, do nothing.
  Mru.SetRegistryPath(autoSave ? kRecentFilesKey : std::string());
}
