// The hex editor frame: rows from the height, the scroll bar over the whole stream.
#include "saveedit/uHexEditor.h"
#include "search/MemoryStream.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class HexEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> data(5000, 0x11);
        stream.Write(data.data(), static_cast<int64_t>(data.size()));
        // Write leaves the position at the end, and the frame shows the page at the stream's
        // position, so it is rewound first.
        stream.SetPosition(0);
        frame.resize(599, 327);
        frame.AttachStream(&stream);
        frame.show();
    }

    TMemoryStream stream;
    THexEditor frame;
};

TEST_F(HexEditorTest, RowCountFollowsTheHeight)
{
    // One of the 20 rows holds no data, which leaves 19 * 16 = 304 bytes on a page. LargeStep() is
    // a row less, 288, so a page step keeps one row in sight. The 12 rows further down give 11 *
    // 16 = 176 bytes.
    EXPECT_EQ(frame.Editor->RowCount(), 20);
    EXPECT_EQ(frame.LargeStep(), 288);
    stream.SetPosition(0x123);
    frame.resize(599, 200);
    EXPECT_EQ(frame.Editor->RowCount(), 12);
    EXPECT_EQ(frame.Editor->Page().PageBytes(), 176);
    EXPECT_EQ(frame.Editor->PageAddress(), 0x120u) << "refilled at the same position";
}

TEST_F(HexEditorTest, ScrollBarSpansTheStream)
{
    // The maximum is the stream's size, not the size less a page, so the view can be moved to the
    // very end.
    EXPECT_EQ(frame.ScrollBarMaximum(), 5000);
    EXPECT_EQ(frame.ScrollBarPosition(), 0);
    EXPECT_EQ(frame.ScrollBar->pageStep(), 304);

    TMemoryStream small;
    small.SetSize(100);
    frame.AttachStream(&small);
    EXPECT_EQ(frame.ScrollBarMaximum(), 100);
    EXPECT_EQ(frame.ScrollBarPosition(), 0);
    // The frame outlives the local stream, so it gets the fixture's stream back before the local
    // one is destroyed.
    frame.AttachStream(&stream);
}

struct ScrollCase {
    const char* name;
    int64_t start;
    QAbstractSlider::SliderAction action;
    int64_t position;
};

class HexEditorScrollTest : public HexEditorTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(HexEditorScrollTest, ScrollingMovesTheViewAndSelectsTheByte)
{
    const ScrollCase& sc = GetParam();
    stream.SetPosition(sc.start);
    // The stream was moved directly, so the bar has to catch up or the action would start from its
    // old value.
    frame.UpdateScrollBar();
    frame.ScrollBar->triggerAction(sc.action);

    EXPECT_EQ(stream.Position(), sc.position);
    EXPECT_EQ(frame.ScrollBarPosition(), sc.position);
    // The view starts on a row of 16 while the column keeps the rest: position 293 gives page
    // address 288 and column 5 + 1 = 6.
    EXPECT_EQ(frame.Editor->PageAddress(), static_cast<uint64_t>(sc.position & ~15));
    EXPECT_EQ(frame.Editor->Row(), 1);
    EXPECT_EQ(frame.Editor->Col(), (sc.position & 15) + 1);
}

// Page steps move by LargeStep(), 288, and not by the bar's pageStep of 304: 5 + 288 = 293 and
// 1000 - 288 = 712. From 4990 the sum 5278 is cut to the maximum of 5000.
INSTANTIATE_TEST_SUITE_P(
    Actions, HexEditorScrollTest,
    ::testing::Values(ScrollCase{"DownArrow", 0, QAbstractSlider::SliderSingleStepAdd, 16},
                      ScrollCase{"UpArrowAtTop", 0, QAbstractSlider::SliderSingleStepSub, 0},
                      ScrollCase{"PageDown", 5, QAbstractSlider::SliderPageStepAdd, 293},
                      ScrollCase{"PageUp", 1000, QAbstractSlider::SliderPageStepSub, 712},
                      ScrollCase{"Bottom", 0, QAbstractSlider::SliderToMaximum, 5000},
                      ScrollCase{"PastTheEnd", 4990, QAbstractSlider::SliderPageStepAdd, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexEditorTest, DraggingTheThumbStopsAtAnyByte)
{
    frame.ScrollBar->setSliderDown(true);
    frame.ScrollBar->setSliderPosition(1000);
    frame.ScrollBar->setSliderDown(false);
    EXPECT_EQ(stream.Position(), 1000);
    // 1000 is 0x3E8: the row starts at 3E0, and byte 8 of the row is column 9.
    EXPECT_EQ(frame.Editor->PageAddress(), 0x3E0u);
    EXPECT_EQ(frame.Editor->Col(), 9);
    EXPECT_EQ(frame.Editor->Row(), 1);
}

TEST_F(HexEditorTest, EmptyStreamGivesAnEmptyRangeAndUnreadableCells)
{
    TMemoryStream empty;
    frame.AttachStream(&empty);
    EXPECT_EQ(frame.ScrollBarMaximum(), 0);
    EXPECT_EQ(frame.Editor->Page().Cell(1, 1), "??");
    frame.ScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(empty.Position(), 0);
    frame.AttachStream(&stream);
}

}  // namespace

namespace {

// A stream far larger than an int can count, delivering zeros.
class TBigStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        // Past the end the remainder is negative and counts as 0, since Seek does not clamp.
        const int64_t n = std::max<int64_t>(0, std::min(count, kSize - FPos));
        std::fill_n(static_cast<uint8_t*>(buffer), n, 0);
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        if (origin == TSeekOrigin::soCurrent) offset += FPos;
        if (origin == TSeekOrigin::soEnd) offset += kSize;
        return FPos = offset;
    }
    void SetSize(int64_t) override {}

    // 6442450944 bytes, about three times what the bar's int can hold.
    static constexpr int64_t kSize = int64_t{6} << 30;

private:
    int64_t FPos = 0;
};

TEST(HexEditorBigStreamTest, ScrollBarScalesStreamsBeyondTheIntRange)
{
    TBigStream stream;
    THexEditor frame;
    frame.resize(599, 327);
    frame.AttachStream(&stream);
    frame.show();
    // A unit of the bar stands for more than three bytes here, so rounding may cost the maximum a
    // few.
    EXPECT_GE(frame.ScrollBarMaximum(), TBigStream::kSize - 4);
    EXPECT_LE(frame.ScrollBarMaximum(), TBigStream::kSize);

    frame.ScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(stream.Position(), 16) << "arrow steps stay one row";
    frame.ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    // The end is reached exactly, whatever rounding took from the bar's maximum.
    EXPECT_EQ(stream.Position(), TBigStream::kSize);
    EXPECT_EQ(frame.Editor->PageAddress(), static_cast<uint64_t>(TBigStream::kSize));

    frame.ScrollBar->setSliderDown(true);
    frame.ScrollBar->setSliderPosition(frame.ScrollBar->maximum() / 2);
    frame.ScrollBar->setSliderDown(false);
    EXPECT_NEAR(static_cast<double>(stream.Position()), TBigStream::kSize / 2.0, 8.0);
}

}  // namespace
