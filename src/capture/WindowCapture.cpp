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
    target = QImage();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || window == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    const platform::TScreenRect frame =
        withFrame ? platform::ReadWindowFrame(window) : platform::ReadWindowArea(window);
    if (frame.IsEmpty()) return false;
    // The X server counts device pixels, Qt's screen independent ones (HiDPI scaling): the
    // grab covers the window in whole independent pixels, the picture is cut from it in
    // device pixels.
    const qreal ratio = screen->devicePixelRatio();
    const QRect desktop = screen->virtualGeometry();
    const QRect native = QRect(frame.X, frame.Y, frame.Width, frame.Height) &
                         QRectF(QPointF(desktop.topLeft()) * ratio, QSizeF(desktop.size()) * ratio).toAlignedRect();
    if (native.isEmpty()) return true;  // entirely off screen: an empty picture
    const QRect grab =
        QRectF(native.x() / ratio, native.y() / ratio, native.width() / ratio, native.height() / ratio).toAlignedRect();
    const QPixmap shot = screen->grabWindow(0, grab.x(), grab.y(), grab.width(), grab.height());
    if (shot.isNull()) return false;
    const QPoint origin = (QPointF(grab.topLeft()) * ratio).toPoint();
    target = shot.toImage().copy(QRect(native.topLeft() - origin, native.size())).convertToFormat(QImage::Format_RGB888);
    target.setDevicePixelRatio(1);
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
