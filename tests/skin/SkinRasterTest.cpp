// Window outline from the mask, polygon rasterising and the polygon hit test.

#include "skin/SkinRaster.h"

#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill is what gives the tests a known starting
    // colour.
    img.fill(c);
    return img;
}

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

// Every pixel of the mask is in the region exactly when it is not a key pixel.
void ExpectRegionMatchesMask(const QImage& mask, const QRegion& region, QColor key, QColor tol)
{
    // ASSERT_EQ returns from this helper at the first wrong pixel, printing its x,y; the calling
    // test carries on after it.
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            ASSERT_EQ(region.contains(QPoint(x, y)), !IsKeyPixel(mask.pixel(x, y), key, tol)) << x << "," << y;
}

struct KeyCase {
    QColor Key, Tolerance, Pixel;
    bool Cut;
};
class KeyPixelTest : public testing::TestWithParam<KeyCase> {};
// Each channel must lie from Key to Key + Tolerance, both ends included. With key 10,20,30 and
// tolerance 5,0,10 that is 10..15, 20 and 30..40, so red 16 or green 21 alone keeps the pixel. For
// 200 + 100 the upper end passes 255, and 255 still counts while 199 does not.
TEST_P(KeyPixelTest, RangeIsInclusiveAndStopsAt255)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(IsKeyPixel(c.Pixel.rgb(), c.Key, c.Tolerance), c.Cut);
}
INSTANTIATE_TEST_SUITE_P(
    Ranges, KeyPixelTest,
    testing::Values(KeyCase{White, Black, QColor(255, 255, 255), true},
                    KeyCase{White, Black, QColor(254, 255, 255), false},
                    KeyCase{White, Black, QColor(255, 255, 254), false},
                    KeyCase{QColor(200, 200, 200), QColor(100, 100, 100), QColor(200, 200, 200), true},
                    KeyCase{QColor(200, 200, 200), QColor(100, 100, 100), QColor(255, 230, 201), true},
                    KeyCase{QColor(200, 200, 200), QColor(100, 100, 100), QColor(199, 255, 255), false},
                    KeyCase{QColor(10, 20, 30), QColor(5, 0, 10), QColor(15, 20, 40), true},
                    KeyCase{QColor(10, 20, 30), QColor(5, 0, 10), QColor(16, 20, 40), false},
                    KeyCase{QColor(10, 20, 30), QColor(5, 0, 10), QColor(10, 21, 30), false}));

TEST(MaskToRegion, AllKeptGivesFullRectangleAllCutGivesEmpty)
{
    const QRegion full = MaskToRegion(Filled(37, 11, Black), White, Black);
    EXPECT_EQ(full, QRegion(0, 0, 37, 11));
    EXPECT_TRUE(MaskToRegion(Filled(37, 11, White), White, Black).isEmpty());
    EXPECT_TRUE(MaskToRegion(QImage(), White, Black).isEmpty());
}

TEST(MaskToRegion, RunsAreMaximalRowPieces)
{
    QImage mask = Filled(6, 2, Black);
    mask.setPixel(2, 0, White.rgb());
    mask.setPixel(5, 0, White.rgb());
    mask.setPixel(0, 1, White.rgb());
    // Cutting columns 2 and 5 of row 0 leaves 0-1 and 3-4; cutting column 0 of row 1 leaves 1-5.
    // The vectors are compared in order, so runs must come row by row from the left.
    const std::vector<QRect> runs = MaskRuns(mask, White, Black);
    const std::vector<QRect> expected{QRect(0, 0, 2, 1), QRect(3, 0, 2, 1), QRect(1, 1, 5, 1)};
    EXPECT_EQ(runs, expected);
    ExpectRegionMatchesMask(mask, MaskToRegion(mask, White, Black), White, Black);
}

TEST(MaskToRegion, ManyRunsAcrossBatchesAndTolerance)
{
    // Columns repeat white (always cut), light grey (cut only with the tolerance) and a
    // kept colour, giving several thousand runs: more than one batch.
    QImage mask(200, 60, QImage::Format_RGB32);
    const QRgb colours[3] = {qRgb(255, 255, 255), qRgb(230, 240, 250), qRgb(199, 10, 255)};
    // The pattern shifts one column per row. With no tolerance only white is cut, which leaves 67
    // runs in each row, 4020 in all. With key 200 and tolerance 100 both light colours are cut and
    // single kept pixels remain, 4000 of them; red 199 lies just under the key.
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) mask.setPixel(x, y, colours[(x + y) % 3]);
    EXPECT_GT(MaskRuns(mask, White, Black).size(), 2000u);
    ExpectRegionMatchesMask(mask, MaskToRegion(mask, White, Black), White, Black);
    const QColor key(200, 200, 200), tol(100, 100, 100);
    EXPECT_GT(MaskRuns(mask, key, tol).size(), 2000u);
    ExpectRegionMatchesMask(mask, MaskToRegion(mask, key, tol), key, tol);
}

TEST(MaskToRegion, RowsWithTheSameRunsFormOneBand)
{
    // A rectangle with a hole: equal to the same shape built from plain rectangles.
    QImage mask = Filled(30, 20, Black);
    for (int y = 5; y < 10; ++y)
        for (int x = 8; x < 12; ++x) mask.setPixel(x, y, White.rgb());
    const QRegion expected = QRegion(0, 0, 30, 20).subtracted(QRegion(8, 5, 4, 5));
    EXPECT_EQ(MaskToRegion(mask, White, Black), expected);
    // Rows 0-4 give one rectangle, rows 5-9 one on each side of the hole and rows 10-19 one more.
    // A rectangle for each row piece would make 5 + 10 + 10 = 25.
    EXPECT_EQ(MaskToRegion(mask, White, Black).rectCount(), 4);
}

