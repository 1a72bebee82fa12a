#pragma once
// TSearchBar: the modify page's search bar (search box, value type, count and status),
// the result list and the progress bar under the lists. It runs the current task's
// passes on a worker thread: nothing on the worker touches a widget, what it shows is
// queued to the window's thread, and the bar's handlers never run inside a pass. What it
// needs of the rest of the window (the table, the task and process boxes) it asks for
// through its On* callbacks.

#include "modifier/ListColumns.h"
#include "search/ProgressThrottle.h"
#include "session/SearchSession.h"
#include "ui/UserPrompt.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QTimer;
class QTreeView;
class QWidget;
class TResultListModel;

class TSearchBar : public QObject {
public:
    // Builds the bar at the top of `page`'s layout, the result list as the first pane of
    // `lists` and the progress bar at the bottom of the page. `memEdit` is the window's
    // memory page command, offered in the bar's menus.
    TSearchBar(QWidget* page, QBoxLayout* pageLayout, QSplitter* lists, QAction* memEdit, TUserPrompt& prompt);
    // Stops a running pass and waits for it.
    ~TSearchBar() override;
    TSearchBar(const TSearchBar&) = delete;
    TSearchBar& operator=(const TSearchBar&) = delete;

    // The task the bar searches in (null: none). The running pass must have ended.
    void SetSession(TSearchSession* session);
    // Hands a new task's reports from the worker thread to this bar.
    void Wire(TSearchSession& task);

    // --- search commands. A search runs on a worker thread: these return once it has
    // started, and Searching() stays true until its end has been shown.
    // Enter in the search box.
    void SearchEditorKeyPress();
    void FirstSearch();
    void NextSearch();
    void StopSearch();
    // Stops the running search, if any, and waits for it; its end is shown on return.
    // Whatever replaces the task's process, results or searcher calls this first.
    void EndRunningSearch();
    void ClearResults();
    // Ctrl+Z in the result list: the results before the last narrowing search or
    // snapshot comparison come back (one level).
    void UndoLastSearch();
    // A type picked in the type box: the task searches for it, its results go.
    void cmbSearchTypeChange(int index);
    [[nodiscard]] bool Searching() const { return FSearching; }

    // --- what the bar shows
    // The result count of the task, the list rows and the status.
    void ShowResults();
    // The result count of the task and the rows of the list, nothing read yet.
    void ShowResultCount();
    void RefreshVisibleResults();
    // The type box shows the task's type.
    void ShowSelectedType();
    // "当前地址" at the end of the bar (the address being scanned while a pass runs),
    // and in the status line under the lists whether the last search reached its result
    // limit.
    void ShowSearchStatus();
    // The window's note in the status line ("" takes it away): the table's, such as
    // "表格已保存".
    void ShowStatus(const QString& text);
    // The status line (the notes in force, joined) and the text at the end of the bar.
    [[nodiscard]] QString StatusText() const;
    [[nodiscard]] QString PositionText() const;
    // The first selected result (-1: none).
    [[nodiscard]] int SelectedResultRow() const;
    // Whether a drag comes from the result list.
    [[nodiscard]] bool IsResultList(const QObject* source) const;
    [[nodiscard]] QAction* StopAction() const { return FStop; }
    [[nodiscard]] TResultListModel& ResultModel() const { return *FResultModel; }
    // The lists' font and column widths, which the modify table shares.
    [[nodiscard]] QFont ListsFont() const;
    [[nodiscard]] const TListColumns& Columns() const { return FColumns; }

    // --- settings
    void SetShowModules(bool show);
    [[nodiscard]] int ResultsInterval() const;
    void SetResultsInterval(int ms);
    [[nodiscard]] bool AutoSelect() const { return FSearchEditorAutoSelect; }
    void SetAutoSelect(bool on) { FSearchEditorAutoSelect = on; }
    // The result list's refresh holds still while the window asks the user something.
    void PauseRefresh(bool paused);

    // --- what the bar asks of its window
    // A pass begins (true) or has ended (false): the controls that would change the task
    // under it are locked meanwhile.
    std::function<void(bool searching)> OnSearchingChanged;
    // A result goes to the modify table (double click, Insert).
    std::function<void()> OnAddToTable;
    // A result was selected: the memory page follows its address.
    std::function<void(const QString& addressText)> OnFollowAddress;
    // "指针扫描" (Ctrl+P) on a result: a pointer scan for its address.
    std::function<void(uint64_t address)> OnPointerScan;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus(QAction* memEdit);
    template <typename Fn>
    void Guarded(Fn&& fn);
    void Inform(const char* text, TPromptIcon icon = TPromptIcon::Information);
    void BeginSearchUI();
    void EndSearchUI();
    // FirstSearchQuestion; true on Yes.
    bool AskFirstSearch();
    // What follows the session's step of a search command: its message, or its pass on
    // the worker thread.
    void StartSearch(TSearchStep step, const std::string& text);
    void ShowResultsCleared();
    // Runs `pass` on the worker thread between BeginSearchUI and EndSearchUI.
    void RunSearchPass(std::function<void()> pass, bool firstScan);
    // The worker's end, on the window's thread; `pass` tells a late message from the
    // end of a pass that EndRunningSearch already took.
    void SearchPassEnded(uint64_t pass);
    // Called on the worker thread: they hand what they show to the window's thread.
    void SearchProgress(uint64_t position, uint32_t count);
    // Whether it wants the next count too.
    bool SearchFound(uint32_t count);
    void ShowSearchProgress(uint64_t position, uint32_t count);
    void ShowProgress(uint64_t position);
    void ShowNotes();
    void ResetProgressRegions(bool firstScan);

    TUserPrompt& FPrompt;
    TSearchSession* FSession = nullptr;
    QWidget* FPage;
    QWidget* Panel1;
    QLineEdit* SearchEditor;
    QComboBox* cmbSearchType;
    QLineEdit* SearchCountEdit;
    QLabel* lblPosition;
    QLabel* lblStatus;
    QString FSearchNote;  // the result limit reached
    QString FWindowNote;
    QTreeView* SearchResultList;
    QProgressBar* ProgressBar;
    QTimer* ResultsTimer;
    QMenu* PopupMenu1;
    QMenu* ResultListPopup;
    QAction* FStop = nullptr;
    TResultListModel* FResultModel;
    TListColumns FColumns;
    bool FSearchEditorAutoSelect = true;
    bool FSearching = false;
    // The running search's worker thread, what ended it, and its number.
    std::thread FSearchThread;
    std::exception_ptr FSearchError;
    uint64_t FSearchPass = 0;
    std::atomic<bool> FStopRequested{false};
    // Shows the worker's progress reports a few times a second.
    TProgressThrottle FProgressThrottle;
    // Start of every region of the running pass, with the bytes of the regions before it.
    std::vector<std::pair<uint64_t, uint64_t>> FProgressRegions;  // (base, bytes before)
    std::vector<uint64_t> FProgressSizes;
    uint64_t FProgressTotal = 0;
};
