#include "platform/X11HotKeys.h"

#include "platform/HotKeyCodes.h"
#include "platform/X11Connection.h"

#include <cstdlib>
#include <utility>

namespace platform {
namespace {

template <typename T>
using Reply = TXcbReply<T>;

constexpr uint32_t kNumLockKeySym = 0xFF7F;

struct TKeySym {
    uint32_t VirtualKey;
    uint32_t KeySym;
};

// Windows virtual-key codes and the X key symbols of the same keys (US layout).
const TKeySym kKeySyms[] = {
    {0x08, 0xFF08}, {0x09, 0xFF09}, {0x0D, 0xFF0D}, {0x13, 0xFF13}, {0x14, 0xFFE5}, {0x1B, 0xFF1B},
    {0x20, 0x0020}, {0x21, 0xFF55}, {0x22, 0xFF56}, {0x23, 0xFF57}, {0x24, 0xFF50}, {0x25, 0xFF51},
    {0x26, 0xFF52}, {0x27, 0xFF53}, {0x28, 0xFF54}, {0x2C, 0xFF61}, {0x2D, 0xFF63}, {0x2E, 0xFFFF},
    {0x6A, 0xFFAA}, {0x6B, 0xFFAB}, {0x6C, 0xFFAC}, {0x6D, 0xFFAD}, {0x6E, 0xFFAE}, {0x6F, 0xFFAF},
    {0x90, 0xFF7F}, {0x91, 0xFF14}, {0xBA, 0x003B}, {0xBB, 0x003D}, {0xBC, 0x002C}, {0xBD, 0x002D},
    {0xBE, 0x002E}, {0xBF, 0x002F}, {0xC0, 0x0060}, {0xDB, 0x005B}, {0xDC, 0x005C}, {0xDD, 0x005D},
    {0xDE, 0x0027},
};

// One shortcut as grabbed. Modifiers holds Shift, Control and Alt only; the lock bits are added
// when grabbing and ungrabbing, and GrabOf relies on their absence.
struct TGrab {
    uint32_t Code = 0;
    std::vector<xcb_keycode_t> KeyCodes;
    uint16_t Modifiers = 0;
};

}  // namespace

// The ranges are computed and the rest looked up: 0x41 (A) becomes 0x61, 0x65 (keypad 5) becomes
// 0xFFB5 and 0x87 (F24) becomes 0xFFD5. Returns 0 for a key that is in neither.
uint32_t VirtualKeyToKeySym(uint32_t vk)
{
    if (vk >= 0x30 && vk <= 0x39) return vk;                 // digits
    if (vk >= 0x41 && vk <= 0x5A) return vk + 0x20;          // letters: lower-case symbols
    if (vk >= 0x60 && vk <= 0x69) return 0xFFB0 + vk - 0x60; // KP_0 ... KP_9
    if (vk >= 0x70 && vk <= 0x87) return 0xFFBE + vk - 0x70; // F1 ... F24
    for (const TKeySym& k : kKeySyms)
        if (k.VirtualKey == vk) return k.KeySym;
    return 0;
}

struct TX11HotKeys::TImpl {
    std::unique_ptr<TX11Connection> X;  // null until opened
    std::vector<uint32_t> Codes;
    std::vector<TGrab> Grabs;  // what is grabbed now
    bool PassThrough = false;
    // Mod2 is the usual place of NumLock and stays in force when FindNumLock finds no other.
    uint16_t NumLockMask = XCB_MOD_MASK_2;

    [[nodiscard]] xcb_connection_t* Connection() const { return X->Get(); }
    [[nodiscard]] xcb_window_t Root() const { return X->Root(); }

    ~TImpl()
    {
        // Runs before the members are destroyed, so the connection is still open for the ungrab
        // requests.
        if (X) Ungrab();
    }

    // The key codes that give `keySym` without Shift or with it, and the modifier that
    // NumLock sets.
    std::vector<xcb_keycode_t> KeyCodesOf(uint32_t keySym)
    {
        std::vector<xcb_keycode_t> found;
        const xcb_setup_t* setup = xcb_get_setup(Connection());
        // Both ends of the key code range are inclusive: 8 to 255 makes 248 codes.
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            Connection(), xcb_get_keyboard_mapping(Connection(), setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr));
        if (!map) return found;
        const int per = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
        // The symbols form one flat table with `per` columns for each key code; the second
        // condition stops at the last complete row if the reply is shorter than expected.
        for (int k = 0; k < count && (k + 1) * per <= total; ++k)
            for (int col = 0; col < per && col < 2; ++col)
                if (syms[k * per + col] == keySym) {
                    found.push_back(static_cast<xcb_keycode_t>(first + k));
                    break;
                }
        return found;
    }

