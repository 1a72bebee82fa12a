/*
 * Checks how top-level X windows are read, filtered for the list and matched to host processes.
 * The filter rules run on hand-made records and need no server. The server tests start a private
 * Xvfb, build windows through XTestClient, which plays both the toolkits and the window manager,
 * and read them back by display name. The client buffers its requests, so windows made for a
 * listing are followed by Sync() before the list is read.
 */
#include "platform/X11Windows.h"

#include "platform/PidNamespace.h"
#include "platform/X11Activation.h"
#include "platform/ContainedWindow.h"
#include "platform/XTestClient.h"
#include "platform/XvfbServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

using platform::X11WindowRecord;

namespace {

struct FilterCase {
    const char* name;
    X11WindowRecord window;
    bool listed;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// The window and process ids are the same nonzero values in each record, so two cases differ in
// their flags alone.
X11WindowRecord Window(bool transient, bool mapped, bool iconic, bool dock, bool desktop) {
    X11WindowRecord w;
    w.Window = 1;
    w.ProcessID = 100;
    w.Transient = transient;
    w.Mapped = mapped;
    w.Iconic = iconic;
    w.Dock = dock;
    w.Desktop = desktop;
    return w;
}

class WindowFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(WindowFilter, ListsOnlyUnownedVisibleNonShellWindows) {
    EXPECT_EQ(platform::IsListedWindow(GetParam().window), GetParam().listed);
}

// Mapped or iconic is enough to be visible, while transient, dock or desktop each rules a window
// out: MinimisedOwnedWindow is iconic and still not listed. The names end up in the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, WindowFilter,
    testing::Values(FilterCase{"MappedMainWindow", Window(false, true, false, false, false), true},
                    FilterCase{"MinimisedWindow", Window(false, false, true, false, false), true},
                    FilterCase{"HiddenWindow", Window(false, false, false, false, false), false},
                    FilterCase{"OwnedToolWindow", Window(true, true, false, false, false), false},
                    FilterCase{"MinimisedOwnedWindow", Window(true, false, true, false, false), false},
                    FilterCase{"TaskBar", Window(false, true, false, true, false), false},
                    FilterCase{"DesktopWindow", Window(false, true, false, false, true), false}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(X11Windows, NoDisplayGivesAnEmptyList) {
    // Null unsets $DISPLAY until the test ends, so the windows of a desktop the tests run on
    // cannot get into the lists.
    const TDisplayScope noDisplay(nullptr);
    EXPECT_TRUE(platform::ReadTopLevelWindows().empty());
    EXPECT_TRUE(platform::ListTopLevelWindows().empty());
}

// A real X server with no window manager: the windows a game and the desktop would make.
class X11Server : public testing::Test {
protected:
    // Each new window goes on top of its siblings, so the order from the top is minimised, hidden,
    // desktop, panel, dialog, game. Of these six the filter keeps minimised and game. A failed
    // ASSERT or a skip here also keeps the test body from running.
    void SetUp() override {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start(51, 55)) << "no free display";
        client_ = std::make_unique<XTestClient>(server_.Display());
        ASSERT_TRUE(client_->Ok());
        const auto pid = static_cast<uint32_t>(getpid());

        game_ = client_->CreateWindow();
        client_->SetPid(game_, pid);
        client_->SetNetName(game_, "勇者传说 Hero");
        client_->SetText(game_, "WM_NAME", XCB_ATOM_STRING, "old name");
        client_->Map(game_);

        dialog_ = client_->CreateWindow();
        client_->SetPid(dialog_, pid);
        client_->SetCardinals(dialog_, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {game_});
        client_->Map(dialog_);

        // The panel gets no _NET_WM_PID; ReadsEveryWindowWithItsProperties relies on that to see
        // the server's own answer.
        panel_ = client_->CreateWindow();
        client_->SetType(panel_, "_NET_WM_WINDOW_TYPE_DOCK");
        client_->Map(panel_);

        desktop_ = client_->CreateWindow();
        client_->SetType(desktop_, "_NET_WM_WINDOW_TYPE_DESKTOP");
        client_->Map(desktop_);

        hidden_ = client_->CreateWindow();
        client_->SetPid(hidden_, pid);

        minimised_ = client_->CreateWindow();
        client_->SetPid(minimised_, pid);
        // WM_STATE holds the state and the icon window: 3 is iconic, 0 means no icon window. The
        // window is never mapped, so this property alone tells it from a hidden one.
        client_->SetCardinals(minimised_, "WM_STATE", client_->Atom("WM_STATE"), {3, 0});
        // E9 is é in Latin-1 but not valid UTF-8 by itself, so the reader has to convert it.
        client_->SetText(minimised_, "WM_NAME", XCB_ATOM_STRING, "Caf\xE9");

        // Without this round trip the reader could query the server before it has handled the
        // requests above.
        client_->Sync();
    }

    XvfbServer server_;
    std::unique_ptr<XTestClient> client_;
    xcb_window_t game_ = 0, dialog_ = 0, panel_ = 0, desktop_ = 0, hidden_ = 0, minimised_ = 0;
};

TEST_F(X11Server, ListsTopLevelWindowsFromTheTopDown) {
    const auto windows = platform::ListTopLevelWindows(server_.Display().c_str());
    ASSERT_EQ(windows.size(), 2u);
    // Without a window manager the last created window is the top one.
    EXPECT_EQ(windows[0].Window, minimised_);
    EXPECT_EQ(windows[0].Caption, "Café");  // WM_NAME in Latin-1
    EXPECT_TRUE(windows[0].Iconic);
    EXPECT_EQ(windows[1].Window, game_);
    EXPECT_EQ(windows[1].Caption, "勇者传说 Hero");  // _NET_WM_NAME wins over WM_NAME
    EXPECT_EQ(windows[1].ProcessID, static_cast<uint32_t>(getpid()));
    EXPECT_TRUE(windows[1].Mapped);
}

TEST_F(X11Server, ReadsEveryWindowWithItsProperties) {
    const auto windows = platform::ReadTopLevelWindows(server_.Display().c_str());
    // An id that was not read records a failure and gives a default record, so the checks after it
    // still run.
    auto find = [&](xcb_window_t id) {
        for (const auto& w : windows)
            if (w.Window == id) return w;
        ADD_FAILURE() << "window " << id << " not read";
        return X11WindowRecord{};
    };
    EXPECT_TRUE(find(dialog_).Transient);
    EXPECT_TRUE(find(panel_).Dock);
    EXPECT_TRUE(find(desktop_).Desktop);
    EXPECT_FALSE(find(hidden_).Mapped);
    EXPECT_FALSE(find(hidden_).Iconic);
    // The server knows who made a window that does not say.
    EXPECT_EQ(find(panel_).ProcessID, static_cast<uint32_t>(getpid()));
}

// Read from the top, the published list is hidden, game, panel, minimised, and the filter leaves
// game before minimised. The root's own child order would give the opposite, so the result shows
// that the list is used.
TEST_F(X11Server, FollowsTheWindowManagersStackingList) {
    // Bottom to top, as a window manager publishes it.
    client_->SetCardinals(client_->Root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW,
                          {minimised_, panel_, game_, hidden_});
    client_->Sync();
    const auto windows = platform::ListTopLevelWindows(server_.Display().c_str());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].Window, game_);
    EXPECT_EQ(windows[1].Window, minimised_);
}

