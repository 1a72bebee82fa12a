// Main window: creation and teardown, the "modify" settings, the game process list and
// the skin commands. Search commands, the modify table and the tasks have their own files.
#include "uZARNIII.h"

#include "DropDownCombo.h"
#include "guide/CDedaRud.h"
#include "capture/CSnap.h"
#include "ui/ElidedLabel.h"
#include "ui/EventGuard.h"
#include "hotkey/HotKeyWatcher.h"
#include "ListColumns.h"
#include "ModifyTableModel.h"
#include "QUILPageControl.h"
#include "ResultListModel.h"
#include "SkinMap.h"
#include "memory/TaskWindows.h"
#include "platform/Files.h"
#include "platform/ProcessEnum.h"
#include "platform/SingleInstance.h"
#include "platform/X11Activation.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/uZARNIIISetup.h"
#include "guide/GuideSettings.h"
#include "uBkWnd.h"
#include "uMemEditPage.h"
#include "uValueEdit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TZARNIIIForm* ZARNIIIForm = nullptr;
TBackgroundForm* BackgroundForm = nullptr;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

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

}  // namespace

template <typename Fn>
void TZARNIIIForm::Guarded(Fn&& fn)
{
    RunGuarded(*FPrompt, std::forward<Fn>(fn));
}

void TZARNIIIForm::Inform(const char* text, TPromptIcon icon)
{
    FPrompt->Ask(U(text), U("提示"), TPromptButtons::Ok, icon, TPromptAnswer::Ok);
}

