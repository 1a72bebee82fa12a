#pragma once
// Screenshots for the viewer tools: a window as the screen shows it, with a margin.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// The window and `margin` pixels around it read from the screen; false where there is no
// screen to read (the offscreen platform).
inline bool GrabFromScreen(QWidget& window, int margin, QImage& out)
{
    QScreen* screen = window.screen();
    if (screen == nullptr || QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    const QRect r = window.frameGeometry().adjusted(-margin, -margin, margin, margin);
    const QPixmap shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (shot.isNull()) return false;
    out = shot.toImage();
    return true;
}

// The window as on the screen, or as it paints itself without one.
inline QImage WindowScreenshot(QWidget& window)
{
    QImage out;
    return GrabFromScreen(window, 8, out) ? out : window.grab().toImage();
}
