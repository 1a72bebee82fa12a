#pragma once
// TGameOverScreen: the main window over a running game. It owns the hotkey watcher: a
// press of the modify key captures the game into the full-screen background and brings
// the window up over it on the modify page; the picture key captures the game's window
// into the picture page. The game is the window in front at the key press, read before
// anything of ours is shown. It remembers the game's window so that leaving (返回游戏, a
// double click on the skin, 最小化, the tray) hides the background and activates the game
// again.

#include "hotkey/HookKey.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
class TBackgroundForm;
class THotKeyWatcher;
class TSettingsStore;
class TUserPrompt;

class TGameOverScreen : public QObject {
public:
    // `window` is the main window; `settings` holds the hotkeys, read at every press.
    TGameOverScreen(QWidget& window, TSettingsStore& settings, TUserPrompt& prompt);
    ~TGameOverScreen() override;
    TGameOverScreen(const TGameOverScreen&) = delete;
    TGameOverScreen& operator=(const TGameOverScreen&) = delete;

    // Connects the hotkeys (says once when there is no X11 display) and grabs them.
    void CreateHook();
    void CloseHook();
    // Grabs the two configured hotkeys again.
    void GrabHotKeys();
    [[nodiscard]] THotKeyWatcher& HotKeys() const { return *FHotKeys; }

    // A hotkey press, decided and acted on: answers 1 when it was one of the hotkeys. The
    // window in front now is taken as the game.
    int WMHookKey(const hotkey::THookKeyParams& message);
    // The same with the focus known: whether one of our windows had the X server's focus
    // at the press.
    int WMHookKey(const hotkey::THookKeyParams& message, bool ownWindowInFront);

    // Records `front` (the window in front when the user asked: at the key press, before
    // anything of ours was shown) as the game, brings the main window up and moves the
    // current task to the game's process.
    void BringOverGame(uint32_t front);
    // BringOverGame once the event loop runs again, over `front`; without it over the
    // window in front now.
    void PostShowOverGame(uint32_t front);
    void PostShowOverGame();
    // Leaving the game's screen, the one way 返回游戏, 最小化 and the tray all go: the
    // background goes, the main window is minimised when asked, and the game recorded by
    // the last BringOverGame is activated again (by 返回游戏 always; on minimising only
    // while the window is up over that game), with the time of the user's last event.
    // What a key press posted and has not run yet comes to nothing.
    void ReturnToGame(bool minimise = false);
    // True when process `pid` descends from process `ancestor` (a game started in a terminal
    // descends from the terminal that owns its window).
    [[nodiscard]] static bool RunsInside(int pid, int ancestor);

    // The full-screen picture behind the window (not owned; may be null).
    void SetBackground(TBackgroundForm* background);
    [[nodiscard]] TBackgroundForm* Background() const { return FBackground; }
    void HideBackground();
    // The game's window recorded by the last BringOverGame (0: none yet).
    [[nodiscard]] uint32_t GameWnd() const { return FGameWnd; }

    // --- what it asks of the main window
    // Shows a page of the window ("BTN_MOD", "BTN_SNA").
    std::function<void(const QString& code)> OnSwitchPage;
    // The picture page shows `picture`; `create` makes the page when it does not exist yet.
    std::function<void(const QImage& picture, bool create)> OnShowPicture;
    // Brings the main window up in front.
    std::function<void()> OnActivateWindow;
    // The player leaves for the game: the main window stops asking to be in front.
    std::function<void()> OnLeaveWindow;
    // The process of the current task (0: none).
    std::function<int()> CurrentGamePid;
    // Moves the current task to process `pid` (with the save question).
    std::function<void(int pid)> OnMoveToGame;

private:
    // The decision: the hotkey settings are read at every press, so a change on the setup
    // page applies at the next one.
    [[nodiscard]] hotkey::THookKeyAction HookKeyAction(const hotkey::THookKeyParams& message, bool ownWindowInFront);
    // What a decided press does, with `front` the window in front at the press; returns
    // its answer.
    int Act(const hotkey::THookKeyAction& action, uint32_t front);
    // Notes the X server time of the user's key and button events.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& FWindow;
    TSettingsStore& FSettings;
    TUserPrompt& FPrompt;
    THotKeyWatcher* FHotKeys;
    TBackgroundForm* FBackground = nullptr;
    uint32_t FGameWnd = 0;
    bool FOverTheGame = false;  // up over FGameWnd since the last BringOverGame
    uint64_t FReturns = 0;      // returns to the game: what was posted before one is void
    uint32_t FUserTime = 0;     // of the user's last key or button event (0: none seen)
};
