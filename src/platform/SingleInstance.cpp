#include "SingleInstance.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string RuntimeFolder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string RuntimePath(const std::string& name)
{
    const std::string folder = RuntimeFolder();
    if (folder == "/tmp") return folder + "/" + name + "-" + std::to_string(::getuid());
    return folder + "/" + name;
}

TSingleInstanceLock::TSingleInstanceLock(const std::string& path)
{
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) {
        FFailed = true;
        return;
    }
    FOwned = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstanceLock::~TSingleInstanceLock() { Release(); }

void TSingleInstanceLock::Release()
{
    if (FFd >= 0) {
        if (FOwned) ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }
    FFd = -1;
    FOwned = false;
}

namespace {

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A window manager that follows EWMH names its check window on the root.
bool WindowManagerRuns(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = InternAtom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

}  // namespace

bool ActivateX11Window(uint32_t window)
{
    int screenIndex = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(c, &xcb_disconnect);
    if (!c || xcb_connection_has_error(c)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    const xcb_window_t root = it.data->root;

    if (WindowManagerRuns(c, root)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = InternAtom(c, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // source: pager
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    // A round trip before the connection closes: a request only flushed may be dropped with
    // the connection, and the window then stays behind.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

}  // namespace platform
