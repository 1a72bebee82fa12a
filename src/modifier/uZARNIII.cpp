/*
 * Runs the main window, which is both the host of the pages and the modify page itself. A click on
 * the skin goes to BkSkinMouseUpNotify: SwitchPage changes the page if the code names one, then
 * the current page's RunCommand gets the same code. The game picker, task switcher, search bar,
 * table and memory page are joined by callbacks set here. A change of task or process ends the
 * running search and settles the unsaved table before the views move on. Views borrow a task's
 * session and stream, so FreeTask detaches them before the task goes.
 */
#include "modifier/uZARNIII.h"

#include "capture/CSnap.h"
#include "guide/CDedaRud.h"
#include "guide/GuideSettings.h"
#include "modifier/GameOverScreen.h"
#include "modifier/GamePicker.h"
#include "modifier/ModifyTable.h"
#include "modifier/PointerScanDialog.h"
#include "modifier/SearchBar.h"
#include "modifier/TaskSwitcher.h"
#include "modifier/Tray.h"
#include "modifier/uMemEditPage.h"
#include "platform/Files.h"
#include "platform/X11Activation.h"
#include "settings/SettingsStore.h"
#include "setup/uZARNIIISetup.h"
#include "session/Workspace.h"
#include "skin/QUILPageControl.h"
#include "skin/SkinMap.h"
#include "skin/uBkWnd.h"
#include "ui/EventGuard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The # selectors match object names, so ModifyTabSheet and MemEditTabSheet lose their black
// ground if their setObjectName calls are changed alone.
const char* const kFormStyle = R"(
QLineEdit, QComboBox, QTreeView, QProgressBar {
  background: black; color: lime; border: 1px solid #2f6b2f;
  selection-background-color: #1f7a1f; selection-color: white;
}
QLineEdit:disabled, QComboBox:disabled { color: #3f7f3f; }
QComboBox QAbstractItemView { background: black; color: lime; selection-background-color: #1f7a1f; }
QHeaderView::section { background: #102010; color: lime; border: 0; border-right: 1px solid #2f6b2f;
  border-bottom: 1px solid #2f6b2f; padding: 1px 3px; }
QTreeView { alternate-background-color: #061206; }
QLabel#searchBarLabel { color: lime; }
QWidget#ModifyTabSheet, QWidget#MemEditTabSheet, QWidget#Panel1 { background: black; }
QSplitter::handle { background: lime; }
QProgressBar { text-align: center; max-height: 12px; }
QProgressBar::chunk { background: #2fbf2f; }
QScrollBar { background: #0a140a; border: 0; }
QScrollBar:horizontal { height: 9px; }
QScrollBar:vertical { width: 9px; }
QScrollBar::handle { background: #2f6b2f; min-width: 16px; min-height: 16px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMenu { background: #101810; color: lime; border: 1px solid #2f6b2f; }
QMenu::item:selected { background: #1f7a1f; color: white; }
QMenu::item:disabled { color: #3f7f3f; }
)";

// The skin buttons that would change the task under a running search.
const char* const kSearchHotAreas[] = {"BTN_SCH", "BTN_AGA", "BTN_NEW", "BTN_OPEN", "BTN_DEL"};

// The window's pages: the skin button of each, its skin, and the page behind it.
struct TPageSlot {
    const char* Code;
    const char* Skin;
    // A function and not a page pointer, because the page forms are made on first use: calling it
    // may create the form.
    TMainWindowPage& (*Page)(TZARNIIIForm& window);
};

const TPageSlot kPages[] = {
    {"BTN_MOD", "skins/modify/modify.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w; }},
    {"BTN_ATC", "skins/atckplan/atckplan.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.GuidePage(); }},
    {"BTN_SNA", "skins/snappic/snappic.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.SnapPage(); }},
    {"BTN_SET", "skins/setup/setup.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.SetupPage(); }},
};

const TPageSlot* PageOf(const QString& code)
{
    for (const TPageSlot& page : kPages)
        if (code == QLatin1String(page.Code)) return &page;
    return nullptr;
}

// Painting stays off while the controls of one page leave and the other's arrive.
class TUpdatesSuspended {
public:
    explicit TUpdatesSuspended(QWidget* w) : FWidget(w), FWasEnabled(w->updatesEnabled())
    {
        FWidget->setUpdatesEnabled(false);
    }
    // Puts back the state found at the start, so a nested use does not turn painting on too early.
    // It does so when LoadSkin raises too, which would otherwise leave the window frozen.
    ~TUpdatesSuspended() { FWidget->setUpdatesEnabled(FWasEnabled); }
    TUpdatesSuspended(const TUpdatesSuspended&) = delete;
    TUpdatesSuspended& operator=(const TUpdatesSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWasEnabled;
};

}  // namespace

TZARNIIIForm* ZARNIIIForm = nullptr;
TBackgroundForm* BackgroundForm = nullptr;

void TZARNIIIForm::Inform(const char* text, TPromptIcon icon)
{
    FPrompt->Ask(U(text), U("提示"), TPromptButtons::Ok, icon, TPromptAnswer::Ok);
}

// The order is bound by what each step uses: the workspace and settings exist before the controls
// that take references to them, and the stored values are read after the controls they are written
// into.
TZARNIIIForm::TZARNIIIForm(TUserPrompt* prompt, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FPrompt(prompt)
{
    // A prompt from outside is borrowed; the window's own one is held by FOwnPrompt. After this
    // FPrompt is not null, and the code below uses it untested.
    if (!FPrompt) {
        FOwnPrompt = std::make_unique<TMessageBoxPrompt>(this);
        FPrompt = FOwnPrompt.get();
    }
    setObjectName("TZARNIIIForm");
    setWindowTitle("ZarnIII");
    setAccessibleName("ZarnIII");
    QFont font;
    font.setFamilies({U("宋体"), "SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Sans CJK"});
    font.setPointSize(9);
    setFont(font);
    resize(604, 443);

    // 1. The settings, 2. the "modify" settings.
    FSettings = std::make_unique<TSettingsStore>();
    FWorkspace = std::make_unique<TWorkspace>();
    CreateControls();
    LoadModifySettings();
    // 3. Double-buffered painting is Qt's own.
    // 4. The hotkeys.
    FOverGame->CreateHook();
    // 5. The face of the modify page, then its controls.
    FExeDir = QString::fromStdString(platform::ProgramFolder());
    // FExeDir must end in a slash, since skin paths are appended to it as they are.
    BkSkin->LoadSkin(FExeDir + "skins/modify/modify.ini");
    TZARNIIIForm::ShowPage();
    // After resize and CreateControls: the screen check uses the window's size, and missing keys
    // fall back to what the timers and the search bar hold.
    LoadFormStorage();
    // 7. The first task, which fills the process list.
    FTasks->ShowSlot(0);
    SwitchTask(0);
    FTray->CreateTrayIcon();
}

// Goes from the users of the tasks to the tasks themselves, then saves while the controls that
// hold the values still exist, and drops the page forms last.
TZARNIIIForm::~TZARNIIIForm()
{
    if (ZARNIIIForm == this) ZARNIIIForm = nullptr;
    // Off the screen while the tasks and the table that the lists show still exist: a
    // list that lays itself out as it hides reads its rows.
    hide();
    // A running pointer scan ends before the tasks go.
    delete std::exchange(FPointerScan, nullptr);
    FSearchBar->EndRunningSearch();
    FModifyTable->PauseLocks(true);
    FSearchBar->PauseRefresh(true);
    MemEditorTimer->stop();
    // An exception that left a destructor would end the program, so the steps that can raise run
    // guarded. The page forms are dropped outside, whatever happened in here.
    RunGuarded(*FPrompt, [this] {
        FreeAllTasks();
        FOverGame->CloseHook();
        SaveModifySettings();
        SaveFormStorage();
    });
    // The page forms go while the controls they lent this window still exist.
    ZARNSetupForm.reset();
    ZARNSnapForm.reset();
    ZARNDedaRudForm.reset();
}

// Callbacks here name members that are made further down, such as FOverGame. That holds because
// they run on events, after the controls have been built.
void TZARNIIIForm::CreateControls()
{
    setStyleSheet(kFormStyle);
    BkSkin = new TSkinMap(this);
    BkSkin->setAccessibleName(U("界面"));
    BkSkin->OnMouseUpNotify = [this](const QString& id, TMouseButton, TShiftState, int, int) {
        RunGuarded(*FPrompt, [&] { BkSkinMouseUpNotify(id); });
    };
    BkSkin->OnDblClick = [this] { RunGuarded(*FPrompt, [&] { FOverGame->ReturnToGame(); }); };
    BkSkin->SetBtnCursor(Qt::PointingHandCursor);

    FGamePicker = new TGamePicker(this);
    FGamePicker->OnDropDown = [this] { RunGuarded(*FPrompt, [&] { RefreshProcessList(); }); };
    FGamePicker->OnPick = [this] { RunGuarded(*FPrompt, [&] { ProcessListChange(); }); };
    FTasks = new TTaskSwitcher(this, *FWorkspace);
    FTasks->OnChange = [this] { RunGuarded(*FPrompt, [&] { cmbSessionsChange(); }); };

    WorkPages = new TQUILPageControl(this);
    WorkPages->setGeometry(170, 123, 418, 276);
    WorkPages->setAccessibleName(U("修改页"));
    WorkPages->BandSpace().SetTop(-2);
    CreateModifyPage();
    FMemEditPage = new TMemEditPage(WorkPages);
    WorkPages->AddPage(ModifyTabSheet, U("修改"));
    WorkPages->AddPage(FMemEditPage, U("内存编辑"));
    WorkPages->SetActivePage(ModifyTabSheet);

    MemEditorTimer = new QTimer(this);
    MemEditorTimer->setInterval(1000);
    connect(MemEditorTimer, &QTimer::timeout, this,
            [this] { RunGuarded(*FPrompt, [&] { FMemEditPage->MemEditorTimerTimer(); }); });
    MemEditorTimer->start();

    // The memory page follows the row selected in either list, whichever page is shown.
    FSearchBar->OnFollowAddress = [this](const QString& text) { FMemEditPage->FollowAddress(text); };
    FModifyTable->OnFollowAddress = [this](const QString& text) { FMemEditPage->FollowAddress(text); };
    FMemEditPage->OnGoSearchPage = [this] { WorkPages->SetActivePage(ModifyTabSheet); };
    // The page has read its first text without this; attaching the first task's stream reads it
    // again, now with module names.
    FMemEditPage->ResolveAddress = [this](const std::string& text) {
        return FWorkspace->ResolveAddressText(text);
    };
    FMemEditPage->ModuleText = [this](uint64_t address) {
        return Session() ? Session()->ModuleText(address) : std::string();
    };

    FOverGame = new TGameOverScreen(*this, *FSettings, *FPrompt);
    FOverGame->OnSwitchPage = [this](const QString& code) { SwitchPage(code); };
    // With `create` false the picture goes only to a snap page that already exists, so a picture
    // alone does not bring the form into being.
    FOverGame->OnShowPicture = [this](const QImage& picture, bool create) {
        if (create || ZARNSnapForm) SnapPage().SetPicture(picture);
    };
    FOverGame->OnActivateWindow = [this] { WMActivateMain(); };
    // Makes the repeats still waiting in WMActivateMain stale, so they do not pull the window back
    // over the game.
    FOverGame->OnLeaveWindow = [this] { ++FActivation; };
    FOverGame->CurrentGamePid = [this] { return Session() ? Session()->ProcessID() : 0; };
    FOverGame->OnMoveToGame = [this](int pid) {
        RefreshProcessList();
        FGamePicker->Select(pid);
        ProcessListChange();
    };
    FTray = new TTray(*this, *FPrompt);
    // The skin is the face under every control.
    BkSkin->lower();
    FTray->OnMinimise = [this] { FOverGame->ReturnToGame(true); };
    FTray->OnRestore = [this] {
        FOverGame->PostShowOverGame();
        // Up also when no other window is in front to be brought over.
        QTimer::singleShot(0, this, [this] { WMActivateMain(); });
    };
}

void TZARNIIIForm::CreateModifyPage()
{
    ModifyTabSheet = new QWidget(WorkPages);
    ModifyTabSheet->setObjectName("ModifyTabSheet");
    auto* page = new QVBoxLayout(ModifyTabSheet);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(2);
    auto* lists = new QSplitter(Qt::Horizontal, ModifyTabSheet);
    lists->setHandleWidth(2);
    lists->setChildrenCollapsible(false);
    page->addWidget(lists, 1);

    // The memory page command answers F2 anywhere in the window.
    FMemEdit = new QAction(U("内存编辑(&E)"), this);
    FMemEdit->setShortcut(Qt::Key_F2);
    FMemEdit->setShortcutContext(Qt::WindowShortcut);
    connect(FMemEdit, &QAction::triggered, this, [this] { RunGuarded(*FPrompt, [&] { ToggleMemPage(); }); });
    // A window shortcut works only while its action belongs to a widget of that window; this call
    // makes F2 answer without a menu open.
    addAction(FMemEdit);

    // The search bar comes first because the table is built from its font, its columns and its
    // stop action.
    FSearchBar = new TSearchBar(ModifyTabSheet, page, lists, FMemEdit, *FPrompt);
    FModifyTable = new TModifyTable(lists, FSearchBar->ListsFont(), FSearchBar->Columns(), FMemEdit,
                                    FSearchBar->StopAction(), *FWorkspace, *FPrompt);
    // A new task's passes report to the search bar.
    FWorkspace->OnTaskCreated = [this](TSearchSession& task) { FSearchBar->Wire(task); };
    FSearchBar->OnAddToTable = [this] { AddResultToTable(); };
    // While a pass runs, task and process must stay as they are, so the ways to change them are
    // disabled. BTN_STO is not among those areas and stays usable, or the pass could not be
    // stopped from the skin.
    FSearchBar->OnSearchingChanged = [this](bool searching) {
        for (const char* area : kSearchHotAreas) BkSkin->SetHotAreaEnabled(area, !searching);
        FTasks->SetEnabled(!searching);
        FGamePicker->SetEnabled(!searching);
    };
    // Only the result list can be dragged in, which is why OnDrop carries no data:
    // AddResultToTable takes the selected row, as the add command does.
    FModifyTable->AcceptsDrag = [this](const QObject* source) { return FSearchBar->IsResultList(source); };
    FModifyTable->OnDrop = [this] { AddResultToTable(); };
    FModifyTable->OnStatus = [this](const QString& text) { FSearchBar->ShowStatus(text); };
    FSearchBar->OnPointerScan = [this](uint64_t address) { ShowPointerScan(address); };
    FModifyTable->OnPointerScan = [this](uint64_t address) { ShowPointerScan(address); };

    // The result list shows whole addresses and values; the table has the rest of the page,
    // with its five columns in view.
    const int resultWidth = ResultListWidth(FSearchBar->Columns(), 416);
    lists->setSizes({resultWidth, 416 - resultWidth});
    lists->setStretchFactor(1, 1);
}

// ---------------------------------------------------------------------------- settings

void TZARNIIIForm::LoadModifySettings()
{
    using namespace zarnkeys;
    // Runs at start, on each return to the modify page and when the setup page asks, so a change
    // made there takes effect without a restart.
    FModifyTable->SetSaveLocked(FSettings->ReadBool(Modify, zarnkeys::SaveLocked, SaveLockedDefault));
    const bool modules = FSettings->ReadBool(Modify, ModuleAddress, ModuleAddressDefault);
    FSearchBar->SetShowModules(modules);
    FModifyTable->SetShowModules(modules);
    const int32_t step = FSettings->ReadAlignStep();
    FWorkspace->SetNewTaskStep(step);
    if (TSearchSession* session = Session()) session->SetStep(step);
    // A timer interval of 0 or less would spin; such a value keeps the current one.
    const int32_t interval = FSettings->ReadInteger(Modify, LockInterval, FModifyTable->LockInterval());
    if (interval > 0) FModifyTable->SetLockInterval(interval);
    FWorkspace->SetResultLimit(FSettings->ReadMaxResults());
}

void TZARNIIIForm::SaveModifySettings()
{
    using namespace zarnkeys;
    FSettings->Update([&] {
        FSettings->WriteBool(Modify, zarnkeys::SaveLocked, FModifyTable->SaveLocked());
        if (TSearchSession* session = Session()) FSettings->WriteInteger(Modify, AlignStep, session->Step());
        FSettings->WriteInteger(Modify, LockInterval, FModifyTable->LockInterval());
    });
}

void TZARNIIIForm::LoadFormStorage()
{
    using namespace zarnkeys;
    // Marks a missing key. 0 or -1 would not do, as both are valid window positions.
    const int32_t noValue = INT32_MIN;
    const int32_t left = FSettings->ReadInteger(MainForm, "Left", noValue);
    const int32_t top = FSettings->ReadInteger(MainForm, "Top", noValue);
    QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
    // The stored place is used only if the window would touch the screen's free area. On a free
    // area of 1024 by 768 at 0,0 a Left of 1100 fails, and the window of 604 by 443 is centred at
    // 511 - 302 = 209 and 383 - 221 = 162.
    if (left != noValue && top != noValue && area.intersects(QRect(left, top, width(), height())))
        move(left, top);
    else
        move(area.center() - QPoint(width() / 2, height() / 2));
    const int32_t memInterval = FSettings->ReadInteger(MainForm, "MemEditorTimer.Interval", MemEditorTimer->interval());
    if (memInterval > 0) MemEditorTimer->setInterval(memInterval);
    const int32_t resultsInterval =
        FSettings->ReadInteger(MainForm, "ResultsTimer.Interval", FSearchBar->ResultsInterval());
    if (resultsInterval > 0) FSearchBar->SetResultsInterval(resultsInterval);
    FSearchBar->SetAutoSelect(FSettings->ReadBool(MainForm, "SearchEditor.AutoSelect", FSearchBar->AutoSelect()));
}

// Writes the keys that LoadFormStorage reads; the names are spelled out in both, so change them in
// pairs.
void TZARNIIIForm::SaveFormStorage()
{
    using namespace zarnkeys;
    FSettings->Update([&] {
        FSettings->WriteInteger(MainForm, "Left", x());
        FSettings->WriteInteger(MainForm, "Top", y());
        FSettings->WriteInteger(MainForm, "MemEditorTimer.Interval", MemEditorTimer->interval());
        FSettings->WriteInteger(MainForm, "ResultsTimer.Interval", FSearchBar->ResultsInterval());
        FSettings->WriteBool(MainForm, "SearchEditor.AutoSelect", FSearchBar->AutoSelect());
    });
}

// ------------------------------------------------------------------------- process box

void TZARNIIIForm::RefreshProcessList() { FGamePicker->Refresh(Session() ? Session()->ProcessID() : 0); }

// True says that the process was found and selected, not that the change went through: a cancel at
// the save question puts the picker back.
bool TZARNIIIForm::PickProcess(int pid)
{
    RefreshProcessList();
    if (!FGamePicker->Select(pid)) return false;
    ProcessListChange();
    return true;
}

// The question before anything that closes the table. True means go on: nothing was changed, it
// was saved, or the user chose No. False comes only from Cancel, and the caller must then undo
// what led here, such as a moved selector.
bool TZARNIIIForm::AskSaveTable(const char* question, bool storeSearchType)
{
    if (!FModifyTable->Modified()) return true;
    const TPromptAnswer answer =
        FPrompt->Ask(U(question), U("提示"), TPromptButtons::YesNoCancel, TPromptIcon::Question, TPromptAnswer::Yes);
    if (answer == TPromptAnswer::Cancel) return false;
    if (answer == TPromptAnswer::Yes) FModifyTable->SaveGameTable(storeSearchType);
    return true;
}

// Brings session, table, type and memory page in line with the picked process. It also runs after
// a task switch, when the picker may already show the session's own process; then nothing is
// attached and the results stay, but the table is still opened.
void TZARNIIIForm::ProcessListChange()
{
    if (!FGamePicker->HasSelection()) return;
    TSearchSession* session = Session();
    const int pid = FGamePicker->SelectedPid();
    if (FModifyTable->HasGameTable()) {
        if (!AskSaveTable("运行程序改变，是否保存本次搜索结果？", true)) {
            if (session && pid != session->ProcessID()) FGamePicker->Select(session->ProcessID());
            return;
        }
        FModifyTable->CloseGameTable();
    }
    // A pass of the old process never runs on under the new one.
    FSearchBar->EndRunningSearch();

    bool attached = false;
    bool unreadable = false;
    std::string unreadableText;
    if (session && pid != session->ProcessID()) {
        // A failed attach is only noted here. The table, the type and the memory page still have
        // to follow the new choice, so the message waits until the end, when the window behind it
        // is up to date.
        try {
            session->Attach(pid);
        } catch (const Exception& e) {
            unreadable = true;
            unreadableText = e.Message();
        }
        attached = true;
        FSearchBar->ShowResultCount();
    }

    // The table of the game's program; its rows lock this process only.
    const std::string storedType = FModifyTable->OpenGameTable();
    // The index of the label is used as the TValueType, so ValueTypeLabels and the enum must keep
    // the same order. A text that matches no label leaves -1, and the session keeps its type.
    int typeIndex = -1;
    for (int i = 0; i < static_cast<int>(std::size(ValueTypeLabels)); ++i)
        if (storedType == ValueTypeLabels[i]) typeIndex = i;
    // The stored type becomes the engine's type for a newly attached process, whose results
    // are gone anyway; an unchanged process keeps the type its results were found with.
    if (attached && session && typeIndex >= 0) session->SetDataType(static_cast<TValueType>(typeIndex));
    FSearchBar->ShowSelectedType();
    FSearchBar->ShowResultCount();
    // The address text is the same but may mean another place: "name+offset" depends on the
    // process.
    FMemEditPage->AddrEditChange();
    ShowProcessHint();
    if (unreadable) Inform(unreadableText.c_str());
}

void TZARNIIIForm::ShowProcessHint() { FGamePicker->ShowHint(Session() && Session()->ProcessID() != 0); }

// ---------------------------------------------------------------------- results, table

void TZARNIIIForm::AddResultToTable()
{
    const int row = FSearchBar->SelectedResultRow();
    TSearchSession* session = Session();
    // The results belong to the running pass until it ends.
    if (row < 0 || !session || FSearchBar->Searching()) return;
    // The row comes from the list and the count from the session, so a row past the end is
    // dropped. The cast needs the test above: -1 would become 4294967295.
    if (static_cast<uint32_t>(row) >= session->ResultCount()) return;
    FModifyTable->AddResult(static_cast<uint32_t>(row));
}

void TZARNIIIForm::ShowPointerScan(uint64_t address)
{
    if (!FPointerScan) {
        FPointerScan = new TPointerScanDialog(this, *FWorkspace, *FPrompt);
        FPointerScan->setWindowFlag(Qt::Dialog);
        // The scan writes the task's stored paths: the task stays while it runs.
        FPointerScan->OnScanningChanged = [this](bool scanning) {
            FTasks->SetEnabled(!scanning);
            FGamePicker->SetEnabled(!scanning);
        };
        FPointerScan->OnAddPath = [this](const TPointerPath& path) { FModifyTable->AddPath(path); };
    }
    FPointerScan->SetTarget(address);
    FPointerScan->show();
    FPointerScan->raise();
    FPointerScan->activateWindow();
}

void TZARNIIIForm::LaunchSaveEditor()
{
    const QString file = FPrompt->ChooseOpenFile(
        U("打开"), U("游戏存盘文件 (*.sav *.dat *.d2s);;游戏程序文件 (*.exe *.dll *.ocx);;所有文件 (*)"));
    if (file.isEmpty()) return;
    // An argument vector, never a shell command line: file names may hold anything.
    if (!QProcess::startDetached(QString::fromStdString(platform::ExecutableFolder()) + "Tessel", {file}))
        Inform("无法启动存档编辑器（Tessel），请检查它是否在程序目录中。");
}

// -------------------------------------------------------------------------------- tasks

TSearchSession* TZARNIIIForm::Session() const { return FTasks->Current(); }

TProcessStream* TZARNIIIForm::ProcStream() const { return Session() ? &Session()->ProcStream() : nullptr; }

uint32_t TZARNIIIForm::CurrentTask() const { return FTasks->CurrentTask(); }

// An index outside the slots, such as NoTask, passes the early return even when no task is
// current, so the views are still brought in line with having none.
void TZARNIIIForm::SwitchTask(uint32_t index)
{
    if (index < static_cast<uint32_t>(TaskSlots) && index == FTasks->CurrentTask()) return;
    FSearchBar->EndRunningSearch();
    TSearchSession* session = FTasks->SwitchTask(index);
    FSearchBar->SetSession(session);
    // ProcStream reads the current task, so this must follow FTasks->SwitchTask; earlier it would
    // attach the old task's stream again.
    FMemEditPage->AttachStream(ProcStream());
    RefreshProcessList();
    FSearchBar->ShowSelectedType();
    if (session) FSearchBar->ShowSearchStatus();
}

// The selector has already moved when this runs. False means the user cancelled: the selector goes
// back, and the old task and table stay.
bool TZARNIIIForm::cmbSessionsChange()
{
    FSearchBar->EndRunningSearch();
    if (!AskSaveTable("搜索结果已经修改，是否保存本次搜索结果？", false)) {
        // The selector goes back to the task that stays current.
        if (CurrentTask() != NoTask) FTasks->ShowSlot(static_cast<int>(CurrentTask()));
        return false;
    }
    // Closed before the switch; a table still open could make ProcessListChange ask about it a
    // second time.
    FModifyTable->CloseGameTable();

    const int selected = FTasks->SelectedSlot();
    SwitchTask(selected < 0 ? NoTask : static_cast<uint32_t>(selected));
    FSearchBar->ShowResults();
    ProcessListChange();
    return true;
}

bool TZARNIIIForm::ChooseTask(int slot)
{
    FTasks->ShowSlot(slot);
    return cmbSessionsChange();
}

// A task is made by choosing a free slot: the switch to it does the rest. A negative slot means
// that each one is taken.
void TZARNIIIForm::NewTask()
{
    const int slot = FTasks->FreeSlot();
    if (slot >= 0) {
        ChooseTask(slot);
        return;
    }
    Inform("创建任务将占用更多的系统资源而影响您的游戏\r\n\r\n最多创建8个搜索任务，建议使用现有任务!");
}

void TZARNIIIForm::DeleteTask()
{
    // No timer acts while the user is asked.
    struct Paused {
        TZARNIIIForm& form;
        explicit Paused(TZARNIIIForm& f) : form(f) { Set(true); }
        // Runs at each early return and on an exception too, so refresh, locks and the memory
        // timer cannot stay stopped.
        ~Paused() { Set(false); }
        void Set(bool paused)
        {
            form.FSearchBar->PauseRefresh(paused);
            form.FModifyTable->PauseLocks(paused);
            if (paused) form.MemEditorTimer->stop();
            else form.MemEditorTimer->start();
        }
    } paused(*this);

    const int selected = FTasks->SelectedSlot();
    if (!FTasks->Task(selected)) {
        Inform("当前任务为空！");
        return;
    }
    // Checked before the question, so that a task is left to choose once this one is freed.
    if (FTasks->Used() <= 1) {
        Inform("当前只剩下一个搜索任务，无法删除!");
        return;
    }
    if (FPrompt->Ask(U("删除当前任务将同时删除尚未加入最终结果区的暂存结果并且无法恢复，您确实要删除吗？"), U("警告"),
                     TPromptButtons::YesNo, TPromptIcon::Warning, TPromptAnswer::Yes) != TPromptAnswer::Yes)
        return;
    FreeTask(selected);
    for (int slot = 0; slot < TaskSlots; ++slot) {
        if (!FTasks->Task(slot)) continue;
        if (!ChooseTask(slot)) {
            FTasks->ShowSlot(-1);
            break;
        }
    }
}

void TZARNIIIForm::FreeTask(int slot)
{
    if (!FTasks->Task(slot)) return;
    FSearchBar->EndRunningSearch();
    // The grid and the lists hold the task without owning it.
    FMemEditPage->AttachStream(nullptr);
    FSearchBar->SetSession(nullptr);
    // Only after the two calls above have dropped the pointers; otherwise the next refresh of the
    // grid would read a freed stream.
    FTasks->FreeTask(slot);
    RefreshProcessList();
    FSearchBar->ShowSelectedType();
}

void TZARNIIIForm::FreeAllTasks()
{
    for (int slot = TaskSlots - 1; slot >= 0; --slot) FreeTask(slot);
}

// ------------------------------------------------------------------------------ pages

TZARNDedaRudForm& TZARNIIIForm::GuidePage()
{
    if (!ZARNDedaRudForm) {
        // The guide form is given a reference to these settings, so they must outlive it; the
        // destructor resets the form while this member still exists.
        if (!FGuideSettings) FGuideSettings = std::make_unique<TGuideStoreSettings>(FSettings->FileName());
        // Shipped guides from the program folder, the user's own and the rendered page in the data folder.
        ZARNDedaRudForm = std::make_unique<TZARNDedaRudForm>(*FGuideSettings, FPrompt, QString());
        ZARNDedaRudForm->SetHostWindow(this);
    }
    return *ZARNDedaRudForm;
}

// Makes the form on first use. Code that must not create it tests ZARNSnapForm itself, as
// OnShowPicture and LoadSnapSettings do.
TZARNSnapForm& TZARNIIIForm::SnapPage()
{
    if (!ZARNSnapForm) ZARNSnapForm = std::make_unique<TZARNSnapForm>(FSettings->FileName(), FPrompt);
    return *ZARNSnapForm;
}

TZARNSetupForm& TZARNIIIForm::SetupPage()
{
    if (ZARNSetupForm) return *ZARNSetupForm;
    ZARNSetupForm = std::make_unique<TZARNSetupForm>(FSettings->FileName(), FPrompt);
    TZARNSetupForm& setup = *ZARNSetupForm;
    setup.LoadModifySettings = [this] { LoadModifySettings(); };
    setup.SetSearchStep = [this](int step) {
        if (TSearchSession* session = Session()) session->SetStep(step);
    };
    setup.SetSaveLocked = [this](bool on) { FModifyTable->SetSaveLocked(on); };
    setup.LoadSnapSettings = [this] {
        if (ZARNSnapForm) ZARNSnapForm->LoadSnapSettings();
    };
    setup.HotKeysChanged = [this] { FOverGame->GrabHotKeys(); };
    setup.UpdateGuideNow = [this] { GuidePage().UpdateBtnClick(); };
    return setup;
}

// Looks without creating, which GuidePage, SnapPage and SetupPage cannot do. The modify page is
// the window and so is there from the start; an unknown code gives false.
bool TZARNIIIForm::HasPage(const QString& code) const
{
    if (code == "BTN_ATC") return ZARNDedaRudForm != nullptr;
    if (code == "BTN_SNA") return ZARNSnapForm != nullptr;
    if (code == "BTN_SET") return ZARNSetupForm != nullptr;
    return code == "BTN_MOD";
}

void TZARNIIIForm::SwitchPage(const QString& code)
{
    const TUpdatesSuspended suspended(this);
    if (const TPageSlot* slot = PageOf(code)) {
        // Fetched before the old page is hidden: if making the form raises, the old page is still
        // up and current.
        TMainWindowPage& page = slot->Page(*this);
        // The current page's tab is a toggle that a click has just put up: it stays down,
        // so one tab is always lit.
        if (&page == FCurrentPage) {
            BkSkin->SetHotAreaDown(code, true);
            return;
        }
        FCurrentPage->HidePage();
        FCurrentPage = &page;
        // A skin that cannot be loaded ends the switch here: the new page is current but
        // its controls stay away.
        BkSkin->LoadSkin(FExeDir + slot->Skin);
        page.AttachToMainWindow(this);
        page.ShowPage();
    } else if (code == "BTN_BAC") {
        FOverGame->ReturnToGame();
    } else if (code == "BTN_MIN") {
        FOverGame->ReturnToGame(true);
    } else if (code == "BTN_CLO") {
        close();
    }
}

// As the modify page the window already holds its own controls, so nothing has to move.
void TZARNIIIForm::AttachToMainWindow(QWidget*) {}

void TZARNIIIForm::ShowPage()
{
    WorkPages->show();
    FGamePicker->SetVisible(true);
    FTasks->SetVisible(true);
    ShowProcessHint();
    LoadModifySettings();
}

void TZARNIIIForm::HidePage()
{
    // Saved on leaving because ShowPage loads the settings again; values changed on the page would
    // otherwise fall back to the stored ones.
    SaveModifySettings();
    FTasks->SetVisible(false);
    FGamePicker->SetVisible(false);
    WorkPages->hide();
}

// Each code passes through both calls. A tab code means nothing to this window's RunCommand and a
// command code nothing to SwitchPage, so one of them lets it pass; after a switch it is the new
// page that gets the code.
void TZARNIIIForm::BkSkinMouseUpNotify(const QString& id)
{
    SwitchPage(id);
    FCurrentPage->RunCommand(id);
}

void TZARNIIIForm::RunCommand(const QString& id)
{
    if (id == "BTN_OPEN") LaunchSaveEditor();
    else if (id == "BTN_NEW") NewTask();
    else if (id == "BTN_DEL") DeleteTask();
    else if (id == "BTN_SAVE") FModifyTable->SaveGameTable();
    else if (id == "BTN_MEM") ToggleMemPage();
    else if (id == "BTN_SCH") FSearchBar->FirstSearch();
    else if (id == "BTN_AGA") FSearchBar->NextSearch();
    else if (id == "BTN_STO") FSearchBar->StopSearch();
}

void TZARNIIIForm::ToggleMemPage()
{
    WorkPages->SetActivePage(MemPageShown() ? ModifyTabSheet : static_cast<QWidget*>(FMemEditPage));
}

bool TZARNIIIForm::MemPageShown() const { return WorkPages->ActivePage() == FMemEditPage; }

void TZARNIIIForm::WMActivateMain()
{
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // Qt asks with the time of our last event, which the server (or the window manager)
    // ignores when another window took the focus since.
    // Asked again after Qt has handled the focus change, which can undo the first request.
    // Not once the player has gone back to the game meanwhile.
    if (QGuiApplication::platformName() == "xcb") {
        const auto window = static_cast<uint32_t>(winId());
        // A ticket for this request. If it is 5 and the player then returns to the game,
        // FActivation becomes 6 and both repeats find 5 stale and do nothing.
        const uint64_t asked = ++FActivation;
        platform::ActivateX11Window(window);
        for (const int ms : {100, 400}) {
            ++FActivationRepeats;
            QTimer::singleShot(ms, this, [this, window, asked] {
                --FActivationRepeats;
                if (asked == FActivation) platform::ActivateX11Window(window);
            });
        }
    }
}

// Handles a minimise that came from outside, such as the window manager's. The picture still being
// visible tells it apart: ReturnToGame has not run yet, so it runs here.
void TZARNIIIForm::changeEvent(QEvent* event)
{
    // Our own ways of minimising have hidden the picture already.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && FOverGame->Background() &&
        FOverGame->Background()->isVisible())
        RunGuarded(*FPrompt, [&] { FOverGame->ReturnToGame(true); });
    QWidget::changeEvent(event);
}

void TZARNIIIForm::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery.
    bool close = false;
    // `close` stays false if the question or the save raises, so a failed save keeps the window
    // open just as Cancel does.
    const bool ok = RunGuarded(*FPrompt, [&] { close = AskSaveTable("搜索结果已经修改，是否保存本次搜索结果？", false); });
    if (!ok || !close) {
        event->ignore();
        return;
    }
    // FormClose.
    FSearchBar->EndRunningSearch();
    FOverGame->HideBackground();
    event->accept();
}