TZARNIIIForm::TZARNIIIForm(TUserPrompt* prompt, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FPrompt(prompt)
{
    if (!FPrompt) {
        FOwnPrompt = std::make_unique<TMessageBoxPrompt>(this);
        FPrompt = FOwnPrompt.get();
    }
    setObjectName("TZARNIIIForm");
    setWindowTitle("ZarnIII");
    QFont font;
    font.setFamilies({U("宋体"), "SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Sans CJK"});
    font.setPointSize(9);
    setFont(font);
    resize(604, 443);

    RunRowEditor = [this](TRowEdit& edit) {
        if (ValueEditorForm) return ValueEditorForm->Execute(edit);
        TValueEditorForm dialog(this);
        return dialog.Execute(edit);
    };

    // 1. The settings, 2. the "modify" settings.
    FSettings = std::make_unique<TSettingsStore>();
    CreateControls();
    LoadModifySettings();
    // 3. Double-buffered painting is Qt's own.
    // 4. The hotkeys.
    CreateHook();
    // 5. The face of the modify page, then its controls.
    FExeDir = QString::fromStdString(platform::ProgramFolder());
    BkSkin->LoadSkin(FExeDir + "skins/modify/modify.ini");
    TZARNIIIForm::ShowPage();
    LoadFormStorage();
    // 7. The first task, which fills the process list.
    FCurrentTask = NoTask;
    cmbSessions->setCurrentIndex(0);
    SwitchTask(0);
    EditingItem = -1;
    CreateTrayIcon();
}

TZARNIIIForm::~TZARNIIIForm()
{
    if (FSearchThread.joinable()) {
        StopSearch();
        FSearchThread.join();
    }
    LockTimer->stop();
    ResultsTimer->stop();
    MemEditorTimer->stop();
    RunGuarded(*FPrompt, [this] {
        FreeAllTasks();
        if (FHotKeys) FHotKeys->CloseHook();
        SaveModifySettings();
        SaveFormStorage();
    });
    // The page forms go while the controls they lent this window still exist.
    ZARNSetupForm.reset();
    ZARNSnapForm.reset();
    ZARNDedaRudForm.reset();
    if (ZARNIIIForm == this) ZARNIIIForm = nullptr;
}

void TZARNIIIForm::CreateControls()
{
    setStyleSheet(kFormStyle);
    BkSkin = new TSkinMap(this);
    BkSkin->OnMouseUpNotify = [this](const QString& id, TMouseButton, TShiftState, int, int) {
        Guarded([&] { BkSkinMouseUpNotify(id); });
    };
    BkSkin->OnDblClick = [this] { Guarded([&] { ReturnToGame(); }); };
    BkSkin->SetBtnCursor(Qt::PointingHandCursor);

    lblGameName = new QLabel(U("游戏名称："), this);
    lblGameName->setGeometry(130, 62, 120, 18);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    lblGameName->setFont(bold);
    lblGameName->setStyleSheet("color: white; background: transparent;");
    lblGameName->setAttribute(Qt::WA_TranslucentBackground);
    lblGameName->adjustSize();

    lblProcessHint = new QLabel(U("← 选择游戏进程后开始搜索"), this);
    lblProcessHint->setGeometry(300, 84, 250, 20);
    QFont hint = font();
    hint.setPixelSize(12);
    lblProcessHint->setFont(hint);
    lblProcessHint->setStyleSheet("color: #8a948c; background: transparent;");
    lblProcessHint->setAttribute(Qt::WA_TranslucentBackground);

    cmbSessions = new QComboBox(this);
    cmbSessions->setObjectName("cmbSessions");
    cmbSessions->setEditable(true);
    cmbSessions->setInsertPolicy(QComboBox::NoInsert);
    cmbSessions->setGeometry(69, 84, 55, 20);
    for (int i = 1; i <= TaskSlots; ++i) cmbSessions->addItem(U("任务") + QString::number(i));
    cmbSessions->setCurrentIndex(0);
    cmbSessions->installEventFilter(this);
    cmbSessions->lineEdit()->installEventFilter(this);
    connect(cmbSessions, qOverload<int>(&QComboBox::activated), this,
            [this](int) { Guarded([&] { cmbSessionsChange(); }); });

    ProcessList = new TDropDownCombo(this);
    ProcessList->setObjectName("ProcessList");
    ProcessList->setEditable(true);
    ProcessList->setInsertPolicy(QComboBox::NoInsert);
    ProcessList->setGeometry(127, 84, 162, 20);
    ProcessList->completer()->setFilterMode(Qt::MatchContains);
    ProcessList->completer()->setCompletionMode(QCompleter::PopupCompletion);
    ProcessList->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // Item texts are longer than the box: the lists open wider.
    ProcessList->view()->setMinimumWidth(340);
    ProcessList->completer()->popup()->setMinimumWidth(340);
    ProcessList->completer()->popup()->setStyleSheet(
        "background: black; color: lime; selection-background-color: #1f7a1f; selection-color: white;");
    ProcessList->OnDropDown = [this] { Guarded([&] { RefreshProcessList(); }); };
    // Show the start of a picked item (its process id and caption), not its end.
    connect(ProcessList, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { QTimer::singleShot(0, ProcessList, [this] { ProcessList->lineEdit()->setCursorPosition(0); }); });
    connect(ProcessList, qOverload<int>(&QComboBox::activated), this,
            [this](int) { Guarded([&] { ProcessListChange(); }); });

    WorkPages = new TQUILPageControl(this);
    WorkPages->setGeometry(170, 123, 418, 276);
    WorkPages->BandSpace().SetTop(-2);
    CreateModifyPage();
    MemEditTabSheet = MemEditPage = new TMemEditPage(WorkPages);
    WorkPages->AddPage(ModifyTabSheet, U("修改"));
    WorkPages->AddPage(MemEditTabSheet, U("内存编辑"));
    WorkPages->SetActivePage(ModifyTabSheet);

    LockTimer = new QTimer(this);
    LockTimer->setInterval(zarnkeys::LockIntervalDefault);
    connect(LockTimer, &QTimer::timeout, this, [this] { Guarded([&] { ApplyLocks(); }); });
    ResultsTimer = new QTimer(this);
    ResultsTimer->setInterval(1000);
    connect(ResultsTimer, &QTimer::timeout, this, [this] { Guarded([&] { RefreshVisibleResults(); }); });
    MemEditorTimer = new QTimer(this);
    MemEditorTimer->setInterval(1000);
    connect(MemEditorTimer, &QTimer::timeout, this, [this] { Guarded([&] { MemEditPage->MemEditorTimerTimer(); }); });
    LockTimer->start();
    ResultsTimer->start();
    MemEditorTimer->start();

    // The memory page follows the row selected in either list, whichever page is shown.
    connect(SearchResultList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty()) MemEditPage->FollowAddress(FResultModel->AddressText(selected.indexes().first().row()));
                if (!FSearching) ShowSearchStatus();
            });
    connect(GameModifyTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                const int row = selected.isEmpty() ? -1 : selected.indexes().first().row();
                if (row >= 0 && static_cast<size_t>(row) < Table.Rows.size())
                    MemEditPage->FollowAddress(QString::fromStdString(Table.Rows[static_cast<size_t>(row)].Caption()));
            });
    MemEditPage->OnGoSearchPage = [this] { WorkPages->SetActivePage(ModifyTabSheet); };
    MemEditPage->ResolveAddress = [this](const std::string& text) {
        return FSession ? FSession->ResolveAddressText(text) : TextToAddress(text);
    };
    MemEditPage->ModuleText = [this](uint64_t address) { return FSession ? FSession->ModuleText(address) : std::string(); };
    ModifyTabSheet->installEventFilter(this);

    CreateMenus();
    for (QWidget* w : {static_cast<QWidget*>(lblGameName), static_cast<QWidget*>(lblProcessHint), static_cast<QWidget*>(cmbSessions),
                       static_cast<QWidget*>(ProcessList), static_cast<QWidget*>(WorkPages)})
        w->raise();
}

