/*
 * Puts the icon up at once when a tray is available, or polls with a timer until one is. Menu
 * entries and clicks then go to the window's OnRestore and OnMinimise callbacks, with a plain
 * minimise where OnMinimise is unset.
 */
#include "modifier/Tray.h"

#include "ui/EventGuard.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QIcon TrayPicture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    // The size is in pixels, so the letter fits the 32-pixel square whatever the screen's DPI.
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(0, 255, 0));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "Z");
    return QIcon(pixmap);
}

}  // namespace

TTray::TTray(QWidget& window, TUserPrompt& prompt) : QObject(&window), FWindow(window), FPrompt(prompt) {}

void TTray::CreateTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // A panel started after us: the icon appears once its tray is there.
        if (FTrayWatch == nullptr) {
            // Made once, so repeated calls while there is no tray share one timer.
            FTrayWatch = new QTimer(this);
            FTrayWatch->setInterval(2000);
            connect(FTrayWatch, &QTimer::timeout, this, [this] {
                if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
                // Stopped before the icon is made, so an error there is not repeated every two
                // seconds.
                FTrayWatch->stop();
                RunGuarded(FPrompt, [&] { CreateTrayIcon(); });
            });
            FTrayWatch->start();
        }
        return;
    }
    // A later call keeps the existing icon and menu.
    if (RxTrayIcon1 != nullptr) return;
    RxTrayIcon1 = new QSystemTrayIcon(TrayPicture(), this);
    RxTrayIcon1->setToolTip(U("Zarn III -- 游戏修改工具"));
    // The tray icon does not take ownership of its context menu, so the window is its parent.
    PopupMenu2 = new QMenu(&FWindow);
    QAction* restore = PopupMenu2->addAction(U("主窗口还原(&R)"), this, [this] {
        if (OnRestore) OnRestore();
    });
    QFont bold = restore->font();
    bold.setBold(true);
    restore->setFont(bold);  // the default item
    PopupMenu2->addAction(U("最小化(N)"), this, [this] { Minimise(); });
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(U("退出(&X)"), this, [this] { FWindow.close(); });
    RxTrayIcon1->setContextMenu(PopupMenu2);
    connect(RxTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the right click that opens the menu, must not toggle the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            RunGuarded(FPrompt, [&] { RxTrayIcon1Click(); });
    });
    RxTrayIcon1->show();
}

void TTray::RxTrayIcon1Click()
{
    if (FWindow.isMinimized()) {
        if (OnRestore) OnRestore();
    } else {
        Minimise();
    }
}

void TTray::Minimise()
{
    if (OnMinimise) OnMinimise();
    else FWindow.showMinimized();
}
