/*
 * Keeps the column layout of each explorer view as a fixed array of slots, each with a name,
 * caption, visibility, width and order. LoadColumnLayout reads every slot from the registry,
 * falling back per value on the default table, then sorts the slots and renumbers their orders.
 * SaveColumnLayout writes the same shape back as one tree. RebuildViewColumns reorders a view from
 * lists of shown and available slot indices.
 */
#include "foundation/settings/ColumnLayout.h"

#include <QString>
#include <utility>

#include "foundation/settings/RegistryUtils.h"

const char* const kColumnDefaultsKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Columns\\Defaults";

const std::array<std::string, kColumnViews>& ColumnViewNames() {
  static const std::array<std::string, kColumnViews> names = {"User",      "Queue",     "Form type",
                                                              "User data", "File name", "Job name"};
  return names;
}

const TViewColumns& DefaultViewColumns() {
  // The first nine columns are visible with orders 1 to 9, and the rest are hidden. The two slots
  // with empty names mark where UsedColumnSlots stops counting.
  static const TViewColumns view = {{
      {"File", "File", true, 80, 1},
      {"User", "User", true, 80, 2},
      {"User data", "User data", true, 80, 3},
      {"Pages", "Pages", true, 50, 4},
      {"Status", "Status", true, 70, 5},
      {"Copies", "Copies", true, 50, 6},
      {"Prty", "Prty", true, 35, 7},
      {"Date", "Date", true, 70, 8},
      {"Time", "Time", true, 70, 9},
      {"Job", "Job", false, 80, 99},
      {"Job number", "Job number", false, 80, 99},
      {"Queue", "Queue", false, 80, 99},
      {"Queue lib", "Queue lib", false, 80, 99},
      {"File numb", "File numb", false, 80, 99},
      {"Device", "Device", false, 80, 99},
      {"Form type", "Form type", false, 80, 99},
      {"JobandUser", "Job/User", false, 100, 99},
      {"JobandUserandNumber", "Job/User/Number", false, 100, 99},
      {"", "", false, 0, 99},
      {"", "", false, 0, 99},
  }};
  return view;
}

TColumnLayout DefaultColumnLayout() {
  TColumnLayout layout;
  layout.fill(DefaultViewColumns());
  return layout;
}

std::string CutColumnText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Length is measured in UTF-16 units here, so text within the limit comes back byte for byte
  // unchanged.
  if (s.size() <= kColumnTextMax) return text;
  // Count characters, not UTF-16 units, so a surrogate pair is never split.
  qsizetype end = 0;
  for (int n = 0; n < kColumnTextMax && end < s.size(); ++n)
    end += (s.at(end).isHighSurrogate() && end + 1 < s.size()) ? 2 : 1;
  return s.left(end).toStdString();
}

int UsedColumnSlots(const TViewColumns& view) {
  // Counting stops at the first empty name, so named slots after a gap are not counted.
  for (int i = 0; i < kColumnSlots; ++i)
    if (view[static_cast<size_t>(i)].Name.empty()) return i;
  return kColumnSlots;
}

void SortColumnSlots(TViewColumns& view, int n) {
  if (n > kColumnSlots) n = kColumnSlots;
  // For each position b, the first later slot with a smaller Order swaps in, and at most one swap
  // is made per position.
  for (int b = 0; b + 1 < n; ++b) {
    for (int i = b + 1; i < n; ++i) {
      if (view[static_cast<size_t>(i)].Order < view[static_cast<size_t>(b)].Order) {
        std::swap(view[static_cast<size_t>(b)], view[static_cast<size_t>(i)]);
        break;
      }
    }
  }
}

void MakeUniqueColumnOrder(TViewColumns& view) {
  for (int i = 0; i < kColumnSlots; ++i) {
    auto& slot = view[static_cast<size_t>(i)];
    // The orders follow slot positions: visible slots at 0 and 2 get 1 and 3, and hidden slots all
    // share kHiddenColumnOrder.
    slot.Order = slot.Visible ? i + 1 : kHiddenColumnOrder;
  }
}

