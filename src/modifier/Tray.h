#pragma once
// TTray: the main window's icon in the system tray with its menu (restore, minimise,
// quit); a click minimises the window or brings it back. Where there is no tray at start
// it waits for one (a panel started after us) and the icon appears then.

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TUserPrompt;

class TTray : public QObject {
public:
    TTray(QWidget& window, TUserPrompt& prompt);

    // The icon, or the wait for a tray.
    void CreateTrayIcon();
    // A click on the icon.
    void RxTrayIcon1Click();
    // Null without a system tray.
    [[nodiscard]] QSystemTrayIcon* Icon() const { return RxTrayIcon1; }

    // "主窗口还原": the window comes up over the game in front.
    std::function<void()> OnRestore;
    // "最小化" and a click while the window is up: the window goes, and with it whatever
    // it put over the game.
    std::function<void()> OnMinimise;

private:
    void Minimise();

    QWidget& FWindow;
    TUserPrompt& FPrompt;
    QSystemTrayIcon* RxTrayIcon1 = nullptr;
    QTimer* FTrayWatch = nullptr;  // waits for a tray that was not there at start
    QMenu* PopupMenu2 = nullptr;
};
