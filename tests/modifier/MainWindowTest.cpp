// The main window against real zarn-demo-game children: search, narrow, add, lock, edit,
// the save questions, the table file and the search tasks.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "modifier/DropDownCombo.h"
#include "modifier/ModifyTableModel.h"
#include "modifier/ResultListModel.h"
#include "modifier/uMemEditPage.h"
#include "skin/uBkWnd.h"
#include "memory/uProcessStream.h"
#include "platform/TextCodec.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "ui/EventGuard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Runs the event loop (the lock timer's) until the lock has put `done` in place; the
// deadline only stops a test whose lock never writes.
bool LockWrites(const std::function<bool()>& done) { return WaitFor(done); }

void SelectResult(TZARNIIIForm& form, int row)
{
    Control<QTreeView>(form, "搜索结果")->selectionModel()->select(form.SearchBar().ResultModel().index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SelectTableRow(TZARNIIIForm& form, int row)
{
    QAbstractItemModel* model = Control<QTreeView>(form, "修改表")->model();
    Control<QTreeView>(form, "修改表")->selectionModel()->select(model->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TEST(MainWindow, FindsLocksAndHoldsTheGoldOfARunningGame)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    EXPECT_EQ(w.Form->Session()->ProcessID(), game.Pid());
    EXPECT_EQ(Control<QComboBox>(*w.Form, "类型")->currentText(), U("双字"));

    const uint64_t gold = FindGold(w, game);
    ASSERT_NE(gold, 0u);
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), 1);
    EXPECT_EQ(Control<QLineEdit>(*w.Form, "找到")->text(), "1");
    EXPECT_EQ(w.Form->SearchBar().ResultModel().AddressText(0).toStdString(), AddressToText(gold));
    EXPECT_FALSE(Control<QProgressBar>(*w.Form, "搜索进度")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>(*w.Form, "查找")->isEnabled());

    SelectResult(*w.Form, 0);
    w.Form->AddResultToTable();
    ASSERT_TRUE(w.User.Asked.empty());
    w.Form->AddResultToTable();  // the same address with the same type adds nothing and says so
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("该地址已在修改表中。"));
    EXPECT_TRUE(w.Form->ModifyTable().Modified());

    // Lock it at 999 in the row editor: the edit writes the value at once.
    SelectTableRow(*w.Form, 0);
    w.Edits.push_back({AddressToText(gold), U("金币").toStdString(), "999", "双字", true});
    w.Form->ModifyTable().GameModifyTableDblClick();
    EXPECT_EQ(ReadDWordOf(game.Pid(), gold), 999u);
    EXPECT_TRUE(w.Form->ModifyTable().Table().Rows[0].IsLocked());

    // The game spends gold; the lock puts it back within two lock intervals.
    w.Form->ModifyTable().SetLockInterval(100);
    game.Do("gold-50");
    EXPECT_TRUE(LockWrites([&] { return ReadDWordOf(game.Pid(), gold) == 999u; }));
    EXPECT_EQ(game.Value("gold"), "999");
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, "999");

    // A float row while the search type is double word: four bytes of a single.
    w.Edits.push_back({AddressToText(gold), "speed", "1.5", "短浮点", false});
    w.Form->ModifyTable().A1Click();
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 2u);
    EXPECT_EQ(w.Form->Session()->DataType(), vtDWord);
    // The locked row at the same address would write 999 over it at the next tick.
    w.Form->ModifyTable().PauseLocks(true);
    EXPECT_EQ(ReadDWordOf(game.Pid(), gold), 0x3FC00000u);
}