namespace {

// View 1, slot 0 gives the defaults key followed by "\Queue\1"; slot numbers in the key are
// 1-based.
std::string SlotKey(int view, int slot) {
  return std::string(kColumnDefaultsKey) + "\\" + ColumnViewNames()[static_cast<size_t>(view)] + "\\" +
         std::to_string(slot + 1);
}

// These are the 4 little-endian bytes of a REG_DWORD: 80 gives 50 00 00 00, and -1 gives FF FF FF
// FF.
std::string Dword(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

void LoadColumnLayout(TRegistry& reg, TColumnLayout& layout) {
  const TViewColumns& defaults = DefaultViewColumns();
  for (int v = 0; v < kColumnViews; ++v) {
    TViewColumns& view = layout[static_cast<size_t>(v)];
    for (int s = 0; s < kColumnSlots; ++s) {
      const TColumnSlot& def = defaults[static_cast<size_t>(s)];
      const std::string key = SlotKey(v, s);
      TColumnSlot& slot = view[static_cast<size_t>(s)];
      // Each value falls back on the default slot, so a missing key or value yields the default
      // layout.
      slot.Name = CutColumnText(ReadRegString(reg, HKEY_CURRENT_USER, key, "Name", def.Name));
      slot.Caption = CutColumnText(ReadRegString(reg, HKEY_CURRENT_USER, key, "Caption", def.Caption));
      slot.Visible = ReadRegBool(reg, HKEY_CURRENT_USER, key, "Visible", def.Visible);
      slot.Width = ReadRegInteger(reg, HKEY_CURRENT_USER, key, "Width", def.Width);
      slot.Order = ReadRegInteger(reg, HKEY_CURRENT_USER, key, "Order", def.Order);
    }
    // A view whose slots all have names is left in its stored order.
    int used = UsedColumnSlots(view);
    if (used < kColumnSlots) SortColumnSlots(view, used);
    // Renumbering runs for every view, so stored orders only survive through the slot positions
    // they produced.
    MakeUniqueColumnOrder(view);
  }
}

bool SaveColumnLayout(const TColumnLayout& layout) {
  TRegTree tree;
  for (int v = 0; v < kColumnViews; ++v) {
    TRegTree viewKey;
    viewKey.Name = ColumnViewNames()[static_cast<size_t>(v)];
    for (int s = 0; s < kColumnSlots; ++s) {
      const TColumnSlot& slot = layout[static_cast<size_t>(v)][static_cast<size_t>(s)];
      TRegTree slotKey;
      slotKey.Name = std::to_string(s + 1);
      slotKey.Values = {{"Name", REG_SZ, slot.Name},
                        {"Caption", REG_SZ, slot.Caption},
                        {"Visible", REG_DWORD, Dword(slot.Visible ? 1 : 0)},
                        {"Width", REG_DWORD, Dword(slot.Width)},
                        {"Order", REG_DWORD, Dword(slot.Order)}};
      viewKey.SubKeys.push_back(std::move(slotKey));
    }
    tree.SubKeys.push_back(std::move(viewKey));
  }
  // The result is whatever ReplaceTree reports; no partial writes are made here.
  return TRegistry::ReplaceTree(HKEY_CURRENT_USER, kColumnDefaultsKey, tree);
}

void RebuildViewColumns(TViewColumns& view, const std::vector<int>& shown, const std::vector<int>& available) {
  // The copy is needed because view is overwritten in place while earlier slots are still being
  // read from it.
  const TViewColumns copy = view;
  std::array<bool, kColumnSlots> taken{};
  int next = 0;
  auto place = [&](int index, bool visible, std::int32_t order) {
    // Out-of-range or repeated indices are skipped, so only the first mention of a slot counts.
    if (index < 0 || index >= kColumnSlots || taken[static_cast<size_t>(index)] || next >= kColumnSlots) return;
    taken[static_cast<size_t>(index)] = true;
    TColumnSlot slot = copy[static_cast<size_t>(index)];
    slot.Visible = visible;
    slot.Order = order;
    view[static_cast<size_t>(next++)] = std::move(slot);
  };
  // Shown columns take the list position as their order; for example, shown {3, 0} and available
  // {1} put old slot 3 first with order 0, old slot 0 second with order 1, and old slot 1 third,
  // hidden.
  for (size_t k = 0; k < shown.size(); ++k) place(shown[k], true, static_cast<std::int32_t>(k));
  for (int m : available) place(m, false, kHiddenColumnOrder);
  // Whatever the lists did not name follows in its old order, so that no
  // slot is lost or doubled.
  for (int i = 0; i < kColumnSlots; ++i)
    if (!taken[static_cast<size_t>(i)]) place(i, copy[static_cast<size_t>(i)].Visible, copy[static_cast<size_t>(i)].Order);
}
