/*
 * Finds the process behind each window by one of two routes. WindowProcesses first tests whether
 * the server's XRes ids can be compared with ours, by asking for the process of this very
 * connection and comparing the answer with getpid(). If they match, every window is looked up
 * through XRes; if not, the _NET_WM_PID claims are read and checked against the machine name and
 * the process list. Both routes send all their requests before taking the first answer, and both
 * return one entry per window in the order given, with 0 for unknown.
 */
#include "platform/X11WindowProcess.h"

#include "platform/PidNamespace.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <xcb/res.h>

namespace platform {
namespace {

template <typename T>
using Reply = TXcbReply<T>;

// Sends the request only. Each cookie must go to TakeClientPid later, which waits for the answer
// and frees it; this split lets FromClientIds queue many requests at once.
xcb_res_query_client_ids_cookie_t AskClientPid(xcb_connection_t* c, uint32_t resource) {
    const xcb_res_client_id_spec_t spec{resource, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &spec);
}

// The pid in the answer; 0 when the server does not know it (a client over TCP) or the
// resource is gone.
uint32_t TakeClientPid(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
    // Passing an error pointer brings a failed request back here instead of leaving it in the
    // event queue. The error is then ours to free, and freeing null is harmless when there was
    // none.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, &error));
    std::free(error);
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

// XRes answers in the server's own pid namespace: its ids are ours only when it names
// this very process by our id (not so for a server outside our container, or one we
// reach over TCP).
bool ClientIdsAreOurs(const TX11Connection& c) {
    xcb_connection_t* const cn = c.Get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(cn, &xcb_res_id);
    if (extension == nullptr || !extension->present) return false;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(cn, xcb_res_query_version(cn, 1, 2), &error));
    std::free(error);
    // QueryClientIds came with 1.2.
    if (!version || version->server_major < 1 || (version->server_major == 1 && version->server_minor < 2))
        return false;
    // resource_id_base is the start of the id range the server gave to this connection, so it
    // names us as a client without creating a window just for the test.
    const uint32_t self = TakeClientPid(cn, AskClientPid(cn, xcb_get_setup(cn)->resource_id_base));
    return self != 0 && self == static_cast<uint32_t>(getpid());
}

// The answers are taken in the order of the requests, so pids[i] belongs to windows[i]. A failed
// lookup still adds a 0, which keeps the two lists aligned.
std::vector<uint32_t> FromClientIds(const TX11Connection& c, const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* const cn = c.Get();
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t w : windows) cookies.push_back(AskClientPid(cn, w));
    std::vector<uint32_t> pids;
    pids.reserve(windows.size());
    for (const auto& cookie : cookies) pids.push_back(TakeClientPid(cn, cookie));
    return pids;
}

std::string Text(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::string text(data, static_cast<size_t>(std::max(xcb_get_property_value_length(reply), 0)));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The value length is in bytes, so one 32-bit item needs at least 4; a shorter or absent property
// gives 0, the same as no claim.
uint32_t Card32(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

std::vector<uint32_t> FromClaims(const TX11Connection& c, const std::vector<xcb_window_t>& windows) {
    std::vector<uint32_t> pids(windows.size(), 0);
    const xcb_atom_t wmPid = c.Atom("_NET_WM_PID", true);
    if (wmPid == XCB_ATOM_NONE) return pids;
    xcb_connection_t* const cn = c.Get();
    struct Pending {
        xcb_get_property_cookie_t Pid, Machine;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    // The property length is counted in 32-bit units: 1 is a single pid, and 64 allows a machine
    // name of up to 256 bytes.
    for (const xcb_window_t w : windows)
        pending.push_back({xcb_get_property(cn, 0, w, wmPid, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(cn, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64)});
    std::vector<uint32_t> claims(windows.size(), 0);
    std::vector<std::string> machines(windows.size());
    for (size_t i = 0; i < pending.size(); ++i) {
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(cn, pending[i].Pid, nullptr));
        Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(cn, pending[i].Machine, nullptr));
        claims[i] = Card32(pid.get());
        machines[i] = Text(machine.get());
    }
    // Without a single claim there is nothing to confirm, so the process list is not read at all.
    if (std::all_of(claims.begin(), claims.end(), [](uint32_t claim) { return claim == 0; })) return pids;
    const std::vector<TNamespacePids> processes = ReadAllNamespacePids();
    const std::string host = LocalHostName();
    for (size_t i = 0; i < windows.size(); ++i)
        if (machines[i].empty() || machines[i] == host) pids[i] = ConfirmClaimedPid(claims[i], processes);
    return pids;
}

}  // namespace

// The result has the size of `windows` even without a connection, so callers can index both with
// the same i.
std::vector<uint32_t> WindowProcesses(const TX11Connection& c, const std::vector<xcb_window_t>& windows) {
    if (!c.Ok() || windows.empty()) return std::vector<uint32_t>(windows.size(), 0);
    return ClientIdsAreOurs(c) ? FromClientIds(c, windows) : FromClaims(c, windows);
}

}  // namespace platform
