// Key grabs on a private X server: presses typed with xdotool reach us only for the
// configured key with its exact modifiers, whatever NumLock and CapsLock say.

#include "platform/KeyLogWindow.h"
#include "platform/XTestClient.h"
#include "platform/XvfbServer.h"
#include "hotkey/HookKey.h"
#include "hotkey/HotKeyWatcher.h"
#include "platform/X11HotKeys.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>

using namespace hotkey;
using platform::TX11HotKeys;
using platform::TX11KeyPress;

namespace {

class X11HotKeysTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server = std::make_unique<XvfbServer>();
        if (!Server->Start(91, 95)) Server.reset();
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        if (Server == nullptr) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(Keys.Open(Server->Display().c_str()));
    }

    void Type(const std::string& keys) { ASSERT_TRUE(Server->Run({"xdotool", "key", keys})); }

    // The presses that arrive until `count` are there. The X server reports presses in the
    // order they were typed and each test types an expected key last, so waiting for the
    // expected number is enough to see any press that should not have come; the deadline
    // only stops a test whose keys never arrive. `keep` is handed to ReadPresses.
    std::vector<TX11KeyPress> Presses(size_t count,
                                      const std::function<bool(const TX11KeyPress&)>& keep = nullptr)
    {
        std::vector<TX11KeyPress> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (all.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{Keys.FileDescriptor(), POLLIN, 0};
            poll(&p, 1, 50);
            for (const TX11KeyPress& k : Keys.ReadPresses(keep)) all.push_back(k);
        }
        return all;
    }

    static std::unique_ptr<XvfbServer> Server;
    TX11HotKeys Keys;
};

std::unique_ptr<XvfbServer> X11HotKeysTest::Server;

TEST_F(X11HotKeysTest, GrabbedKeysAreReportedWithExactModifiers)
{
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    // Ctrl with keypad * and Shift with slash are not the hotkeys: only the plain presses
    // typed after them arrive.
    Type("ctrl+KP_Multiply");
    Type("shift+slash");
    Type("KP_Multiply");
    Type("slash");
    const std::vector<TX11KeyPress> got = Presses(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].VirtualKey, 106u);
    EXPECT_EQ(got[0].MouseKeyFlags, 0u);
    EXPECT_FALSE(got[0].AltDown);
    EXPECT_EQ(got[1].VirtualKey, 191u);
    EXPECT_TRUE(WMHookKeyAction({got[0].VirtualKey, got[0].MouseKeyFlags, got[0].AltDown}, 106, 191, true, false).Modify);
}

TEST_F(X11HotKeysTest, NumLockAndCapsLockDoNotMatter)
{
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    Type("Num_Lock");
    Type("KP_Multiply");
    Type("Num_Lock");
    Type("Caps_Lock");
    Type("slash");
    Type("Caps_Lock");
    const std::vector<TX11KeyPress> got = Presses(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].VirtualKey, 106u);
    EXPECT_EQ(got[1].VirtualKey, 191u);
}

TEST_F(X11HotKeysTest, ModifiedHotKeyNeedsItsModifiers)
{
    ASSERT_TRUE(Keys.SetHotKeys({0x41 | scCtrl | scShift, 0}).empty());
    Type("ctrl+a");
    Type("ctrl+shift+a");
    const std::vector<TX11KeyPress> got = Presses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].VirtualKey, 0x41u);
    EXPECT_EQ(got[0].MouseKeyFlags, MK_SHIFT | MK_CONTROL);
    EXPECT_TRUE(HotKeyMatches(0x41 | scCtrl | scShift, {got[0].VirtualKey, got[0].MouseKeyFlags, got[0].AltDown}, true));
}

TEST_F(X11HotKeysTest, RegrabReplacesTheOldKeys)
{
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    ASSERT_TRUE(Keys.SetHotKeys({0x7B, 191}).empty());  // F12 instead of keypad *
    Type("KP_Multiply");
    Type("F12");
    const std::vector<TX11KeyPress> got = Presses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].VirtualKey, 0x7Bu);
}

TEST_F(X11HotKeysTest, PassThroughReleasesTheKeys)
{
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    Keys.SetPassThrough(true);
    Type("KP_Multiply");
    Keys.SetPassThrough(false);
    Type("slash");
    const std::vector<TX11KeyPress> got = Presses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].VirtualKey, 191u);
}

TEST_F(X11HotKeysTest, KeyHeldByAnotherClientIsReported)
{
    TX11HotKeys other;
    ASSERT_TRUE(other.Open(Server->Display().c_str()));
    ASSERT_TRUE(other.SetHotKeys({106}).empty());
    const std::vector<uint32_t> failed = Keys.SetHotKeys({106, 191});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], 106u);
    // The key that could be grabbed still works.
    Type("slash");
    const std::vector<TX11KeyPress> got = Presses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].VirtualKey, 191u);
}

TEST(X11HotKeysNoDisplay, OpenSaysNoX11)
{
    TX11HotKeys keys;
    EXPECT_FALSE(keys.Open(":89.7"));
    EXPECT_FALSE(keys.IsOpen());
    EXPECT_EQ(keys.FileDescriptor(), -1);
    EXPECT_EQ(keys.SetHotKeys({106}), std::vector<uint32_t>{106});
}

}  // namespace