// The demo game started twice lies at two bases. A table saved while the first ran finds
// the gold of the second: the lists show the gold's place in the program, the row reads
// the second game's gold, and a lock typed as "name+offset" holds it there.
TEST(MainWindow, TableOfOneRunHoldsTheValueInTheNext)
{
    TWindowUnderTest w;
    TDemoGame first({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    const uint64_t gold = FindGold(w, first);
    ASSERT_NE(gold, 0u);
    const QModelIndex result = w.Form->SearchBar().ResultModel().index(0, TResultListModel::colAddress);
    const QString place = result.data(Qt::DisplayRole).toString();
    ASSERT_TRUE(place.startsWith("zarn-demo-game+")) << place.toStdString();
    EXPECT_EQ(result.data(Qt::ToolTipRole).toString(), place + "\n" + QString::fromStdString(AddressToText(gold)));
    SelectResult(*w.Form, 0);
    w.Form->AddResultToTable();
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    EXPECT_EQ(Control<QTreeView>(*w.Form, "修改表")->model()->index(0, TModifyTableModel::colAddress).data().toString(), place);
    w.Form->ModifyTable().SaveGameTable();

    TDemoGame second({"--gold", "4711"});
    ASSERT_EQ(second.Value("gold"), "4711");  // its options are in place
    ASSERT_TRUE(w.Form->PickProcess(second.Pid()));
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    const uint64_t moved = w.Form->ModifyTable().Table().Rows[0].Address();
    QFile aslr("/proc/sys/kernel/randomize_va_space");
    if (aslr.open(QIODevice::ReadOnly) && aslr.readAll().trimmed() != "0") {
        EXPECT_NE(moved, gold);
    }
    EXPECT_EQ(ReadDWordOf(second.Pid(), moved), 4711u);
    w.Form->ModifyTable().ApplyLocks();
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, "4711");

    // The memory page takes the same text, and names the place of the address it shows.
    w.Form->MemEditPage().AddrEdit->setText(place);
    EXPECT_EQ(w.Form->MemEditPage().PageAddress(), moved);
    EXPECT_EQ(w.Form->MemEditPage().lblModule->text(), place);

    SelectTableRow(*w.Form, 0);
    w.Edits.push_back({place.toStdString(), "gold", "2024", "双字", true});
    w.Form->ModifyTable().GameModifyTableDblClick();
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Caption(), AddressToText(moved));
    w.Form->ModifyTable().SetLockInterval(100);
    second.Do("gold-100");
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.Value("gold") == "2024"; }, 20000));

    // A table naming a module this process lacks: said once, the rows stay as stored.
    w.Form->ModifyTable().SaveGameTable();
    QFile file(w.Env.TableFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Variable]\nOffset1=1000\nModule1=nosuch\nModuleOffset1=10\n"
               "Offset2=2000\nModule2=nosuch\nModuleOffset2=20\n");
    file.close();
    w.User.Asked.clear();
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    int told = 0;
    for (const TAsked& asked : w.User.Asked) told += asked.Text.contains("nosuch") ? 1 : 0;
    EXPECT_EQ(told, 1);
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 2u);
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[1].Caption(), "2000");
}

struct ValueCase {
    const char* name;
    TValueType type;
    const char* start;    // the game's option and first value
    const char* change;   // a command that changes it
    const char* lockAt;   // the value locked
};

class FindEveryTypeTest : public ::testing::TestWithParam<ValueCase> {};

// Each of the game's values is found with its own type, narrowed after the game changed
// it, locked from the table, and the game then shows the locked value.
TEST_P(FindEveryTypeTest, FindNarrowAndLock)
{
    const ValueCase& c = GetParam();
    TWindowUnderTest w;
    TDemoGame game({std::string("--") + c.name, c.start});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Form->SearchBar().cmbSearchTypeChange(c.type);
    w.Search(game.Value(c.name));
    ASSERT_GE(w.Form->Session()->ResultCount(), 1u);
    w.Search(game.Do(std::string(c.name) + c.change)[c.name]);
    ASSERT_GE(w.Form->Session()->ResultCount(), 1u);
    EXPECT_TRUE(w.User.Errors.empty());

    for (int row = 0; row < static_cast<int>(w.Form->Session()->ResultCount()); ++row) {
        SelectResult(*w.Form, row);
        w.Form->AddResultToTable();
    }
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].TypeText(), ValueTypeLabels[c.type]);
    for (size_t row = 0; row < w.Form->ModifyTable().Table().Count(); ++row) {
        SelectTableRow(*w.Form, static_cast<int>(row));
        TTableRow r = w.Form->ModifyTable().Table().Rows[row];
        w.Edits.push_back({r.Caption(), c.name, c.lockAt, r.TypeText(), true});
        w.Form->ModifyTable().GameModifyTableDblClick();
    }
    game.Do(std::string(c.name) + c.change);
    EXPECT_TRUE(LockWrites([&] { return game.Value(c.name) == c.lockAt; }));
}

INSTANTIATE_TEST_SUITE_P(DemoGame, FindEveryTypeTest,
                         ::testing::Values(ValueCase{"gold", vtDWord, "734215", "-15", "999"},
                                           ValueCase{"hp", vtWord, "4321", "-21", "500"},
                                           ValueCase{"ammo", vtByte, "201", "-13", "99"},
                                           ValueCase{"speed", vtSingle, "7.25", "*2", "3.5"},
                                           ValueCase{"score", vtDouble, "123456.5", "+1000", "99999.25"}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(MainWindow, SearchCommandsEdgeCases)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));

    // Nothing typed, or blanks only: the message and no search.
    for (const char* text : {"", "   ", " \t "}) {
        w.User.Asked.clear();
        w.Search(text);
        ASSERT_EQ(w.User.Asked.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(w.User.Asked[0].Text, U("请先在搜索框中输入要搜索的内容!"));
        EXPECT_EQ(w.User.Asked[0].Caption, U("提示"));
        EXPECT_TRUE(w.Form->Session()->Searcher().FirstPass());
    }

    // A search that finds nothing makes the next Enter a fresh first search.
    w.Search("1987654321");
    EXPECT_EQ(w.Form->Session()->ResultCount(), 0u);
    w.Search(std::to_string(kGold));
    EXPECT_GE(w.Form->Session()->ResultCount(), 1u);

    // "x" clears; a type change empties the list and shows 0.
    w.Search("x");
    EXPECT_EQ(w.Form->Session()->ResultCount(), 0u);
    w.Search(std::to_string(kGold));
    ASSERT_GE(w.Form->SearchBar().ResultModel().rowCount(), 1);
    w.Form->SearchBar().cmbSearchTypeChange(vtWord);
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), 0);
    EXPECT_EQ(Control<QLineEdit>(*w.Form, "找到")->text(), "0");
    EXPECT_EQ(w.Form->Session()->DataType(), vtWord);

    // A narrowing search before any first search asks; No runs nothing.
    w.User.Asked.clear();
    w.Form->SearchBar().NextSearch();
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("尚未进行首次搜索，或首次搜索未成功，是否进行首次搜索？"));
    EXPECT_EQ(w.User.Asked[0].Buttons, TPromptButtons::YesNo);

    // A relation search: "?" takes a snapshot, "+" lists what grew.
    w.Form->SearchBar().cmbSearchTypeChange(vtDWord);
    w.Search("?");
    EXPECT_EQ(w.Form->Session()->ResultCount(), 0u);
    EXPECT_TRUE(w.Form->Session()->SnapshotMode());
    game.Do("gold+1000");
    w.Search("+");
    EXPECT_GE(w.Form->Session()->ResultCount(), 1u);
    EXPECT_FALSE(w.Form->Session()->SnapshotMode());
    EXPECT_FALSE(w.Form->SearchBar().Searching());
    EXPECT_TRUE(w.User.Errors.empty()) << w.User.Errors.front().toStdString();
}

