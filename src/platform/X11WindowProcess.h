#pragma once
// The process behind a window as the X server sees it. The X resource extension (XRes
// QueryClientIds) names the process of the connection that made a window, taken from the
// connection's credentials in the server's own pid namespace: a game in a container
// (Proton, Flatpak, unshare) comes back with the id the rest of the machine knows it by,
// where the window's own _NET_WM_PID holds the id of the container (often 1). Only the X11
// part of the platform library includes this.

#include "platform/X11Connection.h"

#include <cstdint>
#include <vector>

namespace platform {

// For each of `windows`, the process that made it; 0 where that cannot be confirmed.
// Without a usable XRes (missing, older than 1.2, or a server whose ids are not ours) a
// window's _NET_WM_PID is taken only when it is confirmed: written on this machine
// (WM_CLIENT_MACHINE) and the innermost id of exactly one process here.
[[nodiscard]] std::vector<uint32_t> WindowProcesses(const TX11Connection& c, const std::vector<xcb_window_t>& windows);

}  // namespace platform
