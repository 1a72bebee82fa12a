/*
 * Runs the save editor's main window around one paged stream that the grid, the address field, the
 * typed value fields and the searcher share. Menu actions and typed text reach their handlers
 * through Guarded, so handlers may throw. Navigation sets the stream's position, refills the grid
 * there and updates the scroll bar; a cell selected in the grid comes back through
 * HexEditorEditorSelectCell, which fills the address and value fields. Saving hands the content to
 * a worker thread while a nested event loop keeps the window alive, with the file actions disabled
 * until it ends.
 */
#include "saveedit/uTesselor.h"

#include "ui/EventGuard.h"
#include "ui/OwnedThread.h"
#include "saveedit/uHexEditor.h"
#include "platform/Files.h"
#include "core/KRTUtils.h"
#include "search/ModuleAddress.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const QString kPromptCaption = QStringLiteral("提示");
const QString kFileFilter = QStringLiteral("游戏存盘文件 (*.sav *.dat *.d2s);;游戏程序文件 (*.exe *.dll *.ocx);;所有文件 (*)");
const QString kSaveQuestion = QStringLiteral("文件内容已经修改，是否要存盘？");
const QString kChangedQuestion = QStringLiteral(
    "文件已被其他程序修改。是否用本程序中的内容覆盖它？\n\n是：覆盖该文件\n否：另存为其他文件\n取消：不保存");

// Takes the low 32 bits and pads them to eight uppercase digits: 6699 becomes 00001A2B.
QString Hex8(uint64_t value)
{
    return QStringLiteral("%1").arg(static_cast<uint32_t>(value & 0xFFFFFFFFu), 8, 16, QLatin1Char('0')).toUpper();
}

// Two digits is a minimum, not a fixed width: 5 gives 05 and 4660 gives 1234, so the byte, word
// and double word fields can share it.
QString HexAtLeast2(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The platform's hexadecimal conversion of a field: "$" + text, 32 bits.
int32_t HexText(const QLineEdit* edit)
{
    // Values from 80000000 up come back negative, which is why the callers cast the result to an
    // unsigned type before using it.
    return StrToInt("$" + edit->text().toStdString());
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(width);
    return edit;
}

// Without focus of its own, a clicked button leaves the keyboard in the grid or in the field being
// edited. A null icon gives a button with text alone.
QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (!icon.isNull()) {
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return b;
}

}  // namespace

// What the window's thread and the save worker share while a save runs. The atomics may be used by
// both sides at any time; the remaining members rely on the order in SaveTo, which fills them
// before the worker starts and reads the outcome after waiting for it.
struct TTesselorForm::TSaveJob {
    std::unique_ptr<TPagedSave> Save;
    std::string Target;
    // Called on the worker's thread at each progress step, so it must not touch widgets.
    std::function<void(uint64_t, uint64_t)> Hook;
    std::atomic<uint64_t> Done{0};
    // Stays 0 until the first progress step, and the progress bar has to allow for that.
    std::atomic<uint64_t> Total{0};
    // Set by the cancel button and looked at by the worker at its next progress step, so a
    // cancelled save runs on until then.
    std::atomic<bool> Cancel{false};
    // Written by the worker, read once it has ended.
    bool Ok = false;
    std::string Error;
};

