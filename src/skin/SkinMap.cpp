/*
 * Connects a frameless window to a TSkinModel, which holds the skin's images, hot areas and
 * pointer state. Qt mouse events go to the model, whose answers decide whether the window moves
 * and whether cursor and hint change; the program's notifications come after that. A press that
 * starts a move is handed to the window manager, or followed by hand when that is not possible.
 * Whenever the hot areas are reloaded, ButtonsChanged must rebuild the button list, because the
 * accessible children and ClickHotArea work from it.
 */
#include "skin/SkinMap.h"

#include "core/Exceptions.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

namespace {

QWidget* CheckForm(QWidget* form)
{
    if (form != nullptr && !form->isWindow()) throw Exception("Please Drop on a Form");
    return form;
}

// Changing window flags hides a visible window, so a form that is already frameless is left alone.
void MakeBorderless(QWidget* form)
{
    if (form != nullptr && !form->windowFlags().testFlag(Qt::FramelessWindowHint))
        form->setWindowFlags(form->windowFlags() | Qt::FramelessWindowHint);
}

TMouseButton ToButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

// buttons() holds what is down after the event: a left press includes ssLeft, the release of a
// sole left button does not.
TShiftState ToShift(const QMouseEvent* e)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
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
    InstallSkinAccessibility();
    MakeBorderless(form);
    setMouseTracking(true);
    // Qt does not clear the background before paintEvent, which has to draw the face or the plain
    // fill itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (form != nullptr) {
        setGeometry(form->rect());
        form->installEventFilter(this);
    }
}

