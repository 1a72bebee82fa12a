/*
 * Gives Qt's accessibility layer a tree for a skinned control: the control is a container, and
 * each entry of its Buttons() is a push button below it. Qt gets the container from SkinFactory,
 * and the container passes child lookups on to the control's TSkinAccessibleAreas, where button
 * interfaces are made and their ids kept. A button interface stores no text or geometry, only
 * indices and the generation it was made under, and looks the rest up on each call. When the
 * buttons are replaced, Forget must run before the swap and Announce after it.
 */
#include "skin/SkinAccessible.h"

#include "skin/SkinMap.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

// One button as a tool sees it. It has no QObject behind it, so object() is null and Qt's cache
// keeps it by id until Drop deletes it.
class TSkinButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TSkinButtonAccessible(TSkinMap* map, int index)
        : Map(map), Index(index), Area(map->Buttons()[size_t(index)].Area), Skin(map->ButtonsGeneration())
    {
    }

    [[nodiscard]] bool isValid() const override { return Button() != nullptr; }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override { return Map ? Map->window()->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override
    {
        return Map ? QAccessible::queryAccessibleInterface(Map.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        const TSkinButton* b = Button();
        if (b == nullptr) return QString();
        switch (t) {
        case QAccessible::Name: return b->Caption;
        // An unknown command takes its hint as caption, so the hint would be read out twice if it
        // were the description as well.
        case QAccessible::Description: return b->Hint == b->Caption ? QString() : b->Hint;
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override
    {
        const TSkinButton* b = Button();
        if (b == nullptr) return QRect();
        // The skin is painted from the control's top-left corner, so image pixels are also control
        // coordinates: with the control at screen (100, 50), bounds starting at (10, 20) give
        // (110, 70).
        return QRect(Map->mapToGlobal(b->Bounds.topLeft()), b->Bounds.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::PushButton; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        const TSkinButton* b = Button();
        // While a skin loads, its hot areas are new before its buttons are.
        if (b == nullptr || b->Area >= int(Map->Skin().HotAreas().size())) {
            s.invalid = true;
            return s;
        }
        const HotAreaInfoRec& area = Map->Skin().HotAreas()[size_t(b->Area)];
        s.disabled = area.Disabled;
        s.checkable = area.Toggle;
        s.checked = area.Toggle && area.Down;
        s.invisible = !Map->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || Button() == nullptr) return;
        // The click runs from the event loop, as a mouse click does: the caller is answered
        // first, and a command that loads another skin (and so ends this interface) or asks
        // a question never runs inside the caller's request. Like the mouse's, it does not
        // reach a window that a question in front of it blocks.
        QTimer::singleShot(0, Map.data(), [map = Map, area = Area, skin = Skin] {
            // The capture holds copies because this interface may be deleted before the timer
            // fires. The generation is compared again because `area` could name a different hot
            // area in another skin.
            if (!map || map->ButtonsGeneration() != skin) return;
            const QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != map->window()) return;
            map->ClickHotArea(area);
        });
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    [[nodiscard]] const TSkinButton* Button() const
    {
        // A button of a skin that has been replaced is no button any more.
        if (!Map || Map->ButtonsGeneration() != Skin || Index >= int(Map->Buttons().size())) return nullptr;
        return &Map->Buttons()[size_t(Index)];
    }

    QPointer<TSkinMap> Map;
    // Position in Buttons(), while Area counts hot areas. They differ once an area is no button:
    // with hot area 0 unnamed, hot area 1 can be button 0.
    int Index;
    int Area;
    unsigned Skin;
};

class TSkinMapAccessible : public QAccessibleWidget {
public:
    explicit TSkinMapAccessible(TSkinMap* map) : QAccessibleWidget(map, QAccessible::Client) {}

    // Not valid any more once the control is being destroyed, when its buttons are gone.
    [[nodiscard]] int childCount() const override { return isValid() ? int(Map()->Buttons().size()) : 0; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override
    {
        return isValid() ? Map()->AccessibleAreas().Child(index) : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override
    {
        return isValid() ? Map()->AccessibleAreas().IndexOf(child) : -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!isValid()) return nullptr;
        const QPoint local = Map()->mapFromGlobal(QPoint(x, y));
        // HitTest gives a hot area index, which has to be turned into a position in Buttons(); an
        // area that is no button matches none and gives null.
        const int area = Map()->Skin().HitTest(local.x(), local.y(), false);
        const std::vector<TSkinButton>& buttons = Map()->Buttons();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].Area == area) return child(int(i));
        return nullptr;
    }

private:
    [[nodiscard]] TSkinMap* Map() const { return static_cast<TSkinMap*>(widget()); }
};

QAccessibleInterface* SkinFactory(const QString&, QObject* object)
{
    // TSkinMap carries no meta-object of its own, so its key is its base class's name.
    if (auto* map = dynamic_cast<TSkinMap*>(object)) return new TSkinMapAccessible(map);
    // Null lets Qt go on to its other factories for this object.
    return nullptr;
}

}  // namespace

void InstallSkinAccessibility()
{
    // The static's initialiser runs on the first call only, so further controls do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(SkinFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* TSkinAccessibleAreas::Child(int index)
{
    const int count = int(Map->Buttons().size());
    if (index < 0 || index >= count) return nullptr;
    // New slots are 0, which marks a button without an interface; ids already made keep their
    // place.
    Ids.resize(size_t(count), 0);
    QAccessible::Id& id = Ids[size_t(index)];
    // Registering hands the interface to Qt's cache until Drop removes it; later calls find the id
    // and return the same object.
    if (id == 0) id = QAccessible::registerAccessibleInterface(new TSkinButtonAccessible(Map, index));
    return QAccessible::accessibleInterface(id);
}

int TSkinAccessibleAreas::IndexOf(const QAccessibleInterface* child) const
{
    for (size_t i = 0; i < Ids.size(); ++i)
        if (Ids[i] != 0 && QAccessible::accessibleInterface(Ids[i]) == child) return int(i);
    return -1;
}

void TSkinAccessibleAreas::Drop(bool notify)
{
    for (QAccessible::Id id : Ids) {
        if (id == 0) continue;
        if (notify) {
            // The event needs the living interface, so it goes out before the deletion.
            QAccessibleEvent gone(QAccessible::accessibleInterface(id), QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&gone);
        }
        QAccessible::deleteAccessibleInterface(id);
    }
    Ids.clear();
}

// Qt hands the events on only when a screen reader (or a test's handler) listens.
void TSkinAccessibleAreas::Forget() { Drop(true); }

void TSkinAccessibleAreas::Announce()
{
    for (int i = 0; i < int(Map->Buttons().size()); ++i) {
        QAccessibleEvent made(Child(i), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
    }
}

// `changed` marks which flags switched, not their new values. A listener reads those from state(),
// so the model must be updated before this is called.
void TSkinAccessibleAreas::StateChanged(int area, const QAccessible::State& changed)
{
    const std::vector<TSkinButton>& buttons = Map->Buttons();
    for (size_t i = 0; i < buttons.size() && i < Ids.size(); ++i) {
        if (buttons[i].Area != area || Ids[i] == 0) continue;
        QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(Ids[i]), changed);
        QAccessible::updateAccessibility(&event);
    }
}
