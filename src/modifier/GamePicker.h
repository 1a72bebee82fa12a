#pragma once
// TGamePicker: the game name label, the process box of the main window and the hint
// beside it. The box lists the games a task may attach to: windows of other programs,
// then the user's own processes without a window (newest first). It shows only the game
// that is attached; picking one raises OnPick, and the window decides what follows.

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QWidget;
class TDropDownCombo;

class TGamePicker : public QObject {
public:
    explicit TGamePicker(QWidget* parent);

    // Fills the box with the processes there are now; `attachedPid` (0: none) is shown.
    void Refresh(int attachedPid);
    // Selects the item of `pid` without a pick; false when the box has none.
    bool Select(int pid);
    // Adds an item (a process the list does not offer) and selects it.
    void AddAndSelect(const QString& text, int pid);
    // The process of the selected item (0: none), and whether one is selected.
    [[nodiscard]] int SelectedPid() const;
    [[nodiscard]] bool HasSelection() const;
    // The hint shows while the box is shown and no game is attached.
    void ShowHint(bool attached);
    void SetEnabled(bool enabled);
    void SetVisible(bool visible);

    // The list is about to drop down (the window fills it with Refresh).
    std::function<void()> OnDropDown;
    // The user picked an item.
    std::function<void()> OnPick;

private:
    void FitListWidth();

    QLabel* lblGameName;
    QLabel* lblProcessHint;  // shown until a game is attached
    TDropDownCombo* ProcessList;
};
