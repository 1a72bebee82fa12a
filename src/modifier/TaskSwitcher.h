#pragma once
// TTaskSwitcher: the task selector of the main window and the eight search tasks behind
// it, of which one is current. A task is made when it is first chosen; Enter in the
// selector renames the current task. What a task change means for the table and the
// process box the window decides when the selector's OnChange arrives.

#include "session/SearchSession.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QWidget;

inline constexpr int TaskSlots = 8;
inline constexpr uint32_t NoTask = 0xFFFFFFFFu;

class TTaskSwitcher : public QObject {
public:
    // `makeTask` makes the task of a slot the first time it is chosen.
    TTaskSwitcher(QWidget* parent, std::function<std::unique_ptr<TSearchSession>(int slot)> makeTask);
    ~TTaskSwitcher() override;
    TTaskSwitcher(const TTaskSwitcher&) = delete;
    TTaskSwitcher& operator=(const TTaskSwitcher&) = delete;

    [[nodiscard]] TSearchSession* Current() const { return FSession; }
    [[nodiscard]] uint32_t CurrentTask() const { return FCurrentTask; }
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
    // Calls `fn` for every task there is.
    void ForEachTask(const std::function<void(TSearchSession&)>& fn) const;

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
    std::function<std::unique_ptr<TSearchSession>(int)> FMakeTask;
    QComboBox* cmbSessions;
    std::array<std::unique_ptr<TSearchSession>, TaskSlots> FTasks;
    TSearchSession* FSession = nullptr;
    uint32_t FCurrentTask = NoTask;
};
