/*
 * Keeps the list of table rows in step with the workspace that holds the data. User actions and
 * the public methods change rows through FWorkspace, then have the model reset or repainted and
 * call ShowNote, which derives the status note from two flags and the table's Modified mark. A
 * timer runs ApplyLocks over the same rows and shares EditingItem with the double-click editor, so
 * a lock pass knows which row is being edited. Dialogs, drops, pointer scans and the memory page
 * are reached through callbacks.
 */
#include "modifier/ModifyTable.h"

#include "modifier/AddressColumn.h"
#include "modifier/ModifyTableModel.h"
#include "modifier/uValueEdit.h"
#include "settings/SettingsStore.h"
#include "ui/EventGuard.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

template <typename Fn>
void TModifyTable::Guarded(Fn&& fn)
{
    RunGuarded(FPrompt, std::forward<Fn>(fn));
}

TModifyTable::TModifyTable(QSplitter* lists, const QFont& listFont, const TListColumns& columns, QAction* memEdit,
                           QAction* stop, TWorkspace& workspace, TUserPrompt& prompt)
    : QObject(lists), FWorkspace(workspace), FPrompt(prompt)
{
    // ValueEditorForm is looked up at each call, so a form set later is picked up; without one a
    // temporary dialog over the table's window serves for that single edit.
    RunRowEditor = [this](TRowEdit& edit) {
        if (ValueEditorForm) return ValueEditorForm->Execute(edit);
        TValueEditorForm dialog(GameModifyTable->window());
        return dialog.Execute(edit);
    };

    GameModifyTable = new TModifyTableView(lists);
    GameModifyTable->setObjectName("GameModifyTable");
    GameModifyTable->setAccessibleName(U("修改表"));
    FTableModel = new TModifyTableModel(Rows(), this);
    // The model must be set before the header and selection code below: the header has no sections
    // to size without it, and setModel gives the view a new selection model, which would leave an
    // earlier selectionChanged connection on the old one.
    GameModifyTable->setModel(FTableModel);
    GameModifyTable->setRootIsDecorated(false);
    GameModifyTable->setUniformRowHeights(true);
    GameModifyTable->setItemsExpandable(false);
    GameModifyTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GameModifyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are not edited in place; a change goes through the row editor, which a double click or
    // Return opens.
    GameModifyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GameModifyTable->setExpandsOnDoubleClick(false);
    // All five columns in view: the name takes what the others leave of the row.
    QHeaderView* header = GameModifyTable->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // The smallest allowed section must not exceed the narrowest fixed column: with Lock at 22 and
    // Type at 30 the limit becomes 22.
    header->setMinimumSectionSize(std::min(columns.Lock, columns.Type));
    GameModifyTable->setFont(listFont);
    // The titles too: the narrow columns are as wide as their titles in this font.
    header->setFont(listFont);
    GameModifyTable->setTextElideMode(Qt::ElideMiddle);
    // "name+offset" keeps its offset whole when the column is too narrow for it.
    GameModifyTable->setItemDelegateForColumn(TModifyTableModel::colAddress,
                                              new TAddressColumnDelegate(GameModifyTable));
    // The loop uses the column number as the index, so this order must match the model's columns,
    // with one entry for each up to ColumnCount.
    const int widths[] = {columns.Address, columns.Name, columns.Value, columns.Type, columns.Lock};
    for (int c = 0; c < TModifyTableModel::ColumnCount; ++c) GameModifyTable->setColumnWidth(c, widths[c]);
    // From here the header sizes the name column itself, so the width set for it in the loop does
    // not last.
    header->setSectionResizeMode(TModifyTableModel::colName, QHeaderView::Stretch);
    GameModifyTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without an AcceptsDrag callback drags are refused.
    GameModifyTable->OnDragOver = [this](QObject* source) { return AcceptsDrag && AcceptsDrag(source); };
    GameModifyTable->OnDragDrop = [this] {
        Guarded([&] {
            if (OnDrop) OnDrop();
        });
    };
    connect(GameModifyTable, &QTreeView::doubleClicked, this, [this] { Guarded([&] { GameModifyTableDblClick(); }); });
    // The memory page follows the selected row, whichever page is shown.
    connect(GameModifyTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // `selected` holds only what was newly selected, not the whole selection; a change
                // that merely deselects gives -1 and leaves the memory page where it is.
                const int row = selected.isEmpty() ? -1 : selected.indexes().first().row();
                if (row >= 0 && static_cast<size_t>(row) < Table().Rows.size() && OnFollowAddress)
                    OnFollowAddress(QString::fromStdString(Table().Rows[static_cast<size_t>(row)].Caption()));
            });
    lists->addWidget(GameModifyTable);

    LockTimer = new QTimer(this);
    LockTimer->setInterval(zarnkeys::LockIntervalDefault);
    connect(LockTimer, &QTimer::timeout, this, [this] { Guarded([&] { ApplyLocks(); }); });
    LockTimer->start();

    CreateMenu(memEdit, stop);
}

// The timer is a child object, deleted only by the QObject base after this class's own members are
// gone, so it is stopped while they still exist.
TModifyTable::~TModifyTable() { LockTimer->stop(); }

