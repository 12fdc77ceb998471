/*
 * Turns Qt keys into virtual-key codes and runs the handlers stored for codes made of a virtual
 * key plus modifier bits. QtKeyToVirtualKey maps keypad keys, digits, letters and function keys
 * arithmetically, and other keys by scanning small tables. Code adds the Ctrl, Shift and Alt bits,
 * plus the prefix bit while QuickPending is set. Find binary-searches entries_, which SetKey keeps
 * sorted and free of duplicate codes. Lookup adds the fallback from Shift or Alt to the plain
 * code, and Dispatch uses up the pending prefix before running a handler. SetQuickKey installs a
 * prefix handler whose only effect is to set QuickPending.
 */
#include "controls/KeyManager.h"

#include <Qt>
#include <algorithm>
#include <iterator>

namespace {

// One Qt key and the virtual-key code it maps to. Several Qt keys can share one code, such as the
// shifted and unshifted character of the same key.
struct KeyPair {
  int qt;
  int vk;
};

// Qt keys and their virtual-key codes. Shifted punctuation of a US layout
// maps to the key that produces it (Shift+1 arrives as Key_Exclam).
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, 12},           {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},     {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},      {Qt::Key_Pause, 19},           {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, 32},           {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},       {Qt::Key_Select, 41},          {Qt::Key_Print, 44},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},            {Qt::Key_Menu, 93},            {Qt::Key_Sleep, 95},
    {Qt::Key_NumLock, 144},        {Qt::Key_ScrollLock, 145},
    {Qt::Key_ParenRight, '0'},     {Qt::Key_Exclam, '1'},         {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},     {Qt::Key_Dollar, '4'},         {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},    {Qt::Key_Ampersand, '7'},      {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_Semicolon, 186},      {Qt::Key_Colon, 186},          {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},           {Qt::Key_Comma, 188},          {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},          {Qt::Key_Underscore, 189},     {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},        {Qt::Key_Slash, 191},          {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},      {Qt::Key_AsciiTilde, 192},     {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},      {Qt::Key_Backslash, 220},      {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},   {Qt::Key_BraceRight, 221},     {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// Keys of the numeric keypad that have codes of their own.
constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},  {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
};

}  // namespace

int QtKeyToVirtualKey(int qtKey, bool keypad) {
  if (keypad) {
    // Keypad digits get their own range: Key_7 gives 96 + 7 = 103. Keypad keys found in neither
    // keypad rule fall through to the main rules below.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
    for (const KeyPair& k : kKeypadKeys)
      if (k.qt == qtKey) return k.vk;
  }
  // Qt's digit and letter key values equal their ASCII codes, and these are also their virtual-key
  // codes.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;  // '0'..'9'
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;  // 'A'..'Z'
  // F1..F24 map to 112..135: F5 gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  // A linear scan in which the first match wins. Key_Tab and Key_Backtab, for example, both give
  // VK_TAB.
  for (const KeyPair& k : kKeys)
    if (k.qt == qtKey) return k.vk;
  return 0;
}

TKeyDefinition KeyModifierBits(TShiftState Shift) {
  TKeyDefinition bits = 0;
  if (Shift & ssCtrl) bits |= kKeyCtrl;
  if (Shift & ssShift) bits |= kKeyShift;
  if (Shift & ssAlt) bits |= kKeyAlt;
  return bits;
}

TKeyDefinition TKeyManager::Code(TKeyDefinition Key, TShiftState Shift, bool quick) const {
  // Example: Left (37) with ssShift and no pending prefix gives 37 | 0x200 = 0x225.
  TKeyDefinition code = Key | KeyModifierBits(Shift);
  if (quick) code |= kKeyQuick;
  return code;
}

const TKeyHandler* TKeyManager::Find(TKeyDefinition Code) const {
  // Finds the first entry whose code is not below Code. entries_ must stay sorted for this to
  // work, which SetKey ensures.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Code,
                             [](const Entry& e, TKeyDefinition k) { return e.Key < k; });
  if (it == entries_.end() || it->Key != Code) return nullptr;
  return &it->Handler;
}

const TKeyHandler* TKeyManager::Lookup(TKeyDefinition Key, TShiftState Shift) const {
  // QuickPending is read but not cleared here, so a lookup does not use up the prefix.
  const TKeyDefinition code = Code(Key, Shift, QuickPending);
  if (const TKeyHandler* h = Find(code)) return h;
  // Example: Shift+Left 0x225 has no entry, so 0x025 is tried. Ctrl and the prefix bit stay:
  // Ctrl+Shift+Left falls back to Ctrl+Left, not to Left.
  if (code & (kKeyShift | kKeyAlt)) return Find(code & kKeyNoShiftAlt);
  return nullptr;
}

bool TKeyManager::Dispatch(TKeyDefinition Key, TShiftState Shift) {
  const TKeyHandler* h = Lookup(Key, Shift);
  // Cleared before the handler runs. The QuickKey's own handler sets it again, so the prefix stays
  // pending for the next key. Any other key ends the prefix, whether or not it has a handler.
  QuickPending = false;
  if (!h) return false;
  // A copy: the handler may change the table it lives in.
  TKeyHandler run = *h;
  run();
  return true;
}

void TKeyManager::SetKey(TKeyDefinition Key, TKeyHandler Handler) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Key,
                             [](const Entry& e, TKeyDefinition k) { return e.Key < k; });
  // erase returns the position of the removed entry, which is still the sorted insertion point for
  // the new one.
  if (it != entries_.end() && it->Key == Key) it = entries_.erase(it);
  // With an empty handler the call only removes the entry.
  if (Handler) entries_.insert(it, Entry{Key, std::move(Handler)});
}

void TKeyManager::SetQuickKey(TKeyDefinition Key) {
  // The previous prefix key's entry is removed, whatever handler it holds now.
  if (QuickKey != 0) SetKey(QuickKey, nullptr);
  QuickKey = Key;
  // The handler captures this, so it is valid only while this manager lives.
  SetKey(Key, [this] { QuickPending = true; });
}
