#pragma once
// TZARNIIIForm: the modifier's main window. Its face is the modify skin; over it lie the
// task selector, the game process list and the modify page with the search bar, the
// result list and the modify table. It holds up to eight search tasks, of which it shows
// one, and the table file of the selected game. The modify page is the first of the
// window's pages; the guide, picture and setup pages are page forms it shows in its place.

#include "hotkey/HookKey.h"
#include "search/ProgressThrottle.h"
#include "session/GameTable.h"
#include "session/SearchSession.h"
#include "ui/MainWindowPage.h"
#include "ui/UserPrompt.h"

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class TBackgroundForm;
class TDropDownCombo;
class TGuideStoreSettings;
class THotKeyWatcher;
class TIniFile;
class TMemEditPage;
class TModifyTableModel;
class TModifyTableView;
class TQUILPageControl;
class TResultListModel;
class TSettingsStore;
class TSkinMap;
class TZARNDedaRudForm;
class TZARNSetupForm;
class TZARNSnapForm;

inline constexpr int TaskSlots = 8;
inline constexpr uint32_t NoTask = 0xFFFFFFFFu;
// The number of the message that brings the running copy to the front.
inline constexpr int WM_ACTIVATEMAIN = 0x621;

class TZARNIIIForm : public QWidget, public TMainWindowPage {
public:
    // FormCreate. `prompt` answers the window's questions (message boxes when null; not
    // owned). Raises when the modify skin cannot be loaded.
    explicit TZARNIIIForm(TUserPrompt* prompt = nullptr, QWidget* parent = nullptr);
    // FormDestroy: frees the tasks and writes the settings back.
    ~TZARNIIIForm() override;

    // --- process selection and settings
    void RefreshProcessList();
    void ProcessListChange();
    void LoadModifySettings();
    void SaveModifySettings();
    // The program file name of a process list item: the text after its last "[", without
    // the closing "]"; empty when there is no "[".
    [[nodiscard]] static QString ExtractExeName(const QString& itemText);
    // Selects the process list item of `pid` and runs the process change (as a user's pick).
    bool PickProcess(int pid);

    // --- search commands and result list
    // Enter in the search box. A search runs on a worker thread: these return once it
    // has started, and Searching() stays true until its end has been shown.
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
    void cmbSearchTypeChange(int index);
    void RefreshVisibleResults();
    [[nodiscard]] bool Searching() const { return FSearching; }

    // --- modify table
    void AddResultToTable();
    void A1Click();
    void GameModifyTableDblClick();
    // Runs the row editor on row `row`; true when the row changed.
    bool EditTableRow(int row);
    void D1Click();
    int ApplyLocks();
    void SaveGameTable();
    void LoadGameTable();
    void LaunchSaveEditor();

    // --- search tasks
    void SwitchTask(uint32_t index);
    // The full task change to the selector's slot; false when the save question was
    // cancelled.
    bool cmbSessionsChange();
    // Enter in the task selector: its text becomes the current task's name.
    void cmbSessionsKeyPress();
    void NewTask();
    void DeleteTask();
    void FreeTask(int slot);
    void FreeAllTasks();
    [[nodiscard]] TSearchSession* Task(int slot) const;

    // --- skin commands
    void BkSkinMouseUpNotify(const QString& id);
    void SwitchPage(const QString& code);
    void ReturnToGame();
    // BTN_MEM and F2: the modify page's search page and memory page in turn.
    void ToggleMemPage();
    // Brings the window up in front (a second start of the program asks for this).
    void WMActivateMain();

    // --- pages, hotkeys and tray
    // The form whose page is shown: this window or one of the page forms.
    [[nodiscard]] QWidget* CurrentPage() const { return dynamic_cast<QWidget*>(FCurrentPage); }
    // The page forms, each created on first use.
    TZARNDedaRudForm& GuidePage();
    TZARNSnapForm& SnapPage();
    TZARNSetupForm& SetupPage();
    // A hotkey press: answers 1 when it was one of the hotkeys.
    int WMHookKey(const hotkey::THookKeyParams& message);
    // The same with the focus known: whether one of our windows had the X server's focus
    // at the press.
    int WMHookKey(const hotkey::THookKeyParams& message, bool ownWindowInFront);
    // What WMHookKey will answer, without acting.
    int HookKeyAnswer(const hotkey::THookKeyParams& message, bool ownWindowInFront);
    // Records the window in front as the game, brings this window up and moves the
    // current task to the game's process (with the save question).
    void BringOverGame();
    // True when process `pid` descends from process `ancestor` (a game started in a terminal
    // descends from the terminal that owns its window).
    [[nodiscard]] static bool RunsInside(int pid, int ancestor);
    // Grabs the two configured hotkeys again.
    void GrabHotKeys();
    void RxTrayIcon1Click();
    [[nodiscard]] THotKeyWatcher* HotKeys() const { return FHotKeys; }
    [[nodiscard]] QSystemTrayIcon* TrayIcon() const { return RxTrayIcon1; }
    [[nodiscard]] uint32_t GameWnd() const { return FGameWnd; }