void TModifyTable::CreateMenu(QAction* memEdit, QAction* stop)
{
    auto action = [this](const char* caption, const QKeySequence& key, auto handler) {
        auto* a = new QAction(U(caption), GameModifyTable);
        a->setShortcut(key);
        // The keys act only while the table itself has the focus, so Delete pressed in another
        // field removes no row. This also needs the addAction on the table below, because a widget
        // shortcut belongs to the widgets holding the action.
        a->setShortcutContext(Qt::WidgetShortcut);
        // The handler is captured by value, since action() has long returned when the item is
        // triggered.
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { handler(); }); });
        GameModifyTable->addAction(a);
        return a;
    };
    ModifyTablePopup = new QMenu(GameModifyTable->window());
    ModifyTablePopup->addAction(action("添加(&A)", Qt::Key_Insert, [this] { A1Click(); }));
    ModifyTablePopup->addAction(action("编辑(&E)", Qt::Key_Return, [this] { GameModifyTableDblClick(); }));
    ModifyTablePopup->addAction(action("删除(&D)", Qt::Key_Delete, [this] { D1Click(); }));
    ModifyTablePopup->addAction(action("指针扫描(&S)", QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
        // With several rows selected the topmost is scanned.
        const std::vector<int> rows = SelectedTableRows();
        if (rows.empty() || !OnPointerScan) return;
        const TTableRow& row = Table().Rows[static_cast<size_t>(rows.front())];
        // A path that leads nowhere now has no address to scan for.
        if (row.HasPointer() && !row.Resolved) return;
        OnPointerScan(row.Address());
    }));
    ModifyTablePopup->addSeparator();
    ModifyTablePopup->addAction(memEdit);
    ModifyTablePopup->addAction(stop);
    connect(GameModifyTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ModifyTablePopup->exec(GameModifyTable->viewport()->mapToGlobal(p)); });
}

// Qt does not promise the selected rows in table order. Callers rely on the ascending sort:
// front() is the topmost row, and D1Click walks the list backwards to erase.
std::vector<int> TModifyTable::SelectedTableRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : GameModifyTable->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---------------------------------------------------------------------------- rows

void TModifyTable::AddResult(uint32_t index)
{
    if (!FWorkspace.Current()) return;
    // Set for an AlreadyThere outcome too, because the existing row may have changed its type.
    Rows().Modified = true;
    const TGameTable::TAddOutcome outcome = FWorkspace.AddResult(index);
    FTableModel->Reset();
    ShowNote();
    // The row there takes the search's type; when it has it already, say so.
    if (outcome == TGameTable::TAddOutcome::AlreadyThere)
        FPrompt.Ask(U(AlreadyInTableMessage), U("提示"), TPromptButtons::Ok, TPromptIcon::Information,
                    TPromptAnswer::Ok);
}

void TModifyTable::AddPath(const TPointerPath& path)
{
    TSearchSession* task = FWorkspace.Current();
    if (!task) return;
    // A path carries no data type of its own here, so the row gets that of the current search.
    const TGameTable::TAddOutcome outcome = FWorkspace.AddPath(path, task->DataType());
    Rows().Modified = true;
    FTableModel->Reset();
    ShowNote();
    if (outcome == TGameTable::TAddOutcome::AlreadyThere)
        FPrompt.Ask(U(AlreadyInTableMessage), U("提示"), TPromptButtons::Ok, TPromptIcon::Information,
                    TPromptAnswer::Ok);
}

void TModifyTable::A1Click()
{
    if (!FWorkspace.Current()) return;
    TRowEdit edit;
    if (!RunRowEditor(edit)) return;
    // Declared after the editor, so a cancelled edit leaves the view alone; once AddRow is tried,
    // the destructor resets the model even if it throws.
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Reset(); }
    } show{FTableModel};
    FWorkspace.AddRow(edit);
    ShowNote();
}

// Returns false without a task, for a row outside the table and for a cancelled editor; otherwise
// the workspace's answer, from which GameModifyTableDblClick decides whether to mark the table
// modified.
bool TModifyTable::EditTableRow(int row)
{
    if (!FWorkspace.Current() || row < 0 || row >= static_cast<int>(Table().Count())) return false;
    const TTableRow& current = Table().Rows[static_cast<size_t>(row)];
    // A path row offers its path: the address it led to last is of no use in the next run.
    TRowEdit edit{current.AddressText(), current.Name, current.Value, current.TypeText(), current.IsLocked()};
    if (!RunRowEditor(edit)) return false;
    // An edit addresses one existing row, so a repaint takes the place of the reset used when rows
    // are added or deleted.
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Repaint(); }
    } show{FTableModel};
    return FWorkspace.EditRow(static_cast<size_t>(row), edit);
}

void TModifyTable::GameModifyTableDblClick()
{
    const std::vector<int> rows = SelectedTableRows();
    if (rows.empty()) return;
    // Set for as long as the editor runs, because ApplyLocks passes this number to the workspace
    // on each tick. Clear restores -1 on every way out, including an exception.
    EditingItem = rows.front();
    struct Clear {
        int& item;
        ~Clear() { item = -1; }
    } clear{EditingItem};
    if (EditTableRow(rows.front())) Rows().Modified = true;
    ShowNote();
}

