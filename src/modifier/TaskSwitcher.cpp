/*
 * Keeps a combo box and the workspace's task slots in step, using the item index as the slot
 * number throughout. A pick by the user only reports through OnChange. The current task moves when
 * SwitchTask is called, so the slot shown and the task current can differ in between. Enter
 * renames through the event filter.
 */
#include "modifier/TaskSwitcher.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>


namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Slots count from 0 and names from 1, so slot 0 reads "任务1".
QString DefaultTaskName(int slot) { return U("任务") + QString::number(slot + 1); }

}  // namespace

TTaskSwitcher::TTaskSwitcher(QWidget* parent, TWorkspace& workspace) : QObject(parent), FWorkspace(workspace)
{
    cmbSessions = new QComboBox(parent);
    cmbSessions->setObjectName("cmbSessions");
    cmbSessions->setAccessibleName(U("任务"));
    cmbSessions->setEditable(true);
    cmbSessions->lineEdit()->setAccessibleName(U("任务"));
    // Typed text must not become a new item on Enter, or the items would no longer match the slots
    // one to one.
    cmbSessions->setInsertPolicy(QComboBox::NoInsert);
    cmbSessions->setGeometry(69, 84, 55, 20);
    for (int i = 0; i < TaskSlots; ++i) cmbSessions->addItem(DefaultTaskName(i));
    cmbSessions->setCurrentIndex(0);
    cmbSessions->installEventFilter(this);
    cmbSessions->lineEdit()->installEventFilter(this);
    // The activated signal comes from user picks only, so ShowSlot can move the selector without
    // calling OnChange.
    connect(cmbSessions, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (OnChange) OnChange();
    });
}

bool TTaskSwitcher::eventFilter(QObject* watched, QEvent* event)
{
    // A key typed by the user reaches the combo box, which hands it to its line edit
    // directly, past any filter there; a key sent to the line edit comes the other way.
    if ((watched == cmbSessions || watched == cmbSessions->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmbSessionsKeyPress();
            // Enter is consumed here, so neither the combo box nor its line edit handles it as
            // well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

uint32_t TTaskSwitcher::CurrentTask() const
{
    const int slot = FWorkspace.CurrentSlot();
    return slot < 0 ? NoTask : static_cast<uint32_t>(slot);
}

TSearchSession* TTaskSwitcher::Task(int slot) const { return FWorkspace.Task(slot); }

int TTaskSwitcher::Used() const { return FWorkspace.TasksInUse(); }

int TTaskSwitcher::FreeSlot() const { return FWorkspace.FreeSlot(); }

TSearchSession* TTaskSwitcher::SwitchTask(uint32_t index)
{
    // The comparison is unsigned, so NoTask (0xFFFFFFFF) lands past the slots and becomes -1, just
    // as CurrentTask turns a negative slot into NoTask.
    return FWorkspace.SelectTask(index >= static_cast<uint32_t>(TaskSlots) ? -1 : static_cast<int>(index));
}

void TTaskSwitcher::FreeTask(int slot)
{
    // An empty slot changes nothing, and the current task stays selected.
    if (!Task(slot)) return;
    FWorkspace.FreeTask(slot);
    cmbSessions->setItemText(slot, DefaultTaskName(slot));
    // The window shows no task until it chooses one.
    FWorkspace.SelectTask(-1);
}

int TTaskSwitcher::SelectedSlot() const { return cmbSessions->currentIndex(); }

void TTaskSwitcher::ShowSlot(int slot) { cmbSessions->setCurrentIndex(slot); }

QString TTaskSwitcher::TaskName(int slot) const { return cmbSessions->itemText(slot); }

void TTaskSwitcher::cmbSessionsKeyPress()
{
    if (CurrentTask() == NoTask) return;
    const QString name = cmbSessions->lineEdit()->text().trimmed();
    const int slot = static_cast<int>(CurrentTask());
    // A blank name falls back to the default: spaces typed for slot 2 give "任务3".
    cmbSessions->setItemText(slot, name.isEmpty() ? DefaultTaskName(slot) : name);
    cmbSessions->setCurrentIndex(slot);
}

void TTaskSwitcher::SetEnabled(bool enabled) { cmbSessions->setEnabled(enabled); }

void TTaskSwitcher::SetVisible(bool visible) { cmbSessions->setVisible(visible); }