TEST(MainWindow, StopDuringASearchKeepsWhatWasFoundAndUnlocksTheControls)
{
    TWindowUnderTest w;
    TDemoGame game({"--ballast", "64"});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    // The stop arrives through the event loop while the search runs.
    QTimer::singleShot(0, w.Form.get(), [&] { w.Form->SearchBar().StopSearch(); });
    w.Search("0");
    EXPECT_FALSE(w.Form->SearchBar().Searching());
    EXPECT_TRUE(Control<QLineEdit>(*w.Form, "查找")->isEnabled());
    EXPECT_TRUE(Control<QComboBox>(*w.Form, "游戏进程")->isEnabled());
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), static_cast<int>(w.Form->Session()->ResultCount()));
    EXPECT_TRUE(w.User.Errors.empty());
}

// What may arrive through the event loop while a search runs on its worker thread: each
// waits for the pass (which ends as stopped) and then acts on a window in one piece.
struct DuringSearchCase {
    const char* name;
    std::function<void(TZARNIIIForm&, int otherPid)> action;
    std::function<void(TZARNIIIForm&, int otherPid)> check;
};

class SearchInterruptedTest : public ::testing::TestWithParam<DuringSearchCase> {};

TEST_P(SearchInterruptedTest, WaitsForTheRunningPass)
{
    TWindowUnderTest w;
    TDemoGame first({"--ballast", "64"});
    TDemoGame second({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    bool searchingAtAction = false;
    // Posted before the pass starts, so it is served before the pass's end is.
    QMetaObject::invokeMethod(
        w.Form.get(),
        [&] {
            searchingAtAction = w.Form->SearchBar().Searching();
            RunGuarded(w.User, [&] { GetParam().action(*w.Form, second.Pid()); });
        },
        Qt::QueuedConnection);
    w.Search("0");
    EXPECT_TRUE(searchingAtAction);
    EXPECT_FALSE(w.Form->SearchBar().Searching());
    EXPECT_TRUE(Control<QLineEdit>(*w.Form, "查找")->isEnabled());
    ASSERT_NE(w.Form->Session(), nullptr);
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), static_cast<int>(w.Form->Session()->ResultCount()));
    GetParam().check(*w.Form, second.Pid());
    EXPECT_TRUE(w.User.Errors.empty()) << w.User.Errors.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, SearchInterruptedTest,
    ::testing::Values(
        // The pick that a hotkey over another game makes; it used to free the results under
        // the running pass.
        DuringSearchCase{"ProcessPick", [](TZARNIIIForm& f, int pid) { f.PickProcess(pid); },
                         [](TZARNIIIForm& f, int pid) {
                             EXPECT_EQ(f.Session()->ProcessID(), pid);
                             EXPECT_EQ(f.Session()->ResultCount(), 0u);
                         }},
        DuringSearchCase{"TaskSwitch",
                         [](TZARNIIIForm& f, int) {
                             f.ChooseTask(1);
                         },
                         [](TZARNIIIForm& f, int) { EXPECT_EQ(f.CurrentTask(), 1u); }},
        DuringSearchCase{"TypeChange", [](TZARNIIIForm& f, int) { f.SearchBar().cmbSearchTypeChange(vtWord); },
                         [](TZARNIIIForm& f, int) {
                             EXPECT_EQ(f.Session()->DataType(), vtWord);
                             EXPECT_EQ(f.Session()->ResultCount(), 0u);
                         }},
        DuringSearchCase{"NewTask", [](TZARNIIIForm& f, int) { f.NewTask(); },
                         [](TZARNIIIForm& f, int) { EXPECT_EQ(f.CurrentTask(), 1u); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindow, ASearchAfterAnInterruptedOneFindsTheNewGame)
{
    TWindowUnderTest w;
    TDemoGame first({"--ballast", "64"});
    TDemoGame second({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    QMetaObject::invokeMethod(
        w.Form.get(), [&] { w.Form->PickProcess(second.Pid()); }, Qt::QueuedConnection);
    w.Search("0");
    w.Search(std::to_string(kGold));
    EXPECT_GE(w.Form->Session()->ResultCount(), 1u);
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), static_cast<int>(w.Form->Session()->ResultCount()));
    EXPECT_TRUE(w.User.Errors.empty());
}

TEST(MainWindow, CancelAtAProcessChangeKeepsTheOldProcessAndItsTable)
{
    TWindowUnderTest w;
    TDemoGame first, second;
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    w.Edits.push_back({"401000", "hand", "5", "双字", false});
    w.Form->ModifyTable().A1Click();
    ASSERT_TRUE(w.Form->ModifyTable().Modified());

    w.User.Answers = {TPromptAnswer::Cancel};
    w.Form->GamePicker().Select(second.Pid());
    w.Form->ProcessListChange();
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("运行程序改变，是否保存本次搜索结果？"));
    EXPECT_EQ(w.User.Asked[0].Buttons, TPromptButtons::YesNoCancel);
    EXPECT_EQ(w.User.Asked[0].Icon, TPromptIcon::Question);
    EXPECT_EQ(w.Form->Session()->ProcessID(), first.Pid());
    EXPECT_EQ(Control<QComboBox>(*w.Form, "游戏进程")->currentData().toInt(), first.Pid());
    EXPECT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    EXPECT_TRUE(w.Form->ModifyTable().Modified());
    EXPECT_FALSE(QFile::exists(w.Env.TableFileName()));

    // Closing now asks; Cancel keeps the window open.
    w.User.Answers = {TPromptAnswer::Cancel};
    EXPECT_FALSE(w.RequestClose());
    EXPECT_EQ(w.User.Asked.size(), 2u);
}

TEST(MainWindow, ATableThatCannotBeReadLeavesNoLocksOfTheGameBefore)
{
    TWindowUnderTest w;
    TDemoGame first, second({"--gold", std::to_string(kGold)});
    // The second game's gold is where a lock of the first game's row would write.
    ASSERT_TRUE(w.Form->PickProcess(second.Pid()));
    const uint64_t gold = FindGold(w, second);
    ASSERT_NE(gold, 0u);
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    w.Edits.push_back({AddressToText(gold), "gold", "5", "双字", true});
    w.Form->ModifyTable().A1Click();
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    ASSERT_TRUE(w.Form->ModifyTable().Table().Rows[0].IsLocked());

    // The program's table file is a folder now: it cannot be read.
    ASSERT_TRUE(QDir().mkpath(w.Env.TableFileName()));
    w.User.Answers = {TPromptAnswer::No};  // the first game's table is not saved
    const uint32_t before = ReadDWordOf(second.Pid(), gold);
    EXPECT_THROW(w.Form->PickProcess(second.Pid()), EFOpenError);
    EXPECT_EQ(w.Form->Session()->ProcessID(), second.Pid());
    EXPECT_EQ(w.Form->ModifyTable().Table().Count(), 0u);
    EXPECT_EQ(w.Form->ModifyTable().ApplyLocks(), 0);
    EXPECT_EQ(ReadDWordOf(second.Pid(), gold), before);
}

// Each question with its buttons, icon and the button that Enter presses.
struct QuestionCase {
    const char* name;
    std::function<void(TWindowUnderTest&)> ask;
    const char* text;
    const char* caption;
    TPromptButtons buttons;
    TPromptIcon icon;
    TPromptAnswer enter;
};

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionTest, NamesItsButtonsIconAndDefault)
{
    TWindowUnderTest w;
    TDemoGame game;
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Edits.push_back({"401000", "hand", "5", "双字", false});
    w.Form->ModifyTable().A1Click();
    w.User.Asked.clear();
    GetParam().ask(w);
    ASSERT_FALSE(w.User.Asked.empty());
    const TAsked& asked = w.User.Asked.back();
    EXPECT_EQ(asked.Text, U(GetParam().text));
    EXPECT_EQ(asked.Caption, U(GetParam().caption));
    EXPECT_EQ(asked.Buttons, GetParam().buttons);
    EXPECT_EQ(asked.Icon, GetParam().icon);
    EXPECT_EQ(asked.Default, GetParam().enter);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, QuestionTest,
    ::testing::Values(
        // Enter must not delete rows that cannot be restored.
        QuestionCase{"DeleteRows",
                     [](TWindowUnderTest& w) {
                         Control<QTreeView>(*w.Form, "修改表")->selectAll();
                         w.Form->ModifyTable().D1Click();
                     },
                     "搜索结果删除之后将无法恢复，您确实要删除吗？", "警告", TPromptButtons::YesNo,
                     TPromptIcon::Question, TPromptAnswer::No},
        QuestionCase{"DeleteTask",
                     [](TWindowUnderTest& w) {
                         w.Form->NewTask();
                         w.Form->DeleteTask();
                     },
                     "删除当前任务将同时删除尚未加入最终结果区的暂存结果并且无法恢复，您确实要删除吗？", "警告",
                     TPromptButtons::YesNo, TPromptIcon::Warning, TPromptAnswer::Yes},
        QuestionCase{"SaveAtClose",
                     [](TWindowUnderTest& w) {
                         w.User.Answers = {TPromptAnswer::Cancel};
                         w.RequestClose();
                     },
                     "搜索结果已经修改，是否保存本次搜索结果？", "提示", TPromptButtons::YesNoCancel,
                     TPromptIcon::Question, TPromptAnswer::Yes},
        QuestionCase{"FirstSearchFirst", [](TWindowUnderTest& w) { w.Form->SearchBar().NextSearch(); },
                     "尚未进行首次搜索，或首次搜索未成功，是否进行首次搜索？", "提示", TPromptButtons::YesNo,
                     TPromptIcon::Question, TPromptAnswer::Yes},
        QuestionCase{"EmptyFirstSearch", [](TWindowUnderTest& w) { w.Form->SearchBar().FirstSearch(); },
                     "请先在搜索框中输入要搜索的内容!", "提示", TPromptButtons::Ok, TPromptIcon::Information,
                     TPromptAnswer::Ok},
        QuestionCase{"EmptyNarrowing",
                     [](TWindowUnderTest& w) {
                         w.Search("0");
                         Control<QLineEdit>(*w.Form, "查找")->clear();
                         w.Form->SearchBar().NextSearch();
                     },
                     "请先在搜索框中输入要搜索的内容!", "提示", TPromptButtons::Ok, TPromptIcon::None,
                     TPromptAnswer::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindow, ClosingWithNothingUnsavedAsksNothing)
{
    TWindowUnderTest w;
    EXPECT_TRUE(w.RequestClose());
    EXPECT_TRUE(w.User.Asked.empty());
}

// The save button clears the modified mark and says so; closing then asks nothing.
TEST(MainWindow, SavingTheTableClearsTheMarkSoClosingAsksNothing)
{
    TWindowUnderTest w;
    TDemoGame game;
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Edits.push_back({"401000", U("金币").toStdString(), "5", "双字", false});
    w.Form->ModifyTable().A1Click();
    ASSERT_TRUE(w.Form->ModifyTable().Modified());
    w.Form->BkSkinMouseUpNotify("BTN_SAVE");
    EXPECT_FALSE(w.Form->ModifyTable().Modified());
    EXPECT_EQ(w.Form->SearchBar().StatusText(), U("表格已保存"));
    EXPECT_EQ(w.Form->SearchBar().PositionText(), U("当前地址"));
    EXPECT_EQ(TIniFile(w.Env.TableFileName().toStdString()).ReadString("Variable", "Offset1", ""), "401000");
    EXPECT_TRUE(w.RequestClose());
    EXPECT_TRUE(w.User.Asked.empty());
    // The note holds until the table changes again.
    w.Edits.push_back({"401004", "hp", "7", "双字", false});
    w.Form->ModifyTable().A1Click();
    EXPECT_EQ(w.Form->SearchBar().StatusText(), QString());
}

// The texts around the process box: the hint goes once a game is attached, the program
// never offers itself; the end of the search bar says "当前地址" when idle, whichever
// result is selected.
TEST(MainWindow, ProcessHintSelfAndCurrentAddress)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    w.Form->RefreshProcessList();
    EXPECT_LT(Control<QComboBox>(*w.Form, "游戏进程")->findData(static_cast<int>(::getpid())), 0);
    EXPECT_FALSE(Control<QLabel>(*w.Form, "进程提示")->isHidden());
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    EXPECT_TRUE(Control<QLabel>(*w.Form, "进程提示")->isHidden());

    w.Search(std::to_string(kGold));
    ASSERT_GE(w.Form->Session()->ResultCount(), 1u);
    EXPECT_EQ(w.Form->SearchBar().PositionText(), U("当前地址"));
    SelectResult(*w.Form, 0);
    EXPECT_EQ(w.Form->SearchBar().PositionText(), U("当前地址"));
    EXPECT_EQ(w.Form->SearchBar().StatusText(), QString());
}

// A game that exits: said once, no more reads or writes, the rows keep their last values
// and a save stores those.
TEST(MainWindow, AGameThatExitsKeepsTheTableAndSaysSoOnce)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Search(std::to_string(kGold));
    ASSERT_GE(w.Form->Session()->ResultCount(), 1u);
    SelectResult(*w.Form, 0);
    w.Form->AddResultToTable();
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    w.Form->ModifyTable().ApplyLocks();
    ASSERT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, std::to_string(kGold));

    ASSERT_EQ(::kill(game.Pid(), SIGKILL), 0);
    const QString ended = U("游戏已退出，锁定已停止");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w.Form->ModifyTable().ApplyLocks();
            return w.Form->SearchBar().StatusText() == ended;
        },
        20000));
    w.Form->SearchBar().ShowStatus("-");
    EXPECT_EQ(w.Form->ModifyTable().ApplyLocks(), 0);
    EXPECT_EQ(w.Form->SearchBar().StatusText(), "-");
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, std::to_string(kGold));
    w.Form->ModifyTable().SaveGameTable();
    EXPECT_EQ(TIniFile(w.Env.TableFileName().toStdString()).ReadString("Variable", "Value1", ""), std::to_string(kGold));
}