    // The current task (none: null) and its objects.
    [[nodiscard]] TSearchSession* Session() const { return FSession; }
    [[nodiscard]] TProcessStream* ProcStream() const { return FSession ? &FSession->ProcStream() : nullptr; }
    [[nodiscard]] TStreamSearcher* Searcher() const { return FSession ? &FSession->Searcher() : nullptr; }
    [[nodiscard]] bool TableModified() const { return Table.Modified; }
    [[nodiscard]] TIniFile* TableFile() const { return FTableFile.get(); }
    [[nodiscard]] uint32_t CurrentTask() const { return FCurrentTask; }
    [[nodiscard]] bool SaveLocked() const { return FSaveLocked; }
    [[nodiscard]] TResultListModel* ResultModel() const { return FResultModel; }
    [[nodiscard]] TModifyTableModel* TableModel() const { return FTableModel; }
    // Program folder, ending with "/".
    [[nodiscard]] const QString& ExeDir() const { return FExeDir; }

    // Runs the row editor dialog on the texts of a row; true on OK with the texts taken
    // back. The row editor dialog by default; tests put a fake user here.
    std::function<bool(TRowEdit&)> RunRowEditor;
    // The full-screen picture behind the window (not owned; may be null).
    TBackgroundForm* Background = nullptr;

    TGameTable Table;

    TSkinMap* BkSkin;
    QLabel* lblGameName;
    QLabel* lblProcessHint;  // shown until a game is attached
    QComboBox* cmbSessions;
    TDropDownCombo* ProcessList;
    TQUILPageControl* WorkPages;
    QWidget* ModifyTabSheet;
    QWidget* MemEditTabSheet;
    TMemEditPage* MemEditPage;  // what MemEditTabSheet shows
    QWidget* Panel1;
    QLineEdit* SearchEditor;
    QComboBox* cmbSearchType;
    QLineEdit* SearchCountEdit;
    QLabel* lblPosition;
    QSplitter* Panel2;
    QTreeView* SearchResultList;
    TModifyTableView* GameModifyTable;
    QProgressBar* ProgressBar;
    QTimer* LockTimer;
    QTimer* ResultsTimer;
    QTimer* MemEditorTimer;
    QMenu* PopupMenu1;
    QMenu* ResultListPopup;
    QMenu* ModifyTablePopup;
    // The page forms, created on first use (GuidePage, SnapPage, SetupPage).
    std::unique_ptr<TZARNDedaRudForm> ZARNDedaRudForm;
    std::unique_ptr<TZARNSnapForm> ZARNSnapForm;
    std::unique_ptr<TZARNSetupForm> ZARNSetupForm;
    // Null without a system tray.
    QSystemTrayIcon* RxTrayIcon1 = nullptr;
    QTimer* FTrayWatch = nullptr;  // waits for a tray that was not there at start
    QMenu* PopupMenu2 = nullptr;

protected:
    // FormCloseQuery, then FormClose.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SearchUIGuard;
    void CreateControls();
    void CreateModifyPage();
    void CreateMenus();
    // The modify page: the window's own controls, which need no attaching.
    void AttachToMainWindow(QWidget* host) override;
    void ShowPage() override;
    void HidePage() override;
    void RunCommand(const QString& id) override;
    void LoadFormStorage();
    void CreateHook();
    [[nodiscard]] hotkey::THookKeyAction HookKeyAction(const hotkey::THookKeyParams& message, bool ownWindowInFront);
    void CreateTrayIcon();
    void PostShowOverGame();
    void ShowFromTray();
    void SaveFormStorage();
    void CreateSessionData(int slot);
    void BeginSearchUI();
    void EndSearchUI();
    // The status at the end of the search bar: "当前地址", or that the last search reached
    // its result limit.
    void ShowSearchStatus();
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
    void SearchFound(uint32_t count);
    void ShowSearchProgress(uint64_t position, uint32_t count);
    void ShowProgress(uint64_t position);
    void ResetProgressRegions(bool firstScan);
    void ShowSelectedType();
    void ShowProcessHint();
    [[nodiscard]] int SelectedResultRow() const;
    [[nodiscard]] std::vector<int> SelectedTableRows() const;
    [[nodiscard]] int ItemPid(int index) const;
    // Runs a handler under the guard: an exception becomes its message, never a crash.
    template <typename Fn>
    void Guarded(Fn&& fn);
    // One "提示" message with an OK button.
    void Inform(const char* text, TPromptIcon icon = TPromptIcon::Information);

    std::unique_ptr<TMessageBoxPrompt> FOwnPrompt;
    TUserPrompt* FPrompt;
    std::unique_ptr<TSettingsStore> FSettings;
    std::unique_ptr<TIniFile> FTableFile;
    std::unique_ptr<TGuideStoreSettings> FGuideSettings;
    TMainWindowPage* FCurrentPage = this;
    THotKeyWatcher* FHotKeys = nullptr;
    uint32_t FGameWnd = 0;
    std::array<std::unique_ptr<TSearchSession>, TaskSlots> FTasks;
    TSearchSession* FSession = nullptr;
    uint32_t FCurrentTask = NoTask;
    int EditingItem = -1;
    bool FSaveLocked = false;
    int FReadablePid = 0;  // the attached game was read at a lock tick
    int FEndedPid = 0;     // its end was said
    bool FSearchEditorAutoSelect = true;
    bool FSearching = false;
    QString FExeDir;
    TResultListModel* FResultModel;
    TModifyTableModel* FTableModel;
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

// The global form references of the program.
extern TZARNIIIForm* ZARNIIIForm;
extern TBackgroundForm* BackgroundForm;