struct HitCase {
    int X, Y;
    bool Inside;
};
class RectangleHitTest : public testing::TestWithParam<HitCase> {};
TEST_P(RectangleHitTest, RightAndBottomEdgesAreOutside)
{
    // The corners span x 10 to 30 and y 20 to 40, but the pixels inside are 10..29 and 20..39: 20
    // by 20, the same as the difference of the corners.
    const std::vector<QPoint> rect{{10, 20}, {30, 20}, {30, 40}, {10, 40}};
    EXPECT_EQ(PolygonContains(rect, GetParam().X, GetParam().Y), GetParam().Inside);
}
INSTANTIATE_TEST_SUITE_P(Edges, RectangleHitTest,
                         testing::Values(HitCase{10, 20, true}, HitCase{29, 39, true}, HitCase{30, 30, false},
                                         HitCase{20, 40, false}, HitCase{9, 30, false}, HitCase{20, 19, false},
                                         HitCase{29, 20, true}, HitCase{10, 39, true}));

TEST(PolygonContains, NonzeroWindingFillsTheCentreOfAStar)
{
    // A five-pointed star drawn in one stroke: even-odd would leave the centre empty.
    const std::vector<QPoint> star{{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    // Going right from (50,50) two edges are crossed, both downwards, so the winding number is 2:
    // nonzero, though even. At (50,10) it is 1, and at (5,80) the four crossings cancel to 0.
    EXPECT_TRUE(PolygonContains(star, 50, 50));
    EXPECT_TRUE(PolygonContains(star, 50, 10));
    EXPECT_FALSE(PolygonContains(star, 5, 80));
    // Reversed direction winds the other way and is still inside.
    const std::vector<QPoint> reversed(star.rbegin(), star.rend());
    EXPECT_TRUE(PolygonContains(reversed, 50, 50));
}

TEST(PolygonContains, DegeneratePolygonsContainNothing)
{
    EXPECT_FALSE(PolygonContains({}, 0, 0));
    EXPECT_FALSE(PolygonContains({{0, 0}, {10, 10}}, 5, 5));
    EXPECT_FALSE(PolygonContains({{0, 0}, {10, 0}, {20, 0}}, 5, 0));
}

TEST(PolygonSpans, IncludeTheOutline)
{
    // The interior of (0,0)-(10,10) is 10 x 10 pixels; the outline adds row and column 10.
    const std::vector<QPoint> rect{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto spans = PolygonSpans(rect, QRect(0, 0, 100, 100));
    ASSERT_EQ(spans.size(), 11u);
    for (int y = 0; y <= 10; ++y) {
        EXPECT_EQ(spans[static_cast<size_t>(y)].Y, y);
        EXPECT_EQ(spans[static_cast<size_t>(y)].X0, 0);
        // X1 is the last pixel of the span, not one past it. PolygonContains leaves out the right
        // and bottom edges, so the two differ there.
        EXPECT_EQ(spans[static_cast<size_t>(y)].X1, 10);
    }
    // A line (two corners) is just its pixels.
    const auto line = PolygonSpans({{2, 5}, {6, 5}}, QRect(0, 0, 10, 10));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].X0, 2);
    EXPECT_EQ(line[0].X1, 6);
}

TEST(PolygonSpans, FarCornersAreClippedNotWalked)
{
    // The corners are 4,000,000,000 apart, more than a 32-bit int holds, so edge differences taken
    // in int would overflow. Only the four rows of the clip may appear.
    const std::vector<QPoint> huge{{-2000000000, -2000000000}, {2000000000, -2000000000},
                                   {2000000000, 2000000000}, {-2000000000, 2000000000}};
    const auto spans = PolygonSpans(huge, QRect(0, 0, 8, 4));
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].X0, 0);
    EXPECT_EQ(spans[0].X1, 7);
}

TEST(PatchPolygon, CopiesPolygonPixelsOnly)
{
    const QImage source = Filled(20, 20, QColor(1, 2, 3));
    QImage destination = Filled(20, 20, QColor(9, 9, 9));
    // The slanted side is x + y = 14: (4,4) lies inside it, (11,11) beyond it, and (1,1) outside
    // the two straight sides.
    PatchPolygon(source, destination, {{2, 2}, {12, 2}, {2, 12}});
    EXPECT_EQ(destination.pixel(2, 2), source.pixel(2, 2));
    EXPECT_EQ(destination.pixel(12, 2), source.pixel(0, 0));  // corner pixel of the outline
    EXPECT_EQ(destination.pixel(4, 4), source.pixel(0, 0));
    EXPECT_EQ(destination.pixel(11, 11), qRgb(9, 9, 9));
    EXPECT_EQ(destination.pixel(1, 1), qRgb(9, 9, 9));

    // Positions outside a smaller source are skipped; an empty destination is left alone.
    QImage wide = Filled(20, 20, QColor(9, 9, 9));
    // The polygon covers the whole destination, but the source ends at column and row 4, so (5,5)
    // keeps its old colour.
    PatchPolygon(Filled(5, 5, QColor(1, 2, 3)), wide, {{0, 0}, {19, 0}, {19, 19}, {0, 19}});
    EXPECT_EQ(wide.pixel(4, 4), qRgb(1, 2, 3));
    EXPECT_EQ(wide.pixel(5, 5), qRgb(9, 9, 9));
    QImage empty;
    PatchPolygon(source, empty, {{0, 0}, {5, 0}, {5, 5}});
    EXPECT_TRUE(empty.isNull());
}

}  // namespace
