// The main window on a desktop (a private Xvfb with openbox as its window manager): what
// the lists and the status texts show fits the place they have, or is cut where it can
// be and said whole in the tooltip. Fitting is checked by geometry, with the fonts' own
// metrics; tooltips and the game box's list are reached with real pointer events.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "modifier/AddressColumn.h"
#include "modifier/ListColumns.h"
#include "modifier/ModifyTableModel.h"
#include "modifier/ResultListModel.h"
#include "platform/XTestClient.h"
#include "platform/XvfbServer.h"
#include "ui/EventGuard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

XvfbServer* Server = nullptr;

// This program started with kMakeWindow DISPLAY CAPTION makes a window with that caption
// and waits for the end of its standard input.
constexpr const char* kMakeWindow = "--make-window";

std::string SelfPath() { return QFileInfo("/proc/self/exe").canonicalFilePath().toStdString(); }

int MakeWindow(const char* display, const char* caption)
{
    XTestClient client(display);
    if (!client.Ok()) return 1;
    const xcb_window_t window = client.CreateWindow();
    client.SetPid(window, static_cast<uint32_t>(getpid()));
    client.SetNetName(window, caption);
    client.Map(window);
    client.Sync();
    std::printf("window %u\n", window);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// openbox on the test's server, ended with the object.
class TWindowManager {
public:
    explicit TWindowManager(const std::string& display)
    {
        const std::string ready = FDir.path().toStdString() + "/ready";
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            // openbox runs its startup command once it manages the screen.
            execlp("openbox", "openbox", "--sm-disable", "--startup", ("touch " + ready).c_str(), nullptr);
            _exit(127);
        }
        // Before the application exists: a plain wait, which only guards against a hang.
        for (int i = 0; FPid > 0 && i < 600 && !FRunning; ++i) {
            FRunning = access(ready.c_str(), F_OK) == 0;
            if (!FRunning) usleep(100000);
        }
    }
    ~TWindowManager()
    {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;
    [[nodiscard]] bool Running() const { return FRunning; }

private:
    QTemporaryDir FDir;
    pid_t FPid = -1;
    bool FRunning = false;
};

bool Xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Server->Run(argv);
}

// The pointer moves to `local` of `widget` through the X server.
bool PointAt(const QWidget& widget, const QPoint& local)
{
    // The server counts device pixels (more than the window's own under a scale factor).
    const QPoint at = widget.mapToGlobal(local) * widget.devicePixelRatioF();
    return Xdo({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
}

// The tooltip that the pointer over `local` of `widget` brings up ("" when none came up).
// The pointer first leaves, so that a tooltip shown before is not taken for it.
QString ToolTipAt(const QWidget& widget, const QPoint& local)
{
    QToolTip::hideText();
    if (!Xdo({"mousemove", "--sync", "0", "0"}) || !WaitFor([] { return !QToolTip::isVisible(); }) ||
        !PointAt(widget, local))
        return {};
    if (!WaitFor([] { return QToolTip::isVisible(); })) return {};
    return QToolTip::text();
}

// The room for text in a cell of `view` that is `width` wide: the style keeps a margin on
// both sides.
int CellTextRoom(const QAbstractItemView& view, int width)
{
    return width - 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

// The width of the text area of `edit` as it paints (inside its frame, text margins and
// its two-pixel sides).
int TextAreaWidth(const QLineEdit& edit)
{
    QStyleOptionFrame panel;
    panel.initFrom(&edit);
    panel.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, &edit) : 0;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &edit);
    return contents.marginsRemoved(edit.textMargins()).width() - 2 * 2;
}

class DesktopLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        W = std::make_unique<TWindowUnderTest>();
        // The process box lists the windows of this server.
        qputenv("DISPLAY", QByteArray::fromStdString(Server->Display()));
        W->Form->show();
        ASSERT_TRUE(WaitFor([&] { return W->Form->windowHandle() && W->Form->windowHandle()->isExposed(); }));
    }
    void TearDown() override { W.reset(); }

    [[nodiscard]] QTreeView& Table() const { return *Control<QTreeView>(*W->Form, "修改表"); }
    [[nodiscard]] QTreeView& Results() const { return *Control<QTreeView>(*W->Form, "搜索结果"); }
    [[nodiscard]] QLabel& Status() const { return *Control<QLabel>(*W->Form, "状态"); }

    // Row `row` of the table in view, its cells laid out.
    void ShowTableRow(int row)
    {
        Table().scrollTo(Table().model()->index(row, 0));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TWindowUnderTest> W;
};

