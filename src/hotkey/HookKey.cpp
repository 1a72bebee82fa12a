/*
 * Compares a key message with configured hotkeys and derives what the handlers do and answer.
 * MessageState rewrites the message's flags as shortcut bits, HotKeyMatches compares them with the
 * hotkey, and the two WMHookKey functions apply that test to both hotkeys. No state is kept
 * between calls.
 */
#include "hotkey/HookKey.h"

namespace hotkey {
namespace {

// The message's state in the shortcut's bits, mouse buttons kept apart above them.
constexpr uint32_t kMouseBits = 0x10000;

uint32_t MessageState(const THookKeyParams& m, bool ignoreMouseButtons)
{
    const uint32_t flags = m.LParam & 0xFFFF;
    uint32_t state = 0;
    if (flags & MK_SHIFT) state |= scShift;
    if (flags & MK_CONTROL) state |= scCtrl;
    if (m.AltDown) state |= scAlt;
    // Multiplying by 0x10000 lifts the button flags above the low word, where they cannot be
    // mistaken for a modifier. A held button therefore makes the equality test in HotKeyMatches
    // fail.
    if (!ignoreMouseButtons) state |= (flags & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) * kMouseBits;
    return state;
}

}  // namespace

bool HotKeyMatches(uint32_t hotKey, const THookKeyParams& message, bool ignoreMouseButtons)
{
    const uint32_t key = hotKey & KeyMask;
    if (key == 0) return false;
    const uint32_t modifiers = hotKey & (scShift | scCtrl | scAlt);
    return (message.WParam & 0xFFFF) == key && MessageState(message, ignoreMouseButtons) == modifiers;
}

THookKeyAction WMHookKeyAction(const THookKeyParams& message, uint32_t modifyHotKey, uint32_t snapHotKey,
                               bool popupAtOnce, bool ownWindowInFront)
{
    THookKeyAction action;
    if (ownWindowInFront) return action;
    if (HotKeyMatches(modifyHotKey, message, true)) {
        action.Modify = true;
        action.Answer = 1;
    }
    if (HotKeyMatches(snapHotKey, message, true)) {
        action.Snap = true;
        // Without popupAtOnce a snap leaves Answer as it was, so it is 1 only if the modify hotkey
        // matched too.
        if (popupAtOnce) {
            action.PopUp = true;
            action.Answer = 1;
        }
    }
    return action;
}

int WMHookKeyCheckAnswer(const THookKeyParams& message, uint32_t modifyHotKey, uint32_t snapHotKey,
                         bool ownWindowInFront)
{
    if (ownWindowInFront) return 0;
    return HotKeyMatches(modifyHotKey, message, false) || HotKeyMatches(snapHotKey, message, false) ? 1 : 0;
}

}  // namespace hotkey
