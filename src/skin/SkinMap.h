#pragma once
// TSkinMap: the control that draws a borderless window entirely from skin bitmaps, cuts
// the window's outline from the skin's mask and reports mouse actions on its named hot
// areas. It fills its window's client area; the window is made frameless.

#include "skin/SkinAccessible.h"
#include "skin/SkinButtons.h"
#include "skin/SkinModel.h"

#include <QPoint>
#include <QWidget>
#include <functional>

// Modifier keys and mouse buttons held during a mouse event.
enum TShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = unsigned;

// ID is the hot area's name, empty when the pointer is on none.
using TMouseDownNotify = std::function<void(const QString& ID, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseUpNotify = std::function<void(const QString& ID, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveNotify = std::function<void(const QString& ID, TShiftState Shift, int X, int Y)>;

class TSkinMap : public QWidget {
public:
    // `form` must be a top-level window (or null); anything else raises
    // Exception("Please Drop on a Form").
    explicit TSkinMap(QWidget* form = nullptr);
    TSkinMap(const TSkinMap&) = delete;
    TSkinMap& operator=(const TSkinMap&) = delete;

    // Moves the control onto another window, with the same rule as the constructor.
    void SetParent(QWidget* form);

    // Loads a skin file and everything it names, sizes the window to the mask, cuts its
    // outline and paints. Raises EFOpenError (a bitmap that cannot be loaded; the old
    // outline and hot areas stay) or EConvertError (a bad polygon corner; the hot areas
    // read so far stay).
    void LoadSkin(const QString& fileName);

    // Enables or disables the first hot area named exactly `name` and repaints; an
    // unknown name does nothing.
    void SetHotAreaEnabled(const QString& name, bool enabled);
    // Puts a toggle down or up and repaints; anything else does nothing.
    void SetHotAreaDown(const QString& name, bool down);

    QColor KeyColor() const { return Model.KeyColor; }
    void SetKeyColor(QColor c) { Model.KeyColor = c; }
    QColor Tolerance() const { return Model.Tolerance; }
    void SetTolerance(QColor c) { Model.Tolerance = c; }
    Qt::CursorShape BtnCursor() const { return FBtnCursor; }
    void SetBtnCursor(Qt::CursorShape c) { FBtnCursor = c; }

    TMouseDownNotify OnMouseDownNotify;
    TMouseUpNotify OnMouseUpNotify;
    TMouseMoveNotify OnMouseMoveNotify;
    std::function<void()> OnDblClick;

    // A left click on hot area `area` at its button's press point, with the rules and the
    // notifications of a mouse click (the accessibility tools' "press"). A disabled area,
    // or one that is no button, does nothing and gives false.
    bool ClickHotArea(int area);

    [[nodiscard]] const TSkinModel& Skin() const { return Model; }
    // The hot areas a click can reach, with their captions, for the current skin.
    [[nodiscard]] const std::vector<TSkinButton>& Buttons() const { return FButtons; }
    [[nodiscard]] TSkinAccessibleAreas& AccessibleAreas() const { return FAccessible; }
    // Counts the loads that replaced the buttons: a press asked for under one skin is not
    // carried out on the next.
    [[nodiscard]] unsigned ButtonsGeneration() const { return FGeneration; }
    [[nodiscard]] QString CurrentID() const { return Model.CurrentID(); }
    // True while the window follows the pointer because no system move was available.
    [[nodiscard]] bool MovingByHand() const { return HandMove; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RepaintSkin();
    void ApplyPointerLook();
    void Press(QMouseEvent* event, bool allowMove);
    void StartWindowMove(QMouseEvent* event);
    void ButtonsChanged();
    // Tells the accessibility tools when a press switched a toggle.
    void PressedToggle(int area, bool wasDown);

    TSkinModel Model;
    Qt::CursorShape NormalCursor;
    Qt::CursorShape FBtnCursor = Qt::ArrowCursor;
    // By-hand move: the pointer and window positions where it began, and the press to
    // report when it ends.
    bool HandMove = false;
    // Set while a move handed to the window manager may still send us its release.
    bool SystemMove = false;
    QPoint MoveStartPointer;
    QPoint MoveStartWindow;
    TMouseButton MoveButton = mbLeft;
    TShiftState MoveShift = 0;
    QPoint MovePos;
    std::vector<TSkinButton> FButtons;
    unsigned FGeneration = 0;
    mutable TSkinAccessibleAreas FAccessible{this};
};
