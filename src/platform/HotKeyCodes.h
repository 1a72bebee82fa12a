#pragma once
// The two encodings of a hotkey press, defined here once for the X11 grabs below and the
// hotkey rules above them.
//
// A hotkey code is a 16-bit shortcut: the low 13 bits are the virtual-key code, 0x2000
// adds Shift, 0x4000 Ctrl, 0x8000 Alt. A press reports its modifiers as mouse-message key
// flags; Alt is not among them, it comes with the press apart.

#include <cstdint>

namespace platform {

// Shortcut bits of a hotkey code.
inline constexpr uint32_t KeyMask = 0x1FFF;
inline constexpr uint32_t scShift = 0x2000;
inline constexpr uint32_t scCtrl = 0x4000;
inline constexpr uint32_t scAlt = 0x8000;

// Mouse-message key flags of a press.
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

}  // namespace platform
