/*
 * Shows a skin as the whole face of a borderless window and turns mouse input into hot area
 * actions, window moves and notifications. Model holds the images and area states; the handlers
 * here pass it positions, then repaint and call the assigned callbacks. LoadSkin fits the window
 * to the picture, and an event filter on the parent keeps the control filling it. A press that
 * starts a move is handed to the window manager or, failing that, followed by hand until the
 * release.
 */
#include "skin/SkinMap.h"

#include "core/Exceptions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

namespace {

QWidget* CheckForm(QWidget* form)
{
    // Null passes, so the control can exist without a window; a child widget is refused.
    if (form != nullptr && !form->isWindow()) throw Exception("Please Drop on a Form");
    return form;
}

void MakeBorderless(QWidget* form)
{
    // The flag is tested first because setWindowFlags hides a visible window, which one that is
    // already frameless need not suffer.
    if (form != nullptr && !form->windowFlags().testFlag(Qt::FramelessWindowHint))
        form->setWindowFlags(form->windowFlags() | Qt::FramelessWindowHint);
}

TMouseButton ToButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    // Other buttons, such as the back button, count as the left one.
    default: return mbLeft;
    }
}

TShiftState ToShift(const QMouseEvent* e)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    // Qt's buttons() includes the button being pressed but not the one being released: a Ctrl+left
    // press gives ssCtrl and ssLeft, its release ssCtrl alone.
    const Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    if (e->type() == QEvent::MouseButtonDblClick) s |= ssDouble;
    return s;
}

}  // namespace

TSkinMap::TSkinMap(QWidget* form) : QWidget(CheckForm(form)), NormalCursor(cursor().shape())
{
    MakeBorderless(form);
    // Without tracking, moves would arrive just while a button is held, and hover looks would not
    // follow the pointer.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent has to cover the area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (form != nullptr) {
        setGeometry(form->rect());
        form->installEventFilter(this);
    }
}

void TSkinMap::SetParent(QWidget* form)
{
    // Checked before anything is changed, so a refused widget leaves the control with its old
    // parent and event filter.
    CheckForm(form);
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    setParent(form);
    MakeBorderless(form);
    if (form != nullptr) {
        setGeometry(form->rect());
        form->installEventFilter(this);
    }
}

bool TSkinMap::eventFilter(QObject* watched, QEvent* event)
{
    // The control fills its window's client area whenever the window is resized.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TSkinMap::LoadSkin(const QString& fileName)
{
    QWidget* form = parentWidget();
    if (form != nullptr) setGeometry(form->rect());
    // The images come first: if this raises, the window keeps its present size and mask.
    Model.LoadSkinImages(fileName);

    const QSize size = Model.SkinSize();
    if (form != nullptr) {
        form->setFixedSize(size);
        form->setMask(Model.Outline());
    }
    setGeometry(QRect(QPoint(0, 0), size));

    // The window already has the new size and outline here, so a failure in the hot areas still
    // repaints before the exception goes on to the caller.
    try {
        Model.LoadHotAreas();
    } catch (...) {
        RepaintSkin();
        throw;
    }
    Model.ComposeSkin();
    RepaintSkin();
}

void TSkinMap::SetHotAreaEnabled(const QString& name, bool enabled)
{
    if (Model.SetHotAreaEnabled(name, enabled)) RepaintSkin();
}

void TSkinMap::SetHotAreaDown(const QString& name, bool down)
{
    if (Model.SetHotAreaDown(name, down)) RepaintSkin();
}

// update() queues a paint and merges repeated requests, so handlers may call this freely.
void TSkinMap::RepaintSkin() { update(); }

void TSkinMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& face = Model.Work();
    if (face.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(0, 0, face);
}

void TSkinMap::ApplyPointerLook()
{
    setCursor(Model.ButtonCursor() ? FBtnCursor : NormalCursor);
    const QString hint = Model.ShowHint() ? Model.HintText() : QString();
    // A tip already on screen would keep the old text, so it is hidden when the hint changes. An
    // empty hint turns the tip off.
    if (hint != toolTip()) {
        QToolTip::hideText();
        setToolTip(hint);
    }
}

void TSkinMap::mousePressEvent(QMouseEvent* event) { Press(event, true); }

void TSkinMap::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click acts on a hot area as any press does, but does
    // not start moving the window.
    Press(event, false);
    if (OnDblClick) OnDblClick();
}

