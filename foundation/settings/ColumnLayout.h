#pragma once

// The column layout of the spooled-file list: for each of the six list
// views an ordered table of 20 column slots, stored under
// \Software\HGSD\Vellicor\Explorer\Columns\Defaults\<view>\<slot>.
// Window-free; the settings dialog and the viewer's list use it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

constexpr int kColumnViews = 6;
constexpr int kColumnSlots = 20;
constexpr int kColumnTextMax = 20;   // characters kept of a name or caption
constexpr int kHiddenColumnOrder = 99;

struct TColumnSlot {
  std::string Name;     // internal name matched by the list code; empty ends the used slots
  std::string Caption;  // heading shown
  bool Visible = false;
  std::int32_t Width = 0;                   // pixels
  std::int32_t Order = kHiddenColumnOrder;  // 1-based display position, 99 when hidden

  bool operator==(const TColumnSlot&) const = default;
};

// The slots of one view; index 0 is slot 1.
using TViewColumns = std::array<TColumnSlot, kColumnSlots>;
using TColumnLayout = std::array<TViewColumns, kColumnViews>;

// "User", "Queue", "Form type", "User data", "File name", "Job name".
const std::array<std::string, kColumnViews>& ColumnViewNames();
extern const char* const kColumnDefaultsKey;  // \Software\HGSD\Vellicor\Explorer\Columns\Defaults

// The built-in layout of one view (the same for all views) and of all views.
const TViewColumns& DefaultViewColumns();
TColumnLayout DefaultColumnLayout();

// The first kColumnTextMax characters of a UTF-8 text.
std::string CutColumnText(const std::string& text);

// Number of slots before the first one without a name (20 when all have one).
int UsedColumnSlots(const TViewColumns& view);

// One pass over slots 1..n (not a full sort): for each slot b the first
// later slot whose Order is smaller is exchanged with it. Orders 3, 2, 1
// become 2, 1, 3. n of 0 or 1 moves nothing.
void SortColumnSlots(TViewColumns& view, int n);

// Order = slot number for visible slots, 99 for hidden ones.
void MakeUniqueColumnOrder(TViewColumns& view);

// Reads the whole layout with the built-in defaults for every missing value,
// then orders each view. Only the named slots take part in the ordering, so
// no order value can move an empty slot in front of named ones.
void LoadColumnLayout(TRegistry& reg, TColumnLayout& layout);

// Replaces the stored layout with `layout` in one transaction: on failure
// the stored layout stays as it was. Returns true when written.
bool SaveColumnLayout(const TColumnLayout& layout);

// Rebuilds a view from the two lists of the Views page, given as slot
// indexes (0-based) into the view: the shown columns first (Visible, Order =
// their 0-based list position), then the available ones (hidden, Order 99).
// Indexes out of range or repeated are ignored; the slots that neither list
// names follow in their old order, so the view stays a permutation.
void RebuildViewColumns(TViewColumns& view, const std::vector<int>& shown, const std::vector<int>& available);