// Only collects the text and emits Find; the search itself is done by the form in FindDlgFind,
// which also closes the dialog. Being modeless, it leaves the main window usable while it is open.
TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDlg"));
    setWindowTitle(QStringLiteral("查找"));
    setModal(false);
    auto* label = new QLabel(QStringLiteral("查找内容(&N)："), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setMinimumWidth(220);
    label->setBuddy(FindEdit);
    FindButton = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    FindButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(FindEdit, 0, 1);
    layout->addWidget(FindButton, 0, 2);
    layout->addWidget(cancel, 1, 2);
    connect(FindButton, &QPushButton::clicked, this, &TFindDialog::Find);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

TTesselorForm::TTesselorForm(TUserPrompt* prompt, const QStringList& args, QWidget* parent)
    : QMainWindow(parent)
{
    // A prompt passed in stays the caller's and must outlive the form; without one the form makes
    // and owns a message box prompt.
    if (!prompt) FOwnPrompt = std::make_unique<TMessageBoxPrompt>(this);
    FPrompt = prompt ? prompt : FOwnPrompt.get();

    setObjectName(QStringLiteral("TesselorForm"));
    setWindowTitle(QStringLiteral("TesselorForm"));
    // The design's font is "宋体"; here it falls back to the CJK fonts we install.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("宋体"),
                                   {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans Mono CJK SC"),
                                    QStringLiteral("Noto Sans CJK SC")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    // The order matters: the tool buttons and menus are wired to existing actions, ConnectHandlers
    // needs the grid, fields and dialog, and ReadPlacement measures the finished controls.
    CreateActions();
    CreateControls();
    CreateMenus();
    ConnectHandlers();
    ReadPlacement();

    // Start: an empty stream in the view, the searcher over it, then the named file.
    Stream = std::make_unique<TPagedFileStream>();
    // The searcher and the grid keep pointing at this one stream object. Opening another file
    // loads into it instead of replacing it, so neither has to be attached again.
    Searcher = std::make_unique<TStreamSearcher>(Stream.get());
    Searcher->SetDataType(vtByte);
    Searcher->SetStep(1);
    Searcher->SetBufferSize(65536);
    HexEditor->AttachStream(Stream.get());
    AddrEdit->setFocus();
    // An exception from loading is handled inside Guarded instead of leaving the constructor, so
    // the window still comes up.
    if (!args.isEmpty()) Guarded([&] { OpenFile(args.first()); });
}

TTesselorForm::~TTesselorForm()
{
    // The grid must let go of the stream before the stream goes.
    HexEditor->Editor->OnSelectCell = nullptr;
    // Both callbacks hold this form's pointer and use its fields and stream, so they are cleared
    // before the detaching below.
    HexEditor->Editor->Page().OnWrite = nullptr;
    // Stream is a member and is destroyed before QWidget's destructor deletes the child widgets,
    // so without this the grid would outlive the stream it points to.
    HexEditor->AttachStream(nullptr);
}

// The boundary between Qt's event delivery and handlers that throw: an exception must not travel
// through Qt's own code. Calls can nest, as when a guarded address edit refills the grid and the
// grid's selection callback runs guarded as well.
template <typename Fn>
void TTesselorForm::Guarded(Fn&& fn)
{
    RunGuarded(*FPrompt, std::forward<Fn>(fn));
}

// Makes an action owned by the window and ties it to a member function. A null handler is allowed
// and gives a visible but disabled entry, which is how commands without an implementation are
// listed.
QAction* TTesselorForm::MakeAction(const char* name, const QString& caption, const QKeySequence& key,
                                   THandler handler, const QString& category)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    action->setProperty("category", category);
    // An action without a handler is disabled, and so is its shortcut.
    action->setEnabled(handler != nullptr);
    if (handler) connect(action, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    addAction(action);  // shortcuts work also for actions that have no menu item
    return action;
}

void TTesselorForm::CreateActions()
{
    const QString file = QStringLiteral("文件");
    const QString edit = QStringLiteral("编辑");
    const QString view = QStringLiteral("查看");
    const QString search = QStringLiteral("搜索");
    const QString tools = QStringLiteral("工具");
    using T = TTesselorForm;
    using K = QKeySequence;

    actFileNew = MakeAction("actFileNew", "新建(&N)", K(Qt::CTRL | Qt::Key_N), &T::actFileNewExecute, file);
    actFileOpen = MakeAction("actFileOpen", "打开(&O)", K(Qt::CTRL | Qt::Key_O), &T::actFileOpenExecute, file);
    actFileSave = MakeAction("actFileSave", "保存(&S)", K(Qt::CTRL | Qt::Key_S), &T::actFileSaveExecute, file);
    actFileSaveAs = MakeAction("actFileSaveAs", "另存为(&A)...", K(), &T::actFileSaveAsExecute, file);
    actFileCompare = MakeAction("actFileCompare", "比较(&M)", K(Qt::CTRL | Qt::Key_M), nullptr, file);
    actFileClose = MakeAction("actFileClose", "关闭(&C)", K(), nullptr, file);
    actFileExit = MakeAction("actFileExit", "退出(&X)", K(), &T::actFileExitExecute, file);

    // None of these has a handler, so they are disabled and their keys remain free for the text
    // field that has the focus.
    actEditUndo = MakeAction("actEditUndo", "撤销(&U)", K(Qt::CTRL | Qt::Key_Z), nullptr, edit);
    actEditRedo = MakeAction("actEditRedo", "重做(&R)", K(Qt::CTRL | Qt::Key_R), nullptr, edit);
    actEditCut = MakeAction("actEditCut", "剪切(&X)", K(Qt::CTRL | Qt::Key_X), nullptr, edit);
    actEditCopy = MakeAction("actEditCopy", "复制(&C)", K(Qt::CTRL | Qt::Key_C), nullptr, edit);
    actEditPaste = MakeAction("actEditPaste", "粘贴(&P)", K(Qt::CTRL | Qt::Key_V), nullptr, edit);
    actEditDelete = MakeAction("actEditDelete", "删除(&D)", K(Qt::Key_Delete), nullptr, edit);
    actEditSelectAll = MakeAction("actEditSelectAll", "全选(&A)", K(Qt::CTRL | Qt::Key_A), nullptr, edit);
    actEditWordWrap = MakeAction("actEditWordWrap", "自动换行(&W)", K(), nullptr, edit);
    actEditInsDateTime = MakeAction("actEditInsDateTime", "插入日期/时间(&T)", K(Qt::Key_F5), nullptr, edit);

    actViewToolBar = MakeAction("actViewToolBar", "工具栏(&T)", K(), &T::actViewToolBarExecute, view);
    actViewStatusBar = MakeAction("actViewStatusBar", "状态栏(&S)", K(), &T::actViewStatusBarExecute, view);
    actViewAsByte = MakeAction("actViewAsByte", "按字节编辑(&B)", K(Qt::CTRL | Qt::Key_B), &T::actViewAsByteExecute, view);
    actViewAsWord = MakeAction("actViewAsWord", "按字编辑(&W)", K(Qt::CTRL | Qt::Key_W), nullptr, view);
    actViewAsDWord = MakeAction("actViewAsDWord", "按双字编辑(&D)", K(Qt::CTRL | Qt::Key_D), nullptr, view);
    actViewDispHex = MakeAction("actViewDispHex", "显示为16进制(&H)", K(Qt::CTRL | Qt::Key_H), nullptr, view);
    actViewDispDec = MakeAction("actViewDispDec", "显示为10进制(&E)", K(), nullptr, view);
    actViewDispChar = MakeAction("actViewDispChar", "显示为字符(&C)", K(), nullptr, view);
    actViewEditPanel = MakeAction("actViewEditPanel", "编辑面板(&P)", K(), &T::actViewEditPanelExecute, view);
    actViewNextPage = MakeAction("actViewNextPage", "下一页(&N)", K(Qt::Key_PageDown), &T::actViewNextPageExecute, view);
    actViewPrevPage = MakeAction("actViewPrevPage", "上一页(&P)", K(Qt::Key_PageUp), &T::actViewPrevPageExecute, view);

    actSearchGoto = MakeAction("actSearchGoto", "跳转到(&G)", K(Qt::CTRL | Qt::Key_G), nullptr, search);
    actSearchFind = MakeAction("actSearchFind", "查找(&F)", K(Qt::CTRL | Qt::Key_F), &T::actSearchFindExecute, search);
    actSearchFindNext =
        MakeAction("actSearchFindNext", "查找下一个(&N)", K(Qt::Key_F3), &T::actSearchFindNextExecute, search);
    actSearchFindPrev = MakeAction("actSearchFindPrev", "查找上一个(&P)", K(Qt::SHIFT | Qt::Key_F3),
                                   &T::actSearchFindPrevExecute, search);
    actSearchReplace = MakeAction("actSearchReplace", "替换(&R)", K(Qt::CTRL | Qt::Key_R), nullptr, search);
    actSearchMarkup = MakeAction("actSearchMarkup", "作标记(&M)", K(Qt::CTRL | Qt::Key_M), nullptr, search);

    actToolsCompare = MakeAction("actToolsCompare", "文件比较工具(&C)", K(), nullptr, tools);

    // They start checked to match the controls, which start visible.
    for (QAction* a : {actViewToolBar, actViewStatusBar, actViewEditPanel}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    // An action group is exclusive by default, so checking one edit unit unchecks the others.
    FEditAsGroup = new QActionGroup(this);
    for (QAction* a : {actViewAsByte, actViewAsWord, actViewAsDWord}) {
        a->setCheckable(true);
        FEditAsGroup->addAction(a);
    }
    actViewAsByte->setChecked(true);
    // Has to come last, as it compares the shortcuts of the actions created so far.
    DisableSharedShortcuts();
}

// Disables both actions of any pair that shares a key, because Qt treats such a key as ambiguous
// and triggers neither. Ctrl+M (compare and markup) and Ctrl+R (redo and replace) are such pairs.
// A new action that reuses the key of a working one would therefore switch the working one off,
// menu item included.
void TTesselorForm::DisableSharedShortcuts()
{
    const QList<QAction*> all = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction* a : all) {
        // Two empty shortcuts compare equal, so without this test the actions that have no key
        // would disable one another.
        if (a->shortcut().isEmpty()) continue;
        for (QAction* b : all)
            if (a != b && a->shortcut() == b->shortcut()) a->setEnabled(false);
    }
}

void TTesselorForm::CreateMenus()
{
    FileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    FileMenu->addAction(actFileOpen);
    FileMenu->addAction(actFileSave);
    FileMenu->addAction(actFileSaveAs);
    FileMenu->addSeparator();
    // QMenu collapses neighbouring separators by default, so the three in a row show as one line.
    FileMenu->addSeparator();  // the recent-files area, empty
    FileMenu->addSeparator();
    FileMenu->addAction(actFileExit);

    EditMenu = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    EditMenu->addActions({actEditUndo, actEditRedo});
    EditMenu->addSeparator();
    EditMenu->addActions({actEditCut, actEditCopy, actEditPaste, actEditDelete});
    EditMenu->addSeparator();
    EditMenu->addAction(actEditSelectAll);
    EditMenu->addSeparator();
    EditMenu->addAction(actEditWordWrap);
    EditMenu->addSeparator();
    EditMenu->addAction(actEditInsDateTime);
    // Hides the whole menu from the menu bar while its actions still exist as children of the
    // window.
    EditMenu->menuAction()->setVisible(false);

    ViewMenu = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    ViewMenu->addActions({actViewToolBar, actViewStatusBar});
    ViewMenu->addSeparator();
    ViewMenu->addSeparator();
    ViewMenu->addSeparator();
    ViewMenu->addActions({actViewPrevPage, actViewNextPage});

    SearchMenu = menuBar()->addMenu(QStringLiteral("搜索(&S)"));
    SearchMenu->addActions({actSearchFind, actSearchFindNext, actSearchFindPrev});
}

void TTesselorForm::CreateControls()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ToolBar = new QWidget(central);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFixedHeight(26);
    auto* tools = new QHBoxLayout(ToolBar);
    tools->setContentsMargins(2, 1, 2, 1);
    tools->setSpacing(2);
    QStyle* st = style();
    SpeedButton4 = MakeButton(ToolBar, "SpeedButton4", QStringLiteral("打开"), st->standardIcon(QStyle::SP_DialogOpenButton));
    SpeedButton5 = MakeButton(ToolBar, "SpeedButton5", QStringLiteral("保存"), st->standardIcon(QStyle::SP_DialogSaveButton));
    SpeedButton7 = MakeButton(ToolBar, "SpeedButton7", QStringLiteral("查找"),
                              QIcon::fromTheme(QStringLiteral("edit-find"), st->standardIcon(QStyle::SP_FileDialogContentsView)));
    Label1 = new QLabel(QStringLiteral("地址："), ToolBar);
    AddrEdit = MakeEdit(ToolBar, "AddrEdit", 121);
    Label1->setBuddy(AddrEdit);
    SpeedButton1 = MakeButton(ToolBar, "SpeedButton1", QStringLiteral("上一页"), QIcon());
    SpeedButton2 = MakeButton(ToolBar, "SpeedButton2", QStringLiteral("下一页"), QIcon());
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton4, SpeedButton5, SpeedButton7})
        tools->addWidget(w);
    tools->addSpacing(8);
    tools->addWidget(Label1);
    tools->addWidget(AddrEdit);
    tools->addSpacing(4);
    tools->addWidget(SpeedButton1);
    tools->addWidget(SpeedButton2);
    tools->addStretch(1);
    // The buttons trigger the actions instead of calling the handlers, so an action disabled
    // during a save also makes its button do nothing.
    connect(SpeedButton4, &QToolButton::clicked, actFileOpen, &QAction::trigger);
    connect(SpeedButton5, &QToolButton::clicked, actFileSave, &QAction::trigger);
    connect(SpeedButton7, &QToolButton::clicked, actSearchFind, &QAction::trigger);
    connect(SpeedButton1, &QToolButton::clicked, actViewPrevPage, &QAction::trigger);
    connect(SpeedButton2, &QToolButton::clicked, actViewNextPage, &QAction::trigger);

    HexEditor = new THexEditor(central);
    HexEditor->setObjectName(QStringLiteral("HexEditor"));

    EditPanel = new QWidget(central);
    EditPanel->setObjectName(QStringLiteral("EditPanel"));
    EditPanel->setFixedHeight(50);
    auto* rows = new QVBoxLayout(EditPanel);
    rows->setContentsMargins(4, 1, 4, 1);
    rows->setSpacing(2);
    ByteEdit = MakeEdit(EditPanel, "ByteEdit", 60);
    WordEdit = MakeEdit(EditPanel, "WordEdit", 60);
    DWordEdit = MakeEdit(EditPanel, "DWordEdit", 90);
    SingleEdit = MakeEdit(EditPanel, "SingleEdit", 150);
    DoubleEdit = MakeEdit(EditPanel, "DoubleEdit", 170);
    HexNumEdit = MakeEdit(EditPanel, "HexNumEdit", 90);
    DecNumEdit = MakeEdit(EditPanel, "DecNumEdit", 90);
    // Builds one line of the edit panel: value fields on the left, a converter field on the right.
    // The stretch between them pushes the converters of both lines to the right edge, where their
    // equal label and field widths line them up.
    const auto row = [&](std::initializer_list<std::pair<const char*, QLineEdit*>> fields,
                         std::pair<const char*, QLineEdit*> converter) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        const auto add = [&](const char* text, QLineEdit* edit, int labelWidth) {
            auto* l = new QLabel(QString::fromUtf8(text), EditPanel);
            l->setBuddy(edit);
            l->setFixedWidth(labelWidth);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(l);
            line->addWidget(edit);
        };
        for (const auto& [text, edit] : fields) add(text, edit, 40);
        line->addStretch(1);
        add(converter.first, converter.second, 52);
        rows->addLayout(line);
    };
    row({{"字节", ByteEdit}, {"单字", WordEdit}, {"双字", DWordEdit}}, {"十六进制", HexNumEdit});
    row({{"短浮点", SingleEdit}, {"长浮点", DoubleEdit}}, {"十进制", DecNumEdit});

    column->addWidget(ToolBar);
    // The grid is the one item with a stretch factor, so it takes the height that the fixed tool
    // bar and edit panel leave.
    column->addWidget(HexEditor, 1);
    column->addWidget(EditPanel);
    setCentralWidget(central);
    StatusBar = statusBar();
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    SaveProgress = new QProgressBar(StatusBar);
    SaveProgress->setObjectName(QStringLiteral("SaveProgress"));
    SaveProgress->setAccessibleName(QStringLiteral("保存进度"));
    // The bar counts in thousandths, so it moves more finely than the whole percent its text
    // shows.
    SaveProgress->setRange(0, 1000);
    SaveProgress->setFormat(QStringLiteral("正在保存 %p%"));
    SaveProgress->setFixedWidth(200);
    SaveCancel = new QPushButton(QStringLiteral("取消"), StatusBar);
    SaveCancel->setObjectName(QStringLiteral("SaveCancel"));
    SaveCancel->setAccessibleName(QStringLiteral("取消保存"));
    SaveCancel->setFocusPolicy(Qt::NoFocus);
    StatusBar->addWidget(SaveProgress);
    StatusBar->addWidget(SaveCancel);
    SaveProgress->hide();
    SaveCancel->hide();
    // Only raises the flag; the worker stops at its next progress step and SaveTo then cleans up.
    // FSave is null when no save runs.
    connect(SaveCancel, &QPushButton::clicked, this, [this] {
        if (FSave) FSave->Cancel = true;
    });

    FindDlg = new TFindDialog(this);

    QWidget* order[] = {AddrEdit, HexEditor->Editor, ByteEdit, WordEdit, DWordEdit,
                        SingleEdit, DoubleEdit, HexNumEdit, DecNumEdit};
    // Links neighbours pairwise: nine widgets give eight calls, and the bound i + 1 keeps the last
    // call inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TTesselorForm::ConnectHandlers()
{
    // The fields act on what the user types, never on text the program puts there.
    const auto on = [this](QLineEdit* edit, void (TTesselorForm::*handler)()) {
        // textEdited is not emitted by setText. That lets the two converter fields fill each
        // other, and ShowValues fill the value fields, without setting off further handlers or
        // writes.
        connect(edit, &QLineEdit::textEdited, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    on(AddrEdit, &TTesselorForm::AddrEditChange);
    on(ByteEdit, &TTesselorForm::ByteEditChange);
    on(WordEdit, &TTesselorForm::WordEditChange);
    on(DWordEdit, &TTesselorForm::DWordEditChange);
    on(SingleEdit, &TTesselorForm::SingleEditChange);
    on(DoubleEdit, &TTesselorForm::DoubleEditChange);
    on(HexNumEdit, &TTesselorForm::HexNumEditChange);
    on(DecNumEdit, &TTesselorForm::DecNumEditChange);
    connect(FindDlg, &TFindDialog::Find, this, [this] { Guarded([this] { FindDlgFind(); }); });
    // A byte typed into the grid shows at once in the typed value fields.
    HexEditor->Editor->Page().OnWrite = [this](int col, int row) {
        // Passing null as the exception refreshes all five value fields, since the typing happened
        // in the grid and none of them is being edited.
        Guarded([&] { ShowValues(static_cast<int64_t>(HexEditor->Editor->Page().CellAddress(col, row)), nullptr); });
    };
    HexEditor->Editor->OnSelectCell = [this](int col, int row) {
        // Stays true when the handler throws, so a failure while filling the fields does not
        // refuse the selection.
        bool verdict = true;
        Guarded([&] { verdict = HexEditorEditorSelectCell(col, row); });
        return verdict;
    };
}

bool TTesselorForm::Modified() const
{
    return HexEditor->Editor->Modified();
}

// Loads first and changes the form's own state afterwards: if loading throws, the file name, the
// search results and the modified flag are left as they were.
void TTesselorForm::OpenFile(const QString& name)
{
    Stream->LoadFromFile(name.toStdString());
    FileName = name;
    Stream->SetPosition(0);
    // Results of the previous file mean nothing in this one.
    Searcher->Reset();
    Searcher->SetRegions({TSearchRgn{0, static_cast<uint64_t>(Stream->Size())}});
    ResultIndex = 0;
    HexEditor->Editor->FillPage(0, true);
    // Cleared after the refill, so the new file starts out as unmodified.
    HexEditor->Editor->SetModified(false);
    HexEditor->UpdateScrollBar();
}

// True means the caller may drop the current content. Opening, starting a new file and closing ask
// here first and stop on false. A save that fails throws out of here, which stops the caller as
// well.
bool TTesselorForm::QuerySaveChanges()
{
    if (!Modified()) return true;
    switch (FPrompt->Ask(kSaveQuestion, kPromptCaption, TPromptButtons::YesNoCancel, TPromptIcon::Question,
                         TPromptAnswer::Yes)) {
    case TPromptAnswer::Yes:
        actFileSaveExecute();
        // The flag is tested again instead of assuming success: edits made while the save was
        // running also leave it set, and they must not be dropped.
        return !Modified();  // a cancelled Save as keeps the changes
    case TPromptAnswer::No: return true;
    default: return false;
    }
}

// Writes the content to a file on a worker thread and returns when that has ended. The nested
// event loop keeps the window responsive meanwhile, so the user can go on editing, and the code
// after the loop must expect a changed stream. A failed or cancelled save leaves by exception,
// with the file name and modified flag untouched.
void TTesselorForm::SaveTo(const QString& name)
{
    auto job = std::make_shared<TSaveJob>();
    job->Save = Stream->TakeSave();
    job->Target = name.toStdString();
    job->Hook = OnSaveStep;
    // Compared again after the save: a different value means the stream was edited while the
    // worker was writing.
    const uint64_t generation = Stream->Generation();

    // The lambda holds its own reference to the job, so the job lives at least as long as the
    // worker's function.
    TOwnedThread worker(QThread::create([job] {
        try {
            // Progress and cancelling share this callback: it publishes the counts and answers
            // false once the user has cancelled.
            job->Ok = job->Save->WriteTo(job->Target, &job->Error, [&job = *job](uint64_t done, uint64_t total) {
                job.Done = done;
                job.Total = total;
                if (job.Hook) job.Hook(done, total);
                return !job.Cancel.load();
            });
        } catch (const std::exception& e) {
            job->Ok = false;
            job->Error = e.what();
        }
    }));
    QEventLoop loop;
    // Queued, because finished is emitted on the worker's thread. It also covers a save that ends
    // before the loop starts: the quit waits in this thread's event queue until exec runs, where a
    // direct call made too early would be lost.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer progress;
    progress.setInterval(50);
    connect(&progress, &QTimer::timeout, this, [this, &job = *job] {
        const uint64_t total = job.Total;
        // Scales to thousandths: 300 of 1200 gives 250, shown as 25%. Before the first step the
        // total is 0 and the division is skipped.
        SaveProgress->setValue(total == 0 ? 0 : static_cast<int>(job.Done * 1000 / total));
    });
    FSave = job;
    ShowSaving(true);
    struct TEnd {
        TTesselorForm* Form;
        // Runs on each way out of SaveTo, the throws included, so the file actions cannot stay
        // disabled after a failed save. It also runs after the reload below, so no other file
        // action starts during that.
        ~TEnd()
        {
            Form->FSave.reset();
            Form->ShowSaving(false);
        }
    } end{this};
    worker->start();
    progress.start();
    loop.exec();
    // The finished signal comes slightly before the thread has really ended; after this wait Ok
    // and Error can be read without a lock.
    worker->wait();
    progress.stop();
    job->Save.reset();  // its pages are the stream's again before the stream is touched

    if (!job->Ok) {
        // Cancelling is the user's own choice, so it leaves as EAbort and not as an error with a
        // failure message.
        if (job->Error == platform::kCopyCancelled) throw EAbort();
        throw EFCreateError(TPagedSave::FailureMessage(job->Target, job->Error));
    }
    // Taken over only after a successful write, so a failed Save as keeps the former name.
    FileName = name;
    if (Stream->Generation() != generation) {
        // Edited while it was saved: those edits are still to be saved.
        Stream->RememberFile(job->Target);
        return;
    }
    // The file now holds what the window shows: read on from it.
    const int64_t position = Stream->Position();
    try {
        Stream->LoadFromFile(job->Target);
    } catch (const EFOpenError&) {
        Stream->RememberFile(job->Target);  // a file we may write but not read: keep our copy
    }
    Stream->SetPosition(position);
    HexEditor->Editor->SetModified(false);
}

void TTesselorForm::ShowSaving(bool saving)
{
    // SaveTo's nested loop still delivers user input. With these disabled, no second save, load or
    // exit command can start while the stream's pages are lent to the worker.
    for (QAction* a : {actFileNew, actFileOpen, actFileSave, actFileSaveAs, actFileExit}) a->setEnabled(!saving);
    if (saving) {
        SaveProgress->setValue(0);
        // Remembers that the status bar was shown just for the progress display, so that the end
        // of the save knows to undo it.
        FStatusBarShownForSave = !StatusBar->isVisible();
        StatusBar->setVisible(true);
    } else if (FStatusBarShownForSave) {
        // Follows the menu's check mark instead of simply hiding the bar, because the user may
        // have switched it on during the save.
        StatusBar->setVisible(actViewStatusBar->isChecked());
        FStatusBarShownForSave = false;
    }
    SaveProgress->setVisible(saving);
    SaveCancel->setVisible(saving);
}

void TTesselorForm::actFileNewExecute()
{
    if (!QuerySaveChanges()) return;
    Stream->SetSize(0);
    Stream->SetPosition(0);
    // With an empty name the next save asks for one through Save as.
    FileName.clear();
    HexEditor->Editor->FillPage(0, true);
    HexEditor->Editor->SetModified(false);
    HexEditor->UpdateScrollBar();
}

// The question about unsaved changes comes before the file dialog. Leaving that dialog without a
// choice gives an empty name and the current file stays open.
void TTesselorForm::actFileOpenExecute()
{
    if (!QuerySaveChanges()) return;
    const QString name = FPrompt->ChooseOpenFile(QStringLiteral("打开"), kFileFilter);
    if (!name.isEmpty()) OpenFile(name);
}

void TTesselorForm::actFileSaveExecute()
{
    if (FileName.isEmpty()) {
        actFileSaveAsExecute();
        return;
    }
    // Another program changed the file since it was opened or saved: the user decides
    // whether the window's content replaces it.
    if (Stream->FileChanged(FileName.toStdString())) {
        // Changed where it lay, with no copy of it as it was: the window's content cannot
        // be had whole, and nothing is written.
        if (!Stream->SourceIntact())
            throw EFCreateError(TPagedSave::FailureMessage(FileName.toStdString(), TPagedSave::kChangedOutside));
        switch (FPrompt->Ask(kChangedQuestion, kPromptCaption, TPromptButtons::YesNoCancel, TPromptIcon::Question,
                             TPromptAnswer::Cancel)) {
        case TPromptAnswer::Yes: break;
        case TPromptAnswer::No: actFileSaveAsExecute(); return;
        // Returns with the modified flag still set, which QuerySaveChanges reads as a reason not
        // to go on.
        default: return;
        }
    }
    SaveTo(FileName);
}

void TTesselorForm::actFileSaveAsExecute()
{
    const QString name = FPrompt->ChooseSaveFile(QStringLiteral("另存为"), FileName, kFileFilter);
    if (!name.isEmpty()) SaveTo(name);
}

// Goes through closeEvent, so leaving by the menu asks the same question and stores the placement
// like closing the window does.
void TTesselorForm::actFileExitExecute()
{
    close();
}

void TTesselorForm::actViewToolBarExecute()
{
    // Qt toggles a checkable action before it emits triggered, so isChecked already gives the new
    // state.
    ToolBar->setVisible(actViewToolBar->isChecked());
}

void TTesselorForm::actViewStatusBarExecute()
{
    StatusBar->setVisible(actViewStatusBar->isChecked());
}

void TTesselorForm::actViewAsByteExecute()
{
    actViewAsByte->setChecked(true);
}

void TTesselorForm::actViewEditPanelExecute()
{
    EditPanel->setVisible(actViewEditPanel->isChecked());
}

// Moves by the same step as a click beside the scroll bar's thumb: with 20 rows that is 18 rows of
// bytes, so some rows stay in sight. Setting the address text here does not run AddrEditChange.
void TTesselorForm::actViewNextPageExecute()
{
    const int64_t pos = Stream->Position() + HexEditor->LargeStep();
    Stream->SetPosition(pos);
    AddrEdit->setText(Hex8(static_cast<uint64_t>(pos)));
    HexEditor->Editor->FillPage(pos, true);
    HexEditor->UpdateScrollBar();
}

void TTesselorForm::actViewPrevPageExecute()
{
    const int64_t pos = Stream->Position() - HexEditor->LargeStep();
    Stream->SetPosition(pos);
    AddrEdit->setText(Hex8(static_cast<uint64_t>(pos)));
    HexEditor->Editor->FillPage(pos, true);
    HexEditor->UpdateScrollBar();
}

void TTesselorForm::actSearchFindExecute()
{
    FindDlg->show();
    FindDlg->raise();
    FindDlg->activateWindow();
    FindDlg->FindEdit->setFocus();
    // The former pattern is selected, so typing replaces it and Enter repeats it.
    FindDlg->FindEdit->selectAll();
}

void TTesselorForm::Inform(const QString& text)
{
    FPrompt->Ask(text, kPromptCaption, TPromptButtons::Ok, TPromptIcon::Information, TPromptAnswer::Ok);
}

// The index must be below the searcher's count; the callers test that before they call.
void TTesselorForm::ShowResult(int index)
{
    const uint64_t offset = Searcher->Results().Address(static_cast<size_t>(index));
    AddrEdit->setText(Hex8(offset));
    // The view follows the result, wherever the keyboard focus is.
    Stream->SetPosition(static_cast<int64_t>(offset));
    HexEditor->Editor->FillPage(static_cast<int64_t>(offset), true);
    HexEditor->UpdateScrollBar();
}

void TTesselorForm::FindDlgFind()
{
    Searcher->Reset();
    // Set anew for each search because edits may have lengthened the stream since the file was
    // opened.
    Searcher->SetRegions({TSearchRgn{0, static_cast<uint64_t>(Stream->Size())}});
    Searcher->Search(FindDlg->FindEdit->text().toStdString());  // a bad text leaves the dialog open
    if (Searcher->Count() > 0) {
        ResultIndex = 0;
        ShowResult(0);
    } else {
        Inform(QStringLiteral("没有找到匹配的结果"));
    }
    FindDlg->close();
    activateWindow();
}

void TTesselorForm::actSearchFindNextExecute()
{
    // Also covers an empty result list: with a count of 0 the test is false for any index. With
    // three results, index 2 is the last one, as 3 < 3 fails.
    if (ResultIndex + 1 < static_cast<int64_t>(Searcher->Count())) {
        ++ResultIndex;
        ShowResult(ResultIndex);
    } else {
        Inform(QStringLiteral("没有更多结果"));
    }
}

void TTesselorForm::actSearchFindPrevExecute()
{
    // The count needs its own test: a search without matches leaves ResultIndex as it was, so it
    // can still be above 0 when there is nothing to show.
    if (Searcher->Count() == 0 || ResultIndex == 0) {
        Inform(QStringLiteral("没有更多结果"));
        return;
    }
    --ResultIndex;
    ShowResult(ResultIndex);
}

// Reads the address field as a plain hexadecimal offset or as a name with an offset. With
// slot1.sav open, SLOT1.SAV is accepted as the name, since case is ignored, while another name, or
// any name when no file is open, throws EConvertError.
int64_t TTesselorForm::AddrEditOffset() const
{
    // A file has no modules: "name+offset" is an offset into the open file when the name
    // is that file's, so that the form the modifier shows can be typed here too.
    TModuleAddress where;
    if (ParseModuleAddress(AddrEdit->text().toStdString(), where)) {
        const QString file = QFileInfo(FileName).fileName();
        if (file.isEmpty() || file.compare(QString::fromStdString(where.Module), Qt::CaseInsensitive) != 0 ||
            where.Offset > 0xFFFFFFFFu)
            throw EConvertError("'" + AddrEdit->text().toStdString() + "' is not a valid integer value");
        return static_cast<int64_t>(where.Offset);
    }
    // The cast comes before the widening to 64 bits: FFFFFFF0 is -16 as a signed number and
    // becomes 4294967280 here, where a direct widening would keep it negative.
    return static_cast<uint32_t>(HexText(AddrEdit));  // offsets 80000000 ... FFFFFFFF of large files
}

void TTesselorForm::AddrEditChange()
{
    // Read before anything is changed, so text that is not a valid offset throws while the view
    // and the position stay put.
    const int64_t offset = AddrEditOffset();
    Stream->SetPosition(offset);
    FTypingAddress = true;
    // Clears the flag even when filling the page throws; left set, it would make later selections
    // keep old text in the address field.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FTypingAddress};
    HexEditor->Editor->FillPage(offset, true);
    HexEditor->UpdateScrollBar();
}

// Called when the grid selects a cell, which also happens while AddrEditChange refills the page.
// In that case the typed text must survive: someone who has typed 1f would otherwise find 0000001F
// in the field in the middle of typing.
bool TTesselorForm::HexEditorEditorSelectCell(int col, int row)
{
    const uint64_t offset = HexEditor->Editor->Page().CellAddress(col, row);
    // Keep the user's own spelling of the offset they are typing.
    bool same = false;
    if (FTypingAddress) {
        try {
            // Compares 32 bits, as that is what Hex8 can show.
            same = static_cast<uint32_t>(AddrEditOffset()) == static_cast<uint32_t>(offset);
        } catch (const EConvertError&) {
        }
    }
    if (!same) AddrEdit->setText(Hex8(offset));
    ShowValues(static_cast<int64_t>(offset), nullptr);
    return true;
}

// Shows the bytes at one offset as five types. The field named by `except` is the one being typed
// into; rewriting it would change the user's text and move the caret.
void TTesselorForm::ShowValues(int64_t offset, const QLineEdit* except)
{
    const auto set = [except](QLineEdit* edit, const QString& text) {
        if (edit == except) return;
        edit->setText(text);
        // Long numbers are shown from their first digit, as setText would leave the caret at the
        // end.
        edit->setCursorPosition(0);
    };
    set(ByteEdit, HexAtLeast2(StreamReadByte(*Stream, offset)));
    set(WordEdit, HexAtLeast2(StreamReadWord(*Stream, offset)));
    set(DWordEdit, HexAtLeast2(StreamReadDWord(*Stream, offset)));
    set(SingleEdit, QString::fromStdString(FloatToStr(StreamReadSingle(*Stream, offset))));
    set(DoubleEdit, QString::fromStdString(FloatToStr(StreamReadDouble(*Stream, offset))));
}

// Writes a typed value at the offset in the address field, not at the stream's position. The size
// must not exceed 8, the length of the buffer for the old bytes; a double is the largest value
// passed. An invalid address throws before anything is written.
void TTesselorForm::TypedWrite(const QLineEdit* field, const void* value, int size)
{
    const int64_t offset = AddrEditOffset();
    const int64_t oldSize = Stream->Size();
    const int64_t position = Stream->Position();
    uint8_t before[8] = {};
    Stream->SetPosition(offset);
    // The old bytes decide whether this is a change: typing the value already there leaves the
    // modified flag alone. Two bytes before the end, a four-byte value reads just 2 here, and that
    // difference counts as a change.
    const int64_t had = Stream->Read(before, size);
    Stream->SetPosition(offset);
    const bool written = Stream->Write(value, size) == size;
    // Put back so that the write does not move the place the view starts from.
    Stream->SetPosition(position);
    // The edit is a change like a typed byte: the close question must know about it,
    // and the grid and the other fields show the new bytes.
    if (written && (Stream->Size() != oldSize || had != size || std::memcmp(before, value, size) != 0))
        HexEditor->Editor->SetModified(true);
    // Refills from the page's present address, so the new bytes appear without scrolling.
    HexEditor->Editor->FillPage(static_cast<int64_t>(HexEditor->Editor->PageAddress()), false);
    HexEditor->UpdateScrollBar();
    ShowValues(offset, field);
}

void TTesselorForm::ByteEditChange()
{
    // Keeps the low byte, so 1FF is written as FF. Each keystroke writes at once: typing 7F into
    // an empty field writes 07 and then 7F.
    const auto value = static_cast<uint8_t>(HexText(ByteEdit));
    TypedWrite(ByteEdit, &value, sizeof value);
}

void TTesselorForm::WordEditChange()
{
    // Keeps the low 16 bits: 12345 is written as 2345.
    const auto value = static_cast<uint16_t>(HexText(WordEdit));
    TypedWrite(WordEdit, &value, sizeof value);
}

void TTesselorForm::DWordEditChange()
{
    const auto value = static_cast<uint32_t>(HexText(DWordEdit));
    TypedWrite(DWordEdit, &value, sizeof value);
}

void TTesselorForm::SingleEditChange()
{
    // Parsed as a double and narrowed before the write, so the four bytes hold the nearest single
    // value, which for 0.1 is not exactly the number typed.
    const auto value = static_cast<float>(StrToFloat(SingleEdit->text().toStdString()));
    TypedWrite(SingleEdit, &value, sizeof value);
}

void TTesselorForm::DoubleEditChange()
{
    const double value = StrToFloat(DoubleEdit->text().toStdString());
    TypedWrite(DoubleEdit, &value, sizeof value);
}

void TTesselorForm::HexNumEditChange()
{
    // Shown as unsigned: FFFFFFFF gives 4294967295. The two converter fields work on each other
    // alone and do not touch the stream.
    DecNumEdit->setText(QString::number(static_cast<uint32_t>(HexText(HexNumEdit))));
}

void TTesselorForm::DecNumEditChange()
{
    // Negative input gives its two's complement form: -1 becomes FFFFFFFF.
    HexNumEdit->setText(Hex8(static_cast<uint32_t>(StrToInt(DecNumEdit->text().toStdString()))));
}

void TTesselorForm::closeEvent(QCloseEvent* event)
{
    // The running save ends first, by itself or through 取消.
    if (Saving()) {
        // Closing now could take the window away beneath SaveTo, which is still waiting in its
        // nested loop.
        event->ignore();
        return;
    }
    // Stays false when the question or the save throws, so a failed save keeps the window and its
    // content open.
    bool close = false;
    Guarded([&] { close = QuerySaveChanges(); });
    if (!close) {
        event->ignore();
        return;
    }
    WritePlacement();
    FindDlg->close();
    event->accept();
}

// An unset and an empty XDG_CONFIG_HOME are treated alike and fall back to .config in the home
// directory.
QString TTesselorForm::PlacementFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/!vexa/zarn/3.0/tessel.ini");
}

void TTesselorForm::ReadPlacement()
{
    QSettings settings(PlacementFile(), QSettings::IniFormat);
    const QVariant stored = settings.value(QStringLiteral("FormPlacement/Geometry"));
    // Hexadecimal text; older files hold Qt's own byte array notation.
    const QByteArray geometry = stored.typeId() == QMetaType::QByteArray
                                    ? stored.toByteArray()
                                    : QByteArray::fromHex(stored.toString().toLatin1());
    // Geometry that Qt cannot restore is handled like a missing one and falls through to the
    // default size.
    if (!geometry.isEmpty() && restoreGeometry(geometry)) return;
    // First start: the size that gives the grid its full width and 20 rows.
    const int frameHeight = 20 * HexEditor->Editor->DefaultRowHeight() + 7;
    // Adds up the parts because no layout has run yet: 20 rows of 16 and 7 more give 327 for the
    // grid, plus menu, tool bar, edit panel and status bar.
    resize(HexEditor->sizeHint().width(), menuBar()->sizeHint().height() + ToolBar->height() + frameHeight +
                                               EditPanel->height() + statusBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres within the available area, which leaves out panels and task bars.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TTesselorForm::WritePlacement() const
{
    const QString file = PlacementFile();
    // The folder may not exist yet on a first run, and the write below needs it.
    QDir().mkpath(QFileInfo(file).path());
    // Hexadecimal digits need no escaping in an INI file, so the text can be put together by hand;
    // ReadPlacement gets it back as a string and decodes it. The result of the write is dropped on
    // purpose, as a failure costs no more than the remembered placement.
    const QByteArray text = "[FormPlacement]\nGeometry=" + saveGeometry().toHex() + "\n";
    (void)platform::WriteFileAtomically(file.toStdString(), text.constData(), static_cast<size_t>(text.size()));
}
