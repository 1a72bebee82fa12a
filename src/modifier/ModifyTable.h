#pragma once
// TModifyTable: the modify table of the modify page over the workspace's table: the
// view of its rows, the row editor, the lock timer that runs the workspace's lock pass,
// and the questions about the game's table file. What it says in the window's status line
// and what the memory page should follow it hands to its window through its On*
// callbacks. The window reads the table on its own thread only (its lock pass runs on the
// timer there), so the view keeps the workspace's table without holding its lock.

#include "modifier/ListColumns.h"
#include "session/Workspace.h"
#include "ui/UserPrompt.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class QTimer;
class TModifyTableModel;
class TModifyTableView;

class TModifyTable : public QObject {
public:
    // Builds the table view as the next pane of `lists`, in the lists' font and columns.
    // `memEdit` and `stop` are the window's commands its menu offers too.
    TModifyTable(QSplitter* lists, const QFont& listFont, const TListColumns& columns, QAction* memEdit,
                 QAction* stop, TWorkspace& workspace, TUserPrompt& prompt);
    ~TModifyTable() override;
    TModifyTable(const TModifyTable&) = delete;
    TModifyTable& operator=(const TModifyTable&) = delete;

    [[nodiscard]] const TGameTable& Table() const { return *FWorkspace.Table(); }
    [[nodiscard]] bool Modified() const { return Table().Modified; }

    // --- rows
    // Result `index` of the current task goes into the table (see TWorkspace::AddResult).
    void AddResult(uint32_t index);
    // "添加": a row typed in the row editor.
    void A1Click();
    // Runs the row editor on row `row`; true when the row changed.
    bool EditTableRow(int row);
    // Double click or Enter: the first selected row in the row editor.
    void GameModifyTableDblClick();
    // A pointer path from the pointer scan goes into the table with the current task's type.
    void AddPath(const TPointerPath& path);
    // "删除": the selected rows, after the question.
    void D1Click();
    // One lock pass: the locked rows are written, the others read. Returns the rows whose
    // value changed.
    int ApplyLocks();

    // --- the table file of the attached game
    // Opens the game's table file and shows its rows (see TWorkspace::OpenGameTable);
    // modules of the table that the process lacks are said. Returns the stored search type.
    std::string OpenGameTable();
    // Forgets the file and empties the table.
    void CloseGameTable();
    [[nodiscard]] bool HasGameTable() const { return FWorkspace.HasGameTable(); }
    // Saves to the game's file, with the task's search type when `withSearchType`.
    void SaveGameTable(bool withSearchType = false);
    // Reads the game's file again.
    void LoadGameTable();

    // --- settings
    [[nodiscard]] bool SaveLocked() const { return FSaveLocked; }
    void SetSaveLocked(bool on) { FSaveLocked = on; }
    void SetShowModules(bool show);
    [[nodiscard]] int LockInterval() const;
    void SetLockInterval(int ms);
    [[nodiscard]] bool Locking() const;
    // The lock timer holds still while the window asks the user something.
    void PauseLocks(bool paused);

    // The row editor: true on OK with the texts taken back. The row editor dialog by
    // default; tests put a fake user here.
    std::function<bool(TRowEdit&)> RunRowEditor;
    // The table's note for the window's status line changed ("" when there is none): that
    // the game ended and its locks stopped, or that the table was saved; each goes when
    // it stops being true.
    std::function<void(const QString& text)> OnStatus;
    [[nodiscard]] const QString& Note() const { return FNote; }
    // A row was selected: the memory page follows its address.
    std::function<void(const QString& addressText)> OnFollowAddress;
    // "指针扫描" (Ctrl+P) on a row: a pointer scan for the address it has now.
    std::function<void(uint64_t address)> OnPointerScan;
    // Whether a drag may drop here, and the drop (a search result added).
    std::function<bool(const QObject* source)> AcceptsDrag;
    std::function<void()> OnDrop;

private:
    template <typename Fn>
    void Guarded(Fn&& fn);
    void CreateMenu(QAction* memEdit, QAction* stop);
    [[nodiscard]] std::vector<int> SelectedTableRows() const;

    void TellMissingModules(const std::vector<std::string>& missing);
    // The note as the table and its game are now (OnStatus when it changed).
    void ShowNote();
    void ForgetNotes();
    [[nodiscard]] TGameTable& Rows() { return *FWorkspace.Table(); }

    TWorkspace& FWorkspace;
    TUserPrompt& FPrompt;
    TModifyTableView* GameModifyTable;
    TModifyTableModel* FTableModel;
    QTimer* LockTimer;
    QMenu* ModifyTablePopup;
    int EditingItem = -1;
    bool FSaveLocked = false;
    bool FSaved = false;     // saved, and not changed since
    bool FGameGone = false;  // the last lock pass found its game ended
    QString FNote;
};