void TZARNIIIForm::CreateModifyPage()
{
    ModifyTabSheet = new QWidget(WorkPages);
    ModifyTabSheet->setObjectName("ModifyTabSheet");
    auto* page = new QVBoxLayout(ModifyTabSheet);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(2);

    Panel1 = new QWidget(ModifyTabSheet);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(22);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);
    auto label = [this](const char* text) {
        auto* l = new QLabel(U(text), Panel1);
        l->setObjectName("searchBarLabel");
        return l;
    };
    bar->addWidget(label("查找："));
    SearchEditor = new QLineEdit(Panel1);
    SearchEditor->setObjectName("SearchEditor");
    SearchEditor->installEventFilter(this);
    connect(SearchEditor, &QLineEdit::returnPressed, this, [this] { Guarded([&] { SearchEditorKeyPress(); }); });
    // Room for a ten-digit value before anything else on the bar.
    SearchEditor->setMinimumWidth(SearchEditor->fontMetrics().horizontalAdvance("0000000000") + 10);
    bar->addWidget(SearchEditor, 3);
    bar->addWidget(label("类型："));
    cmbSearchType = new QComboBox(Panel1);
    cmbSearchType->setObjectName("cmbSearchType");
    for (const char* type : ValueTypeLabels) cmbSearchType->addItem(U(type));
    cmbSearchType->setCurrentIndex(-1);
    cmbSearchType->setFixedWidth(64);
    connect(cmbSearchType, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Guarded([&] { cmbSearchTypeChange(index); }); });
    bar->addWidget(cmbSearchType);
    bar->addWidget(label("找到："));
    SearchCountEdit = new QLineEdit(Panel1);
    SearchCountEdit->setObjectName("SearchCountEdit");
    SearchCountEdit->setReadOnly(true);
    SearchCountEdit->setFocusPolicy(Qt::ClickFocus);
    SearchCountEdit->setText("0");
    // Whole counts and addresses: a count up to eight digits, an address of twelve.
    SearchCountEdit->setFixedWidth(SearchCountEdit->fontMetrics().horizontalAdvance("00000000") + 8);
    bar->addWidget(SearchCountEdit);
    lblPosition = new TElidedLabel(U("当前地址"), Panel1);
    lblPosition->setObjectName("searchBarLabel");
    // What is left of the bar; text that does not fit reads whole in the tool tip.
    lblPosition->setMinimumWidth(0);
    lblPosition->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(lblPosition, 2);
    page->addWidget(Panel1);

    Panel2 = new QSplitter(Qt::Horizontal, ModifyTabSheet);
    Panel2->setHandleWidth(2);
    Panel2->setChildrenCollapsible(false);
    SearchResultList = new QTreeView(Panel2);
    SearchResultList->setObjectName("SearchResultList");
    FResultModel = new TResultListModel(this);
    SearchResultList->setModel(FResultModel);
    SearchResultList->setRootIsDecorated(false);
    SearchResultList->setUniformRowHeights(true);
    SearchResultList->setItemsExpandable(false);
    SearchResultList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SearchResultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SearchResultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SearchResultList->setDragEnabled(true);
    SearchResultList->setDragDropMode(QAbstractItemView::DragOnly);
    SearchResultList->header()->setStretchLastSection(true);
    SearchResultList->header()->setSectionsMovable(false);
    // Addresses of 64-bit processes have twelve digits: the two lists use a small, narrow
    // font so that an address, a value and the whole modify table fit the page.
    const QFont listFont = ListFont(font());
    SearchResultList->setFont(listFont);
    SearchResultList->ensurePolished();
    const TListColumns columns = ListColumnsFor(SearchResultList->fontMetrics());
    // The value column stretches from its own width, not from the header's default, so the
    // two columns fit the list without a scroll bar.
    SearchResultList->header()->setDefaultSectionSize(columns.Value);
    SearchResultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SearchResultList->header()->setMinimumSectionSize(std::min(columns.Value, 30));
    SearchResultList->setColumnWidth(TResultListModel::colAddress, columns.Address);
    SearchResultList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SearchResultList, &QTreeView::doubleClicked, this, [this] { Guarded([&] { AddResultToTable(); }); });
    connect(SearchResultList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { Guarded([&] { RefreshVisibleResults(); }); });

    GameModifyTable = new TModifyTableView(Panel2);
    GameModifyTable->setObjectName("GameModifyTable");
    FTableModel = new TModifyTableModel(Table, this);
    GameModifyTable->setModel(FTableModel);
    GameModifyTable->setRootIsDecorated(false);
    GameModifyTable->setUniformRowHeights(true);
    GameModifyTable->setItemsExpandable(false);
    GameModifyTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GameModifyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    GameModifyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GameModifyTable->setExpandsOnDoubleClick(false);
    // The last column takes the rest of the row, so no bare header follows it.
    GameModifyTable->header()->setStretchLastSection(true);
    GameModifyTable->header()->setSectionsMovable(false);
    GameModifyTable->setFont(listFont);
    // "name+offset" keeps its offset in sight when the column is too narrow for it.
    SearchResultList->setTextElideMode(Qt::ElideMiddle);
    GameModifyTable->setTextElideMode(Qt::ElideMiddle);
    const int widths[] = {columns.Address, columns.Name, columns.Value, columns.Type, columns.Lock};
    for (int c = 0; c < TModifyTableModel::ColumnCount; ++c) GameModifyTable->setColumnWidth(c, widths[c]);
    GameModifyTable->setContextMenuPolicy(Qt::CustomContextMenu);
    GameModifyTable->OnDragOver = [this](QObject* source) { return source == SearchResultList; };
    GameModifyTable->OnDragDrop = [this] { Guarded([&] { AddResultToTable(); }); };
    connect(GameModifyTable, &QTreeView::doubleClicked, this, [this] { Guarded([&] { GameModifyTableDblClick(); }); });

    Panel2->addWidget(SearchResultList);
    Panel2->addWidget(GameModifyTable);
    // The result list shows whole addresses and values; the table has the rest of the page,
    // its address, name and value in view (type and lock scroll into view, or the splitter
    // gives them room).
    const int scrollBar = 9;  // the width kFormStyle gives vertical scroll bars
    const int resultWidth = columns.Address + columns.Value + scrollBar + 4;
    Panel2->setSizes({resultWidth, 416 - resultWidth});
    Panel2->setStretchFactor(1, 1);
    page->addWidget(Panel2, 1);

    ProgressBar = new QProgressBar(ModifyTabSheet);
    ProgressBar->setRange(0, 0x7FFFFFFF);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(12);
    ProgressBar->hide();
    page->addWidget(ProgressBar);
}

