#pragma once
// What the test programs that talk to the X server through xcb themselves share: atoms by
// name, and serving the connection until standard input ends (how a test ends its helper
// programs).

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

// The atom of `name`, made when the server has none yet; XCB_ATOM_NONE when it cannot say.
inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Hands each event of the server to `onEvent` (which must not free it) until standard
// input ends or the connection breaks.
template <typename OnEvent>
void ServeUntilInputEnds(xcb_connection_t* c, OnEvent onEvent)
{
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) return;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            onEvent(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c)) return;
    }
}
