#pragma once
// TBackgroundForm: a borderless, screen-sized window that shows a still picture of the
// game, as large as the screen allows at its own aspect ratio, behind the main window. Activating it brings the main window back
// to the front, so a click on the background never hides the main window.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

// The picture control of the background: paints its image as large as its area allows
// without distorting it, centred on black.
class TStretchImage : public QWidget {
public:
    explicit TStretchImage(QWidget* parent = nullptr);
    [[nodiscard]] const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
};

class TBackgroundForm : public QWidget {
public:
    // Remembers the primary screen's size now; later resolution changes do not resize it.
    explicit TBackgroundForm(QWidget* mainWindow = nullptr);

    // The window raised whenever the background is activated.
    void SetMainWindow(QWidget* mainWindow) { MainWindow = mainWindow; }
    // Asked before raising it: false while the main window is off the screen, as the
    // window manager minimises it before Qt has heard of that and hands the focus to us.
    void SetMainWindowUp(std::function<bool()> up) { FMainWindowUp = std::move(up); }
    [[nodiscard]] TStretchImage* BkImage() const { return FBkImage; }
    [[nodiscard]] QSize ScreenSize() const { return FScreenSize; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TStretchImage* FBkImage;
    QPointer<QWidget> MainWindow;
    std::function<bool()> FMainWindowUp;
    QSize FScreenSize;
};