namespace {

// A game window of our own has the focus; each press is answered as the table says.
TEST_F(X11HotKeysTest, AKeyAnsweredZeroReachesTheFocusedWindow)
{
    KeyLogWindow game(Server->Display());
    ASSERT_TRUE(game.Ok());
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    struct TCase {
        const char* Typed;
        uint32_t KeySym;
        bool Keep;
    };
    const TCase cases[] = {{"KP_Multiply", 0xFFAA, true}, {"slash", 0x2F, false}, {"KP_Multiply", 0xFFAA, false},
                           {"slash", 0x2F, true}};
    std::vector<uint32_t> expected;
    for (const TCase& c : cases) {
        Type(c.Typed);
        const std::vector<TX11KeyPress> got = Presses(1, [&](const TX11KeyPress&) { return c.Keep; });
        ASSERT_EQ(got.size(), 1u) << c.Typed;
        // The focus as the server had it at the press.
        ASSERT_FALSE(got[0].FocusPath.empty());
        EXPECT_EQ(got[0].FocusPath.front(), game.Window());
        if (!c.Keep) expected.push_back(c.KeySym);
    }
    // An unheld key closes the log: everything before it has been delivered.
    Type("a");
    expected.push_back('a');
    EXPECT_EQ(game.KeysUntil('a'), expected);
}

TEST_F(X11HotKeysTest, FocusOnTheRootGivesNoFocusPath)
{
    KeyLogWindow game(Server->Display());
    ASSERT_TRUE(game.Ok());
    ASSERT_TRUE(Keys.SetHotKeys({106, 0}).empty());
    game.Focus(XCB_INPUT_FOCUS_POINTER_ROOT);
    Type("KP_Multiply");
    const std::vector<TX11KeyPress> got = Presses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].FocusPath.empty());
    EXPECT_EQ(got[0].FrontWindow, 0u);
}

// The window in front at a press is the game's own window wherever in it the focus lies:
// a toolkit's inner window, or the game inside a window manager's frame (the window with
// WM_STATE, as the window manager marks what it manages).
TEST_F(X11HotKeysTest, TheWindowInFrontIsTheGamesWindowAroundTheFocus)
{
    KeyLogWindow game(Server->Display());
    XTestClient x(Server->Display());
    ASSERT_TRUE(game.Ok() && x.Ok());
    ASSERT_TRUE(Keys.SetHotKeys({106, 0}).empty());
    const xcb_window_t inner = x.CreateWindow(game.Window());
    x.Map(inner);
    const xcb_window_t frame = x.CreateWindow();
    x.Map(frame);
    const xcb_window_t framed = x.CreateWindow(frame);
    x.SetCardinals(framed, "WM_STATE", x.Atom("WM_STATE"), {1, 0});
    x.Map(framed);
    const xcb_window_t framedInner = x.CreateWindow(framed);
    x.Map(framedInner);
    x.Sync();
    const struct {
        const char* Name;
        xcb_window_t Focus, Front;
    } cases[] = {{"top-level", game.Window(), game.Window()},
                 {"inside a top-level", inner, game.Window()},
                 {"framed", framed, framed},
                 {"inside a framed window", framedInner, framed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        game.Focus(c.Focus);
        Type("KP_Multiply");
        const std::vector<TX11KeyPress> got = Presses(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].FrontWindow, c.Front);
    }
}

}  // namespace

namespace {

// Whose key a press is follows the X server's focus at the press: a key typed into one of
// our windows is handed back to it, and once that window has gone the hotkey works again,
// whatever the toolkit still believes about being active.
TEST_F(X11HotKeysTest, TheWatcherDecidesByTheServersFocus)
{
    int argc = 1;
    char name[] = "x11_hotkeys_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    THotKeyWatcher watcher;
    ASSERT_TRUE(watcher.OpenHook(QByteArray::fromStdString(Server->Display())));
    ASSERT_TRUE(watcher.SetHotKeys(106, 191).empty());
    KeyLogWindow game(Server->Display());
    auto ours = std::make_unique<KeyLogWindow>(Server->Display());  // takes the focus
    ASSERT_TRUE(ours->Ok());
    const uint32_t ourWindow = ours->Window();
    watcher.SetOwnWindowTest([&](uint32_t w) { return w == ourWindow; });
    // Each press is decided once and arrives with its decision.
    std::vector<bool> owned, decidedOwn, actedOwn;
    watcher.SetDecision([&](const THookKeyParams&, bool own) {
        decidedOwn.push_back(own);
        THookKeyAction action;
        action.Modify = own;
        action.Answer = own ? 0 : 1;
        return action;
    });
    QObject::connect(&watcher, &THotKeyWatcher::HookKey,
                     [&](const THookKeyParams&, quint32, bool own, const THookKeyAction& action) {
                         owned.push_back(own);
                         actedOwn.push_back(action.Modify);
                     });
    const auto waitForPresses = [&](size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (owned.size() < count && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return owned.size() >= count;
    };

    Type("KP_Multiply");
    ASSERT_TRUE(waitForPresses(1));
    EXPECT_TRUE(owned[0]);
    Type("a");
    EXPECT_EQ(ours->KeysUntil('a'), (std::vector<uint32_t>{0xFFAA, 'a'}));

    // Our window goes away while it has the focus.
    ours.reset();
    Type("KP_Multiply");
    ASSERT_TRUE(waitForPresses(2));
    EXPECT_FALSE(owned[1]);

    game.Focus();
    Type("slash");
    ASSERT_TRUE(waitForPresses(3));
    EXPECT_FALSE(owned[2]);
    Type("a");
    EXPECT_EQ(game.KeysUntil('a'), std::vector<uint32_t>{'a'});  // the hotkey kept its key
    EXPECT_EQ(decidedOwn, owned);
    EXPECT_EQ(actedOwn, owned);
}

}  // namespace