// A game with a table file is running when the window starts (or a new task opens): the
// process box shows no game until one is attached.
TEST(MainWindow, TheProcessBoxShowsOnlyAnAttachedGame)
{
    TWindowUnderTest w;
    TDemoGame game;
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Edits.push_back({"401000", U("金币").toStdString(), "5", "双字", false});
    w.Form->ModifyTable().A1Click();
    w.Form->ModifyTable().SaveGameTable();
    ASSERT_TRUE(QFile::exists(w.Env.TableFileName()));

    w.Form.reset();
    w.Form = std::make_unique<TZARNIIIForm>(&w.User);
    w.Form->RefreshProcessList();
    EXPECT_EQ(Control<QComboBox>(*w.Form, "游戏进程")->currentIndex(), -1);
    EXPECT_EQ(Control<QComboBox>(*w.Form, "游戏进程")->currentText(), QString());
    EXPECT_EQ(w.Form->Session() ? w.Form->Session()->ProcessID() : 0, 0);

    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    EXPECT_EQ(Control<QComboBox>(*w.Form, "游戏进程")->currentData().toInt(), game.Pid());
    w.Form->NewTask();
    EXPECT_EQ(Control<QComboBox>(*w.Form, "游戏进程")->currentIndex(), -1);
}

// Closing the window, by its button, the tray's 退出 or the window manager, leaves no
// window that keeps the program running, also while the game's picture is behind it.
TEST(MainWindow, ClosingLeavesNothingThatKeepsTheProgramRunning)
{
    const auto keepsRunning = [] {
        QStringList names;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isWindow() && widget->parentWidget() == nullptr &&
                widget->testAttribute(Qt::WA_QuitOnClose))
                names << widget->metaObject()->className();
        return names.join(' ').toStdString();
    };
    const std::vector<std::pair<const char*, std::function<void(TZARNIIIForm&)>>> closings{
        {"button", [](TZARNIIIForm& form) { form.BkSkinMouseUpNotify("BTN_CLO"); }},
        {"tray",
         [](TZARNIIIForm& form) {
             // Without a tray the same close runs.
             QAction* quit = nullptr;
             if (form.Tray().Icon() && form.Tray().Icon()->contextMenu())
                 for (QAction* action : form.Tray().Icon()->contextMenu()->actions())
                     if (action->text() == U("退出(&X)")) quit = action;
             if (quit) quit->trigger();
             else form.close();
         }},
        {"window manager",
         [](TZARNIIIForm& form) {
             QCloseEvent close;
             QCoreApplication::sendEvent(&form, &close);
             if (close.isAccepted()) form.hide();
         }},
    };
    for (const auto& [how, closeIt] : closings) {
        SCOPED_TRACE(how);
        TWindowUnderTest w;
        TBackgroundForm background(w.Form.get());
        w.Form->OverGame().SetBackground(&background);
        w.Form->show();
        background.show();
        ASSERT_FALSE(keepsRunning().empty());
        closeIt(*w.Form);
        EXPECT_FALSE(w.Form->isVisible());
        EXPECT_EQ(keepsRunning(), "");
        w.Form->OverGame().SetBackground(nullptr);
    }
}

