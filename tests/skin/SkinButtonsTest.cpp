// Which hot areas are buttons for the accessibility tools, where a press reaches them and
// what they are called.

#include "skin/SkinButtons.h"
#include "skin/SkinRaster.h"

#include <gtest/gtest.h>

namespace {

HotAreaInfoRec Area(const char* name, QRect r, const char* hint = "")
{
    HotAreaInfoRec a;
    a.Name = QString::fromUtf8(name);
    a.Hint = QString::fromUtf8(hint);
    a.Points = {r.topLeft(), QPoint(r.right() + 1, r.top()), QPoint(r.right() + 1, r.bottom() + 1),
                QPoint(r.left(), r.bottom() + 1)};
    a.PointCount = 4;
    return a;
}

struct CaptionCase {
    const char* Code;
    const char* Hint;
    const char* Caption;
};

class SkinCaption : public testing::TestWithParam<CaptionCase> {};

TEST_P(SkinCaption, KnownCodesHaveTheirCaptionOthersTheirHintOrName)
{
    EXPECT_EQ(SkinButtonCaption(GetParam().Code, QString::fromUtf8(GetParam().Hint)), QString::fromUtf8(GetParam().Caption));
}

INSTANTIATE_TEST_SUITE_P(Codes, SkinCaption,
                         testing::Values(CaptionCase{"BTN_SCH", "按输入的数值开始新的搜索", "开始搜索"},
                                         CaptionCase{"BTN_STO", "", "停止搜索"},
                                         CaptionCase{"BTN_SAVEPIC", "x", "保存图片"},
                                         // letter case matters, as in the dispatch
                                         CaptionCase{"btn_sch", "小写", "小写"},
                                         CaptionCase{"MY_BUTTON", "我的按钮", "我的按钮"},
                                         CaptionCase{"MY_BUTTON", "", "MY_BUTTON"}));

TEST(SkinButtons, AreasAClickCannotReachAreNoButtons)
{
    HotAreaInfoRec line = Area("LINE", QRect(0, 0, 10, 10));
    line.Points.resize(2);
    THotAreaInfoArray areas{
        Area("A", QRect(10, 10, 20, 20), "hint A"),
        Area("HIDDEN", QRect(12, 12, 5, 5)),  // inside A, which is tried first
        line,
        Area("", QRect(60, 0, 10, 10)),       // reports no name
        Area("NOPOLY", QRect()),
        Area("B", QRect(15, 15, 20, 20)),     // its middle is A's, its far corner its own
    };
    areas[4].Points.clear();
    areas.push_back(Area("OFF", QRect(80, 0, 10, 10)));
    areas.back().Disabled = true;  // shown and named, only refuses presses

    const std::vector<TSkinButton> buttons = SkinButtons(areas);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].Code, "A");
    EXPECT_EQ(buttons[0].Caption, "hint A");
    EXPECT_EQ(buttons[0].Hint, "hint A");
    EXPECT_EQ(buttons[1].Code, "B");
    EXPECT_EQ(buttons[1].Area, 5);
    EXPECT_EQ(buttons[2].Code, "OFF");
    EXPECT_EQ(buttons[2].Bounds, QRect(80, 0, 11, 11));
    for (const TSkinButton& b : buttons) {
        // The press point is the button's own: no earlier area takes it.
        EXPECT_TRUE(PolygonContains(areas[size_t(b.Area)].Points, b.PressPoint.x(), b.PressPoint.y())) << qPrintable(b.Code);
        for (int i = 0; i < b.Area; ++i)
            EXPECT_FALSE(PolygonContains(areas[size_t(i)].Points, b.PressPoint.x(), b.PressPoint.y())) << qPrintable(b.Code);
    }
}

}  // namespace
