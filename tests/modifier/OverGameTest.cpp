// The window over a game on a desktop: a private Xvfb with a window manager (openbox) and a
// system tray, games with windows of their own processes, keys and clicks sent through the
// X server (xdotool). The modify hotkey takes the game that was in front at the press, and
// every way of leaving (返回游戏, 最小化, the tray) takes the picture away and gives the
// game its focus back, so the hotkey works again.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "hotkey/HotKeyWatcher.h"
#include "platform/WindowManager.h"
#include "platform/X11Activation.h"
#include "platform/XvfbServer.h"
#include "skin/SkinMap.h"
#include "skin/uBkWnd.h"
#include "ui/EventGuard.h"

#include <QAction>
#include <QColor>
#include <QImage>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <poll.h>
#include <string>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The desktop the tests share: the server, its window manager and its tray.
struct TDesktop {
    XvfbServer Server;
    TWindowManager WindowManager;
    std::unique_ptr<TTestProcess> Tray;
};
TDesktop* Desktop = nullptr;

const char* Display() { return Desktop->Server.Display().c_str(); }

// A left click at a point of the screen. The server takes the move before the click; a
// move that waited for its motion would wait forever where the pointer already is.
bool ClickAt(const QPoint& point)
{
    return Desktop->Server.Xdotool({"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
}

// A stand-in game: its own process with its own window.
class TWindowGame {
public:
    TWindowGame(const char* caption, const char* colour)
        : FProcess({ZARN_WINDOW_GAME, caption, colour}, {"DISPLAY=" + Desktop->Server.Display()}),
          FColour(QColor(QString("#") + colour))
    {
        const std::string line = FProcess.ReadLine();
        if (line.rfind("window ", 0) == 0) FWindow = static_cast<uint32_t>(std::stoul(line.substr(7)));
    }
    [[nodiscard]] int Pid() const { return FProcess.Pid(); }
    [[nodiscard]] uint32_t Window() const { return FWindow; }
    // What it shows: all of it one colour.
    [[nodiscard]] QColor Colour() const { return FColour; }

private:
    TTestProcess FProcess;
    QColor FColour;
    uint32_t FWindow = 0;
};

bool Viewable(uint32_t window) { return !platform::ReadWindowArea(window, Display()).IsEmpty(); }
uint32_t Active() { return platform::ReadActiveWindow(Display()); }

// Blocks, without serving our event loop, until the window manager names `window` active.
bool WaitUntilActiveOutsideTheEventLoop(uint32_t window)
{
    xcb_connection_t* c = xcb_connect(Display(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    bool active = false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    // The limit only guards against a hang.
    while (!(active = Active() == window) && poll(&p, 1, 20000) > 0)
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
    xcb_disconnect(c);
    return active;
}

// Saved as NAME.png in $ZARN_SCREENSHOTS, when that names a folder.
void Screenshot(const char* name)
{
    const QByteArray folder = qgetenv("ZARN_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QGuiApplication::sync();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + name + ".png");
}

class OverGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Desktop) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        qputenv("DISPLAY", QByteArray::fromStdString(Desktop->Server.Display()));
        Form = std::make_unique<TZARNIIIForm>(&User);
        Background = std::make_unique<TBackgroundForm>(Form.get());
        Form->OverGame().SetBackground(Background.get());
        ASSERT_TRUE(Form->OverGame().HotKeys().IsOpen());
        // Every window's icon is taken in by the tray, and said so in turn.
        ASSERT_NE(Form->Tray().Icon(), nullptr) << "no tray";
        const std::string docked = Desktop->Tray->ReadLine();
        ASSERT_EQ(docked.rfind("docked ", 0), 0u) << docked;
        TrayIcon = static_cast<uint32_t>(std::stoul(docked.substr(7)));
        Form->show();
        ASSERT_TRUE(WaitFor([&] { return Form->windowHandle() && Form->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        if (Form) Form->OverGame().SetBackground(nullptr);
        Background.reset();
        Form.reset();
        EXPECT_TRUE(User.Errors.empty());
    }

    [[nodiscard]] uint32_t MainWindow() const { return static_cast<uint32_t>(Form->winId()); }

    // The game gets the focus as a desktop gives it: through the window manager.
    void Focus(const TWindowGame& game)
    {
        ASSERT_TRUE(Desktop->Server.Xdotool({"windowactivate", "--sync", std::to_string(game.Window())}));
        ASSERT_TRUE(WaitFor([&] { return Active() == game.Window(); }));
    }

    // The modify hotkey over `game`: the window comes up on it with the picture behind.
    void PressHotKeyOver(const TWindowGame& game)
    {
        ASSERT_TRUE(Desktop->Server.Xdotool({"key", "KP_Multiply"}));
        EXPECT_TRUE(WaitFor([&] {
            return Form->Session() && Form->Session()->ProcessID() == game.Pid() && Active() == MainWindow() &&
                   Viewable(static_cast<uint32_t>(Background->winId()));
        })) << "attached to " << (Form->Session() ? Form->Session()->ProcessID() : 0) << ", active " << Active();
        EXPECT_EQ(Form->OverGame().GameWnd(), game.Window());
        // Our window may be in front before the bring-up the press posted has run (the
        // picture raises it when it takes the focus). A request to be in front still to
        // come would undo a minimise the test asks for next: let them all go out first.
        ServePosted(4);
        EXPECT_TRUE(WaitFor([&] { return !Form->ActivationRepeatsPending(); }));
        // Behind the window: the picture of that game, whole (its corners are the game's too).
        const QImage& picture = Background->BkImage()->Picture();
        ASSERT_FALSE(picture.isNull());
        for (const QPoint& at : {QPoint(0, 0), QPoint(picture.width() - 1, picture.height() - 1)})
            EXPECT_EQ(picture.pixelColor(at), game.Colour()) << at.x() << "," << at.y();
    }

    // Returns once what was posted `depth` calls deep before this call has run: posted
    // calls run in the order they were posted.
    static void ServePosted(int depth)
    {
        bool served = false;
        std::function<void(int)> post = [&](int left) {
            QTimer::singleShot(0, [&, left] {
                if (left > 1) post(left - 1);
                else served = true;
            });
        };
        post(depth);
        ASSERT_TRUE(WaitFor([&] { return served; }));
    }

    // A click on a button of the skin.
    void ClickSkin(const char* code)
    {
        TSkinMap* skin = Control<TSkinMap>(*Form, "界面");
        for (const HotAreaInfoRec& area : skin->Skin().HotAreas())
            if (area.Name == QLatin1String(code)) {
                const QPolygon polygon(QList<QPoint>(area.Points.begin(), area.Points.end()));
                // The X server counts device pixels.
                const QPointF at = QPointF(skin->mapToGlobal(polygon.boundingRect().center())) *
                                   skin->devicePixelRatioF();
                ASSERT_TRUE(ClickAt(at.toPoint()));
                return;
            }
        FAIL() << "the skin has no " << code;
    }

    TModifierEnvironment Env;
    TFakeUser User;
    std::unique_ptr<TZARNIIIForm> Form;
    std::unique_ptr<TBackgroundForm> Background;
    uint32_t TrayIcon = 0;  // the window of our icon in the tray
};

// Two games: the one just opened and focused is the one the key takes, even when our own
// window is already in front by the time the window comes up; 返回游戏 activates it.
TEST_F(OverGame, TheGameInFrontAtTheKeyPressIsTakenAndGoneBackTo)
{
    const TWindowGame first("ninvaders", "208020");
    ASSERT_NE(first.Window(), 0u);
    Focus(first);
    PressHotKeyOver(first);
    ClickSkin("BTN_BAC");
    EXPECT_TRUE(WaitFor([&] { return Active() == first.Window(); })) << "active " << Active();
    EXPECT_FALSE(Viewable(static_cast<uint32_t>(Background->winId())));
    Screenshot("over-game-1-back-to-first");

    const TWindowGame second("moon-buggy", "802020");
    ASSERT_NE(second.Window(), 0u);
    Focus(second);
    // A quick window manager: our window is in front before the window's own handling of
    // the press has run on.
    bool raced = false;
    const auto race = QObject::connect(&Form->OverGame().HotKeys(), &THotKeyWatcher::HookKey, [&] {
        platform::RequestActivation(MainWindow(), 0, Display());
        raced = WaitUntilActiveOutsideTheEventLoop(MainWindow());
    });
    PressHotKeyOver(second);
    QObject::disconnect(race);
    EXPECT_TRUE(raced);
    Screenshot("over-game-2-up-over-second");
    ClickSkin("BTN_BAC");
    EXPECT_TRUE(WaitFor([&] { return Active() == second.Window(); })) << "active " << Active();
    EXPECT_FALSE(Viewable(static_cast<uint32_t>(Background->winId())));
    Screenshot("over-game-3-back-to-second");
}

// The player leaves before the window has come up: what the press posted comes to nothing,
// so the window stays down and the game keeps its focus.
TEST_F(OverGame, LeavingBeforeTheWindowCameUpKeepsItDown)
{
    const TWindowGame game("ninvaders", "208020");
    ASSERT_NE(game.Window(), 0u);
    Focus(game);
    bool left = false;
    const auto leave = QObject::connect(&Form->OverGame().HotKeys(), &THotKeyWatcher::HookKey, [&] {
        Form->OverGame().ReturnToGame(true);
        left = true;
    });
    ASSERT_TRUE(Desktop->Server.Xdotool({"key", "KP_Multiply"}));
    ASSERT_TRUE(WaitFor([&] { return left; }));
    QObject::disconnect(leave);
    // What the press posted runs before what is posted after it, and so does what that posts.
    ServePosted(2);
    EXPECT_TRUE(WaitFor([&] { return Active() == game.Window() && Form->isMinimized(); })) << "active " << Active();
    EXPECT_FALSE(Viewable(static_cast<uint32_t>(Background->winId())));
}

class Leaving;
struct TLeaveCase {
    const char* Name;
    std::function<void(Leaving&)> Leave;
    bool Minimises;
};
void PrintTo(const TLeaveCase& c, std::ostream* os) { *os << c.Name; }

class Leaving : public OverGame, public ::testing::WithParamInterface<TLeaveCase> {
public:
    void ClickTray()
    {
        const uint32_t icon = TrayIcon;
        ASSERT_TRUE(WaitFor([&] { return Viewable(icon); }));
        const platform::TScreenRect at = platform::ReadWindowArea(icon, Display());
        ASSERT_TRUE(ClickAt(QPoint(at.X + at.Width / 2, at.Y + at.Height / 2)));
    }
    void MenuMinimise()
    {
        ASSERT_NE(Form->Tray().Icon(), nullptr);
        for (QAction* action : Form->Tray().Icon()->contextMenu()->actions())
            if (action->text() == U("最小化(N)")) return action->trigger();
        FAIL() << "no 最小化 in the tray menu";
    }
    void MinimiseThroughTheWindowManager()
    {
        ASSERT_TRUE(Desktop->Server.Xdotool({"windowminimize", std::to_string(MainWindow())}));
    }
    using OverGame::ClickSkin;
};

// However the player leaves, the picture goes and the game has the focus again; the
// hotkey then brings the window back over it.
TEST_P(Leaving, HidesThePictureAndGivesTheGameItsFocus)
{
    const TLeaveCase& c = GetParam();
    const TWindowGame game("ninvaders", "208020");
    ASSERT_NE(game.Window(), 0u);
    Focus(game);
    PressHotKeyOver(game);
    Screenshot((std::string("leaving-") + c.Name + "-1-before").c_str());

    c.Leave(*this);
    const auto background = static_cast<uint32_t>(Background->winId());
    EXPECT_TRUE(WaitFor([&] { return Active() == game.Window() && !Viewable(background); }))
        << "active " << Active() << (Viewable(background) ? ", the picture still up" : "");
    EXPECT_TRUE(WaitFor([&] { return Form->isMinimized() == c.Minimises; }));
    Screenshot((std::string("leaving-") + c.Name + "-2-after").c_str());

    PressHotKeyOver(game);
    EXPECT_FALSE(Form->isMinimized());
}

INSTANTIATE_TEST_SUITE_P(
    OverGame, Leaving,
    ::testing::Values(TLeaveCase{"TrayIcon", [](Leaving& t) { t.ClickTray(); }, true},
                      TLeaveCase{"TrayMenuMinimise", [](Leaving& t) { t.MenuMinimise(); }, true},
                      TLeaveCase{"MinimiseButton", [](Leaving& t) { t.ClickSkin("BTN_MIN"); }, true},
                      TLeaveCase{"ReturnToGameButton", [](Leaving& t) { t.ClickSkin("BTN_BAC"); }, false},
                      TLeaveCase{"WindowManagerMinimises", [](Leaving& t) { t.MinimiseThroughTheWindowManager(); },
                                 true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

int main(int argc, char** argv)
{
    TDesktop desktop;
    // Room for the window at twice its size, when the run scales it (HiDPI).
    const char* screen = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "2048x1536x24" : "1024x768x24";
    if (XvfbServer::Installed() && TWindowManager::Installed() && desktop.Server.Start(121, 139, screen) &&
        desktop.Server.Run({"xdotool", "version"}) && desktop.WindowManager.Start(desktop.Server.Display())) {
        desktop.Tray = std::make_unique<TTestProcess>(std::vector<std::string>{ZARN_TRAY_HOST},
                                                      std::vector<std::string>{"DISPLAY=" + desktop.Server.Display()});
        if (desktop.Tray->ReadLine() == "ready") Desktop = &desktop;
    }
    qputenv("QT_QPA_PLATFORM", Desktop ? "xcb" : "offscreen");
    if (Desktop) qputenv("DISPLAY", QByteArray::fromStdString(desktop.Server.Display()));
    TGuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    Desktop = nullptr;
    return result;
}
