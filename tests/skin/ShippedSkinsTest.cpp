// The four skins the build draws into the program folder.

#include "skin/SkinButtons.h"
#include "skin/SkinModel.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Loads each skin in the parameter list at the end from the program folder and checks its geometry
// and images through TSkinModel. A parameter gives the skin's file, the one button that stands for
// the skin's own page, and the buttons it has beyond the common ones. SetUp loads the skin before
// each test body, so both tests start from a freshly loaded model. One test covers names, flags,
// corners and overlaps, the other the outline and the four looks.
struct ShippedSkin {
    const char* File;
    const char* OwnPage;
    std::vector<const char*> Extra;
};

const std::vector<const char*> Common{"BTN_MOD", "BTN_ATC", "BTN_SNA", "BTN_SET", "BTN_BAC", "BTN_MIN", "BTN_CLO"};

class ShippedSkinTest : public testing::TestWithParam<ShippedSkin> {
protected:
    void SetUp() override
    {
        // A set environment variable replaces the compiled-in folder, so the same binary can check
        // another program folder.
        const QString folder = qEnvironmentVariable("ZARN_PROGRAM_DIR", ZARN_PROGRAM_DIR);
        Model.LoadSkin(QDir(folder).filePath(GetParam().File));
    }
    const HotAreaInfoRec* Find(const QString& name) const
    {
        for (const HotAreaInfoRec& a : Model.HotAreas())
            if (a.Name == name) return &a;
        return nullptr;
    }
    TSkinModel Model;
};

TEST_P(ShippedSkinTest, HasEveryButtonInsideTheImageWithoutOverlaps)
{
    ASSERT_EQ(Model.SkinSize(), QSize(604, 443));
    std::vector<const char*> names = Common;
    names.insert(names.end(), GetParam().Extra.begin(), GetParam().Extra.end());
    // Together with the lookups below this rules out surplus areas: the modify skin needs exactly
    // 7 common + 8 own = 15.
    EXPECT_EQ(Model.HotAreas().size(), names.size());

    const QRect image(QPoint(0, 0), Model.SkinSize());
    const QRegion outline = Model.Outline();
    for (const char* name : names) {
        const HotAreaInfoRec* area = Find(name);
        // Must stop the test here, because the next lines dereference the pointer.
        ASSERT_NE(area, nullptr) << name;
        ASSERT_GE(area->Points.size(), 3u) << name;
        EXPECT_FALSE(area->Hint.isEmpty()) << name;
        EXPECT_FALSE(area->Disabled) << name;
        // The button of the skin's own page is a toggle that starts pressed; the others are plain
        // buttons that start up.
        EXPECT_EQ(area->Toggle, QString(name) == GetParam().OwnPage) << name;
        EXPECT_EQ(area->Down, QString(name) == GetParam().OwnPage) << name;
        for (const QPoint& p : area->Points) {
            EXPECT_TRUE(image.contains(p)) << name;
            EXPECT_TRUE(outline.contains(p)) << name << " corner outside the window outline";
        }
    }

    // No pixel belongs to two hot areas, neither for hits nor for the patched looks.
    std::vector<int> owner(static_cast<size_t>(image.width() * image.height()), -1);
    for (size_t i = 0; i < Model.HotAreas().size(); ++i)
        for (const TPixelSpan& s : PolygonSpans(Model.HotAreas()[i].Points, image))
            for (int x = s.X0; x <= s.X1; ++x) {
                // Row by row index: with a width of 604, pixel (3, 2) is entry 2 * 604 + 3 = 1211.
                // Spans include both X0 and X1.
                int& o = owner[static_cast<size_t>(s.Y * image.width() + x)];
                // The message is built only on failure, when o holds a real area index, so -1 is
                // never used as an index.
                ASSERT_EQ(o, -1) << qPrintable(Model.HotAreas()[i].Name) << " overlaps "
                                 << qPrintable(Model.HotAreas()[static_cast<size_t>(o)].Name) << " at " << x
                                 << "," << s.Y;
                o = static_cast<int>(i);
            }
}

TEST_P(ShippedSkinTest, OutlineIsNotRectangularAndLooksDiffer)
{
    const QRegion outline = Model.Outline();
    EXPECT_FALSE(outline.contains(QPoint(0, 0)));
    EXPECT_FALSE(outline.contains(QPoint(603, 0)));
    EXPECT_FALSE(outline.contains(QPoint(603, 442)));
    EXPECT_TRUE(outline.contains(QPoint(302, 220)));
    EXPECT_TRUE(Model.IsHoverEnabled());

    // Each button's centre differs between the normal, hover, pressed and disabled images.
    for (const HotAreaInfoRec& area : Model.HotAreas()) {
        QRect box;
        // United skips empty rectangles, so each corner enters as a 1 x 1 rectangle. Corners at x
        // 10 and 30 give a box 21 pixels wide.
        for (const QPoint& p : area.Points) box = box.united(QRect(p, QSize(1, 1)));
        QImage crops[4] = {Model.Normal().copy(box), Model.Hover().copy(box), Model.DownLook().copy(box),
                           Model.DisabledLook().copy(box)};
        // Compares the six pairs of looks over the whole bounding box; one differing pixel is
        // enough for a pair to pass.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) EXPECT_NE(crops[a], crops[b]) << qPrintable(area.Name) << a << b;
    }
}

TEST_P(ShippedSkinTest, EveryHotAreaIsAButtonWithItsCommandsCaption)
{
    // A new button without a caption of its own would be named by its hint only.
    const std::vector<TSkinButton> buttons = SkinButtons(Model.HotAreas());
    ASSERT_EQ(buttons.size(), Model.HotAreas().size());
    for (const TSkinButton& b : buttons) {
        EXPECT_FALSE(KnownSkinCaption(b.Code).isEmpty()) << qPrintable(b.Code);
        EXPECT_EQ(b.Caption, KnownSkinCaption(b.Code));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, ShippedSkinTest,
    testing::Values(ShippedSkin{"skins/modify/modify.ini", "BTN_MOD",
                                {"BTN_OPEN", "BTN_NEW", "BTN_DEL", "BTN_SAVE", "BTN_MEM", "BTN_SCH", "BTN_AGA",
                                 "BTN_STO"}},
                    ShippedSkin{"skins/atckplan/atckplan.ini", "BTN_ATC", {"BTN_GO"}},
                    ShippedSkin{"skins/snappic/snappic.ini", "BTN_SNA",
                                {"BTN_UPC", "BTN_SAVEPIC", "BTN_VIEW", "BTN_CLEAR"}},
                    ShippedSkin{"skins/setup/setup.ini", "BTN_SET", {}}),
    [](const testing::TestParamInfo<ShippedSkin>& info) {
        // Takes the folder as the test name, "skins/setup/setup.ini" giving "setup". Names must be
        // unique in the suite and free of slashes and dots.
        return QString(info.param.File).section('/', 1, 1).toStdString();
    });

}  // namespace
