#pragma once
// Global hotkeys on X11: the configured keys are grabbed on the root window, so their
// presses come to us whichever window has the keyboard. Each key is grabbed with its
// exact modifiers and once more for every NumLock / CapsLock combination, so those two
// locks do not matter while any other modifier does. Presses are read from a file
// descriptor that the caller watches (a QSocketNotifier on the Qt side).
//
// The grabs freeze the keyboard at a press until the press has been answered: a key that
// is not wanted is replayed to the focused window as if it had never been grabbed, so a
// game still gets its "/" when the picture key does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The X key symbol of a Windows virtual-key code (106 keypad multiply -> KP_Multiply,
// 191 -> slash, ...); 0 when the code has no X key.
[[nodiscard]] uint32_t VirtualKeyToKeySym(uint32_t virtualKey);

// One press of a grabbed key, in the terms of the hook messages.
struct TX11KeyPress {
    uint32_t VirtualKey = 0;     // the hotkey's key code
    uint32_t MouseKeyFlags = 0;  // MK_* of HotKeyCodes.h
    bool AltDown = false;
    uint32_t Time = 0;           // server time of the press (for activation requests)
    // The window with the X server's keyboard focus at the press and its ancestors below
    // the root, focus first; empty when the focus is on the root, "none" or follows the
    // pointer.
    std::vector<uint32_t> FocusPath;
    // The window in front at the press, read before anything of ours can have moved it:
    // the managed window (WM_STATE) on the focus path; without one, the window manager's
    // active window when a window manager runs, else the top-level window with the focus.
    // 0 when none.
    uint32_t FrontWindow = 0;
};

class TX11HotKeys {
public:
    TX11HotKeys();
    ~TX11HotKeys();
    TX11HotKeys(const TX11HotKeys&) = delete;
    TX11HotKeys& operator=(const TX11HotKeys&) = delete;

    // Connects to `display` ($DISPLAY when null). False when no X11 display can be
    // reached (a pure Wayland session): the program then runs without hotkeys.
    bool Open(const char* display = nullptr);
    [[nodiscard]] bool IsOpen() const;
    // Readable when presses may be waiting; -1 when not open.
    [[nodiscard]] int FileDescriptor() const;

    // Replaces the grabbed keys by `codes` (hotkey codes of HotKeyCodes.h; 0 grabs
    // nothing). Returns the codes that
    // could not be grabbed (no such key on this keyboard, or another client holds it).
    std::vector<uint32_t> SetHotKeys(const std::vector<uint32_t>& codes);
    [[nodiscard]] const std::vector<uint32_t>& HotKeys() const;

    // While on, nothing is grabbed and every key reaches the focused window unchanged
    // (one of our own windows is active); off grabs the keys again.
    void SetPassThrough(bool on);
    [[nodiscard]] bool PassThrough() const;

    // Drains the events waiting on the connection and returns the key presses among them.
    // Each press is answered before the keyboard moves on: `keep` true keeps the key from
    // the focused window, false hands it on to that window. Without `keep` every press is
    // kept. `keep` runs while every keyboard of the display waits: it must be quick and
    // must not wait for the user. A change of the keyboard mapping grabs the keys again on
    // their new key codes.
    [[nodiscard]] std::vector<TX11KeyPress> ReadPresses(const std::function<bool(const TX11KeyPress&)>& keep = nullptr);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace platform
