#include "platform/X11Activation.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace platform {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// One short-lived connection per call: these run on user actions, not in loops.
class TConnection {
public:
    explicit TConnection(const char* display)
    {
        int screenNumber = 0;
        FConnection = xcb_connect(display, &screenNumber);
        if (FConnection == nullptr || xcb_connection_has_error(FConnection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (screens.rem) FRoot = screens.data->root;
    }
    ~TConnection()
    {
        if (FConnection) xcb_disconnect(FConnection);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    [[nodiscard]] bool Ok() const { return FRoot != XCB_WINDOW_NONE; }
    [[nodiscard]] xcb_connection_t* Get() const { return FConnection; }
    [[nodiscard]] xcb_window_t Root() const { return FRoot; }

    [[nodiscard]] xcb_atom_t Atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The first 32-bit item of a property; 0 when absent.
    [[nodiscard]] uint32_t Card32(xcb_window_t window, const char* property, xcb_atom_t type) const
    {
        const xcb_atom_t atom = Atom(property);
        if (atom == XCB_ATOM_NONE) return 0;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, atom, type, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
};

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
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.Get(), xcb_query_tree(c.Get(), window), nullptr));
        if (!tree) return 0;
        if (tree->parent == c.Root() || tree->parent == XCB_WINDOW_NONE) break;
        window = tree->parent;
    }
    return window;
}

uint32_t ReadWindowPid(uint32_t window, const char* display)
{
    const TConnection c(display);
    return c.Ok() && window != 0 ? c.Card32(window, "_NET_WM_PID", XCB_ATOM_CARDINAL) : 0;
}

bool RequestActivation(uint32_t window, uint32_t time, const char* display)
{
    const TConnection c(display);
    if (!c.Ok() || window == 0) return false;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = c.Atom("_NET_ACTIVE_WINDOW");
    // Source 2 (a pager): window managers honour it rather than flash the task bar.
    message.data.data32[0] = 2;
    message.data.data32[1] = time;
    message.data.data32[2] = 0;
    xcb_send_event(c.Get(), 0, c.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Without a window manager nobody answers the message: take the focus directly.
    if (c.Card32(c.Root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == 0) {
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c.Get(), window, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_set_input_focus(c.Get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, time);
    }
    // A round trip: the server has seen the request once this returns.
    std::free(xcb_get_input_focus_reply(c.Get(), xcb_get_input_focus(c.Get()), nullptr));
    return true;
}

TScreenRect ReadWindowFrame(uint32_t window, const char* display)
{
    TScreenRect rect;
    const TConnection c(display);
    if (!c.Ok() || window == 0) return rect;
    // Climb to the root's child: with a window manager that is the frame around the window.
    xcb_window_t top = window;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.Get(), xcb_query_tree(c.Get(), top), nullptr));
        if (!tree) return rect;
        if (tree->parent == c.Root() || tree->parent == XCB_WINDOW_NONE) break;
        top = tree->parent;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.Get(), xcb_get_window_attributes(c.Get(), top), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return rect;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.Get(), xcb_get_geometry(c.Get(), top), nullptr));
    if (!geometry) return rect;
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c.Get(), xcb_translate_coordinates(c.Get(), top, c.Root(), 0, 0), nullptr));
    if (!origin) return rect;
    // The outer edge, border included.
    rect.X = origin->dst_x - geometry->border_width;
    rect.Y = origin->dst_y - geometry->border_width;
    rect.Width = geometry->width + 2 * geometry->border_width;
    rect.Height = geometry->height + 2 * geometry->border_width;
    return rect;
}

TScreenRect ReadWindowArea(uint32_t window, const char* display)
{
    TScreenRect rect;
    const TConnection c(display);
    if (!c.Ok() || window == 0) return rect;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.Get(), xcb_get_window_attributes(c.Get(), window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return rect;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.Get(), xcb_get_geometry(c.Get(), window), nullptr));
    if (!geometry) return rect;
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c.Get(), xcb_translate_coordinates(c.Get(), window, c.Root(), 0, 0), nullptr));
    if (!origin) return rect;
    rect.X = origin->dst_x;
    rect.Y = origin->dst_y;
    rect.Width = geometry->width;
    rect.Height = geometry->height;
    return rect;
}

}  // namespace platform
