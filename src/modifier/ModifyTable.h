#pragma once
// TModifyTable: the modify table of the modify page, its rows (TGameTable), the row
// editor, the lock timer and the table file of the attached game. It acts on the
// current task's process; what it says in the search bar's status and what the memory
// page should follow it hands to its window through its On* callbacks.

#include "modifier/ListColumns.h"
#include "session/GameTable.h"
#include "session/SearchSession.h"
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
class TIniFile;
class TModifyTableModel;
class TModifyTableView;

class TModifyTable : public QObject {
public:
    // Builds the table view as the next pane of `lists`, in the lists' font and columns.
    // `memEdit` and `stop` are the window's commands its menu offers too.
    TModifyTable(QSplitter* lists, const QFont& listFont, const TListColumns& columns, QAction* memEdit,
                 QAction* stop, TUserPrompt& prompt);
    ~TModifyTable() override;
    TModifyTable(const TModifyTable&) = delete;
    TModifyTable& operator=(const TModifyTable&) = delete;

    // The task whose process the rows read, write and lock (null: none).
    void SetSession(TSearchSession* session) { FSession = session; }

    [[nodiscard]] const TGameTable& Table() const { return FTable; }
    [[nodiscard]] bool Modified() const { return FTable.Modified; }

    // --- rows
    // A search result at `address` of `type` goes into the table: with `values` values
    // behind it (a search for several values), each at its own address.
    void AddResult(uint64_t address, TValueType type, size_t values);
    // "添加": a row typed in the row editor.
    void A1Click();
    // Runs the row editor on row `row`; true when the row changed.
    bool EditTableRow(int row);
    // Double click or Enter: the first selected row in the row editor.
    void GameModifyTableDblClick();
    // "删除": the selected rows, after the question.
    void D1Click();
    // One lock pass: the locked rows are written, the others read. Returns the rows whose
    // value changed.
    int ApplyLocks();
    // No rows, nothing modified.
    void Clear();

    // --- the table file of the attached game
    // The file of program `exe` (its name without folder); the rows stay until loaded.
    void OpenFile(const std::string& exe);
    void CloseFile();
    [[nodiscard]] bool HasFile() const { return FTableFile != nullptr; }
    // The search type stored in the file ("" without a file).
    [[nodiscard]] std::string StoredSearchType() const;
    void StoreSearchType(const QString& typeText);
    void SaveGameTable();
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
    // A message for the search bar's status.
    std::function<void(const QString& text)> OnStatus;
    // A row was selected: the memory page follows its address.
    std::function<void(const QString& addressText)> OnFollowAddress;
    // Whether a drag may drop here, and the drop (a search result added).
    std::function<bool(const QObject* source)> AcceptsDrag;
    std::function<void()> OnDrop;

private:
    template <typename Fn>
    void Guarded(Fn&& fn);
    void CreateMenu(QAction* memEdit, QAction* stop);
    [[nodiscard]] std::vector<int> SelectedTableRows() const;

    TUserPrompt& FPrompt;
    TSearchSession* FSession = nullptr;
    TGameTable FTable;
    std::unique_ptr<TIniFile> FTableFile;
    TModifyTableView* GameModifyTable;
    TModifyTableModel* FTableModel;
    QTimer* LockTimer;
    QMenu* ModifyTablePopup;
    int EditingItem = -1;
    bool FSaveLocked = false;
    int FReadablePid = 0;  // the attached game was read at a lock tick
    int FEndedPid = 0;     // its end was said
};