TEST(MainWindow, YesAtATaskChangeSavesOnceAndAsksOnce)
{
    TWindowUnderTest w;
    TDemoGame game;
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Edits.push_back({"401000", U("金币").toStdString(), "5", "双字", false});
    w.Form->ModifyTable().A1Click();
    w.User.Answers = {TPromptAnswer::Yes};
    w.Form->NewTask();
    EXPECT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.Form->CurrentTask(), 1u);
    TIniFile saved(w.Env.TableFileName().toStdString());
    EXPECT_EQ(saved.ReadString("Variable", "Offset1", ""), "401000");
    EXPECT_EQ(saved.ReadString("Variable", "Var1", ""), U("金币").toStdString());
    // Nothing is left unsaved, so the next change asks nothing.
    EXPECT_FALSE(w.Form->ModifyTable().Modified());
    w.Form->ChooseTask(0);
    EXPECT_EQ(w.User.Asked.size(), 1u);
}

struct TableFileCase {
    const char* name;
    QByteArray file;  // table file bytes
    std::vector<std::string> captions;
};

class TableFileTest : public ::testing::TestWithParam<TableFileCase> {};

TEST_P(TableFileTest, LoadsWhatItCanAndNeverCrashes)
{
    TWindowUnderTest w;
    TDemoGame game;
    QFile file(w.Env.TableFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().file);
    file.close();
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    std::vector<std::string> captions;
    for (const TTableRow& row : w.Form->ModifyTable().Table().Rows) captions.push_back(row.Caption());
    EXPECT_EQ(captions, GetParam().captions);
    EXPECT_FALSE(w.Form->ModifyTable().Modified());
    // A lock pass over whatever was loaded harms nothing.
    w.Form->ModifyTable().ApplyLocks();
}

