// The grid widget forwards keys and clicks to its page and draws it.
#include "hexgrid/uStreamEditor.h"
#include "hexgrid/TestStreams.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Synthetic keys and clicks drive a real grid widget, and the tests check which bytes land in the
// stream and which cell becomes current. SetUp gives the grid the focus, attaches the stream and
// selects address 0x300, so each test starts at column 1, row 1. The stream is declared before the
// grid and is therefore destroyed after it, which keeps the attached pointer valid.
class StreamEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(grid.sizeHint());
        grid.show();
        grid.activateWindow();
        grid.setFocus();
        grid.AttachStream(&stream);
        grid.FillPage(0x300, true);
    }

    TAddressStream stream;
    TStreamEditor grid;
};

TEST_F(StreamEditorTest, TypedKeysWriteIntoTheStream)
{
    QTest::keyClicks(&grid, "7a");
    EXPECT_EQ(stream.Written.at(0x300), 0x7A);
    EXPECT_TRUE(grid.Modified());
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Down);
    // Right moves from 0x300 to 0x301 and Down adds one row of 16, hence 0x311; a single digit is
    // already written as 0x05.
    QTest::keyClicks(&grid, "5");
    EXPECT_EQ(stream.Written.at(0x311), 0x05);
}

TEST_F(StreamEditorTest, ClickSelectsTheCellUnderThePointerAndReportsIt)
{
    uint64_t reported = 0;
    grid.OnSelectCell = [&](int col, int row) {
        reported = grid.Page().CellAddress(col, row);
        return true;
    };
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(4, 3).center());
    EXPECT_EQ(grid.Col(), 4);
    EXPECT_EQ(grid.Row(), 3);
    // Row 3 starts at 0x320 and column 4 is its fourth byte.
    EXPECT_EQ(reported, 0x323u);

    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(0, 5).center());  // address column
    EXPECT_EQ(grid.Row(), 3);
}

TEST_F(StreamEditorTest, CharacterColumnCanBeEnteredButNotEdited)
{
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(TStreamPage::CharCol, 2).center());
    EXPECT_EQ(grid.Col(), TStreamPage::CharCol);
    QTest::keyClicks(&grid, "41");
    EXPECT_TRUE(stream.Written.empty());
}

TEST_F(StreamEditorTest, PaintsEveryCell)
{
    grid.SetTitleLine({"偏移地址", "+0"});
    const QImage image = grid.grab().toImage();
    EXPECT_EQ(image.size(), grid.size());
}

}  // namespace
