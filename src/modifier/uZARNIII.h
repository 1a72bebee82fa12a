#pragma once
// TZARNIIIForm: the modifier's main window. Its face is the modify skin; over it lie the
// parts it composes, each in its own file with its own widgets: the task switcher
// (TTaskSwitcher) and the process box (TGamePicker), the search bar with the result list
// (TSearchBar), the modify table (TModifyTable), the window over the game with the
// hotkeys (TGameOverScreen) and the tray icon (TTray). The form holds the rules that join
// them (a task or process change asks to save the table, then moves the other parts
// along) and the window's pages: the modify page is its own, the guide, picture and
// setup pages are page forms it shows in its place.

#include "session/SearchSession.h"
#include "ui/MainWindowPage.h"
#include "ui/UserPrompt.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QAction;
class QTimer;
class TBackgroundForm;
class TGameOverScreen;
class TGamePicker;
class TGuideStoreSettings;
class TMemEditPage;
class TModifyTable;
class TQUILPageControl;
class TSearchBar;
class TPointerScanDialog;
class TSettingsStore;
class TSkinMap;
class TTaskSwitcher;
class TTray;
class TWorkspace;
class TZARNDedaRudForm;
class TZARNSetupForm;
class TZARNSnapForm;

class TZARNIIIForm : public QWidget, public TMainWindowPage {
public:
    // FormCreate. `prompt` answers the window's questions (message boxes when null; not
    // owned). Raises when the modify skin cannot be loaded.
    explicit TZARNIIIForm(TUserPrompt* prompt = nullptr, QWidget* parent = nullptr);
    // FormDestroy: frees the tasks and writes the settings back.
    ~TZARNIIIForm() override;

    // --- the parts
    [[nodiscard]] TSearchBar& SearchBar() const { return *FSearchBar; }
    [[nodiscard]] TModifyTable& ModifyTable() const { return *FModifyTable; }
    [[nodiscard]] TTaskSwitcher& Tasks() const { return *FTasks; }
    [[nodiscard]] TGamePicker& GamePicker() const { return *FGamePicker; }
    [[nodiscard]] TGameOverScreen& OverGame() const { return *FOverGame; }
    [[nodiscard]] TTray& Tray() const { return *FTray; }
    [[nodiscard]] TMemEditPage& MemEditPage() const { return *FMemEditPage; }
    [[nodiscard]] TWorkspace& Workspace() const { return *FWorkspace; }
    // The pointer scan dialog, made on its first use (null before).
    [[nodiscard]] TPointerScanDialog* PointerScanDialog() const { return FPointerScan; }
    // "指针扫描": the dialog for `address`, over the window.
    void ShowPointerScan(uint64_t address);

    // --- process selection and settings
    void RefreshProcessList();
    // The process box's pick: the table of the old game may be saved (Cancel keeps it),
    // the task attaches to the picked process and its table file is loaded.
    void ProcessListChange();
    // Selects the process box item of `pid` and runs the process change (as a user's pick).
    bool PickProcess(int pid);
    void LoadModifySettings();
    void SaveModifySettings();

    // --- the search results and the table
    // The selected result goes into the modify table.
    void AddResultToTable();
    void LaunchSaveEditor();

    // --- search tasks
    // The full task change to the selector's slot; false when the save question was
    // cancelled.
    bool cmbSessionsChange();
    // The selector moves to `slot` and the task changes (as a user's choice).
    bool ChooseTask(int slot);
    void NewTask();
    void DeleteTask();
    // The current task (none: null), and its stream, which the memory page shows.
    [[nodiscard]] TSearchSession* Session() const;
    [[nodiscard]] TProcessStream* ProcStream() const;
    [[nodiscard]] uint32_t CurrentTask() const;

    // --- skin commands and pages
    void BkSkinMouseUpNotify(const QString& id);
    void SwitchPage(const QString& code);
    // BTN_MEM and F2: the modify page's search page and memory page in turn.
    void ToggleMemPage();
    [[nodiscard]] bool MemPageShown() const;
    // Brings the window up in front (a second start of the program asks for this).
    void WMActivateMain();
    // While the window's repeated requests to be in front may still go out: a minimise
    // the player asks for meanwhile could be undone by one of them.
    [[nodiscard]] bool ActivationRepeatsPending() const { return FActivationRepeats > 0; }
    // The form whose page is shown: this window or one of the page forms.
    [[nodiscard]] QWidget* CurrentPage() const { return dynamic_cast<QWidget*>(FCurrentPage); }
    // The page forms, each created on first use.
    TZARNDedaRudForm& GuidePage();
    TZARNSnapForm& SnapPage();
    TZARNSetupForm& SetupPage();
    // Whether the page form of a tab ("BTN_ATC", "BTN_SNA", "BTN_SET") exists yet.
    [[nodiscard]] bool HasPage(const QString& code) const;
    // Program folder, ending with "/".
    [[nodiscard]] const QString& ExeDir() const { return FExeDir; }

protected:
    // FormCloseQuery, then FormClose.
    void closeEvent(QCloseEvent* event) override;
    // Minimised by the window manager over the game: leaves as 最小化 does.
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateModifyPage();
    // The modify page: the window's own controls, which need no attaching.
    void AttachToMainWindow(QWidget* host) override;
    void ShowPage() override;
    void HidePage() override;
    void RunCommand(const QString& id) override;
    void LoadFormStorage();
    void SaveFormStorage();
    // Makes task `index` current in every part (NoTask: none).
    void SwitchTask(uint32_t index);
    void FreeTask(int slot);
    void FreeAllTasks();
    void ShowProcessHint();
    // The save question of a task or process change; false on Cancel.
    bool AskSaveTable(const char* question, bool storeSearchType);
    void Inform(const char* text, TPromptIcon icon = TPromptIcon::Information);

    std::unique_ptr<TMessageBoxPrompt> FOwnPrompt;
    TUserPrompt* FPrompt;
    std::unique_ptr<TSettingsStore> FSettings;
    // The tasks, the table and its files; the parts are views of it.
    std::unique_ptr<TWorkspace> FWorkspace;
    std::unique_ptr<TGuideStoreSettings> FGuideSettings;
    TMainWindowPage* FCurrentPage = this;
    QString FExeDir;
    // Counts the requests to be in front and the returns to the game; a repeated request
    // runs only while no newer one came.
    uint64_t FActivation = 0;
    int FActivationRepeats = 0;

    TSkinMap* BkSkin;
    TQUILPageControl* WorkPages;
    QWidget* ModifyTabSheet;
    TMemEditPage* FMemEditPage;
    QTimer* MemEditorTimer;
    QAction* FMemEdit;
    TTaskSwitcher* FTasks;
    TGamePicker* FGamePicker;
    TSearchBar* FSearchBar;
    TModifyTable* FModifyTable;
    TPointerScanDialog* FPointerScan = nullptr;
    TGameOverScreen* FOverGame;
    TTray* FTray;
    // The page forms, created on first use (GuidePage, SnapPage, SetupPage).
    std::unique_ptr<TZARNDedaRudForm> ZARNDedaRudForm;
    std::unique_ptr<TZARNSnapForm> ZARNSnapForm;
    std::unique_ptr<TZARNSetupForm> ZARNSetupForm;
};

// The program's main window and the background behind it over a game, while they exist
// (main() sets and clears them).
extern TZARNIIIForm* ZARNIIIForm;
extern TBackgroundForm* BackgroundForm;
