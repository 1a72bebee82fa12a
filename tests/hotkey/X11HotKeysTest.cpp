// Key grabs on a private X server: presses typed with xdotool reach us only for the
// configured key with its exact modifiers, whatever NumLock and CapsLock say.

#include "../platform/XvfbServer.h"
#include "hotkey/HookKey.h"
#include "platform/X11HotKeys.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

using namespace hotkey;
using platform::TX11HotKeys;
using platform::TX11KeyPress;

namespace {

class X11HotKeysTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server = new XvfbServer;
        if (!Server->Start(91, 95)) {
            delete Server;
            Server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        if (Server == nullptr) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(Keys.Open(Server->Display().c_str()));
    }

    void Type(const std::string& keys) { ASSERT_TRUE(Server->Run({"xdotool", "key", keys})); }

    // Presses until `count` arrived or a second went by.
    std::vector<TX11KeyPress> Presses(size_t count)
    {
        std::vector<TX11KeyPress> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (all.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{Keys.FileDescriptor(), POLLIN, 0};
            poll(&p, 1, 50);
            for (const TX11KeyPress& k : Keys.ReadPresses()) all.push_back(k);
        }
        return all;
    }

    static XvfbServer* Server;
    TX11HotKeys Keys;
};

XvfbServer* X11HotKeysTest::Server = nullptr;

TEST_F(X11HotKeysTest, GrabbedKeysAreReportedWithExactModifiers)
{
    ASSERT_TRUE(Keys.SetHotKeys({106, 191}).empty());
    // Ctrl with keypad * and Shift with slash are not the hotkeys: only the plain presses
    // typed after them arrive.
    Type("ctrl+KP_Multiply");
    Type("shift+slash");
    Type("KP_Multiply");
    Type("slash");
    const std::vector<TX11KeyPress> got = Presses(3);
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
    const std::vector<TX11KeyPress> got = Presses(2);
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
    const std::vector<TX11KeyPress> got = Presses(2);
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
    const std::vector<TX11KeyPress> got = Presses(2);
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
