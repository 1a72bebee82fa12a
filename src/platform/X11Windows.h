#pragma once
// Top-level windows of the X11 display, with the process that owns each.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What the window list needs to know of one top-level window.
struct X11WindowRecord {
    uint32_t Window = 0;
    uint32_t ProcessID = 0;    // the process that made it, as the X server sees it; 0 when unconfirmed
    bool Transient = false;    // has an owner (WM_TRANSIENT_FOR)
    bool Mapped = false;
    bool Iconic = false;       // minimised: unmapped by the window manager but still shown
    bool Dock = false;         // _NET_WM_WINDOW_TYPE_DOCK (panels, task bars)
    bool Desktop = false;      // _NET_WM_WINDOW_TYPE_DESKTOP
    std::string Caption;       // UTF-8
};

// The rule that picks a game's window: unowned, visible (mapped or minimised) and not one
// of the desktop's own shell windows.
[[nodiscard]] bool IsListedWindow(const X11WindowRecord& window);

// Every top-level window of `display` (nullptr: $DISPLAY) from the top of the stacking
// order down. Uses the window manager's _NET_CLIENT_LIST_STACKING when there is one, else
// the root window's children. Empty when no display can be reached.
[[nodiscard]] std::vector<X11WindowRecord> ReadTopLevelWindows(const char* display = nullptr);

// ReadTopLevelWindows filtered by IsListedWindow.
[[nodiscard]] std::vector<X11WindowRecord> ListTopLevelWindows(const char* display = nullptr);

}  // namespace platform