    // Searches the eight modifiers, each with `per` key code slots, for a key that carries
    // NumLock. The index of the modifier gives the bit: 4 (Mod2) makes 1 << 4 = 0x10. Unused slots
    // hold 0 and are passed over.
    void FindNumLock()
    {
        const std::vector<xcb_keycode_t> numLock = KeyCodesOf(kNumLockKeySym);
        Reply<xcb_get_modifier_mapping_reply_t> mods(
            xcb_get_modifier_mapping_reply(Connection(), xcb_get_modifier_mapping(Connection()), nullptr));
        if (!mods || numLock.empty()) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int per = mods->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < per; ++i)
                for (const xcb_keycode_t k : numLock)
                    if (k != 0 && codes[mod * per + i] == k) {
                        NumLockMask = static_cast<uint16_t>(1u << mod);
                        return;
                    }
    }

    // The lock combinations each grab is repeated with.
    [[nodiscard]] std::vector<uint16_t> LockVariants() const
    {
        // X matches the modifiers of a grab exactly, so a shortcut grabbed only as Ctrl would go
        // dead while CapsLock or NumLock is on. With NumLock on Mod2, Ctrl (0x04) is grabbed as
        // 0x04, 0x06, 0x14 and 0x16.
        return {0, XCB_MOD_MASK_LOCK, NumLockMask, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | NumLockMask)};
    }

    // Repeats the exact combinations Grab used, so NumLockMask must not change between the two:
    // call this before FindNumLock.
    void Ungrab()
    {
        for (const TGrab& g : Grabs)
            for (const xcb_keycode_t k : g.KeyCodes)
                for (const uint16_t lock : LockVariants())
                    xcb_ungrab_key(Connection(), k, Root(), static_cast<uint16_t>(g.Modifiers | lock));
        Grabs.clear();
        // A round trip: the keys are free for others once this returns.
        X->Sync();
    }

    // Grabs every code; returns those that failed (their partial grabs are undone).
    std::vector<uint32_t> Grab()
    {
        std::vector<uint32_t> failed;
        for (const uint32_t code : Codes) {
            // A code with modifiers but no key is skipped and not reported as failed.
            if ((code & KeyMask) == 0) continue;
            TGrab g;
            g.Code = code;
            g.KeyCodes = KeyCodesOf(VirtualKeyToKeySym(code & KeyMask));
            if (code & scShift) g.Modifiers |= XCB_MOD_MASK_SHIFT;
            if (code & scCtrl) g.Modifiers |= XCB_MOD_MASK_CONTROL;
            if (code & scAlt) g.Modifiers |= XCB_MOD_MASK_1;
            // A key that the current layout does not have counts as failed.
            bool ok = !g.KeyCodes.empty();
            std::vector<xcb_void_cookie_t> cookies;
            // The pointer mode is asynchronous and the keyboard mode synchronous: the mouse goes
            // on working, while the keyboard freezes at the press until xcb_allow_events decides
            // who gets it.
            for (const xcb_keycode_t k : g.KeyCodes)
                for (const uint16_t lock : LockVariants())
                    cookies.push_back(xcb_grab_key_checked(Connection(), 0, Root(),
                                                           static_cast<uint16_t>(g.Modifiers | lock), k,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            // All requests are sent before the first is checked, so they share the wait for the
            // server. One refusal, typically because another client holds the combination, fails
            // the whole shortcut.
            for (const xcb_void_cookie_t& c : cookies) {
                if (xcb_generic_error_t* error = xcb_request_check(Connection(), c)) {
                    ok = false;
                    std::free(error);
                }
            }
            Grabs.push_back(g);
            if (!ok) {
                failed.push_back(code);
                // Undo this key's grabs; a grab that failed undoes nothing of another client.
                TGrab last = Grabs.back();
                Grabs.pop_back();
                for (const xcb_keycode_t k : last.KeyCodes)
                    for (const uint16_t lock : LockVariants())
                        xcb_ungrab_key(Connection(), k, Root(), static_cast<uint16_t>(last.Modifiers | lock));
            }
        }
        xcb_flush(Connection());
        return failed;
    }

    // The focus window and its ancestors below the root.
    [[nodiscard]] std::vector<uint32_t> FocusPath() const
    {
        // Ordered from the focus window outwards. Empty when the focus is on no window, on the
        // root or follows the pointer.
        std::vector<uint32_t> path;
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(Connection(), xcb_get_input_focus(Connection()), nullptr));
        if (!focus) return path;
        xcb_window_t w = focus->focus;
        // A chain deeper than this is no toolkit's window tree.
        for (int depth = 0; depth < 64 && w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != Root(); ++depth) {
            path.push_back(w);
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), w), nullptr));
            if (!tree) break;
            w = tree->parent;
        }
        return path;
    }

    // The window the focus path lies in, as the window manager knows it.
    [[nodiscard]] uint32_t FrontWindow(const std::vector<uint32_t>& path) const
    {
        const xcb_atom_t wmState = X->Atom("WM_STATE", true);
        for (const uint32_t w : path)
            if (FindClientWindow(*X, w, wmState, 0) != XCB_WINDOW_NONE) return w;
        // The focus on no managed window (a window manager's own, or none).
        if (X->Card32(Root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) != 0)
            return X->Card32(Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return path.empty() ? 0 : path.back();
    }

    [[nodiscard]] const TGrab* GrabOf(xcb_keycode_t key, uint16_t modifiers) const
    {
        // Drops the lock and mouse button bits that the event state also carries. Ctrl with
        // NumLock, 0x14, becomes 0x04 and matches the grab, while Ctrl+Shift, 0x05, does not match
        // a plain Ctrl shortcut.
        const uint16_t exact = modifiers & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        for (const TGrab& g : Grabs)
            for (const xcb_keycode_t k : g.KeyCodes)
                if (k == key && g.Modifiers == exact) return &g;
        return nullptr;
    }
};

