#pragma once
// Window activation on X11 through the window manager (EWMH): which window is active,
// asking for another one to be, and where a window lies on the screen.

#include <cstdint>

namespace platform {

// The window the window manager names active (_NET_ACTIVE_WINDOW on the root); 0 when
// there is no display, no window manager that says, or no active window.
[[nodiscard]] uint32_t ReadActiveWindow(const char* display = nullptr);

// The top-level window that holds the keyboard focus (the root's child it lies in);
// 0 when the focus is on no window. Without a window manager this is the window in front.
[[nodiscard]] uint32_t ReadFocusWindow(const char* display = nullptr);

// The process that made `window` as the X server sees it (a game in a container by the
// id the rest of the machine knows it by); for a window manager's frame, that of the
// client inside; 0 when that cannot be confirmed.
[[nodiscard]] uint32_t ReadWindowPid(uint32_t window, const char* display = nullptr);

// Asks the window manager to activate `window` (a _NET_ACTIVE_WINDOW message to the root,
// raising it and restoring it when minimised). `time` is the server time of the user
// action that asked for it (0: now). False when there is no display.
bool RequestActivation(uint32_t window, uint32_t time = 0, const char* display = nullptr);

// A rectangle in root (screen) coordinates.
struct TScreenRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    [[nodiscard]] bool IsEmpty() const { return Width <= 0 || Height <= 0; }
};

// The screen rectangle of `window` with its window manager frame (the frame, caption
// included, as far as it is a child of the root); empty when the window is gone or not
// mapped.
[[nodiscard]] TScreenRect ReadWindowFrame(uint32_t window, const char* display = nullptr);

// The screen rectangle of `window` itself, without the window manager's frame; empty when
// the window is gone or not mapped.
[[nodiscard]] TScreenRect ReadWindowArea(uint32_t window, const char* display = nullptr);

// Brings the running copy's window to the front when a second start asks for it: an
// EWMH activation request from a pager (which window managers honour without their
// focus-stealing rules) when a window manager runs, else raise and focus done directly
// with the current time (a stale event time would make the server ignore it). False
// when no X display can be reached.
bool ActivateX11Window(uint32_t window);

}  // namespace platform