void TSkinMap::Press(QMouseEvent* event, bool allowMove)
{
    const QPoint pos = event->position().toPoint();
    const TMouseButton button = ToButton(event->button());
    const TShiftState shift = ToShift(event);
    // The window manager may have kept the release that ended the last system move. Clearing the
    // flag here prevents the release of this new press from being swallowed.
    SystemMove = false;
    const bool move = Model.MouseDown(button, pos.x(), pos.y());
    RepaintSkin();
    if (move && allowMove) {
        QWindow* handle = window()->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            // The window manager owns the pointer from here; the move has ended for us.
            Model.EndMove();
            SystemMove = true;
        } else {
            // Without a system move the window is moved from its start position by the pointer's
            // travel. Window (400, 200), pointer from (500, 300) to (520, 310): the window goes to
            // (420, 210). Global positions are used because local ones shift along with the
            // window.
            HandMove = true;
            MoveStartPointer = event->globalPosition().toPoint();
            MoveStartWindow = window()->pos();
            MoveButton = button;
            MoveShift = shift;
            MovePos = pos;
            return;  // the press is reported when the move ends
        }
    } else if (move) {
        // The model has begun a move that a double-click must not carry out, so it is ended at
        // once.
        Model.EndMove();
    }
    if (OnMouseDownNotify) OnMouseDownNotify(Model.CurrentID(), button, shift, pos.x(), pos.y());
}

void TSkinMap::mouseMoveEvent(QMouseEvent* event)
{
    if (HandMove) {
        window()->move(MoveStartWindow + event->globalPosition().toPoint() - MoveStartPointer);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // When the model returns false, the cursor, hint, repaint and OnMouseMoveNotify are all
    // skipped, so listeners do not hear of such moves.
    if (!Model.MouseMove(pos.x(), pos.y())) return;
    ApplyPointerLook();
    RepaintSkin();
    if (OnMouseMoveNotify) OnMouseMoveNotify(Model.CurrentID(), ToShift(event), pos.x(), pos.y());
}

void TSkinMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (HandMove) {
        // Like a system move, a by-hand move swallows its release.
        HandMove = false;
        Model.EndMove();
        // Delivers the press held back in Press, with its original button, shift state and
        // position and an empty area name. No OnMouseUpNotify follows.
        if (OnMouseDownNotify) OnMouseDownNotify(QString(), MoveButton, MoveShift, MovePos.x(), MovePos.y());
        return;
    }
    if (SystemMove) {
        // The release that ends a system move is not a click.
        SystemMove = false;
        return;
    }
    const QPoint pos = event->position().toPoint();
    Model.MouseUp(pos.x(), pos.y());
    RepaintSkin();
    if (OnMouseUpNotify) OnMouseUpNotify(Model.CurrentID(), ToButton(event->button()), ToShift(event), pos.x(), pos.y());
}

// Position (-1, -1) lies outside the picture, whose coordinates start at 0, so no area is under
// it. While a button is pressed or the window is moved by hand the look is left alone.
// OnMouseMoveNotify is not raised here.
void TSkinMap::leaveEvent(QEvent* event)
{
    // Without this the last hover look would stay lit after the pointer left the window.
    if (!Model.IsPressed() && !HandMove && Model.MouseMove(-1, -1)) {
        ApplyPointerLook();
        RepaintSkin();
    }
    QWidget::leaveEvent(event);
}
