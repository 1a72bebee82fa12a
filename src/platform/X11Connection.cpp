/*
 * Opens an X connection, finds the root window of the chosen screen and wraps the requests that
 * need a reply. Each of these blocks until the server answers, and a missing reply turns into a
 * zero result, not an error. Atom, Card32 and Sync use the connection unchecked, so callers test
 * Ok() first.
 */
#include "platform/X11Connection.h"

#include <cstring>

namespace platform {

TX11Connection::TX11Connection(const char* display)
{
    int screenNumber = 0;
    // xcb_connect never returns null: a failed connection is an object in an error state
    // that still has to be disconnected.
    FConnection = xcb_connect(display, &screenNumber);
    // FRoot stays XCB_WINDOW_NONE here, which is what makes Ok() false; the destructor still
    // releases the connection object.
    if (FConnection == nullptr || xcb_connection_has_error(FConnection)) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    // rem counts the screens left, the current one included, so it reaches 0 when the display
    // names a screen that does not exist.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) FRoot = screens.data->root;
}

TX11Connection::~TX11Connection()
{
    if (FConnection) xcb_disconnect(FConnection);
}

xcb_atom_t TX11Connection::Atom(const char* name, bool onlyIfExists) const
{
    TXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        FConnection,
        xcb_intern_atom(FConnection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

uint32_t TX11Connection::Card32(xcb_window_t window, const char* property, xcb_atom_t type) const
{
    const xcb_atom_t atom = Atom(property);
    if (atom == XCB_ATOM_NONE) return 0;
    TXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, atom, type, 0, 1), nullptr));
    // A property of another type comes back with an empty value, so the length check, in bytes,
    // rejects it too.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t FindClientWindow(const TX11Connection& c, xcb_window_t frame, xcb_atom_t wmState, int depth)
{
    if (wmState == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    // Asks for zero bytes of the value: the type in the reply is enough to tell whether the
    // property exists.
    TXcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        c.Get(), xcb_get_property(c.Get(), 0, frame, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (state && state->type != XCB_ATOM_NONE) return frame;
    if (depth == 0) return XCB_WINDOW_NONE;
    TXcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.Get(), xcb_query_tree(c.Get(), frame), nullptr));
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The server lists children from bottom to top, so going backwards finds the topmost client
    // first.
    for (int i = count - 1; i >= 0; --i) {
        const xcb_window_t found = FindClientWindow(c, children[i], wmState, depth - 1);
        if (found != XCB_WINDOW_NONE) return found;
    }
    return XCB_WINDOW_NONE;
}

void TX11Connection::Sync() const
{
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

}  // namespace platform