TX11HotKeys::TX11HotKeys() : FImpl(std::make_unique<TImpl>()) {}
TX11HotKeys::~TX11HotKeys() = default;

bool TX11HotKeys::Open(const char* display)
{
    // A fresh state also releases the grabs of an earlier connection and forgets its codes and
    // pass-through setting, even if the new connection then fails.
    FImpl = std::make_unique<TImpl>();
    auto x = std::make_unique<TX11Connection>(display);
    if (!x->Ok()) return false;
    FImpl->X = std::move(x);
    // Must come before the first Grab, which needs the NumLock bit.
    FImpl->FindNumLock();
    return true;
}

bool TX11HotKeys::IsOpen() const { return FImpl->X != nullptr; }

int TX11HotKeys::FileDescriptor() const
{
    return IsOpen() ? xcb_get_file_descriptor(FImpl->Connection()) : -1;
}

std::vector<uint32_t> TX11HotKeys::SetHotKeys(const std::vector<uint32_t>& codes)
{
    // Without a connection nothing can be grabbed, so every code is returned as failed.
    if (!IsOpen()) return codes;
    FImpl->Ungrab();
    // Stored whole, failed codes included, so the next regrab tries those again. In pass-through
    // mode they are only stored, and the empty result does not mean that the keys are free.
    FImpl->Codes = codes;
    if (FImpl->PassThrough) return {};
    return FImpl->Grab();
}

const std::vector<uint32_t>& TX11HotKeys::HotKeys() const { return FImpl->Codes; }

void TX11HotKeys::SetPassThrough(bool on)
{
    if (!IsOpen() || FImpl->PassThrough == on) return;
    FImpl->PassThrough = on;
    if (on)
        FImpl->Ungrab();
    else
        (void)FImpl->Grab();
}

bool TX11HotKeys::PassThrough() const { return FImpl->PassThrough; }

std::vector<TX11KeyPress> TX11HotKeys::ReadPresses(const std::function<bool(const TX11KeyPress&)>& keep)
{
    std::vector<TX11KeyPress> presses;
    if (!IsOpen()) return presses;
    bool remapped = false;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(FImpl->Connection());
        if (event == nullptr) {
            if (!remapped) break;
            // Another keyboard layout: the keys may sit on other key codes now. The round
            // trips of grabbing again may queue events that no notifier will announce, so
            // the loop reads on afterwards.
            remapped = false;
            FImpl->Ungrab();
            FImpl->FindNumLock();
            if (!FImpl->PassThrough) (void)FImpl->Grab();
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) remapped = true;
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const TGrab* g = FImpl->PassThrough ? nullptr : FImpl->GrabOf(key->detail, key->state);
            bool kept = false;
            if (g != nullptr) {
                TX11KeyPress p;
                p.VirtualKey = g->Code & KeyMask;
                if (key->state & XCB_MOD_MASK_SHIFT) p.MouseKeyFlags |= MK_SHIFT;
                if (key->state & XCB_MOD_MASK_CONTROL) p.MouseKeyFlags |= MK_CONTROL;
                if (key->state & XCB_BUTTON_MASK_1) p.MouseKeyFlags |= MK_LBUTTON;
                if (key->state & XCB_BUTTON_MASK_3) p.MouseKeyFlags |= MK_RBUTTON;
                if (key->state & XCB_BUTTON_MASK_2) p.MouseKeyFlags |= MK_MBUTTON;
                p.AltDown = (key->state & XCB_MOD_MASK_1) != 0;
                p.Time = key->time;
                // Read while the keyboard waits, so no key press can have moved it.
                p.FocusPath = FImpl->FocusPath();
                p.FrontWindow = FImpl->FrontWindow(p.FocusPath);
                kept = !keep || keep(p);
                presses.push_back(std::move(p));
            }
            // Kept: the rest of this key (its release) comes to us. Otherwise the press goes
            // to the focused window as if nothing had grabbed it. Without a frozen keyboard
            // (a repeat during a kept key) the server ignores this.
            xcb_allow_events(FImpl->Connection(), kept ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                             XCB_CURRENT_TIME);
            xcb_flush(FImpl->Connection());
        }
        std::free(event);
    }
    return presses;
}

}  // namespace platform