void TZARNIIIForm::CreateMenus()
{
    auto action = [this](const char* caption, const QKeySequence& key, QWidget* owner, Qt::ShortcutContext context,
                         auto handler) {
        auto* a = new QAction(U(caption), owner);
        a->setShortcut(key);
        a->setShortcutContext(context);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { handler(); }); });
        owner->addAction(a);
        return a;
    };
    // Stop and memory edit answer their keys anywhere in the window: during a search the
    // search box is disabled and the focus may be anywhere.
    QAction* stop = action("中止查找(&P)", Qt::Key_Escape, this, Qt::WindowShortcut, [this] { StopSearch(); });
    QAction* memEdit = action("内存编辑(&E)", Qt::Key_F2, this, Qt::WindowShortcut, [this] { ToggleMemPage(); });
    QAction* start =
        action("开始查找(&G)", Qt::Key_F3, this, Qt::WindowShortcut, [this] { SearchEditorKeyPress(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(start);
    PopupMenu1->addAction(memEdit);
    PopupMenu1->addAction(stop);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->exec(Panel1->mapToGlobal(p)); });

    ResultListPopup = new QMenu(this);
    ResultListPopup->addAction(action("加入最终结果(&A)", Qt::Key_Insert, SearchResultList, Qt::WidgetShortcut,
                                      [this] { AddResultToTable(); }));
    ResultListPopup->addAction(
        action("清空临时结果(&C)", Qt::Key_Delete, SearchResultList, Qt::WidgetShortcut, [this] {
            // The running pass owns the results until it ends.
            if (!FSearching) ClearResults();
        }));
    QAction* undo = action("撤销上次搜索(&U)", QKeySequence::Undo, SearchResultList, Qt::WidgetShortcut,
                           [this] { UndoLastSearch(); });
    ResultListPopup->addAction(undo);
    ResultListPopup->addAction(memEdit);
    ResultListPopup->addAction(stop);
    connect(ResultListPopup, &QMenu::aboutToShow, this, [this, undo] {
        undo->setEnabled(!FSearching && Searcher() && Searcher()->UndoKind() != TUndoKind::None);
    });
    connect(SearchResultList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ResultListPopup->exec(SearchResultList->viewport()->mapToGlobal(p)); });

    ModifyTablePopup = new QMenu(this);
    ModifyTablePopup->addAction(
        action("添加(&A)", Qt::Key_Insert, GameModifyTable, Qt::WidgetShortcut, [this] { A1Click(); }));
    ModifyTablePopup->addAction(action("编辑(&E)", Qt::Key_Return, GameModifyTable, Qt::WidgetShortcut,
                                       [this] { GameModifyTableDblClick(); }));
    ModifyTablePopup->addAction(
        action("删除(&D)", Qt::Key_Delete, GameModifyTable, Qt::WidgetShortcut, [this] { D1Click(); }));
    ModifyTablePopup->addSeparator();
    ModifyTablePopup->addAction(memEdit);
    ModifyTablePopup->addAction(stop);
    connect(GameModifyTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ModifyTablePopup->exec(GameModifyTable->viewport()->mapToGlobal(p)); });
}

