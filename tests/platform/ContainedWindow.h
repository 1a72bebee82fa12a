#pragma once
// A window made by process 1 of a pid namespace of its own, as a game in a container
// makes it: its _NET_WM_PID says 1.

#include "platform/XcbTool.h"
#include "support/ContainedProcess.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

class TContainedWindow {
public:
    TContainedWindow(const std::string& display, const std::string& caption)
        : FGame([&] { return MakeWindow(display, caption); })
    {
    }

    [[nodiscard]] bool Started() const { return FGame.Started() && FGame.Made() != 0; }
    [[nodiscard]] std::string Reason() const { return FGame.Started() ? "no window" : FGame.Reason(); }
    // The game as the rest of the machine knows it.
    [[nodiscard]] pid_t HostPid() const { return FGame.HostPid(); }
    [[nodiscard]] uint32_t Window() const { return FGame.Made(); }

private:
    // A mapped top-level window with `caption` and this process's own id; its connection
    // stays open while the process runs.
    static uint32_t MakeWindow(const std::string& display, const std::string& caption)
    {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) return 0;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 120, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto self = static_cast<uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, InternAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &self);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, InternAtom(c, "_NET_WM_NAME"), InternAtom(c, "UTF8_STRING"),
                            8, static_cast<uint32_t>(caption.size()), caption.data());
        xcb_map_window(c, w);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return w;
    }

    TContainedProcess FGame;
};
