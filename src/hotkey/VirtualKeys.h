#pragma once
// Hotkey codes on the Qt side: the key of a Qt key event as a virtual-key code, the
// capture rules of a hotkey field, and the text a field shows for a code.

#include <QString>
#include <Qt>

#include <cstdint>

namespace hotkey {

// Combinations a hotkey field refuses (several may be or-ed together).
enum THotKeyComb : unsigned {
    HKCOMB_NONE = 0x01,  // no modifier
    HKCOMB_S = 0x02,     // Shift only
    HKCOMB_C = 0x04,     // Ctrl only
    HKCOMB_A = 0x08,     // Alt only
    HKCOMB_SC = 0x10,
    HKCOMB_SA = 0x20,
    HKCOMB_CA = 0x40,
    HKCOMB_SCA = 0x80,
};

// A refused combination gets `replacement` (shortcut modifier bits) instead of its own
// modifiers; everything else stays. Code 0 (empty field) stays 0.
[[nodiscard]] uint32_t ApplyHotKeyRules(uint32_t code, unsigned invalid, uint32_t replacement);

// The virtual-key code of a Qt key (US layout names; shifted symbols give their key, so
// "?" is the slash key). Keypad keys need Qt::KeypadModifier among `modifiers`. 0 for a
// key that cannot be a hotkey (a modifier key on its own, unknown keys).
[[nodiscard]] uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// The shortcut code of a key event: its virtual key plus Shift, Ctrl and Alt; 0 when the
// key cannot be a hotkey.
[[nodiscard]] uint32_t ShortcutFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// "Ctrl + Shift + Num *"; "无" for 0.
[[nodiscard]] QString HotKeyText(uint32_t code);

}  // namespace hotkey