INSTANTIATE_TEST_SUITE_P(
    Files, TableFileTest,
    ::testing::Values(
        TableFileCase{"GapEndsTheTable",
                      "[Variable]\r\nOffset1=1000\r\nOffset2=2000\r\nOffset4=4000\r\nVar4=after the gap\r\n",
                      {"1000", "2000"}},
        TableFileCase{"GarbageValues",
                      "[Program]\r\nSearchType=nonsense\r\n[Variable]\r\nOffset1=zzzz\r\nValue1=abc\r\nDataType1=??\r\n"
                      "Locked1=锁定\r\nOffset2=\r\nDataType2=短浮点\r\nValue2=1e999x\r\nLocked2=锁定\r\n",
                      {"zzzz", ""}},
        TableFileCase{"NotAnIniFile", QByteArray("\x00\xff\xfe[[[=\n==\r\r\n[Variable\nOffset1", 30), {}},
        TableFileCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<TableFileCase>& info) { return std::string(info.param.name); });

TEST(MainWindow, TableFileKeepsChineseTextAndLockMarksOnlyWhenAsked)
{
    for (const bool saveLocked : {false, true}) {
        SCOPED_TRACE(saveLocked);
        TWindowUnderTest w;
        TSettingsStore(SettingsFileName()).WriteBool(zarnkeys::Modify, zarnkeys::SaveLocked, saveLocked);
        w.Form->LoadModifySettings();
        TDemoGame game;
        ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
        w.Edits.push_back({"401000", U("生命值").toStdString(), "5", "字", true});
        w.Form->ModifyTable().A1Click();
        w.Form->ModifyTable().SaveGameTable();

        QFile file(w.Env.TableFileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(platform::EncodeGB18030("Var1=生命值"))));
        EXPECT_EQ(bytes.contains(QByteArray::fromStdString(platform::EncodeGB18030("Locked1=锁定"))), saveLocked);

        w.Form->ModifyTable().LoadGameTable();
        ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
        EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Name, U("生命值").toStdString());
        EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].TypeText(), "字");
        EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].IsLocked(), saveLocked);
    }
}

