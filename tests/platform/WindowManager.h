#pragma once
// A window manager (openbox) on a test's private X server: started on a display and
// stopped with the object. Start returns once the window manager has taken the screen
// (the root names its EWMH check window, _NET_SUPPORTING_WM_CHECK), so windows mapped
// afterwards are managed: framed, focused and activated on request as on a desktop.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

class TWindowManager {
public:
    TWindowManager() = default;
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;
    ~TWindowManager() { Stop(); }

    [[nodiscard]] static bool Installed() { return OnPath("openbox"); }

    // Starts openbox on `display`; true once it manages the screen. False when it ended
    // first, or another window manager holds the screen.
    bool Start(const std::string& display)
    {
        Stop();
        // The child holds the write end: it reads as ended when openbox has gone.
        int alive[2];
        if (pipe2(alive, O_CLOEXEC) != 0) return false;
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            const int keep = dup(alive[1]);  // without close-on-exec
            (void)keep;
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(alive[1]);
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root =
            xcb_connection_has_error(c) ? XCB_WINDOW_NONE : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Told about the root's properties from now on; the check made before is seen by
        // the first look.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (root != XCB_WINDOW_NONE) xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
        const xcb_atom_t check = root != XCB_WINDOW_NONE ? Atom(c, "_NET_SUPPORTING_WM_CHECK") : XCB_ATOM_NONE;
        bool managed = false;
        while (FPid > 0 && root != XCB_WINDOW_NONE && !(managed = Managed(c, root, check))) {
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {alive[0], POLLIN, 0}};
            // The limit only catches a window manager that hangs.
            if (poll(fds, 2, 60000) <= 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) break;
            // A property of the root changed: look again.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
            if (xcb_connection_has_error(c)) break;
        }
        close(alive[0]);
        xcb_disconnect(c);
        if (!managed) Stop();
        return managed;
    }

    void Stop()
    {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

private:
    static bool OnPath(const char* name)
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
            start = end + 1;
        }
        return false;
    }

    static xcb_atom_t Atom(xcb_connection_t* c, const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::string(name).size()), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    static xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
    {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t value = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    // The EWMH check: the root names the window manager's check window, which it sets once
    // it has taken the screen's window management.
    static bool Managed(xcb_connection_t* c, xcb_window_t root, xcb_atom_t check)
    {
        return WindowProperty(c, root, check) != XCB_WINDOW_NONE;
    }

    pid_t FPid = -1;
};
