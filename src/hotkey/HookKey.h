#pragma once
// The matching rules of the two hook key messages, apart from any window: which
// configured hotkey a key press is, and what the handlers answer.
//
// A hotkey value is a shortcut code of platform/HotKeyCodes.h. A key message carries the
// virtual-key code in the low word of its first parameter and the modifiers as
// mouse-message key flags in the low word of its second; Alt is not in the message, it
// comes from the keyboard state when the message is handled.

#include "platform/HotKeyCodes.h"

#include <cstdint>

namespace hotkey {

// The codes' bits, as the rules name them.
using platform::KeyMask;
using platform::MK_CONTROL;
using platform::MK_LBUTTON;
using platform::MK_MBUTTON;
using platform::MK_RBUTTON;
using platform::MK_SHIFT;
using platform::scAlt;
using platform::scCtrl;
using platform::scShift;

// The two messages of the keyboard hook and the message that brings the window up.
inline constexpr int WM_SHOWOVERGAME = 0x501;
inline constexpr int WM_HOOKKEY = 0x521;
inline constexpr int WM_HOOKKEYCHECK = 0x522;

// Virtual-key codes the defaults use.
inline constexpr uint32_t VK_MULTIPLY = 0x6A;  // keypad *
inline constexpr uint32_t VK_DIVIDE = 0x6F;    // keypad /
inline constexpr uint32_t VK_OEM_2 = 0xBF;     // "/?" of a US keyboard

// One key message as the handlers see it.
struct THookKeyParams {
    uint32_t WParam = 0;   // low word: virtual-key code
    uint32_t LParam = 0;   // low word: MK_* flags
    bool AltDown = false;  // keyboard state of the Alt key when the message is handled
};

// True when the message is exactly `hotKey`: same key code and the same Shift, Ctrl and
// Alt, no more and no fewer. With `ignoreMouseButtons` the mouse buttons of the message
// are dropped first (the WM_HOOKKEY rule); without it a held mouse button makes the
// state differ (the WM_HOOKKEYCHECK rule). A value of 0 matches nothing.
[[nodiscard]] bool HotKeyMatches(uint32_t hotKey, const THookKeyParams& message, bool ignoreMouseButtons);

// What WM_HOOKKEY should do.
struct THookKeyAction {
    bool Modify = false;  // capture into the background, bring the window up on the modify page
    bool Snap = false;    // capture into the picture page
    bool PopUp = false;   // post WM_SHOWOVERGAME after the picture capture
    int Answer = 0;       // the message result
};

// The WM_HOOKKEY decision. Nothing happens while one of our own windows is in front.
// Both hotkeys are tested, so one key set as both does both.
[[nodiscard]] THookKeyAction WMHookKeyAction(const THookKeyParams& message, uint32_t modifyHotKey,
                                             uint32_t snapHotKey, bool popupAtOnce, bool ownWindowInFront);

// The WM_HOOKKEYCHECK answer: 1 when the key is one of the hotkeys (mouse buttons
// counted), 0 otherwise and always 0 while one of our own windows is in front.
[[nodiscard]] int WMHookKeyCheckAnswer(const THookKeyParams& message, uint32_t modifyHotKey, uint32_t snapHotKey,
                                       bool ownWindowInFront);

}  // namespace hotkey