TEST(MainWindow, DeletingAMiddleTaskKeepsTheOthersAndTheirResults)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    // Tasks 1, 3 and 5 with their own searches.
    w.Search(std::to_string(kGold));
    const uint32_t firstCount = w.Form->Session()->ResultCount();
    ASSERT_GE(firstCount, 1u);
    for (int slot : {2, 4}) {
        ASSERT_TRUE(w.Form->ChooseTask(slot));
        EXPECT_EQ(w.Form->CurrentTask(), static_cast<uint32_t>(slot));
        ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
        w.Form->SearchBar().cmbSearchTypeChange(vtWord);
        w.Search(slot == 2 ? "100" : "30");
    }
    const uint32_t fifthCount = w.Form->Session()->ResultCount();

    // Back to task 1: its results and type, without a new search.
    w.Form->ChooseTask(0);
    EXPECT_EQ(w.Form->Session()->ResultCount(), firstCount);
    EXPECT_EQ(w.Form->SearchBar().ResultModel().rowCount(), static_cast<int>(firstCount));
    EXPECT_EQ(Control<QComboBox>(*w.Form, "类型")->currentText(), U("双字"));

    w.User.Answers = {TPromptAnswer::Yes};
    w.Form->ChooseTask(2);
    w.Form->DeleteTask();
    EXPECT_EQ(w.User.Asked.back().Caption, U("警告"));
    EXPECT_EQ(w.Form->Tasks().Task(2), nullptr);
    EXPECT_EQ(w.Form->Tasks().TaskName(2), U("任务3"));
    ASSERT_NE(w.Form->Tasks().Task(0), nullptr);
    ASSERT_NE(w.Form->Tasks().Task(4), nullptr);
    EXPECT_EQ(w.Form->Tasks().Task(0)->ResultCount(), firstCount);
    EXPECT_EQ(w.Form->Tasks().Task(4)->ResultCount(), fifthCount);
    EXPECT_EQ(w.Form->CurrentTask(), 4u);
    EXPECT_EQ(w.Form->Tasks().SelectedSlot(), 4);
    EXPECT_EQ(Control<QComboBox>(*w.Form, "类型")->currentText(), U("字"));
    EXPECT_TRUE(w.Form->ModifyTable().Locking());
}

TEST(MainWindow, TaskLimitsAndRenaming)
{
    TWindowUnderTest w;
    // The only task cannot be deleted.
    w.Form->DeleteTask();
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("当前只剩下一个搜索任务，无法删除!"));

    for (int i = 1; i < TaskSlots; ++i) w.Form->NewTask();
    EXPECT_EQ(w.Form->CurrentTask(), 7u);
    w.User.Asked.clear();
    w.Form->BkSkinMouseUpNotify("BTN_NEW");
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text,
              U("创建任务将占用更多的系统资源而影响您的游戏\r\n\r\n最多创建8个搜索任务，建议使用现有任务!"));
    EXPECT_EQ(w.User.Asked[0].Icon, TPromptIcon::Information);
    EXPECT_EQ(w.Form->CurrentTask(), 7u);

    // A name typed into the selector and Enter renames the current task.
    Control<QComboBox>(*w.Form, "任务")->lineEdit()->setText(U("金币"));
    QTest::keyClick(Control<QComboBox>(*w.Form, "任务")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.Form->Tasks().TaskName(7), U("金币"));
    EXPECT_EQ(w.Form->CurrentTask(), 7u);
}

