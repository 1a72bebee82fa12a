#pragma once
// What the desktop's accessibility tools (screen readers, test tools) see of a skinned
// window: the skin control is a container whose children are its buttons (`TSkinButton`),
// each a push button named by its caption, with a "press" action that clicks it the way
// the mouse does.

#include <QAccessible>
#include <vector>

class TSkinMap;

// The accessible children of one skin control, owned by the control. Their interfaces are
// made on first use and taken out of Qt's accessibility cache when the skin's buttons
// change or the control goes, so no tool keeps a button of an old skin.
class TSkinAccessibleAreas {
public:
    explicit TSkinAccessibleAreas(TSkinMap* map) : Map(map) {}
    ~TSkinAccessibleAreas() { Drop(false); }
    TSkinAccessibleAreas(const TSkinAccessibleAreas&) = delete;
    TSkinAccessibleAreas& operator=(const TSkinAccessibleAreas&) = delete;

    // Button `index` of the control's Buttons(); null when there is none.
    [[nodiscard]] QAccessibleInterface* Child(int index);
    [[nodiscard]] int IndexOf(const QAccessibleInterface* child) const;
    // The control's buttons are being replaced (a skin was loaded): Forget the old ones
    // before, Announce the new ones after.
    void Forget();
    void Announce();
    // The state of hot area `area` changed (enabled, down).
    void StateChanged(int area, const QAccessible::State& changed);

private:
    void Drop(bool notify);

    TSkinMap* Map;
    std::vector<QAccessible::Id> Ids;  // 0 where not made yet
};

// Lets Qt find the skin control's interface; every TSkinMap calls it, it acts once.
void InstallSkinAccessibility();
