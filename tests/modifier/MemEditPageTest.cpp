// The memory page of the main window: page moves, the address field, the rows it
// follows, and edits that land in a real zarn-demo-game child.
#include "modifier/ModifierFixture.h"

#include "modifier/ModifyTableModel.h"
#include "skin/QUILPageControl.h"
#include "modifier/ResultListModel.h"
#include "core/KRTUtils.h"
#include "modifier/uMemEditPage.h"
#include "hexgrid/uStreamEditor.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct PageMoveCase {
    const char* name;
    const char* start;
    bool up;
    const char* text;   // AddrEdit afterwards
    uint64_t page;      // the grid's page address afterwards
};

void PrintTo(const PageMoveCase& c, std::ostream* os) { *os << c.name; }

class MemEditPageMoveTest : public ::testing::TestWithParam<PageMoveCase> {};

TEST_P(MemEditPageMoveTest, MovesByOnePage)
{
    const PageMoveCase& c = GetParam();
    TWindowUnderTest w;
    TMemEditPage& page = w.Form->MemEditPage();
    page.AddrEdit->setText(c.start);
    if (c.up) page.btnPageUpClick();
    else page.btnPageDownClick();
    EXPECT_EQ(page.AddrEdit->text().toStdString(), c.text);
    EXPECT_EQ(page.MEMEditor->PageAddress(), c.page);
    // The new page starts with its first byte under the cursor.
    EXPECT_EQ(page.MEMEditor->Page().CellAddress(page.MEMEditor->Col(), page.MEMEditor->Row()), c.page);
}

INSTANTIATE_TEST_SUITE_P(
    MemEdit, MemEditPageMoveTest,
    ::testing::Values(PageMoveCase{"UpFrom400000", "400000", true, "003FFF10", 0x3FFF10},
                      PageMoveCase{"DownBack", "003FFF10", false, "00400000", 0x400000},
                      PageMoveCase{"UpExactlyToZero", "F0", true, "00000000", 0},
                      PageMoveCase{"UpBelowZeroStopsAtZero", "10", true, "00000000", 0},
                      PageMoveCase{"UpAtZeroStaysAtZero", "00000000", true, "00000000", 0},
                      PageMoveCase{"BadTextIsPageZero", "zz", false, "000000F0", 0xF0},
                      PageMoveCase{"TwelveDigits", "7FFE12345670", false, "7FFE12345760", 0x7FFE12345760}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemEdit, TypedAddressPutsTheCursorOnItsByte)
{
    TWindowUnderTest w;
    TMemEditPage& page = w.Form->MemEditPage();
    page.AddrEdit->clear();
    QTest::keyClicks(page.AddrEdit, "401234");
    EXPECT_EQ(page.MEMEditor->PageAddress(), 0x401230u);
    EXPECT_EQ(page.MEMEditor->Row(), 1);
    EXPECT_EQ(page.MEMEditor->Col(), 5);
    EXPECT_EQ(page.MEMEditor->Page().Cell(0, 1), "00401230");
}

// The user picks the game's gold in the result list while the search page is shown,
// switches to the memory page and types a byte over the gold's lowest byte: the game has
// the new value at once.
TEST(MemEdit, AnEditReachesTheGame)
{
    TWindowUnderTest w;
    TDemoGame game({"--gold", std::to_string(kGold)});
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    TMemEditPage& page = w.Form->MemEditPage();
    TStreamEditor& grid = *page.MEMEditor;
    EXPECT_EQ(grid.Stream(), w.Form->ProcStream());

    const uint64_t gold = FindGold(w, game);
    ASSERT_NE(gold, 0u);
    Control<QTreeView>(*w.Form, "搜索结果")->selectionModel()->select(w.Form->SearchBar().ResultModel().index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(page.AddrEdit->text().toStdString(), AddressToText(gold));
    EXPECT_EQ(grid.Page().CellAddress(grid.Col(), grid.Row()), gold);

    w.Form->ToggleMemPage();
    EXPECT_TRUE(w.Form->MemPageShown());
    const uint32_t before = ReadDWordOf(game.Pid(), gold);
    QTest::keyClicks(&grid, "5A");
    const uint32_t expected = (before & 0xFFFFFF00u) | 0x5Au;
    EXPECT_EQ(ReadDWordOf(game.Pid(), gold), expected);
    EXPECT_EQ(game.Value("gold"), std::to_string(expected));

    // The game changes its gold; the refresh shows it and leaves the cursor in place.
    const int goldCol = static_cast<int>(gold % 16) + 1;
    grid.Page().SelectCell(goldCol + 1, 2);
    game.Do("gold-1");
    page.MemEditorTimerTimer();
    EXPECT_EQ(grid.Col(), goldCol + 1);
    EXPECT_EQ(grid.Row(), 2);
    char low[3];
    std::snprintf(low, sizeof low, "%02X", (expected - 1) & 0xFFu);
    EXPECT_EQ(grid.Page().Cell(goldCol, 1), low);

    page.btnGoSearchPageClick();
    EXPECT_FALSE(w.Form->MemPageShown());

    // A row selected in the modify table moves the page too.
    w.Form->AddResultToTable();
    page.AddrEdit->setText("400000");
    Control<QTreeView>(*w.Form, "修改表")->selectionModel()->select(
        Control<QTreeView>(*w.Form, "修改表")->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(page.AddrEdit->text().toStdString(), AddressToText(gold));
    EXPECT_TRUE(w.User.Errors.empty());
}

// The grid never keeps the stream of a task that is gone.
TEST(MemEdit, FollowsTheCurrentTasksStream)
{
    TWindowUnderTest w;
    TStreamEditor& grid = *w.Form->MemEditPage().MEMEditor;
    TProcessStream* first = w.Form->ProcStream();
    EXPECT_EQ(grid.Stream(), first);
    w.Form->NewTask();
    ASSERT_EQ(w.Form->CurrentTask(), 1u);
    EXPECT_EQ(grid.Stream(), w.Form->ProcStream());
    EXPECT_NE(grid.Stream(), first);
    w.User.Answers = {TPromptAnswer::Yes};
    w.Form->DeleteTask();
    EXPECT_EQ(w.Form->CurrentTask(), 0u);
    EXPECT_EQ(grid.Stream(), first);
    EXPECT_EQ(w.Form->MemEditPage().AddrEdit->text(), "400000");
    EXPECT_EQ(grid.PageAddress(), 0x400000u);
}

}  // namespace