TEST(MainWindow, ASaveEditorThatCannotStartIsReported)
{
    TWindowUnderTest w;  // its program folder has no Tessel
    w.User.OpenFile = w.Env.Folder() + "game.sav";
    w.Form->BkSkinMouseUpNotify("BTN_OPEN");
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Caption, U("提示"));
    EXPECT_TRUE(w.User.Asked[0].Text.contains("Tessel"));
    // Cancelled file choice: nothing at all.
    w.User.OpenFile.clear();
    w.Form->LaunchSaveEditor();
    EXPECT_EQ(w.User.Asked.size(), 1u);
}

TEST(MainWindow, AProcessThatCannotBeReadIsReportedOnce)
{
    TWindowUnderTest w;
    // A child that has ended but was not waited for: its memory is gone.
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT), 0);
    w.Form->GamePicker().AddAndSelect("PID zombie    [zombie]", static_cast<int>(zombie));
    w.Form->ProcessListChange();
    w.Form->ProcessListChange();
    ::waitpid(zombie, nullptr, 0);
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("无法读取该进程的内存，请以足够的权限运行本程序。"));
    EXPECT_EQ(w.User.Asked[0].Caption, U("提示"));
    EXPECT_EQ(w.Form->Session()->ProcessID(), zombie);
}

TEST(MainWindow, MaxResultsSettingReachesEveryTask)
{
    TModifierEnvironment env;
    TSettingsStore(SettingsFileName()).WriteInteger(zarnkeys::Modify, zarnkeys::MaxResults, 3);
    TFakeUser user;
    TZARNIIIForm form(&user);
    TDemoGame game;
    ASSERT_TRUE(form.PickProcess(game.Pid()));
    Control<QLineEdit>(form, "查找")->setText("0");
    form.SearchBar().SearchEditorKeyPress();
    WaitForSearch(form);
    EXPECT_EQ(form.Session()->ResultCount(), 3u);
    // The status line says that more existed than were kept, until a task without that
    // search is shown.
    EXPECT_EQ(form.SearchBar().StatusText(), U("结果已达上限 3 个，另有更多结果未保存"));
    EXPECT_EQ(form.SearchBar().PositionText(), U("当前地址"));
    form.NewTask();
    EXPECT_EQ(form.Session()->ResultLimit(), 3u);
    EXPECT_EQ(form.SearchBar().StatusText(), QString());
}

TEST(MainWindow, UndoBringsBackTheResultsBeforeTheLastSearch)
{
    TModifierEnvironment env;
    TFakeUser user;
    TZARNIIIForm form(&user);
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(form.PickProcess(game.Pid()));
    auto search = [&](const char* text) {
        Control<QLineEdit>(form, "查找")->setText(text);
        form.SearchBar().SearchEditorKeyPress();
        WaitForSearch(form);
    };
    search("?");
    game.Do("gold+5");
    search("+");
    ASSERT_GT(form.Session()->ResultCount(), 0u);
    // After the snapshot comparison: no results, and the next search compares again.
    form.SearchBar().UndoLastSearch();
    EXPECT_EQ(Control<QLineEdit>(form, "找到")->text(), "0");
    EXPECT_TRUE(form.Session()->SnapshotMode());
    search("+");
    const uint32_t grown = form.Session()->ResultCount();
    ASSERT_GT(grown, 0u);
    // After a narrowing: the candidates before it.
    search("31342");
    ASSERT_LT(form.Session()->ResultCount(), grown);
    form.SearchBar().UndoLastSearch();
    EXPECT_EQ(form.Session()->ResultCount(), grown);
    EXPECT_EQ(Control<QLineEdit>(form, "找到")->text(), QString::number(grown));
}

TEST(MainWindow, AlignStepOtherThanOneOrTwoIsTheDefault)
{
    TModifierEnvironment env;
    TFakeUser user;
    TZARNIIIForm form(&user);
    TSettingsStore settings(SettingsFileName());
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"1", 1}, {"2147483647", 1}, {"3", 1},
                                                 {"0", 1}, {"-2", 1}, {"x", 1}};
    for (const auto& [stored, step] : cases) {
        settings.WriteString(zarnkeys::Modify, zarnkeys::AlignStep, stored);
        form.LoadModifySettings();
        ASSERT_NE(form.Session(), nullptr);
        EXPECT_EQ(form.Session()->Step(), step) << stored;
        form.NewTask();
        EXPECT_EQ(form.Session()->Step(), step) << "new task, " << stored;
    }
}

}  // namespace
