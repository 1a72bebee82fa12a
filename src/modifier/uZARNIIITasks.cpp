// Main window: the eight search tasks.
#include "uZARNIII.h"

#include "DropDownCombo.h"
#include "ModifyTableModel.h"
#include "ResultListModel.h"
#include "uMemEditPage.h"
#include "platform/Files.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Slots count from 0 but names from 1: slot 0 is "任务1".
QString DefaultTaskName(int slot) { return U("任务") + QString::number(slot + 1); }

}  // namespace

// An empty slot and a number out of range both give nullptr. FTasks keeps the ownership.
TSearchSession* TZARNIIIForm::Task(int slot) const
{
    return slot >= 0 && slot < TaskSlots ? FTasks[static_cast<size_t>(slot)].get() : nullptr;
}

// The callbacks capture the window, so it must outlive every task it creates.
void TZARNIIIForm::CreateSessionData(int slot)
{
    auto task = std::make_unique<TSearchSession>(slot, platform::UserDataFolder());
    // These run on the search's worker thread.
    task->ProcStream().OnProgress = [this](TProcessStream&, uint64_t address) {
        // Ends a snapshot that is being saved.
        if (FStopRequested) throw EAbort();
        // This callback has no match count to report, so the display shows 0.
        SearchProgress(address, 0);
    };
    TStreamSearcher& searcher = task->Searcher();
    searcher.SetOnProgress([this](TStreamSearcher& sender, uint64_t position) {
        // A stop asked for before the pass began still ends it.
        if (FStopRequested) sender.Stop();
        SearchProgress(position, sender.Count());
    });
    searcher.SetOnFound([this](TStreamSearcher& sender, uint64_t, const uint8_t*, int) { SearchFound(sender.Count()); });
    searcher.SetMaxResults(FSettings->ReadMaxResults());
    searcher.SetStep(FSettings->ReadAlignStep());
    // Stored last: if anything above throws, the slot stays empty.
    FTasks[static_cast<size_t>(slot)] = std::move(task);
}

// Makes a task current, creating it on first use. An index beyond the slots means no task.
// FSession, the result model and the memory grid must change together, since all of them refer to
// the same task.
void TZARNIIIForm::SwitchTask(uint32_t index)
{
    if (index >= static_cast<uint32_t>(TaskSlots)) {
        EndRunningSearch();
        FSession = nullptr;
        FResultModel->SetSession(nullptr);
        MemEditPage->AttachStream(nullptr);
        FCurrentTask = NoTask;
        RefreshProcessList();
        cmbSearchType->setCurrentIndex(-1);
        return;
    }
    if (index == FCurrentTask) return;
    // Must come before FSession changes, because ending the pass shows the count of the current
    // searcher.
    EndRunningSearch();
    if (!FTasks[index]) CreateSessionData(static_cast<int>(index));
    FSession = FTasks[index].get();
    FResultModel->SetSession(FSession);
    MemEditPage->AttachStream(ProcStream());
    RefreshProcessList();
    ShowSelectedType();
    ShowSearchStatus();
    FCurrentTask = index;
}

// Returns false only when the user cancels, with the table and the current task untouched.
// Otherwise the table is emptied even if the same task was chosen again.
bool TZARNIIIForm::cmbSessionsChange()
{
    EndRunningSearch();
    if (Table.Modified) {
        const TPromptAnswer answer = FPrompt->Ask(U("搜索结果已经修改，是否保存本次搜索结果？"), U("提示"),
                                                  TPromptButtons::YesNoCancel, TPromptIcon::Question, TPromptAnswer::Yes);
        if (answer == TPromptAnswer::Cancel) {
            // The selector goes back to the task that stays current.
            if (FCurrentTask != NoTask) cmbSessions->setCurrentIndex(static_cast<int>(FCurrentTask));
            return false;
        }
        // A save that throws leaves here, before the table is cleared, so the unsaved rows
        // survive.
        if (answer == TPromptAnswer::Yes) SaveGameTable();
    }
    Table.Rows.clear();
    FTableModel->Reset();
    FResultModel->SetItemCount(0);
    FTableFile.reset();
    Table.Modified = false;

    const int selected = cmbSessions->currentIndex();
    SwitchTask(selected < 0 ? NoTask : static_cast<uint32_t>(selected));
    if (TStreamSearcher* searcher = Searcher()) {
        // Needed also when SwitchTask returned early for the same task, since the list was set to
        // zero rows above.
        FResultModel->SetItemCount(static_cast<int>(searcher->Count()));
        FResultModel->Repaint();
    }
    ProcessListChange();
    RefreshVisibleResults();
    return true;
}