bool TZARNIIIForm::eventFilter(QObject* watched, QEvent* event)
{
    // A key typed by the user reaches the combo box, which hands it to its line edit
    // directly, past any filter there; a key sent to the line edit comes the other way.
    if ((watched == cmbSessions || watched == cmbSessions->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([&] { cmbSessionsKeyPress(); });
            return true;
        }
    }
    // The search page shown: the search box takes the focus if it can.
    if (watched == ModifyTabSheet && event->type() == QEvent::Show && SearchEditor->isEnabled())
        SearchEditor->setFocus(Qt::OtherFocusReason);
    if (watched == SearchEditor && event->type() == QEvent::FocusIn && FSearchEditorAutoSelect)
        QTimer::singleShot(0, SearchEditor, [this] { SearchEditor->selectAll(); });
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------- settings

void TZARNIIIForm::LoadModifySettings()
{
    using namespace zarnkeys;
    FSaveLocked = FSettings->ReadBool(Modify, zarnkeys::SaveLocked, SaveLockedDefault);
    const bool modules = FSettings->ReadBool(Modify, ModuleAddress, ModuleAddressDefault);
    FResultModel->SetShowModules(modules);
    FTableModel->SetShowModules(modules);
    if (TStreamSearcher* searcher = Searcher()) searcher->SetStep(FSettings->ReadAlignStep());
    // A timer interval of 0 or less would spin; such a value keeps the current one.
    const int32_t interval = FSettings->ReadInteger(Modify, LockInterval, LockTimer->interval());
    if (interval > 0) LockTimer->setInterval(interval);
    const uint32_t maxResults = FSettings->ReadMaxResults();
    for (const auto& task : FTasks)
        if (task) task->Searcher().SetMaxResults(maxResults);
}

void TZARNIIIForm::SaveModifySettings()
{
    using namespace zarnkeys;
    FSettings->Update([&] {
        FSettings->WriteBool(Modify, zarnkeys::SaveLocked, FSaveLocked);
        if (TStreamSearcher* searcher = Searcher()) FSettings->WriteInteger(Modify, AlignStep, searcher->Step());
        FSettings->WriteInteger(Modify, LockInterval, LockTimer->interval());
    });
}

void TZARNIIIForm::LoadFormStorage()
{
    using namespace zarnkeys;
    const int32_t noValue = INT32_MIN;
    const int32_t left = FSettings->ReadInteger(MainForm, "Left", noValue);
    const int32_t top = FSettings->ReadInteger(MainForm, "Top", noValue);
    QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
    if (left != noValue && top != noValue && area.intersects(QRect(left, top, width(), height())))
        move(left, top);
    else
        move(area.center() - QPoint(width() / 2, height() / 2));
    const int32_t memInterval = FSettings->ReadInteger(MainForm, "MemEditorTimer.Interval", MemEditorTimer->interval());
    if (memInterval > 0) MemEditorTimer->setInterval(memInterval);
    const int32_t resultsInterval = FSettings->ReadInteger(MainForm, "ResultsTimer.Interval", ResultsTimer->interval());
    if (resultsInterval > 0) ResultsTimer->setInterval(resultsInterval);
    FSearchEditorAutoSelect = FSettings->ReadBool(MainForm, "SearchEditor.AutoSelect", FSearchEditorAutoSelect);
}

void TZARNIIIForm::SaveFormStorage()
{
    using namespace zarnkeys;
    FSettings->Update([&] {
        FSettings->WriteInteger(MainForm, "Left", x());
        FSettings->WriteInteger(MainForm, "Top", y());
        FSettings->WriteInteger(MainForm, "MemEditorTimer.Interval", MemEditorTimer->interval());
        FSettings->WriteInteger(MainForm, "ResultsTimer.Interval", ResultsTimer->interval());
        FSettings->WriteBool(MainForm, "SearchEditor.AutoSelect", FSearchEditorAutoSelect);
    });
}

// ------------------------------------------------------------------------- process list

QString TZARNIIIForm::ExtractExeName(const QString& itemText)
{
    // The last "[": a caption may itself contain one.
    const int open = itemText.lastIndexOf('[');
    if (open < 0) return {};
    QString name = itemText.mid(open + 1);
    name.chop(1);
    return name;
}

int TZARNIIIForm::ItemPid(int index) const
{
    return index < 0 ? 0 : ProcessList->itemData(index).toInt();
}

void TZARNIIIForm::RefreshProcessList()
{
    const QSignalBlocker block(ProcessList);
    ProcessList->clear();
    TTaskList tasks;
    GetTaskList(tasks);
    const auto add = [this](const TTaskInfo& task) {
        ProcessList->addItem(QString::fromStdString(TaskItemText(task)), static_cast<int>(task.ProcessID));
    };
    // Never this program itself: its memory is no game.
    const uint32_t self = platform::CurrentProcessId();
    for (const TTaskInfo& task : tasks)
        if (task.Wnd != 0 && task.ProcessID != self) add(task);
    // Games without a window of their own (started from a terminal, like the demo game)
    // follow: the user's own processes, whether or not their memory may be read (picking
    // one that may not says so). They carry their process id instead of a caption, newest
    // first, so that two copies of one program can be told apart and a game just started
    // is near the top.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
        if (it->Wnd != 0 || it->ProcessID == self || it->ExeName.empty() || !platform::IsOwnProcess(it->ProcessID))
            continue;
        TTaskInfo task = *it;
        task.Caption = "PID " + std::to_string(task.ProcessID);
        add(task);
    }

    // Only the attached game is shown: a game merely offered (say, one with a table file)
    // would look attached while searches and locks have no process.
    const int selected = FSession && FSession->ProcessID() != 0 ? ProcessList->findData(FSession->ProcessID()) : -1;
    ProcessList->setCurrentIndex(selected);
    if (selected < 0) ProcessList->setEditText(QString());
}

