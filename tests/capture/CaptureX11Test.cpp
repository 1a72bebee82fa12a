// Capture and the hotkey watcher on a private X server, through Qt's X11 platform: a
// window's picture comes from the screen, cut to it; a grabbed key press arrives as a
// hook key signal on the event loop.

#include "platform/XvfbServer.h"
#include "support/WaitFor.h"
#include "capture/WindowCapture.h"
#include "hotkey/HotKeyWatcher.h"
#include "platform/X11Activation.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

namespace {

XvfbServer* Server = nullptr;

// Every test here needs the private server.
class X11Test : public testing::Test {
protected:
    void SetUp() override
    {
        if (Server == nullptr) GTEST_SKIP() << "no Xvfb";
    }
};

// A round trip on Qt's own connection: every request Qt made before it (map, unmap,
// drawing) has been carried out by the server when this returns.
void SyncWithServer()
{
    QApplication::processEvents();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

class CaptureWindowX11 : public X11Test {};
class HotKeyWatcherX11 : public X11Test {};

// A top-level window of one colour at a fixed place (no window manager moves it).
class ColourWindow : public QWidget {
public:
    ColourWindow(QColor colour, QRect geometry)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setGeometry(geometry);
        show();
        EXPECT_TRUE(WaitFor([this] { return windowHandle() && windowHandle()->isExposed(); }));
        repaint();
        SyncWithServer();
    }
};

TEST_F(CaptureWindowX11, CopiesTheWindowFromTheScreen)
{
    const ColourWindow window(QColor(200, 30, 40), QRect(50, 60, 120, 80));
    QImage picture;
    ASSERT_TRUE(CaptureWindow(static_cast<uint32_t>(window.winId()), picture));
    EXPECT_EQ(picture.format(), QImage::Format_RGB888);
    EXPECT_EQ(picture.size(), QSize(120, 80));
    EXPECT_EQ(picture.pixelColor(60, 40), QColor(200, 30, 40));
}

TEST_F(CaptureWindowX11, CutToTheScreen)
{
    // 800 x 600 screen: only 100 x 50 pixels of this window are on it.
    const ColourWindow window(QColor(20, 200, 40), QRect(700, 550, 300, 300));
    QImage picture;
    ASSERT_TRUE(CaptureWindow(static_cast<uint32_t>(window.winId()), picture));
    EXPECT_EQ(picture.size(), QSize(100, 50));
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(20, 200, 40));
}

TEST_F(CaptureWindowX11, HiddenOrMissingWindowGivesNothing)
{
    ColourWindow window(QColor(1, 2, 3), QRect(10, 10, 50, 50));
    window.hide();
    SyncWithServer();
    QImage picture(4, 4, QImage::Format_RGB888);
    EXPECT_FALSE(CaptureWindow(static_cast<uint32_t>(window.winId()), picture));
    EXPECT_TRUE(picture.isNull());
    EXPECT_FALSE(CaptureWindow(0, picture));
}

TEST_F(CaptureWindowX11, OwnWindowInFront)
{
    const ColourWindow window(QColor(0, 0, 0), QRect(100, 100, 60, 60));
    EXPECT_TRUE(IsOwnWindow(static_cast<uint32_t>(window.winId())));
    EXPECT_FALSE(IsOwnWindow(0x7FFFFF));
    ASSERT_TRUE(platform::RequestActivation(static_cast<uint32_t>(window.winId())));
    WaitFor([&] { return ForegroundWindow() == static_cast<uint32_t>(window.winId()); });
    EXPECT_EQ(ForegroundWindow(), static_cast<uint32_t>(window.winId()));
    EXPECT_TRUE(OwnWindowInFront());
}

// Once our focused window is hidden or gone, the server hands the focus back to the root
// (no window manager here): no window is in front, and ours must not be taken to be,
// though Qt still calls the application active.
TEST_F(CaptureWindowX11, NoOwnWindowInFrontOnceTheFocusedOneIsHiddenOrGone)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        auto window = std::make_unique<ColourWindow>(QColor(0, 0, 0), QRect(100, 100, 60, 60));
        const auto id = static_cast<uint32_t>(window->winId());
        ASSERT_TRUE(platform::RequestActivation(id));
        ASSERT_TRUE(WaitFor([&] { return ForegroundWindow() == id && QGuiApplication::focusWindow() != nullptr; }));
        ASSERT_TRUE(OwnWindowInFront());
        if (destroy)
            window.reset();
        else
            window->hide();
        SyncWithServer();
        ASSERT_TRUE(WaitFor([] { return ForegroundWindow() == 0; }));
        QApplication::processEvents();
        EXPECT_FALSE(OwnWindowInFront());
    }
}

TEST_F(HotKeyWatcherX11, PressesArriveAsHookKeySignals)
{
    THotKeyWatcher watcher;
    ASSERT_TRUE(watcher.OpenHook(QByteArray::fromStdString(Server->Display())));
    ASSERT_TRUE(watcher.SetHotKeys(106, 191).empty());
    std::vector<hotkey::THookKeyParams> got;
    QObject::connect(&watcher, &THotKeyWatcher::HookKey,
                     [&](const hotkey::THookKeyParams& p, quint32) { got.push_back(p); });
    // Each key is typed once the one before it has arrived, as a player types them. Presses
    // come in the order typed, so once the plain key is here the Ctrl one had its chance.
    ASSERT_TRUE(Server->Run({"xdotool", "key", "ctrl+KP_Multiply"}));
    ASSERT_TRUE(Server->Run({"xdotool", "key", "KP_Multiply"}));
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
    ASSERT_TRUE(Server->Run({"xdotool", "key", "slash"}));
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 2; })) << got.size();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].WParam, 106u);
    EXPECT_EQ(got[0].LParam, 0u);
    EXPECT_EQ(got[1].WParam, 191u);

    // While one of our windows is active the keys are handed on, not reported.
    watcher.SetPassThrough(true);
    ASSERT_TRUE(Server->Run({"xdotool", "key", "KP_Multiply"}));
    watcher.SetPassThrough(false);
    ASSERT_TRUE(Server->Run({"xdotool", "key", "slash"}));
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 3; }));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].WParam, 191u);
}

TEST_F(HotKeyWatcherX11, NoDisplayMeansNoHook)
{
    THotKeyWatcher watcher;
    EXPECT_FALSE(watcher.OpenHook(":89.3"));
    EXPECT_FALSE(watcher.IsOpen());
    EXPECT_TRUE(watcher.SetHotKeys(106, 191).empty());
    EXPECT_FALSE(THotKeyWatcher::NoX11Message().isEmpty());
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    XvfbServer server;
    if (!GTEST_FLAG_GET(list_tests) && server.Start(96, 99, "800x600x24")) {
        Server = &server;
        qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
