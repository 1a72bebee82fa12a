#include "platform/X11Activation.h"

#include "platform/X11Connection.h"
#include "platform/X11WindowProcess.h"

#include <cstring>

namespace platform {
namespace {

// One short-lived connection per call: these run on user actions, not in loops.
using TConnection = TX11Connection;
template <typename T>
using Reply = TXcbReply<T>;

// The root's child that holds `window`: with a window manager, the frame around it.
xcb_window_t TopLevelOf(const TConnection& c, xcb_window_t window)
{
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.Get(), xcb_query_tree(c.Get(), window), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == c.Root() || tree->parent == XCB_WINDOW_NONE) break;
        window = tree->parent;
    }
    return window;
}

// Where a mapped `window` lies on the screen and its border width; false when it is gone or
// not mapped.
bool ViewableGeometry(const TConnection& c, xcb_window_t window, TScreenRect& rect, int& border)
{
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.Get(), xcb_get_window_attributes(c.Get(), window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.Get(), xcb_get_geometry(c.Get(), window), nullptr));
    if (!geometry) return false;
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c.Get(), xcb_translate_coordinates(c.Get(), window, c.Root(), 0, 0), nullptr));
    if (!origin) return false;
    rect.X = origin->dst_x;
    rect.Y = origin->dst_y;
    rect.Width = geometry->width;
    rect.Height = geometry->height;
    border = geometry->border_width;
    return true;
}

// A window manager that follows EWMH names its check window on the root.
bool WindowManagerRuns(const TConnection& c)
{
    return c.Card32(c.Root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) != 0;
}

// A _NET_ACTIVE_WINDOW message to the root from source 2 (a pager): window managers honour
// it rather than flash the task bar.
void AskForActivation(const TConnection& c, xcb_window_t window, uint32_t time)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = c.Atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = time;
    xcb_send_event(c.Get(), 0, c.Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// What a window manager would do on activation, done directly.
void RaiseAndFocus(const TConnection& c, xcb_window_t window, uint8_t revertTo, uint32_t time)
{
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c.Get(), window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_set_input_focus(c.Get(), revertTo, window, time);
}

}  // namespace

uint32_t ReadActiveWindow(const char* display)
{
    const TConnection c(display);
    return c.Ok() ? c.Card32(c.Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) : 0;
}

uint32_t ReadFocusWindow(const char* display)
{
    const TConnection c(display);
    if (!c.Ok()) return 0;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c.Get(), xcb_get_input_focus(c.Get()), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == c.Root())
        return 0;
    return TopLevelOf(c, focus->focus);
}

uint32_t ReadWindowPid(uint32_t window, const char* display)
{
    const TConnection c(display);
    if (!c.Ok() || window == 0) return 0;
    // A window manager's frame is the window manager's own: ask for the client inside.
    const xcb_window_t client = FindClientWindow(c, window, c.Atom("WM_STATE", true), 2);
    return WindowProcesses(c, {client != XCB_WINDOW_NONE ? client : window}).front();
}

bool RequestActivation(uint32_t window, uint32_t time, const char* display)
{
    const TConnection c(display);
    if (!c.Ok() || window == 0) return false;
    AskForActivation(c, window, time);
    // Without a window manager nobody answers the message: take the focus directly.
    if (!WindowManagerRuns(c)) RaiseAndFocus(c, window, XCB_INPUT_FOCUS_POINTER_ROOT, time);
    // A round trip: the server has seen the request once this returns.
    c.Sync();
    return true;
}

TScreenRect ReadWindowFrame(uint32_t window, const char* display)
{
    TScreenRect rect;
    const TConnection c(display);
    if (!c.Ok() || window == 0) return rect;
    // Climb to the root's child: with a window manager that is the frame around the window.
    const xcb_window_t top = TopLevelOf(c, window);
    int border = 0;
    if (top == XCB_WINDOW_NONE || !ViewableGeometry(c, top, rect, border)) return TScreenRect{};
    // The outer edge, border included.
    rect.X -= border;
    rect.Y -= border;
    rect.Width += 2 * border;
    rect.Height += 2 * border;
    return rect;
}

TScreenRect ReadWindowArea(uint32_t window, const char* display)
{
    TScreenRect rect;
    const TConnection c(display);
    int border = 0;
    if (!c.Ok() || window == 0 || !ViewableGeometry(c, window, rect, border)) return TScreenRect{};
    return rect;
}

bool ActivateX11Window(uint32_t window)
{
    const TConnection c(nullptr);
    if (!c.Ok()) return false;
    if (WindowManagerRuns(c))
        AskForActivation(c, window, XCB_CURRENT_TIME);
    else
        RaiseAndFocus(c, window, XCB_INPUT_FOCUS_PARENT, XCB_CURRENT_TIME);
    // A round trip before the connection closes: a request only flushed may be dropped with
    // the connection, and the window then stays behind.
    c.Sync();
    return true;
}

}  // namespace platform