// Each of the five columns lies inside the table's viewport, none scrolled off and none
// narrower than its title; the narrow columns say the whole word in their tooltip.
TEST_F(DesktopLists, TheTableShowsAllFiveColumnsAndWhatIsLocked)
{
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(W->Form->PickProcess(game.Pid()));
    W->Edits.push_back({"401000", U("主角金币数量").toStdString(), "4294967295", "短浮点", true});
    W->Edits.push_back({"401008", "hp", "7", "双字", false});
    W->Form->ModifyTable().A1Click();
    W->Form->ModifyTable().A1Click();
    W->Form->ModifyTable().PauseLocks(true);
    ASSERT_EQ(W->Form->ModifyTable().Table().Count(), 2u);
    ShowTableRow(0);

    QHeaderView& header = *Table().header();
    const int viewport = Table().viewport()->width();
    int sum = 0;
    for (int c = 0; c < TModifyTableModel::ColumnCount; ++c) {
        const QString title = Table().model()->headerData(c, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_GE(header.sectionViewportPosition(c), 0);
        EXPECT_LE(header.sectionViewportPosition(c) + header.sectionSize(c), viewport);
        EXPECT_LE(QFontMetricsF(header.font()).horizontalAdvance(title) + 7, header.sectionSize(c));
        sum += header.sectionSize(c);
    }
    EXPECT_LE(sum, viewport);
    EXPECT_EQ(Table().horizontalScrollBar()->maximum(), 0);
    // The values fit their column: ten digits are the longest a double word gives.
    // Advances unrounded: the style cuts text that is wider by a fraction of a pixel.
    const QFontMetricsF cells(Table().font());
    EXPECT_LE(cells.horizontalAdvance("4294967295"),
              CellTextRoom(Table(), header.sectionSize(TModifyTableModel::colValue)));

    const QAbstractItemModel& model = *Table().model();
    const QModelIndex locked = model.index(0, TModifyTableModel::colLocked);
    const QModelIndex type = model.index(0, TModifyTableModel::colType);
    EXPECT_EQ(locked.data().toString(), LockCheckMark());
    EXPECT_EQ(model.index(1, TModifyTableModel::colLocked).data().toString(), QString());
    EXPECT_EQ(type.data().toString(), U("短浮"));
    EXPECT_EQ(locked.data(Qt::AccessibleTextRole).toString(), U("锁定"));
    for (const QModelIndex& cell : {locked, type})
        EXPECT_LE(cells.horizontalAdvance(cell.data().toString()),
                  CellTextRoom(Table(), Table().visualRect(cell).width()));
    EXPECT_EQ(ToolTipAt(*Table().viewport(), Table().visualRect(locked).center()), U("锁定"));
    EXPECT_EQ(ToolTipAt(*Table().viewport(), Table().visualRect(type).center()), U("短浮点"));
}

// The gold lies in the demo game's program: its rows read "zarn-demo-game+offset" and keep
// the offset whole wherever the column cuts them; the tooltip has the name, the offset and
// the plain address.
TEST_F(DesktopLists, AModuleAddressIsCutInItsNameOnly)
{
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(W->Form->PickProcess(game.Pid()));
    const uint64_t gold = FindGold(*W, game);
    ASSERT_NE(gold, 0u);
    Results().selectionModel()->select(Results().model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    W->Form->AddResultToTable();
    ASSERT_EQ(W->Form->ModifyTable().Table().Count(), 1u);
    W->Form->ModifyTable().PauseLocks(true);
    ShowTableRow(0);

    struct TList {
        QTreeView& View;
        int Column;
    };
    for (const TList list :
         {TList{Results(), TResultListModel::colAddress}, TList{Table(), TModifyTableModel::colAddress}}) {
        SCOPED_TRACE(list.View.accessibleName().toStdString());
        const QModelIndex cell = list.View.model()->index(0, list.Column);
        const QString whole = cell.data().toString();
        ASSERT_TRUE(whole.startsWith("zarn-demo-game+")) << whole.toStdString();
        const QString offset = whole.mid(whole.lastIndexOf('+'));
        auto* delegate = dynamic_cast<TAddressColumnDelegate*>(list.View.itemDelegateForColumn(list.Column));
        ASSERT_NE(delegate, nullptr);
        // As laid out, and narrower than the name.
        const int narrow = list.View.fontMetrics().horizontalAdvance("zarn-" + offset) + 12;
        for (const int width : {list.View.columnWidth(list.Column), narrow}) {
            list.View.setColumnWidth(list.Column, width);
            const QString shown = delegate->ShownText(list.View, cell);
            EXPECT_TRUE(shown.endsWith(offset)) << shown.toStdString();
            EXPECT_TRUE(shown == whole || (shown.startsWith(whole.left(1)) && shown.contains(QChar(0x2026))))
                << shown.toStdString();
            EXPECT_LE(QFontMetricsF(list.View.font()).horizontalAdvance(shown),
                      CellTextRoom(list.View, list.View.visualRect(cell).width()));
        }
        EXPECT_EQ(ToolTipAt(*list.View.viewport(), list.View.visualRect(cell).center()),
                  whole + "\n" + QString::fromStdString(AddressToText(gold)));
    }
}

constexpr const char* kLongCaption = "宝藏猎人 Treasure Hunter 2：失落的太阳神殿 The Lost Temple of the Sun";

// The game box's list is as wide as its longest item, however narrow the box; the box's
// tooltip holds the picked item whole.
TEST_F(DesktopLists, TheGameBoxListShowsWholeItems)
{
    // A game's window, made by a process of its own (the server knows who made it).
    TTestProcess game({SelfPath(), kMakeWindow, Server->Display(), kLongCaption});
    ASSERT_EQ(game.ReadLine().rfind("window ", 0), 0u);

    QComboBox& box = *Control<QComboBox>(*W->Form, "游戏进程");
    const QString item = U(kLongCaption) + "[" + QFileInfo(QString::fromStdString(SelfPath())).fileName() + "]";
    // The box's own arrow opens the list, which is read afresh.
    ASSERT_TRUE(PointAt(box, QPoint(box.width() - 6, box.height() / 2)));
    ASSERT_TRUE(Xdo({"click", "1"}));
    QAbstractItemView& list = *box.view();
    ASSERT_TRUE(WaitFor([&] { return list.isVisible() && box.findText(item) >= 0; })) << box.count() << " items";
    const QModelIndex index = box.model()->index(box.findText(item), 0);
    list.scrollTo(index);
    QCoreApplication::processEvents();
    EXPECT_GE(list.viewport()->width(), list.sizeHintForColumn(0));
    // The items are drawn in the box's font.
    EXPECT_GE(list.visualRect(index).width(), QFontMetricsF(box.font()).horizontalAdvance(item));
    const QRect popup(list.window()->geometry());
    EXPECT_TRUE(box.screen()->geometry().contains(popup)) << popup.x() << "," << popup.width();

    ASSERT_TRUE(PointAt(*list.viewport(), list.visualRect(index).center()));
    ASSERT_TRUE(Xdo({"click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return W->Form->Session()->ProcessID() == game.Pid(); }));
    EXPECT_EQ(box.currentText(), item);
    EXPECT_EQ(box.toolTip(), item);
}

// A count of ten digits fits the count field, and a twelve-digit address fits the end of
// the search bar, which says "当前地址" when idle.
TEST_F(DesktopLists, TheSearchBarHoldsTenDigitCountsAndTwelveDigitAddresses)
{
    QLineEdit& count = *Control<QLineEdit>(*W->Form, "找到");
    count.setText("4294967295");
    EXPECT_LE(QFontMetricsF(count.font()).horizontalAdvance(count.text()) + 1, TextAreaWidth(count));

    QLabel& position = *Control<QLabel>(*W->Form, "搜索状态");
    EXPECT_EQ(position.text(), U("当前地址"));
    for (const char* text : {"当前地址", "7FFDDDDDDDDD"})
        EXPECT_LE(QFontMetricsF(position.font()).horizontalAdvance(U(text)), position.contentsRect().width()) << text;
}

// The game's end is said in full while its locks do nothing, and goes once another game
// is attached and locked.
TEST_F(DesktopLists, TheGameOverNoteFitsAndGoesWithTheNextGame)
{
    const QString ended = U("游戏已退出，锁定已停止");
    {
        TDemoGame game({"--gold", std::to_string(kGold)});
        ASSERT_TRUE(W->Form->PickProcess(game.Pid()));
        W->Edits.push_back({"401000", "gold", "5", "双字", true});
        W->Form->ModifyTable().A1Click();
        // A lock pass that reached the game, so that its end is its end.
        W->Form->ModifyTable().ApplyLocks();
        ASSERT_EQ(::kill(game.Pid(), SIGKILL), 0);
        ASSERT_TRUE(WaitFor([&] { return W->Form->SearchBar().StatusText() == ended; }));
    }
    W->Form->ModifyTable().ApplyLocks();
    EXPECT_EQ(Status().text(), ended);
    EXPECT_LE(QFontMetricsF(Status().font()).horizontalAdvance(ended), Status().contentsRect().width());
    EXPECT_EQ(ToolTipAt(Status(), Status().rect().center()), ended);

    TDemoGame next({"--gold", "100"});
    ASSERT_TRUE(W->Form->PickProcess(next.Pid()));
    const uint64_t gold = FindGold(*W, next);
    ASSERT_NE(gold, 0u);
    W->Edits.push_back({AddressToText(gold), "gold", "321", "双字", true});
    W->Form->ModifyTable().A1Click();
    // The game changes its gold; the lock puts it back.
    next.Do("gold=5");
    ASSERT_TRUE(WaitFor([&] { return ReadDWordOf(next.Pid(), gold) == 321u; }));
    EXPECT_EQ(W->Form->SearchBar().StatusText(), QString());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == kMakeWindow) return MakeWindow(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    XvfbServer server;
    std::unique_ptr<TWindowManager> manager;
    if (!GTEST_FLAG_GET(list_tests) && XvfbServer::Installed() && server.Start(171, 189, "1280x1024x24") &&
        server.Run({"xdotool", "version"})) {
        manager = std::make_unique<TWindowManager>(server.Display());
        if (manager->Running()) {
            Server = &server;
            qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
        }
    }
    qputenv("QT_QPA_PLATFORM", Server ? "xcb" : "offscreen");
    TGuardedApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    Server = nullptr;
    return result;
}
