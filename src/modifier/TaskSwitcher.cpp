#include "modifier/TaskSwitcher.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QString DefaultTaskName(int slot) { return U("任务") + QString::number(slot + 1); }

}  // namespace

TTaskSwitcher::TTaskSwitcher(QWidget* parent, std::function<std::unique_ptr<TSearchSession>(int slot)> makeTask)
    : QObject(parent), FMakeTask(std::move(makeTask))
{
    cmbSessions = new QComboBox(parent);
    cmbSessions->setObjectName("cmbSessions");
    cmbSessions->setAccessibleName(U("任务"));
    cmbSessions->setEditable(true);
    cmbSessions->setInsertPolicy(QComboBox::NoInsert);
    cmbSessions->setGeometry(69, 84, 55, 20);
    for (int i = 0; i < TaskSlots; ++i) cmbSessions->addItem(DefaultTaskName(i));
    cmbSessions->setCurrentIndex(0);
    cmbSessions->installEventFilter(this);
    cmbSessions->lineEdit()->installEventFilter(this);
    connect(cmbSessions, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (OnChange) OnChange();
    });
}

// The tasks go before the selector's window does.
TTaskSwitcher::~TTaskSwitcher() = default;

bool TTaskSwitcher::eventFilter(QObject* watched, QEvent* event)
{
    // A key typed by the user reaches the combo box, which hands it to its line edit
    // directly, past any filter there; a key sent to the line edit comes the other way.
    if ((watched == cmbSessions || watched == cmbSessions->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmbSessionsKeyPress();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

TSearchSession* TTaskSwitcher::Task(int slot) const
{
    return slot >= 0 && slot < TaskSlots ? FTasks[static_cast<size_t>(slot)].get() : nullptr;
}

int TTaskSwitcher::Used() const
{
    int used = 0;
    for (const auto& task : FTasks)
        if (task) ++used;
    return used;
}

int TTaskSwitcher::FreeSlot() const
{
    for (int slot = 0; slot < TaskSlots; ++slot)
        if (!FTasks[static_cast<size_t>(slot)]) return slot;
    return -1;
}

TSearchSession* TTaskSwitcher::SwitchTask(uint32_t index)
{
    if (index >= static_cast<uint32_t>(TaskSlots)) {
        FSession = nullptr;
        FCurrentTask = NoTask;
        return nullptr;
    }
    if (!FTasks[index]) FTasks[index] = FMakeTask(static_cast<int>(index));
    FSession = FTasks[index].get();
    FCurrentTask = index;
    return FSession;
}

void TTaskSwitcher::FreeTask(int slot)
{
    if (!Task(slot)) return;
    // The task's snapshot file is emptied and closed by the task itself.
    FTasks[static_cast<size_t>(slot)].reset();
    cmbSessions->setItemText(slot, DefaultTaskName(slot));
    FSession = nullptr;
    FCurrentTask = NoTask;
}

void TTaskSwitcher::ForEachTask(const std::function<void(TSearchSession&)>& fn) const
{
    for (const auto& task : FTasks)
        if (task) fn(*task);
}

int TTaskSwitcher::SelectedSlot() const { return cmbSessions->currentIndex(); }

void TTaskSwitcher::ShowSlot(int slot) { cmbSessions->setCurrentIndex(slot); }

QString TTaskSwitcher::TaskName(int slot) const { return cmbSessions->itemText(slot); }

void TTaskSwitcher::cmbSessionsKeyPress()
{
    if (FCurrentTask == NoTask) return;
    const QString name = cmbSessions->lineEdit()->text().trimmed();
    const int slot = static_cast<int>(FCurrentTask);
    cmbSessions->setItemText(slot, name.isEmpty() ? DefaultTaskName(slot) : name);
    cmbSessions->setCurrentIndex(slot);
}

void TTaskSwitcher::SetEnabled(bool enabled) { cmbSessions->setEnabled(enabled); }

void TTaskSwitcher::SetVisible(bool visible) { cmbSessions->setVisible(visible); }
