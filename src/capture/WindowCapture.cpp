/*
 * Finds the window in front on X11 and copies window pictures off the screen. Both capture
 * functions share CaptureRect, which reads the window's rectangle, cuts it to the screen and grabs
 * those pixels, so a window lying on top is in the picture too.
 */
#include "capture/WindowCapture.h"

#include "platform/X11Activation.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

uint32_t ForegroundWindow()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
    const uint32_t active = platform::ReadActiveWindow();
    return active != 0 ? active : platform::ReadFocusWindow();
}

namespace {

bool CaptureRect(uint32_t window, QImage& target, bool withFrame)
{
    // Cleared first, so that a failure below leaves no old picture behind.
    target = QImage();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || window == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    const platform::TScreenRect frame =
        withFrame ? platform::ReadWindowFrame(window) : platform::ReadWindowArea(window);
    if (frame.IsEmpty()) return false;
    // A frame at x = -100, 800 wide, on a desktop starting at 0 is cut to x = 0, 700 wide.
    const QRect visible = QRect(frame.X, frame.Y, frame.Width, frame.Height) & screen->virtualGeometry();
    if (visible.isEmpty()) return true;  // entirely off screen: an empty picture
    const QPixmap shot = screen->grabWindow(0, visible.x(), visible.y(), visible.width(), visible.height());
    if (shot.isNull()) return false;
    target = shot.toImage().convertToFormat(QImage::Format_RGB888);
    return true;
}

}  // namespace

bool CaptureWindow(uint32_t window, QImage& target) { return CaptureRect(window, target, true); }

bool CaptureWindowContent(uint32_t window, QImage& target) { return CaptureRect(window, target, false); }

bool IsOwnWindow(uint32_t window)
{
    if (window == 0) return false;
    // The handle is tested first because winId() would create a native window where there is none
    // yet.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() != nullptr && static_cast<uint32_t>(w->winId()) == window) return true;
    return false;
}

bool OwnWindowInFront()
{
    const uint32_t front = ForegroundWindow();
    // A known front window decides alone; Qt's view counts only without one.
    if (front != 0) return IsOwnWindow(front);
    // Qt's application state alone stays "active" after the focused window of ours was
    // hidden or destroyed: ask for a focus window of ours that is still shown.
    const QWindow* focus = QGuiApplication::focusWindow();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && focus != nullptr && focus->isVisible();
}