bool TZARNIIIForm::PickProcess(int pid)
{
    RefreshProcessList();
    const int index = ProcessList->findData(pid);
    if (index < 0) return false;
    ProcessList->setCurrentIndex(index);
    ProcessListChange();
    return true;
}

void TZARNIIIForm::ProcessListChange()
{
    const int index = ProcessList->currentIndex();
    if (index < 0) return;
    if (FTableFile) {
        if (Table.Modified) {
            const TPromptAnswer answer = FPrompt->Ask(U("运行程序改变，是否保存本次搜索结果？"), U("提示"),
                                                      TPromptButtons::YesNoCancel, TPromptIcon::Question, TPromptAnswer::Yes);
            if (answer == TPromptAnswer::Cancel) {
                if (FSession && ItemPid(index) != FSession->ProcessID()) {
                    const QSignalBlocker block(ProcessList);
                    ProcessList->setCurrentIndex(ProcessList->findData(FSession->ProcessID()));
                }
                return;
            }
            if (answer == TPromptAnswer::Yes) {
                FTableFile->WriteString(TableProgramSection, TableSearchTypeKey, cmbSearchType->currentText().toStdString());
                SaveGameTable();
            }
        }
        FTableFile.reset();
    }
    // A pass of the old process never runs on under the new one.
    EndRunningSearch();

    bool attached = false;
    bool unreadable = false;
    std::string unreadableText;
    const int pid = ItemPid(index);
    if (FSession && pid != FSession->ProcessID()) {
        try {
            FSession->Attach(pid);
        } catch (const Exception& e) {
            unreadable = true;
            unreadableText = e.Message();
        }
        attached = true;
        FResultModel->SetItemCount(0);
    }

    const std::string exe = ExtractExeName(ProcessList->itemText(index)).toStdString();
    // The rows so far belong to the previous game: when this game's table file cannot be
    // read, none of them, and above all none of their locks, may act on this game.
    Table = TGameTable{};
    FTableModel->Reset();
    FTableFile = std::make_unique<TIniFile>(GameTableSaveName(exe), GameTableLoadName(exe));
    const QString storedType = QString::fromStdString(
        FTableFile->ReadString(TableProgramSection, TableSearchTypeKey, ValueTypeLabels[vtDWord]));
    const int typeIndex = cmbSearchType->findText(storedType, Qt::MatchExactly);
    // The stored type becomes the engine's type for a newly attached process, whose results
    // are gone anyway; an unchanged process keeps the type its results were found with.
    if (attached && FSession && typeIndex >= 0) FSession->SetDataType(static_cast<TValueType>(typeIndex));
    ShowSelectedType();
    LoadGameTable();
    if (TStreamSearcher* searcher = Searcher()) FResultModel->SetItemCount(static_cast<int>(searcher->Count()));
    SearchCountEdit->setText(QString::number(Searcher() ? Searcher()->Count() : 0));
    MemEditPage->AddrEditChange();
    ShowProcessHint();
    if (unreadable) Inform(unreadableText.c_str());
}

