/*
 * Keeps the main window's layout and selection lists in the registry under HKEY_CURRENT_USER below
 * kMainFormKey, and builds the list of font names. Toolbar reads fall back on the defaults in the
 * fixed toolbar table, and window reads fall back on the member defaults of TWindowPlace. A
 * history is stored as numbered PreviousN values in its own subkey. Writing a history replaces the
 * whole subkey, so a read after a write returns only the values just written.
 */
#include "viewer/MainSettings.h"

#include <algorithm>

#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"

namespace {

// The bar's Key field, not its Name, chooses the subkey, so "FunctionBar" is stored under
// ToolBars\FuncBar.
std::string ToolbarKey(const TToolbarInfo& Bar) { return kMainFormKey + "\\ToolBars\\" + Bar.Key; }
std::string HistoryKey(const std::string& Name) { return kMainFormKey + "\\" + Name; }

}  // namespace

const std::array<TToolbarInfo, 7>& MainToolbars() {
  // The table is built once, on the first call, and returned by reference. Only UserBar starts
  // hidden, at 478,28. Width is never stored, so it always comes from this table.
  static const std::array<TToolbarInfo, 7> bars{{
      {"FunctionBar", "FuncBar", true, 11, 1, 298},
      {"FileFunctionBar", "FileFuncBar", true, 11, 28, 127},
      {"SplfFunctionBar", "SplfFuncBar", true, 151, 28, 119},
      {"ActionsBar", "ActionsBar", true, 322, 2, 206},
      {"SystemBar", "SystemBar", true, 531, 2, 50},
      {"EditBar", "EditBar", true, 283, 28, 182},
      {"UserBar", "UserBar", false, 478, 28, 96},
  }};
  return bars;
}

TToolbarPlace ReadToolbarPlace(TRegistry& Reg, const TToolbarInfo& Bar) {
  const std::string key = ToolbarKey(Bar);
  TToolbarPlace place;
  // Each value is read with the bar's table default as the fallback, so a bar that was never saved
  // takes its place from the table.
  place.Visible = ReadRegBool(Reg, HKEY_CURRENT_USER, key, "Visible", Bar.Visible);
  place.Left = ReadRegInteger(Reg, HKEY_CURRENT_USER, key, "Left", Bar.Left);
  place.Top = ReadRegInteger(Reg, HKEY_CURRENT_USER, key, "Top", Bar.Top);
  return place;
}

void WriteToolbarPlace(TRegistry& Reg, const TToolbarInfo& Bar, const TToolbarPlace& Place) {
  const std::string key = ToolbarKey(Bar);
  WriteRegBool(Reg, HKEY_CURRENT_USER, key, "Visible", Place.Visible);
  WriteRegInteger(Reg, HKEY_CURRENT_USER, key, "Left", Place.Left);
  WriteRegInteger(Reg, HKEY_CURRENT_USER, key, "Top", Place.Top);
}

TWindowPlace ReadWindowPlace(TRegistry& Reg) {
  // The place starts from the TWindowPlace defaults (1, 800, 460, 1), and each one is passed as
  // the fallback for its own key.
  TWindowPlace place;
  place.Top = ReadRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowT", place.Top);
  place.Width = ReadRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowWd", place.Width);
  place.Height = ReadRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowHt", place.Height);
  place.Left = ReadRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowL", place.Left);
  return place;
}

void WriteWindowPlace(TRegistry& Reg, const TWindowPlace& Place) {
  WriteRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowWd", Place.Width);
  WriteRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowHt", Place.Height);
  WriteRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowL", Place.Left);
  WriteRegInteger(Reg, HKEY_CURRENT_USER, kMainFormKey, "WindowT", Place.Top);
}

std::vector<std::string> ReadHistory(TRegistry& Reg, const std::string& Name, int Count) {
  std::vector<std::string> out;
  for (int i = 0; i < Count; ++i) {
    std::string value = ReadRegString(Reg, HKEY_CURRENT_USER, HistoryKey(Name), "Previous" + std::to_string(i), "");
    // Empty values are dropped, so gaps close up: Previous0 "A", Previous1 "" and Previous2 "B"
    // read as {"A", "B"}. A Count of zero or less reads nothing.
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

void WriteHistory(TRegistry& Reg, const std::string& Name, const std::vector<std::string>& Values, int Count) {
  const std::string key = HistoryKey(Name);
  // The key is deleted first so that a shorter list leaves no older PreviousN behind.
  DeleteRegKey(Reg, HKEY_CURRENT_USER, key);
  // For example, a Count of 1 with three values writes only Previous0.
  const int n = std::min(Count, static_cast<int>(Values.size()));
  for (int i = 0; i < n; ++i)
    WriteRegString(Reg, HKEY_CURRENT_USER, key, "Previous" + std::to_string(i), Values[static_cast<std::size_t>(i)]);
}

// Mode 4 keeps kHistoryLength (5) queue values, and every other mode keeps one.
int QueueHistoryLength(int LoadQsListWhen) { return LoadQsListWhen == 4 ? kHistoryLength : 1; }

std::vector<std::string> FontNameList(const std::vector<std::string>& Families) {
  std::vector<std::string> out;
  for (const std::string& family : Families) {
    // The text is upper-cased before matching so that case is ignored. A match is replaced by the
    // fixed spelling, so "Arial Narrow" becomes "Arial", while other families stay upper-case.
    std::string name = UpperText(family);
    if (name.find("ARIAL") != std::string::npos)
      name = "Arial";
    else if (name.find("COURIER NEW") != std::string::npos)
      name = "Courier New";
    else if (name.find("TIMES NEW ROMAN") != std::string::npos)
      name = "Times New Roman";
    // The duplicate check makes all the Arial variants collapse into one "Arial", at the place of
    // the first one.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  // These three names are added after the families in every case, so an empty Families gives just
  // these three.
  for (const char* name : {"Courier", "Helvetica", "Times-Roman"}) out.emplace_back(name);
  return out;
}
