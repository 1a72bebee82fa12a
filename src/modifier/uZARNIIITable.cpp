// Main window: the modify table, its row editor, locking and the table file.
#include "uZARNIII.h"

#include "ModifyTableModel.h"
#include "ResultListModel.h"
#include "platform/Files.h"
#include "settings/IniFile.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QTreeView>

#include <algorithm>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

std::vector<int> TZARNIIIForm::SelectedTableRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : GameModifyTable->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TZARNIIIForm::AddResultToTable()
{
    const int row = SelectedResultRow();
    // The results belong to the running pass until it ends.
    if (row < 0 || !FSession || FSearching) return;
    TStreamSearcher& searcher = FSession->Searcher();
    if (static_cast<uint32_t>(row) >= searcher.Count()) return;
    const uint64_t address = searcher.Results()[static_cast<uint32_t>(row)].Address;
    const TValueType type = searcher.DataType();
    Table.Modified = true;
    // The duplicate test looks at the found address only; a search for N values adds the
    // N values behind it, each at its own address.
    if (Table.FindCaption(AddressToText(address)) >= 0) {
        // The row there takes the search's type; when it has it already, say so.
        if (Table.AddResult(address, type, FSession->ProcStream()) == TGameTable::TAddOutcome::AlreadyThere)
            Inform(AlreadyInTableMessage);
        FTableModel->Reset();
        return;
    }
    const size_t values = std::max<size_t>(1, searcher.Criteria().size());
    const std::shared_ptr<const TModuleMap> modules = FSession->Modules();
    for (size_t i = 0; i < values; ++i)
        Table.AddResult(address + i * static_cast<uint64_t>(ValueSizes[type]), type, FSession->ProcStream(),
                        modules.get());
    FTableModel->Reset();
}

void TZARNIIIForm::A1Click()
{
    if (!FSession) return;
    TRowEdit edit;
    if (!RunRowEditor(edit)) return;
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Reset(); }
    } show{FTableModel};
    // The process's modules as they are now, for the typed address.
    FSession->RefreshModules();
    Table.AddRow(edit, FSession->ProcStream(), FSession->Modules().get());
}

bool TZARNIIIForm::EditTableRow(int row)
{
    if (!FSession || row < 0 || row >= static_cast<int>(Table.Count())) return false;
    const TTableRow& current = Table.Rows[static_cast<size_t>(row)];
    TRowEdit edit{current.Caption(), current.Name, current.Value, current.TypeText(), current.IsLocked()};
    if (!RunRowEditor(edit)) return false;
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Repaint(); }
    } show{FTableModel};
    FSession->RefreshModules();
    return Table.EditRow(static_cast<size_t>(row), edit, FSession->ProcStream(), FSession->Modules().get());
}

void TZARNIIIForm::GameModifyTableDblClick()
{
    const std::vector<int> rows = SelectedTableRows();
    if (rows.empty()) return;
    EditingItem = rows.front();
    struct Clear {
        int& item;
        ~Clear() { item = -1; }
    } clear{EditingItem};
    if (EditTableRow(rows.front())) Table.Modified = true;
}

void TZARNIIIForm::D1Click()
{
    const std::vector<int> rows = SelectedTableRows();
    if (rows.empty()) return;
    if (FPrompt->Ask(U("搜索结果删除之后将无法恢复，您确实要删除吗？"), U("警告"), TPromptButtons::YesNo,
                     TPromptIcon::Question, TPromptAnswer::No) != TPromptAnswer::Yes)
        return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        Table.Rows.erase(Table.Rows.begin() + *it);
        Table.Modified = true;
    }
    FTableModel->Reset();
    if (!Table.Rows.empty()) {
        const int focus = std::min(rows.front(), static_cast<int>(Table.Count()) - 1);
        GameModifyTable->setCurrentIndex(FTableModel->index(focus, 0));
    }
}

int TZARNIIIForm::ApplyLocks()
{
    if (!FSession || FSession->ProcessID() == 0) return 0;
    const int pid = FSession->ProcessID();
    TProcessStream& stream = FSession->ProcStream();
    const auto gone = [&stream] { return !stream.CanReadProcess(); };
    if (!gone()) {
        FReadablePid = pid;
        const int refreshed = Table.ApplyLocks(stream, EditingItem, gone);
        if (!gone()) {
            if (refreshed > 0) FTableModel->Repaint();
            return refreshed;
        }
    }
    // A game that could be read and no longer can has ended: said once; the rows keep
    // their last values (a save stores those, not the zeros of a gone process).
    if (pid == FReadablePid && pid != FEndedPid) {
        FEndedPid = pid;
        lblPosition->setText(U("游戏已退出，锁定已停止"));
        lblPosition->setToolTip(QString());
    }
    return 0;
}

void TZARNIIIForm::SaveGameTable()
{
    if (!FTableFile) return;
    ::SaveGameTable(*FTableFile, Table, FSaveLocked);
    // Only a save that went through clears the mark: a failed one throws past this.
    Table.Modified = false;
    lblPosition->setText(U("表格已保存"));
    lblPosition->setToolTip(QString());
}

void TZARNIIIForm::LoadGameTable()
{
    if (!FTableFile) return;
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Reset(); }
    } show{FTableModel};
    ::LoadGameTable(*FTableFile, Table);
    // Rows that know their module move to where it lies in this run of the game. With no
    // modules known (no process, or one that may not be read) the rows stay as stored.
    const std::shared_ptr<const TModuleMap> modules = FSession ? FSession->Modules() : nullptr;
    if (!modules || modules->Empty()) return;
    const std::vector<std::string> missing = ResolveTableModules(Table, *modules);
    if (missing.empty()) return;
    QString names;
    for (const std::string& name : missing) names += (names.isEmpty() ? "" : U("、")) + QString::fromStdString(name);
    FPrompt->Ask(U("当前进程中没有表格记录的模块（%1），这些行仍使用保存的地址。").arg(names), U("提示"),
                 TPromptButtons::Ok, TPromptIcon::Information, TPromptAnswer::Ok);
}

void TZARNIIIForm::LaunchSaveEditor()
{
    const QString file = FPrompt->ChooseOpenFile(
        U("打开"), U("游戏存盘文件 (*.sav *.dat *.d2s);;游戏程序文件 (*.exe *.dll *.ocx);;所有文件 (*)"));
    if (file.isEmpty()) return;
    // An argument vector, never a shell command line: file names may hold anything.
    if (!QProcess::startDetached(QString::fromStdString(platform::ExecutableFolder()) + "Tessel", {file}))
        FPrompt->Ask(U("无法启动存档编辑器（Tessel），请检查它是否在程序目录中。"), U("提示"), TPromptButtons::Ok,
                     TPromptIcon::Information, TPromptAnswer::Ok);
}