TEST_F(X11Server, FindsTheClientInsideAWindowManagerFrame) {
    // A reparenting window manager without the stacking list: the root child is a frame
    // and the client inside it carries WM_STATE and the properties.
    const xcb_window_t frame = client_->CreateWindow();
    const xcb_window_t decoration = client_->CreateWindow(frame);
    const xcb_window_t inner = client_->CreateWindow(frame);
    // Neither the decoration nor its child has WM_STATE, so the search must pass them over and
    // find the inner window.
    client_->CreateWindow(decoration);
    client_->SetCardinals(inner, "WM_STATE", client_->Atom("WM_STATE"), {1, 0});
    client_->SetPid(inner, 1);  // what it claims does not count: the server knows who made it
    client_->SetNetName(inner, "framed");
    client_->Map(inner);
    client_->Map(decoration);
    client_->Map(frame);
    client_->Sync();
    const auto windows = platform::ListTopLevelWindows(server_.Display().c_str());
    // The game and the minimised window from SetUp, plus the framed client; the frame was created
    // last, so its client comes first.
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].Window, inner);
    EXPECT_EQ(windows[0].ProcessID, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(windows[0].Caption, "framed");
    EXPECT_TRUE(windows[0].Mapped);
}

// A game in a container says it is process 1; the server knows the process by our id.
TEST_F(X11Server, AContainedGamesWindowBelongsToItsHostProcess) {
    const TContainedWindow game(server_.Display(), "宝藏猎人");
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    const auto host = static_cast<uint32_t>(game.HostPid());
    // If the host id were also 1, the checks below could not tell it from the id the game claims.
    ASSERT_NE(host, 1u);
    bool listed = false;
    for (const X11WindowRecord& w : platform::ListTopLevelWindows(server_.Display().c_str())) {
        if (w.Window != game.Window()) continue;
        listed = true;
        EXPECT_EQ(w.ProcessID, host);
        EXPECT_EQ(w.Caption, "宝藏猎人");
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(platform::ReadWindowPid(game.Window(), server_.Display().c_str()), host);
}

// A reparenting window manager's frame is the manager's; the window stands for the game
// inside it.
TEST_F(X11Server, AFramesProcessIsThatOfTheClientInside) {
    const TContainedWindow game(server_.Display(), "framed");
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    const xcb_window_t frame = client_->CreateWindow();
    client_->Reparent(game.Window(), frame);
    client_->SetCardinals(game.Window(), "WM_STATE", client_->Atom("WM_STATE"), {1, 0});
    client_->Map(frame);
    client_->Sync();
    const auto host = static_cast<uint32_t>(game.HostPid());
    // This process created the frame, so an answer of getpid() would mean that the lookup stopped
    // at the frame.
    EXPECT_EQ(platform::ReadWindowPid(frame, server_.Display().c_str()), host);
    EXPECT_EQ(platform::ReadWindowPid(game.Window(), server_.Display().c_str()), host);
    EXPECT_EQ(platform::ReadWindowPid(client_->CreateWindow(), server_.Display().c_str()),
              static_cast<uint32_t>(getpid()));
}

// A server without the resource extension: a window's own _NET_WM_PID counts only when
// it names one process of this machine beyond doubt.
TEST(X11WindowsWithoutXRes, TakeOnlyTheProcessesTheyNameBeyondDoubt) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.Start(51, 55, "800x600x24", {"-extension", "X-Resource"})) << "no free display";
    XTestClient client(server.Display());
    ASSERT_TRUE(client.Ok());
    const auto self = static_cast<uint32_t>(getpid());
    struct Case {
        const char* Name;
        uint32_t Pid;          // 0: none
        const char* Machine;   // WM_CLIENT_MACHINE, nullptr: none
        uint32_t Expected;
        xcb_window_t Window = 0;
    };
    const std::string host = platform::LocalHostName();
    // An id is taken with no machine name or with this machine's, and refused with another's.
    // Linux process ids stay below 0x7FFFFFF0, so NoSuchProcess cannot hit a running process by
    // chance.
    Case cases[] = {
        {"OurProcess", self, nullptr, self},
        {"OurProcessOnThisMachine", self, host.c_str(), self},
        {"AnotherMachine", self, "elsewhere.invalid", 0},
        {"NoClaim", 0, nullptr, 0},
        {"NoSuchProcess", 0x7FFFFFF0u, nullptr, 0},
    };
    for (Case& c : cases) {
        c.Window = client.CreateWindow();
        if (c.Pid != 0) client.SetPid(c.Window, c.Pid);
        if (c.Machine != nullptr) client.SetText(c.Window, "WM_CLIENT_MACHINE", XCB_ATOM_STRING, c.Machine);
        client.Map(c.Window);
    }
    client.Sync();
    const auto windows = platform::ListTopLevelWindows(server.Display().c_str());
    for (const Case& c : cases) {
        // No case expects this value, so a window missing from the list fails instead of passing
        // as 0.
        uint32_t owner = 0xFFFFFFFFu;
        for (const X11WindowRecord& w : windows)
            if (w.Window == c.Window) owner = w.ProcessID;
        EXPECT_EQ(owner, c.Expected) << c.Name;
    }
    EXPECT_EQ(platform::ReadWindowPid(cases[0].Window, server.Display().c_str()), self);

    // Process 1 of a container and process 1 of this machine: no join at all.
    const TContainedWindow game(server.Display(), "宝藏猎人");
    // The checks above have already run; a failure among them still counts when the rest is
    // skipped.
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    EXPECT_EQ(platform::ReadWindowPid(game.Window(), server.Display().c_str()), 0u);
}

}  // namespace
