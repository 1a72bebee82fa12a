// Capture and the hotkey watcher on a private X server, through Qt's X11 platform: a
// window's picture comes from the screen, cut to it; a grabbed key press arrives as a
// hook key signal on the event loop.

#include "../platform/XvfbServer.h"
#include "WindowCapture.h"
#include "hotkey/HotKeyWatcher.h"
#include "platform/X11Activation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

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

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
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
        Wait(300);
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
    Wait(200);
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
    QElapsedTimer t;
    t.start();
    while (ForegroundWindow() != static_cast<uint32_t>(window.winId()) && t.elapsed() < 3000) Wait(50);
    EXPECT_EQ(ForegroundWindow(), static_cast<uint32_t>(window.winId()));
    EXPECT_TRUE(OwnWindowInFront());
}

TEST_F(HotKeyWatcherX11, PressesArriveAsHookKeySignals)
{
    THotKeyWatcher watcher;
    ASSERT_TRUE(watcher.OpenHook(QByteArray::fromStdString(Server->Display())));
    ASSERT_TRUE(watcher.SetHotKeys(106, 191).empty());
    std::vector<hotkey::THookKeyParams> got;
    QObject::connect(&watcher, &THotKeyWatcher::HookKey,
                     [&](const hotkey::THookKeyParams& p, quint32) { got.push_back(p); });
    ASSERT_TRUE(Server->Run({"xdotool", "key", "ctrl+KP_Multiply"}));
    ASSERT_TRUE(Server->Run({"xdotool", "key", "KP_Multiply"}));
    QElapsedTimer t;
    t.start();
    while (got.empty() && t.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    Wait(100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].WParam, 106u);
    EXPECT_EQ(got[0].LParam, 0u);

    // While one of our windows is active the keys are handed on, not reported.
    watcher.SetPassThrough(true);
    ASSERT_TRUE(Server->Run({"xdotool", "key", "KP_Multiply"}));
    Wait(300);
    EXPECT_EQ(got.size(), 1u);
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
