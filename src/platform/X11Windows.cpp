/*
 * Reads the display's top-level windows into records, topmost first. ReadTopLevelWindows opens its
 * own connection, looks up the atoms, gets the stacking order and then works in two passes: one
 * sends all property requests, the other collects the answers and fills the records. The owning
 * processes are looked up last, for the windows that still existed. IsListedWindow holds the
 * selection rule, and ListTopLevelWindows applies it to the finished records without changing
 * their order.
 */
#include "platform/X11Windows.h"

#include "platform/TextCodec.h"
#include "platform/X11Connection.h"
#include "platform/X11WindowProcess.h"

#include <algorithm>

namespace platform {
namespace {

template <typename T>
using Reply = TXcbReply<T>;

// ICCCM WM_STATE value of a minimised window.
constexpr uint32_t kIconicState = 3;
// Longest caption read from the server; the task list keeps far less.
constexpr uint32_t kCaptionWords = 1024;

// The values index both kAtomNames and the atom arrays, so a new entry must go in at the same
// place in the enum and in the name table, before kAtomCount.
enum AtomIndex {
    kClientListStacking,
    kWmName,
    kUtf8String,
    kWindowType,
    kTypeDock,
    kTypeDesktop,
    kWmState,
    kNetWmState,
    kStateHidden,
    kAtomCount
};

const char* const kAtomNames[kAtomCount] = {
    "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME",
    "UTF8_STRING",               "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "WM_STATE",   "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
};

// Atoms that no client ever created are XCB_ATOM_NONE: no window can carry them.
void InternAtoms(xcb_connection_t* c, xcb_atom_t (&atoms)[kAtomCount]) {
    // All requests go out before the first answer is awaited, so the whole table costs about one
    // round trip instead of one per name. The 1 passed to xcb_intern_atom means only-if-exists:
    // asking does not create the atom.
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::char_traits<char>::length(kAtomNames[i])),
                                     kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

// `words` limits the answer in 32-bit units, also for text. The 0 after the connection is the
// delete flag, so reading leaves the property in place on the other client's window.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t words) {
    return xcb_get_property(c, 0, w, property, type, 0, words);
}

Reply<xcb_get_property_reply_t> TakeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

// The 32-bit items of a format-32 property (empty when absent or of another format).
std::vector<uint32_t> Items32(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes make 3 items.
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(data, data + std::max(count, 0));
}

// Text of a format-8 property, without the NUL bytes some clients write at its end. An absent
// property or another format gives an empty string.
std::string Bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::string text(data, static_cast<size_t>(std::max(xcb_get_property_value_length(reply), 0)));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The two ids differ only when a window manager's frame encloses the client: the caption and types
// sit on the client, while the frame is what is mapped under the root.
struct Candidate {
    xcb_window_t Client;   // the window whose properties describe it
    xcb_window_t Shown;    // the window whose map state says whether it is on screen
};

std::vector<Candidate> StackingTopDown(const TX11Connection& connection, const xcb_atom_t (&atoms)[kAtomCount]) {
    xcb_connection_t* const c = connection.Get();
    const xcb_window_t root = connection.Root();
    std::vector<Candidate> windows;
    if (atoms[kClientListStacking] != XCB_ATOM_NONE) {
        const auto reply = TakeProperty(
            c, AskProperty(c, root, atoms[kClientListStacking], XCB_ATOM_WINDOW, 0x10000));
        // The list runs from the bottom of the stack up.
        const std::vector<uint32_t> ids = Items32(reply.get());
        // Clients in the window manager's list serve as both ids, since the list names the client
        // windows themselves.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) windows.push_back({*it, *it});
        // An absent or empty list falls through to the root's children, so a window manager that
        // does not keep the list still yields windows.
        if (!windows.empty()) return windows;
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {  // children come bottom first
        // With no window manager list, a root child may be a window manager's frame.
        const xcb_window_t client = FindClientWindow(connection, children[i], atoms[kWmState], 2);
        // When no client is found inside, the root child stands for itself and its own properties
        // are read.
        windows.push_back({client != XCB_WINDOW_NONE ? client : children[i], children[i]});
    }
    return windows;
}

// The unanswered requests of one window. Each cookie is redeemed exactly once, in the second pass
// of ReadTopLevelWindows.
struct PendingWindow {
    Candidate Window;
    xcb_get_window_attributes_cookie_t Attributes;
    xcb_get_property_cookie_t Transient, Type, WmState, NetState, NetName, Name;
};

}  // namespace

// Mapped alone would lose minimised windows, which window managers commonly unmap; Iconic brings
// them back. A window that is neither is hidden by its own program and is left out.
bool IsListedWindow(const X11WindowRecord& window) {
    return !window.Transient && (window.Mapped || window.Iconic) && !window.Dock && !window.Desktop;
}

std::vector<X11WindowRecord> ReadTopLevelWindows(const char* display) {
    std::vector<X11WindowRecord> result;
    const TX11Connection c(display);
    if (!c.Ok()) return result;

    xcb_atom_t atoms[kAtomCount];
    InternAtoms(c.Get(), atoms);
    const std::vector<Candidate> windows = StackingTopDown(c, atoms);

    // Ask everything first and collect the answers after: one round trip for all windows.
    std::vector<PendingWindow> pending;
    pending.reserve(windows.size());
    xcb_connection_t* const cn = c.Get();
    for (const Candidate& w : windows) {
        PendingWindow p{};
        p.Window = w;
        // The map state is asked of the shown window and all other properties of the client, so
        // for a framed window the two requests go to different ids.
        p.Attributes = xcb_get_window_attributes(cn, w.Shown);
        p.Transient = AskProperty(cn, w.Client, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
        p.Type = AskProperty(cn, w.Client, atoms[kWindowType], XCB_ATOM_ATOM, 64);
        p.WmState = AskProperty(cn, w.Client, atoms[kWmState], atoms[kWmState], 2);
        p.NetState = AskProperty(cn, w.Client, atoms[kNetWmState], XCB_ATOM_ATOM, 64);
        // kCaptionWords is in 32-bit units, so up to 4096 bytes of caption are read.
        p.NetName = AskProperty(cn, w.Client, atoms[kWmName], atoms[kUtf8String], kCaptionWords);
        p.Name = AskProperty(cn, w.Client, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kCaptionWords);
        pending.push_back(p);
    }

    for (const PendingWindow& p : pending) {
        // All seven answers are taken before a vanished window is skipped; an answer left untaken
        // would stay in the connection's memory until it closes.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(cn, p.Attributes, nullptr));
        const auto transient = TakeProperty(cn, p.Transient);
        const auto type = TakeProperty(cn, p.Type);
        const auto wmState = TakeProperty(cn, p.WmState);
        const auto netState = TakeProperty(cn, p.NetState);
        const auto netName = TakeProperty(cn, p.NetName);
        const auto name = TakeProperty(cn, p.Name);
        if (!attributes) continue;  // gone while we asked

        X11WindowRecord record;
        record.Window = p.Window.Client;
        const std::vector<uint32_t> owner = Items32(transient.get());
        record.Transient = !owner.empty() && owner.front() != XCB_WINDOW_NONE;
        // A window that is mapped but has an unmapped ancestor is reported as unviewable, and it
        // counts as mapped here too.
        record.Mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        const std::vector<uint32_t> state = Items32(wmState.get());
        const std::vector<uint32_t> netStates = Items32(netState.get());
        // Either sign is enough: WM_STATE starting with the iconic value, or the hidden state in
        // _NET_WM_STATE. The hidden atom is tested against NONE first, since an atom nobody
        // created must not match a zero item.
        record.Iconic = (!state.empty() && state.front() == kIconicState) ||
                        (atoms[kStateHidden] != XCB_ATOM_NONE &&
                         std::find(netStates.begin(), netStates.end(), atoms[kStateHidden]) != netStates.end());
        // A window may name several types, and one match anywhere in the list sets the flag. Zero
        // items are skipped because atoms[kTypeDock] or atoms[kTypeDesktop] is itself
        // XCB_ATOM_NONE when that atom does not exist, and the comparison would then succeed.
        for (const uint32_t t : Items32(type.get())) {
            if (t == XCB_ATOM_NONE) continue;
            record.Dock = record.Dock || t == atoms[kTypeDock];
            record.Desktop = record.Desktop || t == atoms[kTypeDesktop];
        }
        // A property the window does not have is answered with type NONE, which sends the choice
        // on to the older WM_NAME. With neither, the caption stays empty.
        if (netName && netName->type != XCB_ATOM_NONE && atoms[kUtf8String] != XCB_ATOM_NONE) {
            record.Caption = ValidUtf8(Bytes(netName.get()));
        } else if (name && name->type != XCB_ATOM_NONE) {
            const std::string text = Bytes(name.get());
            // STRING is Latin-1; anything else is taken as UTF-8 as modern clients write it.
            record.Caption = name->type == XCB_ATOM_STRING ? Latin1ToUtf8(text) : ValidUtf8(text);
        }
        result.push_back(std::move(record));
    }

    // The ids are taken from `result` rather than from `windows`, because vanished windows were
    // dropped in between; only so does owners[i] belong to result[i].
    std::vector<xcb_window_t> ids;
    ids.reserve(result.size());
    for (const X11WindowRecord& r : result) ids.push_back(r.Window);
    const std::vector<uint32_t> owners = WindowProcesses(c, ids);
    for (size_t i = 0; i < result.size(); ++i) result[i].ProcessID = owners[i];
    return result;
}

// remove_if keeps the order of the records that stay, so the first one is still the topmost listed
// window.
std::vector<X11WindowRecord> ListTopLevelWindows(const char* display) {
    std::vector<X11WindowRecord> windows = ReadTopLevelWindows(display);
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](const X11WindowRecord& w) { return !IsListedWindow(w); }),
                  windows.end());
    return windows;
}

}  // namespace platform
