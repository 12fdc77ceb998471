#pragma once

// The main window's stored layout and lists, without any window: the
// toolbars with their keys and defaults, the window's place, the selection
// histories and the font names offered to the writers.
//
// Keys below \Software\HGSD\Vellicor\Explorer\Forms\Main:
//   WindowT, WindowWd, WindowHt, WindowL          the window (1, 800, 460, 1)
//   ToolBars\<key>  Visible, Left, Top           each toolbar
//   LastUsers, LastFormType, LastUserData,
//   LastFileNames, LastQNames  Previous0..4      the selection histories

#include <array>
#include <string>
#include <vector>

#include "platform/Registry.h"

inline const std::string kMainFormKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Forms\\Main";

// One toolbar of the main window: its object name, the key of its values,
// its defaults and its fixed width.
struct TToolbarInfo {
  const char* Name;
  const char* Key;
  bool Visible;
  int Left;
  int Top;
  int Width;
};

// FunctionBar, FileFunctionBar, SplfFunctionBar, ActionsBar, SystemBar,
// EditBar, UserBar.
const std::array<TToolbarInfo, 7>& MainToolbars();

struct TToolbarPlace {
  bool Visible = true;
  int Left = 0;
  int Top = 0;
};
TToolbarPlace ReadToolbarPlace(TRegistry& Reg, const TToolbarInfo& Bar);
void WriteToolbarPlace(TRegistry& Reg, const TToolbarInfo& Bar, const TToolbarPlace& Place);

struct TWindowPlace {
  int Top = 1;
  int Width = 800;
  int Height = 460;
  int Left = 1;
};
TWindowPlace ReadWindowPlace(TRegistry& Reg);
void WriteWindowPlace(TRegistry& Reg, const TWindowPlace& Place);

// The history names.
inline const std::string kUserHistory = "LastUsers";
inline const std::string kFormTypeHistory = "LastFormType";
inline const std::string kUserDataHistory = "LastUserData";
inline const std::string kFileNameHistory = "LastFileNames";
inline const std::string kQueueHistory = "LastQNames";
constexpr int kHistoryLength = 5;

// The non-empty values among Previous0 .. Previous<Count-1>, in that order.
std::vector<std::string> ReadHistory(TRegistry& Reg, const std::string& Name, int Count = kHistoryLength);
// Replaces the history: the key is deleted (so no older value survives),
// then the first Count values are written as Previous0 ... (nothing more for
// a shorter list).
void WriteHistory(TRegistry& Reg, const std::string& Name, const std::vector<std::string>& Values,
                  int Count = kHistoryLength);

// How many queue values are kept for a queue-list mode: all five when the
// host's queue list is never loaded (4), otherwise only the last one used.
int QueueHistoryLength(int LoadQsListWhen);

// The font names offered to the writers: the installed families in upper
// case, each once, except that a family whose name contains ARIAL, COURIER
// NEW or TIMES NEW ROMAN (in any case) is given as "Arial", "Courier New" or
// "Times New Roman"; then "Courier", "Helvetica" and "Times-Roman".
std::vector<std::string> FontNameList(const std::vector<std::string>& Families);