void TZARNIIIForm::ShowProcessHint()
{
    lblProcessHint->setVisible(!ProcessList->isHidden() && !(FSession && FSession->ProcessID() != 0));
}

void TZARNIIIForm::ShowSelectedType()
{
    cmbSearchType->setCurrentIndex(FSession ? static_cast<int>(FSession->Searcher().DataType()) : -1);
}

// -------------------------------------------------------------------- skin and closing

void TZARNIIIForm::AttachToMainWindow(QWidget*) {}

void TZARNIIIForm::ShowPage()
{
    WorkPages->show();
    ProcessList->show();
    lblGameName->show();
    cmbSessions->show();
    ShowProcessHint();
    LoadModifySettings();
}

void TZARNIIIForm::HidePage()
{
    SaveModifySettings();
    cmbSessions->hide();
    lblGameName->hide();
    lblProcessHint->hide();
    ProcessList->hide();
    WorkPages->hide();
}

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
    else if (id == "BTN_SAVE") SaveGameTable();
    else if (id == "BTN_MEM") ToggleMemPage();
    else if (id == "BTN_SCH") FirstSearch();
    else if (id == "BTN_AGA") NextSearch();
    else if (id == "BTN_STO") StopSearch();
}

void TZARNIIIForm::ToggleMemPage()
{
    WorkPages->SetActivePage(WorkPages->ActivePage() == ModifyTabSheet ? MemEditTabSheet : ModifyTabSheet);
}

void TZARNIIIForm::WMActivateMain()
{
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // Qt asks with the time of our last event, which the server (or the window manager)
    // ignores when another window took the focus since.
    // Asked again after Qt has handled the focus change, which can undo the first request.
    if (QGuiApplication::platformName() == "xcb") {
        const auto window = static_cast<uint32_t>(winId());
        platform::ActivateX11Window(window);
        for (const int ms : {100, 400}) QTimer::singleShot(ms, this, [window] { platform::ActivateX11Window(window); });
    }
}

void TZARNIIIForm::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery.
    if (Table.Modified) {
        TPromptAnswer answer = TPromptAnswer::Cancel;
        const bool ok = RunGuarded(*FPrompt, [&] {
            answer = FPrompt->Ask(U("搜索结果已经修改，是否保存本次搜索结果？"), U("提示"), TPromptButtons::YesNoCancel,
                                  TPromptIcon::Question, TPromptAnswer::Yes);
            if (answer == TPromptAnswer::Yes) SaveGameTable();
        });
        if (!ok || answer == TPromptAnswer::Cancel) {
            event->ignore();
            return;
        }
    }
    // FormClose.
    EndRunningSearch();
    if (Background) Background->hide();
    event->accept();
}
