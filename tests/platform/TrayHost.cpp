// zarn-tray-host: the smallest system tray a desktop panel offers (the freedesktop.org
// system tray protocol over XEmbed), for tests that click a program's tray icon. It owns
// the tray selection of screen 0 from a dock window at the bottom right of the screen,
// prints "ready" once a program can find it, takes in the icons programs ask to dock (one
// after another, 24 pixels square, seven places used in turn) and prints "docked ID" for each. It ends when its
// standard input does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int kIcon = 24;
constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kEmbeddedNotify = 0;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void SendMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about, xcb_atom_t type, uint32_t mask,
                 const uint32_t (&data)[5])
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = about;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof data);
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&message));
}

}  // namespace

int main()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = 8 * kIcon, height = kIcon + 8;
    const xcb_window_t tray = xcb_generate_id(c);
    const uint32_t values[] = {0x303030, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, static_cast<int16_t>(screen->width_in_pixels - width),
                      static_cast<int16_t>(screen->height_in_pixels - height), width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    // A panel: the window manager keeps it above normal windows and never gives it the focus.
    const xcb_atom_t dock = Atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // Like a panel, it keeps its strip at the bottom of the screen free of other windows.
    const uint32_t strut[4] = {0, 0, 0, static_cast<uint32_t>(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, Atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    const uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, Atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"), XCB_ATOM_CARDINAL,
                        32, 1, &horizontal);
    const xcb_visualid_t visual = screen->root_visual;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, Atom(c, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 32, 1,
                        &visual);
    // WM_NORMAL_HINTS with a position the user chose: the window manager keeps it there.
    uint32_t hints[18] = {};
    hints[0] = 1;  // USPosition
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, tray);

    // The time stamp of a property change is the server's time now, which the selection needs.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, tray, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (now == XCB_CURRENT_TIME) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (event == nullptr) return 1;
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            now = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
    }
    const xcb_atom_t selection = Atom(c, "_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(c, tray, selection, now);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner == tray;
    std::free(owner);
    if (!owned) return 1;
    // Programs that started before the tray learn of it from this message.
    SendMessage(c, screen->root, screen->root, Atom(c, "MANAGER"), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                {now, selection, tray, 0, 0});
    xcb_flush(c);
    std::puts("ready");
    std::fflush(stdout);

    const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = Atom(c, "_XEMBED");
    int icons = 0;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) break;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == kRequestDock) {
                    const xcb_window_t icon = message->data.data32[2];
                    const int16_t x = static_cast<int16_t>(4 + icons % 7 * kIcon);
                    ++icons;
                    xcb_reparent_window(c, icon, tray, x, 4);
                    const uint32_t size[] = {kIcon, kIcon};
                    xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_map_window(c, icon);
                    SendMessage(c, icon, icon, xembed, XCB_EVENT_MASK_NO_EVENT,
                                {message->data.data32[0], kEmbeddedNotify, 0, tray, 0});
                    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                    std::printf("docked %u\n", icon);
                    std::fflush(stdout);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) break;
    }
    xcb_disconnect(c);
    return 0;
}
