#pragma once
// One connection to an X server with its screen's root window, closed when it goes out of
// scope; and the replies xcb hands out, freed the same way. Only the X11 part of the
// platform library includes this.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

struct TXcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TXcbReply = std::unique_ptr<T, TXcbFree>;

class TX11Connection;

// The client window inside a window manager's frame: `frame` itself or its descendant
// down to `depth` levels that carries WM_STATE (as ICCCM window managers set it);
// XCB_WINDOW_NONE when there is none (or `wmState` is XCB_ATOM_NONE).
[[nodiscard]] xcb_window_t FindClientWindow(const TX11Connection& c, xcb_window_t frame, xcb_atom_t wmState, int depth);

class TX11Connection {
public:
    // Connects to `display` (nullptr: $DISPLAY). Ok() is false when the server cannot be
    // reached or has no such screen.
    explicit TX11Connection(const char* display);
    ~TX11Connection();
    TX11Connection(const TX11Connection&) = delete;
    TX11Connection& operator=(const TX11Connection&) = delete;

    [[nodiscard]] bool Ok() const { return FRoot != XCB_WINDOW_NONE; }
    [[nodiscard]] xcb_connection_t* Get() const { return FConnection; }
    [[nodiscard]] xcb_window_t Root() const { return FRoot; }

    // The atom of `name`; XCB_ATOM_NONE when the server cannot make it, or with
    // `onlyIfExists` when no client ever made it (then no window can carry it).
    [[nodiscard]] xcb_atom_t Atom(const char* name, bool onlyIfExists = false) const;
    // The first 32-bit item of a property of `window`; 0 when absent.
    [[nodiscard]] uint32_t Card32(xcb_window_t window, const char* property, xcb_atom_t type) const;
    // A round trip: the server has handled every request sent before once this returns.
    void Sync() const;

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
};

}  // namespace platform
