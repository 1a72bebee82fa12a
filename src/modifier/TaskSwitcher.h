#pragma once
// TTaskSwitcher: the task selector of the main window over the workspace's eight search
// tasks, of which one is current. A task is made when it is first chosen; Enter in the
// selector renames the current task. What a task change means for the table and the
// process box the window decides when the selector's OnChange arrives.

#include "session/Workspace.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QComboBox;
class QWidget;

inline constexpr int TaskSlots = TWorkspace::TaskCount;
inline constexpr uint32_t NoTask = 0xFFFFFFFFu;

class TTaskSwitcher : public QObject {
public:
    TTaskSwitcher(QWidget* parent, TWorkspace& workspace);
    TTaskSwitcher(const TTaskSwitcher&) = delete;
    TTaskSwitcher& operator=(const TTaskSwitcher&) = delete;

    [[nodiscard]] TSearchSession* Current() const { return FWorkspace.Current(); }
    [[nodiscard]] uint32_t CurrentTask() const;
    [[nodiscard]] TSearchSession* Task(int slot) const;
    [[nodiscard]] int Used() const;
    // The first slot without a task (-1: all eight are used).
    [[nodiscard]] int FreeSlot() const;
    // Makes task `index` current, making it first when the slot is empty; NoTask (or any
    // index past the slots) leaves no task current. Returns the current task.
    TSearchSession* SwitchTask(uint32_t index);
    // Frees the task of `slot`; when it was current, none is. Its name goes back to the
    // default.
    void FreeTask(int slot);

    // The slot the selector shows (-1: none), and moving it there without a change.
    [[nodiscard]] int SelectedSlot() const;
    void ShowSlot(int slot);
    [[nodiscard]] QString TaskName(int slot) const;
    // Enter in the selector: its text becomes the current task's name.
    void cmbSessionsKeyPress();
    void SetEnabled(bool enabled);
    void SetVisible(bool visible);

    // A task was chosen in the selector.
    std::function<void()> OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWorkspace& FWorkspace;
    QComboBox* cmbSessions;
};
