#include "modifier/GameOverScreen.h"

#include "capture/WindowCapture.h"
#include "hotkey/HotKeyWatcher.h"
#include "memory/TaskList.h"
#include "platform/ProcessEnum.h"
#include "platform/X11Activation.h"
#include "settings/SettingsStore.h"
#include "skin/uBkWnd.h"
#include "ui/EventGuard.h"
#include "ui/UserPrompt.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QTimer>
#include <QWidget>

TGameOverScreen::TGameOverScreen(QWidget& window, TSettingsStore& settings, TUserPrompt& prompt)
    : QObject(&window), FWindow(window), FSettings(settings), FPrompt(prompt), FHotKeys(new THotKeyWatcher(this))
{
    // The window manager weighs an activation by the time of the user's action.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) qApp->installEventFilter(this);
}

TGameOverScreen::~TGameOverScreen() = default;

void TGameOverScreen::CreateHook()
{
    // Whose key a press is follows the X server's focus at the press, not our
    // application's state, which stays "active" after a focused window of ours went away.
    FHotKeys->SetOwnWindowTest(IsOwnWindow);
    // A press is decided once, while the keyboard waits; the action follows it.
    FHotKeys->SetDecision([this](const hotkey::THookKeyParams& params, bool own) {
        try {
            return HookKeyAction(params, own);
        } catch (...) {
            return hotkey::THookKeyAction{};  // the game keeps its key
        }
    });
    connect(FHotKeys, &THotKeyWatcher::HookKey, this,
            [this](const hotkey::THookKeyParams&, quint32, bool, const hotkey::THookKeyAction& action,
                   quint32 front) { RunGuarded(FPrompt, [&] { Act(action, front); }); });
    if (!FHotKeys->OpenHook()) {
        FPrompt.Ask(THotKeyWatcher::NoX11Message(), QString::fromUtf8("提示"), TPromptButtons::Ok,
                    TPromptIcon::Information, TPromptAnswer::Ok);
        return;
    }
    GrabHotKeys();
}

void TGameOverScreen::CloseHook() { FHotKeys->CloseHook(); }

void TGameOverScreen::GrabHotKeys()
{
    using namespace zarnkeys;
    if (!FHotKeys->IsOpen()) return;
    FHotKeys->SetHotKeys(static_cast<uint32_t>(FSettings.ReadInteger(Modify, ModifyHotKey, ModifyHotKeyDefault)),
                         static_cast<uint32_t>(FSettings.ReadInteger(Snap, SnapHotKey, SnapHotKeyDefault)));
}

void TGameOverScreen::PostShowOverGame(uint32_t front)
{
    // A return to the game before this runs leaves the window down.
    QTimer::singleShot(0, this, [this, front, asked = FReturns] {
        if (asked == FReturns) RunGuarded(FPrompt, [&] { BringOverGame(front); });
    });
}

// Read now: once we show a window, it is the one in front.
void TGameOverScreen::PostShowOverGame() { PostShowOverGame(ForegroundWindow()); }

hotkey::THookKeyAction TGameOverScreen::HookKeyAction(const hotkey::THookKeyParams& message, bool ownWindowInFront)
{
    using namespace zarnkeys;
    // Read at every press, so a change on the setup page applies at once.
    const auto modifyKey = static_cast<uint32_t>(FSettings.ReadInteger(Modify, ModifyHotKey, ModifyHotKeyDefault));
    const auto snapKey = static_cast<uint32_t>(FSettings.ReadInteger(Snap, SnapHotKey, SnapHotKeyDefault));
    const bool popUp = FSettings.ReadBool(Snap, PopupAtOnce, PopupAtOnceDefault);
    return hotkey::WMHookKeyAction(message, modifyKey, snapKey, popUp, ownWindowInFront);
}

int TGameOverScreen::WMHookKey(const hotkey::THookKeyParams& message)
{
    return WMHookKey(message, OwnWindowInFront());
}

int TGameOverScreen::WMHookKey(const hotkey::THookKeyParams& message, bool ownWindowInFront)
{
    return Act(HookKeyAction(message, ownWindowInFront), ForegroundWindow());
}

int TGameOverScreen::Act(const hotkey::THookKeyAction& action, uint32_t front)
{
    if (action.Modify) {
        // Full screen behind the window: the game's own picture, without its frame.
        QImage picture;
        CaptureWindowContent(front, picture);
        if (FBackground) FBackground->BkImage()->SetPicture(picture);
        PostShowOverGame(front);
        if (FBackground) {
            FBackground->show();
            // Hidden once by going back to the game, it would come back under the game.
            FBackground->raise();
        }
        OnSwitchPage("BTN_MOD");
        OnShowPicture(picture, false);
    }
    if (action.Snap) {
        OnSwitchPage("BTN_SNA");
        QImage picture;
        CaptureWindow(front, picture);
        if (FBackground) FBackground->BkImage()->SetPicture(picture);
        OnShowPicture(picture, true);
        if (action.PopUp) PostShowOverGame(front);
    }
    return action.Answer;
}

void TGameOverScreen::BringOverGame(uint32_t front)
{
    if (front == 0 || IsOwnWindow(front)) return;
    FGameWnd = front;
    FOverTheGame = true;
    // Over a terminal, the game is the program in front in it.
    const auto pid = static_cast<int>(WindowGameProcess(platform::ReadWindowPid(front)));
    // The window manager activates us; no synthesised key presses.
    QTimer::singleShot(0, this, [this, asked = FReturns] {
        if (asked == FReturns) OnActivateWindow();
    });
    // A game started from a terminal runs inside the terminal's window: that window
    // stands for the game the task already works on.
    const int current = CurrentGamePid();
    if (pid == 0 || (current != 0 && (current == pid || RunsInside(current, pid)))) return;
    OnMoveToGame(pid);
}

bool TGameOverScreen::RunsInside(int pid, int ancestor)
{
    return pid > 0 && ancestor > 0 &&
           platform::IsDescendantOf(static_cast<uint32_t>(pid), static_cast<uint32_t>(ancestor));
}

void TGameOverScreen::SetBackground(TBackgroundForm* background)
{
    FBackground = background;
    // A minimise by the window manager moves the focus to the picture before our queue
    // has heard of it; raising the window then would undo the minimise.
    if (FBackground && QGuiApplication::platformName() == "xcb")
        FBackground->SetMainWindowUp(
            [this] { return !platform::ReadWindowArea(static_cast<uint32_t>(FWindow.winId())).IsEmpty(); });
}

void TGameOverScreen::HideBackground()
{
    if (FBackground) FBackground->hide();
}

void TGameOverScreen::ReturnToGame(bool minimise)
{
    ++FReturns;
    if (OnLeaveWindow) OnLeaveWindow();
    HideBackground();
    if (minimise) FWindow.showMinimized();
    const bool activate = FGameWnd != 0 && (!minimise || FOverTheGame);
    FOverTheGame = false;
    // Before the first hotkey there is no game to go back to.
    if (!activate) return;
    // Our hide and minimise reach the server first, so the window manager's focus moves
    // for them cannot follow the game's activation.
    QGuiApplication::sync();
    platform::RequestActivation(FGameWnd, FUserTime);
}

bool TGameOverScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only what came from the window system carries its time.
    if (!event->spontaneous()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // On X11 an input event's time stamp is the server's time of the event.
        FUserTime = static_cast<uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
