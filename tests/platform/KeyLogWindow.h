#pragma once
// A small X program of the test's own standing in for a game: one top-level window that
// takes the keyboard focus and logs the key symbols of the presses it receives.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

class KeyLogWindow {
public:
    explicit KeyLogWindow(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection_, window_);
        Sync();
        Focus();
    }
    ~KeyLogWindow() { xcb_disconnect(connection_); }
    KeyLogWindow(const KeyLogWindow&) = delete;
    KeyLogWindow& operator=(const KeyLogWindow&) = delete;

    [[nodiscard]] bool Ok() const { return window_ != 0; }
    [[nodiscard]] xcb_window_t Window() const { return window_; }

    // Gives `window` (this program's window when 0) the keyboard focus, as a window
    // manager would when the user clicks it.
    void Focus(xcb_window_t window = 0)
    {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window ? window : window_, XCB_CURRENT_TIME);
        Sync();
    }

    // The key symbols logged so far, waiting until the last one is `until` (or five
    // seconds went by, a guard against hangs only).
    std::vector<uint32_t> KeysUntil(uint32_t until)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((keys_.empty() || keys_.back() != until) && std::chrono::steady_clock::now() < end) {
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&p, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7F) == XCB_KEY_PRESS)
                    keys_.push_back(KeySymOf(reinterpret_cast<xcb_key_press_event_t*>(event)->detail));
                std::free(event);
            }
        }
        return keys_;
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    uint32_t KeySymOf(xcb_keycode_t key)
    {
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, key, 1), nullptr);
        uint32_t sym = 0;
        if (map != nullptr && xcb_get_keyboard_mapping_keysyms_length(map) > 0)
            sym = xcb_get_keyboard_mapping_keysyms(map)[0];
        std::free(map);
        return sym;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::vector<uint32_t> keys_;
};
