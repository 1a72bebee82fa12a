#pragma once
// An X client for tests: creates top-level windows and sets the properties that window
// managers and toolkits would set on them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <xcb/xcb.h>

class XTestClient {
public:
    explicit XTestClient(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XTestClient() { xcb_disconnect(connection_); }
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    [[nodiscard]] bool Ok() const { return root_ != 0; }
    [[nodiscard]] xcb_window_t Root() const { return root_; }

    // A new window, created on top of its siblings; top-level unless a parent is given.
    xcb_window_t CreateWindow(xcb_window_t parent = 0) {
        const xcb_window_t w = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, parent ? parent : root_, 0, 0, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    void Map(xcb_window_t w) { xcb_map_window(connection_, w); }
    // Moves `w` (any client's) into `parent`, as a window manager puts a client in its frame.
    void Reparent(xcb_window_t w, xcb_window_t parent) { xcb_reparent_window(connection_, w, parent, 0, 0); }

    xcb_atom_t Atom(const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    void SetCardinals(xcb_window_t w, const std::string& property, xcb_atom_t type,
                      const std::vector<uint32_t>& values) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom(property), type, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }
    void SetText(xcb_window_t w, const std::string& property, xcb_atom_t type, const std::string& text) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom(property), type, 8,
                            static_cast<uint32_t>(text.size()), text.data());
    }
    void SetPid(xcb_window_t w, uint32_t pid) { SetCardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, {pid}); }
    void SetNetName(xcb_window_t w, const std::string& utf8) {
        SetText(w, "_NET_WM_NAME", Atom("UTF8_STRING"), utf8);
    }
    void SetType(xcb_window_t w, const std::string& type) {
        SetCardinals(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {Atom(type)});
    }

    // Waits until the server has handled everything sent so far.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};