void TSkinMap::SetParent(QWidget* form)
{
    // Checked first, so that a refused window leaves the control where it was.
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
    // The base class returns false, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TSkinMap::LoadSkin(const QString& fileName)
{
    QWidget* form = parentWidget();
    if (form != nullptr) setGeometry(form->rect());
    // An exception here leaves the window's size and outline as they were.
    Model.LoadSkinImages(fileName);

    const QSize size = Model.SkinSize();
    if (form != nullptr) {
        form->setFixedSize(size);
        form->setMask(Model.Outline());
    }
    setGeometry(QRect(QPoint(0, 0), size));

    try {
        Model.LoadHotAreas();
    } catch (...) {
        // The hot areas have already been replaced up to the bad one, so the buttons have to
        // follow them before the error goes on.
        ButtonsChanged();
        RepaintSkin();
        throw;
    }
    ButtonsChanged();
    Model.ComposeSkin();
    RepaintSkin();
}

void TSkinMap::ButtonsChanged()
{
    // The old buttons leave while they can still say which they were.
    FAccessible.Forget();
    FButtons = SkinButtons(Model.HotAreas());
    // New interfaces record the generation when they are made, so it has to rise before Announce;
    // otherwise they would be invalid from the start.
    ++FGeneration;
    FAccessible.Announce();
}

namespace {

int FirstNamed(const THotAreaInfoArray& areas, const QString& name)
{
    for (size_t i = 0; i < areas.size(); ++i)
        if (areas[i].Name == name) return int(i);
    return -1;
}

}  // namespace

void TSkinMap::PressedToggle(int area, bool wasDown)
{
    // Only a real switch is reported: a press that hit nothing (-1) or left Down as it was sends
    // no event.
    if (area < 0 || Model.HotAreas()[size_t(area)].Down == wasDown) return;
    QAccessible::State changed;
    changed.checked = true;
    FAccessible.StateChanged(area, changed);
}

bool TSkinMap::ClickHotArea(int area)
{
    const TSkinButton* button = nullptr;
    for (const TSkinButton& b : FButtons)
        if (b.Area == area) button = &b;
    // A click in the middle of the user's own press or by-hand move would disturb the model's
    // press state, so it is refused.
    if (button == nullptr || Model.HotAreas()[size_t(area)].Disabled || HandMove || Model.IsPressed()) return false;
    // Copies: the notifications may load another skin.
    const QString id = button->Code;
    const QPoint at = button->PressPoint;
    const bool wasDown = Model.HotAreas()[size_t(area)].Down;
    // The press point reaches this area first, so the press hits it and moves nothing.
    (void)Model.MouseDown(mbLeft, at.x(), at.y());
    PressedToggle(area, wasDown);
    RepaintSkin();
    if (OnMouseDownNotify) OnMouseDownNotify(id, mbLeft, ssLeft, at.x(), at.y());
    Model.MouseUp(at.x(), at.y());
    // The pointer is wherever the user left it: show the look it gives there.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (Model.MouseMove(rect().contains(pointer) ? pointer.x() : -1, rect().contains(pointer) ? pointer.y() : -1))
        ApplyPointerLook();
    RepaintSkin();
    // ssLeft for the press and 0 for the release are what ToShift gives for a real left click
    // without modifier keys.
    if (OnMouseUpNotify) OnMouseUpNotify(id, mbLeft, 0, at.x(), at.y());
    return true;
}

void TSkinMap::SetHotAreaEnabled(const QString& name, bool enabled)
{
    const int area = FirstNamed(Model.HotAreas(), name);
    const bool wasDisabled = area >= 0 && Model.HotAreas()[size_t(area)].Disabled;
    if (!Model.SetHotAreaEnabled(name, enabled)) return;
    // Equal means a change, since one flag is the opposite of the other: a disabled area being
    // enabled gives true == true, while enabling an enabled one gives false == true and sends no
    // event.
    if (wasDisabled == enabled) {
        QAccessible::State changed;
        changed.disabled = true;
        FAccessible.StateChanged(area, changed);
    }
    RepaintSkin();
}

void TSkinMap::SetHotAreaDown(const QString& name, bool down)
{
    const int area = FirstNamed(Model.HotAreas(), name);
    const bool wasDown = area >= 0 && Model.HotAreas()[size_t(area)].Down;
    if (!Model.SetHotAreaDown(name, down)) return;
    PressedToggle(area, wasDown);
    RepaintSkin();
}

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
    if (hint != toolTip()) {
        // A hint already on screen belongs to the previous area and could linger, as setToolTip
        // only affects the next one shown.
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
    // Clears a mark left by a system move whose release never arrived; otherwise the release of
    // this press would be swallowed.
    SystemMove = false;
    // Looked up before MouseDown, which may switch the toggle, so that PressedToggle can compare
    // the states before and after.
    const int area = button == mbLeft ? Model.HitTest(pos.x(), pos.y(), true) : -1;
    const bool wasDown = area >= 0 && Model.HotAreas()[size_t(area)].Down;
    const bool move = Model.MouseDown(button, pos.x(), pos.y());
    PressedToggle(area, wasDown);
    RepaintSkin();
    if (move && allowMove) {
        QWindow* handle = window()->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            // The window manager owns the pointer from here; the move has ended for us.
            Model.EndMove();
            SystemMove = true;
        } else {
            HandMove = true;
            MoveStartPointer = event->globalPosition().toPoint();
            MoveStartWindow = window()->pos();
            MoveButton = button;
            MoveShift = shift;
            MovePos = pos;
            return;  // the press is reported when the move ends
        }
    } else if (move) {
        Model.EndMove();
    }
    if (OnMouseDownNotify) OnMouseDownNotify(Model.CurrentID(), button, shift, pos.x(), pos.y());
}

void TSkinMap::mouseMoveEvent(QMouseEvent* event)
{
    if (HandMove) {
        // Uses screen coordinates, because local ones shift with the window: from pointer (500,
        // 300) and window (400, 200), a pointer at (520, 310) puts the window at (420, 210).
        window()->move(MoveStartWindow + event->globalPosition().toPoint() - MoveStartPointer);
        return;
    }
    const QPoint pos = event->position().toPoint();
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
        // The press held back by Press is reported now with its saved button, keys and position;
        // no OnMouseUpNotify follows.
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

void TSkinMap::leaveEvent(QEvent* event)
{
    // Without this the last hover look would stay lit after the pointer left the window.
    if (!Model.IsPressed() && !HandMove && Model.MouseMove(-1, -1)) {
        ApplyPointerLook();
        RepaintSkin();
    }
    QWidget::leaveEvent(event);
}