void TModifyTable::D1Click()
{
    const std::vector<int> rows = SelectedTableRows();
    if (rows.empty()) return;
    if (FPrompt.Ask(U("搜索结果删除之后将无法恢复，您确实要删除吗？"), U("警告"), TPromptButtons::YesNo,
                    TPromptIcon::Question, TPromptAnswer::No) != TPromptAnswer::Yes)
        return;
    {
        TTableAccess table = FWorkspace.Table();
        // Erased from the bottom up so the remaining indexes stay valid: for rows 1 and 3, erasing
        // 1 first would move row 3 to 2 and the second erase would hit the wrong row.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            table->Rows.erase(table->Rows.begin() + *it);
            table->Modified = true;
        }
    }
    FTableModel->Reset();
    ShowNote();
    if (!Table().Rows.empty()) {
        // The selection lands where the first deleted row was, or on the last row left: deleting
        // row 4 of five gives min(4, 3) = 3.
        const int focus = std::min(rows.front(), static_cast<int>(Table().Count()) - 1);
        GameModifyTable->setCurrentIndex(FTableModel->index(focus, 0));
    }
}

int TModifyTable::ApplyLocks()
{
    // EditingItem is -1 when no row is in the editor.
    const TLockTick tick = FWorkspace.ApplyLocks(EditingItem);
    if (tick.Refreshed > 0) FTableModel->Repaint();
    // The rows of a game that ended keep their last values (a save stores those, not the
    // zeros of a gone process); the note stays while its locks do nothing.
    FGameGone = tick.GameGone;
    // Called on every tick, which is cheap because ShowNote returns early while the text is
    // unchanged.
    ShowNote();
    return tick.Refreshed;
}

// ----------------------------------------------------------------------- table file

std::string TModifyTable::OpenGameTable()
{
    // Resets the model on every exit, so the view is also renewed when opening throws.
    struct Show {
        TModifyTableModel* model;
        ~Show() { model->Reset(); }
    } show{FTableModel};
    const TGameTableOpen open = FWorkspace.OpenGameTable();
    // Another table, and a game that its locks reach until a lock pass says otherwise.
    ForgetNotes();
    TellMissingModules(open.MissingModules);
    return open.SearchType;
}

void TModifyTable::CloseGameTable()
{
    FWorkspace.CloseGameTable();
    FTableModel->Reset();
    ForgetNotes();
}

void TModifyTable::ForgetNotes()
{
    FSaved = false;
    FGameGone = false;
    ShowNote();
}

void TModifyTable::ShowNote()
{
    // A save is news until the table changes again.
    if (FSaved && Table().Modified) FSaved = false;
    // A game that ended outranks a save. FSaved stays set meanwhile, so the saved note can still
    // appear once FGameGone clears, provided the table was not modified.
    const QString note = FGameGone ? U("游戏已退出，锁定已停止") : FSaved ? U("表格已保存") : QString();
    if (note == FNote) return;
    FNote = note;
    if (OnStatus) OnStatus(note);
}

// ShowNote drops FSaved while Modified is set, so the saved note appears only if the workspace's
// save has cleared that mark.
void TModifyTable::SaveGameTable(bool withSearchType)
{
    if (!FWorkspace.HasGameTable()) return;
    FWorkspace.SaveGameTable(FSaveLocked, withSearchType);
    FSaved = true;
    ShowNote();
}

// Reads the table again through OpenGameTable and ignores the search type it returns.
void TModifyTable::LoadGameTable()
{
    if (FWorkspace.HasGameTable()) OpenGameTable();
}

void TModifyTable::TellMissingModules(const std::vector<std::string>& missing)
{
    // Rows whose module this run of the game lacks stay at their stored addresses.
    if (missing.empty()) return;
    QString names;
    // The separator goes before each name but the first: a.so and b.so become "a.so、b.so".
    for (const std::string& name : missing) names += (names.isEmpty() ? "" : U("、")) + QString::fromStdString(name);
    FPrompt.Ask(U("当前进程中没有表格记录的模块（%1），这些行仍使用保存的地址。").arg(names), U("提示"),
                TPromptButtons::Ok, TPromptIcon::Information, TPromptAnswer::Ok);
}

// ------------------------------------------------------------------------- settings

void TModifyTable::SetShowModules(bool show) { FTableModel->SetShowModules(show); }

int TModifyTable::LockInterval() const { return LockTimer->interval(); }

// A running timer takes the new interval at once; a paused one stays paused.
void TModifyTable::SetLockInterval(int ms) { LockTimer->setInterval(ms); }

bool TModifyTable::Locking() const { return LockTimer->isActive(); }

// Pausing also stops the timed refresh of values and the check for an ended game, since ApplyLocks
// does all of it.
void TModifyTable::PauseLocks(bool paused)
{
    if (paused) LockTimer->stop();
    else LockTimer->start();
}
