#include "skin/uBkWnd.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

// The attribute tells Qt not to erase the background, so paintEvent has to cover the whole widget
// itself.
TStretchImage::TStretchImage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TStretchImage::SetPicture(const QImage& picture)
{
    FPicture = picture;
    update();
}

void TStretchImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (FPicture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1000 x 500 picture in an 800 x 600 widget becomes 800 x 400, with black bars of 100 above
    // and below.
    const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(target, FPicture);
}

TBackgroundForm::TBackgroundForm(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FBkImage(new TStretchImage(this)), MainWindow(mainWindow)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) FScreenSize = screen->size();
    FBkImage->setGeometry(rect());
    // Only the main window keeps the program running: the picture behind it never does.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void TBackgroundForm::showEvent(QShowEvent* event)
{
    setGeometry(QRect(QPoint(0, 0), FScreenSize));
    QWidget::showEvent(event);
}

void TBackgroundForm::resizeEvent(QResizeEvent* event)
{
    FBkImage->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TBackgroundForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && MainWindow && MainWindow->isVisible() &&
        !MainWindow->isMinimized() && (!FMainWindowUp || FMainWindowUp())) {
        MainWindow->raise();
        MainWindow->activateWindow();
    }
    QWidget::changeEvent(event);
}
