#pragma once

// The key table of the text controls: key codes mapped to action handlers,
// with a two-key prefix (the QuickKey, Ctrl+Q by default) and a fallback
// from the Shift and Alt variants of a key to the plain key, so that one
// handler serves Left, Shift+Left and Alt+Left (the handler looks at the
// modifiers itself and extends the selection).
//
// A key code (TKeyDefinition) keeps the values stored in settings and used
// by callers: the low byte is the virtual-key code (the numbering of the
// Windows keyboard: 37 Left, 65 'A', 112 F1, ...), 0x100 Ctrl, 0x200 Shift,
// 0x800 Alt, 0x400 "pressed after the QuickKey". QtKeyToVirtualKey turns a
// Qt key into that code.

#include <cstdint>
#include <functional>
#include <vector>

using TKeyDefinition = std::uint16_t;

constexpr TKeyDefinition kKeyCtrl = 0x100;
constexpr TKeyDefinition kKeyShift = 0x200;
constexpr TKeyDefinition kKeyQuick = 0x400;
constexpr TKeyDefinition kKeyAlt = 0x800;
// Clears Shift and Alt from a code.
constexpr TKeyDefinition kKeyNoShiftAlt = 0xF5FF;

// Modifier keys and mouse buttons held during an event.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;
constexpr TShiftState ssLeft = 1u << 3;
constexpr TShiftState ssRight = 1u << 4;
constexpr TShiftState ssMiddle = 1u << 5;
constexpr TShiftState ssDouble = 1u << 6;

// Some virtual-key codes the controls name.
constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;
constexpr int VK_ESCAPE = 27;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;

// The virtual-key code of a Qt key (Qt::Key); `keypad` tells a key of the
// numeric keypad. 0 for a key without one.
int QtKeyToVirtualKey(int qtKey, bool keypad = false);

// The modifier bits of a key code for a shift state (Ctrl, Shift, Alt).
TKeyDefinition KeyModifierBits(TShiftState Shift);

using TKeyHandler = std::function<void()>;

class TKeyManager {
 public:
  // Runs the handler of the key (a virtual-key code) pressed with Shift:
  // after the QuickKey the code carries 0x400 (and the prefix is used up);
  // a code with Shift or Alt that has no entry falls back to the code
  // without them. True when a handler ran.
  bool Dispatch(TKeyDefinition Key, TShiftState Shift);

  // The handler that Dispatch would run, without running it and without
  // using up the QuickKey prefix; nullptr when the key has none.
  const TKeyHandler* Lookup(TKeyDefinition Key, TShiftState Shift) const;

  // Enters, replaces or (with an empty handler) removes the entry of Key.
  void SetKey(TKeyDefinition Key, TKeyHandler Handler);

  // Makes Key the prefix key: the previous prefix's entry goes, Key gets an
  // entry that only marks the prefix as pending.
  void SetQuickKey(TKeyDefinition Key);

  // The handler entered for exactly this code; nullptr when none.
  const TKeyHandler* Find(TKeyDefinition Code) const;
  int Count() const { return static_cast<int>(entries_.size()); }

  TKeyDefinition QuickKey = 0;  // 0 = no prefix key
  bool QuickPending = false;

 private:
  struct Entry {
    TKeyDefinition Key;
    TKeyHandler Handler;
  };
  // The code Dispatch looks up first for a key pressed with Shift.
  TKeyDefinition Code(TKeyDefinition Key, TShiftState Shift, bool quick) const;
  std::vector<Entry> entries_;  // sorted by Key
};