// Renames the current task. A blank name restores the default, so slot 2 becomes "任务3" again.
void TZARNIIIForm::cmbSessionsKeyPress()
{
    if (FCurrentTask == NoTask) return;
    const QString name = cmbSessions->lineEdit()->text().trimmed();
    const int slot = static_cast<int>(FCurrentTask);
    cmbSessions->setItemText(slot, name.isEmpty() ? DefaultTaskName(slot) : name);
    cmbSessions->setCurrentIndex(slot);
}

// Selects the first empty slot; the task itself is created in SwitchTask, so cancelling the save
// question creates nothing.
void TZARNIIIForm::NewTask()
{
    for (int slot = 0; slot < TaskSlots; ++slot) {
        if (!FTasks[static_cast<size_t>(slot)]) {
            cmbSessions->setCurrentIndex(slot);
            cmbSessionsChange();
            return;
        }
    }
    FPrompt->Ask(U("创建任务将占用更多的系统资源而影响您的游戏\r\n\r\n最多创建8个搜索任务，建议使用现有任务!"), U("提示"),
                 TPromptButtons::Ok, TPromptIcon::Information, TPromptAnswer::Ok);
}

void TZARNIIIForm::DeleteTask()
{
    // The timers rest while the question is open and the task is being freed. The destructor
    // starts them again on every way out, including exceptions.
    struct Timers {
        QTimer* timers[3];
        Timers(QTimer* a, QTimer* b, QTimer* c) : timers{a, b, c}
        {
            for (QTimer* t : timers) t->stop();
        }
        ~Timers()
        {
            for (QTimer* t : timers) t->start();
        }
    } timers(ResultsTimer, LockTimer, MemEditorTimer);

    int used = 0;
    for (const auto& task : FTasks)
        if (task) ++used;
    const int selected = cmbSessions->currentIndex();
    if (selected < 0 || !FTasks[static_cast<size_t>(selected)]) {
        Inform("当前任务为空！");
        return;
    }
    if (used <= 1) {
        Inform("当前只剩下一个搜索任务，无法删除!");
        return;
    }
    if (FPrompt->Ask(U("删除当前任务将同时删除尚未加入最终结果区的暂存结果并且无法恢复，您确实要删除吗？"), U("警告"),
                     TPromptButtons::YesNo, TPromptIcon::Warning, TPromptAnswer::Yes) != TPromptAnswer::Yes)
        return;
    // FreeTask leaves no task current, so the switch below cannot take its early return for an
    // unchanged index.
    FreeTask(selected);
    cmbSessions->setItemText(selected, DefaultTaskName(selected));
    for (int slot = 0; slot < TaskSlots; ++slot) {
        if (!FTasks[static_cast<size_t>(slot)]) continue;
        cmbSessions->setCurrentIndex(slot);
        if (!cmbSessionsChange()) {
            // After a cancel no task is current, as the old one is already gone, so the selector
            // shows none either.
            cmbSessions->setCurrentIndex(-1);
            break;
        }
    }
}

// Whichever slot is freed, the window is left without a current task, and the caller must select
// another.
void TZARNIIIForm::FreeTask(int slot)
{
    if (!Task(slot)) return;
    // The worker uses the session through a plain pointer, so it has to finish before the task is
    // destroyed.
    EndRunningSearch();
    // The grid holds the task's stream without owning it.
    MemEditPage->AttachStream(nullptr);
    // The task's snapshot file is emptied and closed by the task itself.
    FTasks[static_cast<size_t>(slot)].reset();
    // FSession does not own the task and would dangle after the reset above.
    FSession = nullptr;
    FResultModel->SetSession(nullptr);
    FCurrentTask = NoTask;
    RefreshProcessList();
    cmbSearchType->setCurrentIndex(-1);
}

// Empty slots are skipped by FreeTask itself. Nothing is asked here and the modify table is not
// touched.
void TZARNIIIForm::FreeAllTasks()
{
    for (int slot = TaskSlots - 1; slot >= 0; --slot) FreeTask(slot);
}
