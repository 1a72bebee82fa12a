#pragma once
// Capturing a window's picture from the screen, and whether one of our own windows is
// the one in front (the hotkeys do nothing then).

#include <QImage>

#include <cstdint>

// The window in front: the window manager's active window, or without a window manager
// the top-level window with the keyboard focus; 0 when none is known.
[[nodiscard]] uint32_t ForegroundWindow();

// Copies the visible rectangle of `window` (frame and caption included, cut to the
// screen) from the screen into `target`, 24 bits per pixel, sized to that rectangle. A
// window with no visible part gives an empty picture. False when nothing could be read
// (no X11 screen, window gone); `target` is then empty as well.
bool CaptureWindow(uint32_t window, QImage& target);
// The same without the window manager's frame: only what the game itself draws.
bool CaptureWindowContent(uint32_t window, QImage& target);

// True when `window` is one of this program's own windows.
[[nodiscard]] bool IsOwnWindow(uint32_t window);

// True when one of this program's windows is in front. When no window is known to be in
// front (no X11, or the X focus on no window), a shown window of ours must hold Qt's focus.
[[nodiscard]] bool OwnWindowInFront();
