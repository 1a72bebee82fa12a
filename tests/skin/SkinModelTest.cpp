// Loading a skin and what presses, moves and releases do to the composed face.

#include "core/Exceptions.h"
#include "skin/SkinFixture.h"
#include "skin/SkinModel.h"

#include <gtest/gtest.h>

namespace {

// Drives TSkinModel through loads, presses, moves and releases and reads the outcome back as
// colours of the composed face. SkinFixture supplies a folder of solid-colour images, so one pixel
// of the work image tells which look is showing. Load rewrites the skin file and loads it into the
// same model, which lets a test load twice and see what is reset. Many tests use the areas A, B
// and T, where A and B overlap and T is a toggle. A left press starts a pressed state that lasts
// until MouseUp or EndMove.
class SkinModelTest : public testing::Test {
protected:
    // A colour that matches none of the four looks comes back as Look::Unknown.
    Look At(int x, int y) const { return SkinFixture::LookOf(Model.Work().pixel(x, y)); }
    void Load(const QString& hotAreas) { Model.LoadSkin(Skin.Write(hotAreas)); }

    SkinFixture Skin;
    TSkinModel Model;
};

TEST_F(SkinModelTest, LoadsImagesOutlineAndHotAreas)
{
    Load(ThreeAreas);
    EXPECT_EQ(Model.SkinSize(), QSize(SkinFixture::W, SkinFixture::H));
    const QRegion outline = Model.Outline();
    // The white mask corner covers 0 to 9 in both directions, so (9, 9) is its last pixel and (10,
    // 9) already belongs to the window.
    EXPECT_FALSE(outline.contains(QPoint(9, 9)));
    EXPECT_TRUE(outline.contains(QPoint(10, 9)));
    EXPECT_TRUE(outline.contains(QPoint(99, 59)));
    ASSERT_EQ(Model.HotAreas().size(), 3u);
    EXPECT_EQ(Model.HotAreas()[0].Hint, "hint A");
    EXPECT_TRUE(Model.IsHoverEnabled());
    EXPECT_EQ(At(50, 50), Look::Normal);
}

TEST_F(SkinModelTest, CountZeroHasNoButtonsAndEveryLeftPressMoves)
{
    Load("");
    EXPECT_TRUE(Model.HotAreas().empty());
    // True tells the caller that the press should move the window, as no enabled area was hit.
    EXPECT_TRUE(Model.MouseDown(mbLeft, 20, 20));
    EXPECT_EQ(Model.CurrentID(), "");
}

TEST_F(SkinModelTest, BitmapThatCannotBeLoadedNamesTheFileAndKeepsHotAreas)
{
    Load(ThreeAreas);
    // The broken file asks for zero areas. The three old ones can survive only if the images are
    // loaded before the area list is touched.
    const QString broken = Skin.Write("[HOTAREAINFO]\nCount=0\n",
                                      "[BITMAPINFO]\nMaskBitmap=mask.bmp\nMouseUpBitmap=nothere.bmp\n");
    try {
        Model.LoadSkin(broken);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("nothere.bmp"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Model.HotAreas().size(), 3u);

    // Without a mask name the file "ERROR" in the skin's folder is tried.
    try {
        Model.LoadSkin(Skin.Write("", ""));
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The slash shows that the default name was joined to a folder path.
        EXPECT_NE(std::string(e.what()).find("/ERROR"), std::string::npos) << e.what();
    }
}

TEST_F(SkinModelTest, BadCornerStopsLoadingAndKeepsAreasReadSoFar)
{
    // A is complete, B fails at its first corner and C is never reached.
    EXPECT_THROW(Load("[HOTAREAINFO]\nCount=3\n1=A\n2=B\n3=C\n[A]\n1=1,1\n2=5,1\n3=5,5\n[B]\n1=1,x\n"),
                 EConvertError);
    ASSERT_EQ(Model.HotAreas().size(), 3u);
    EXPECT_EQ(Model.HotAreas()[0].Name, "A");
    EXPECT_EQ(Model.HotAreas()[0].Points.size(), 3u);
    EXPECT_EQ(Model.HotAreas()[1].Name, "B");
    // The list gets its full length before the areas are read, so C's entry exists but is still
    // blank.
    EXPECT_EQ(Model.HotAreas()[2].Name, "");
}

TEST_F(SkinModelTest, NulInCornerIsConversionError)
{
    // Writes just the bitmap section; the area text is appended below as raw bytes.
    const QString file = Skin.Write(QString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The length of 41 counts the NUL. Without it the byte array would end there and the rest of
    // the line would be lost.
    f.write(QByteArray("[HOTAREAINFO]\nCount=1\n1=A\n[A]\n1=246,\0 22\n", 41));
    // Flushes the appended bytes, which the load would otherwise miss.
    f.close();
    EXPECT_THROW(Model.LoadSkin(file), EConvertError);
    ASSERT_EQ(Model.HotAreas().size(), 1u);
    EXPECT_TRUE(Model.HotAreas()[0].Points.empty());
}

TEST_F(SkinModelTest, MissingPolygonSectionIsNeverHit)
{
    Load("[HOTAREAINFO]\nCount=1\n1=NOWHERE\n");
    EXPECT_EQ(Model.HotAreas()[0].PointCount, 0);
    // False as the last argument lets disabled areas count too, and still nothing is hit: an area
    // without corners covers no pixel, not even the origin.
    EXPECT_EQ(Model.HitTest(0, 0, false), -1);
    EXPECT_TRUE(Model.MouseDown(mbLeft, 0, 0));
}

TEST_F(SkinModelTest, HoverPressAndReleaseLooks)
{
    Load(ThreeAreas);
    // MouseMove returns true when it handled the move, and false while a press is held.
    ASSERT_TRUE(Model.MouseMove(12, 12));
    EXPECT_EQ(Model.CurrentID(), "A");
    EXPECT_EQ(At(12, 12), Look::Hover);
    EXPECT_TRUE(Model.ButtonCursor());
    EXPECT_TRUE(Model.ShowHint());
    EXPECT_EQ(Model.HintText(), "hint A");

    // False because the press belongs to a button, so the window must stay where it is.
    EXPECT_FALSE(Model.MouseDown(mbLeft, 12, 12));
    EXPECT_EQ(Model.CurrentID(), "A");
    EXPECT_EQ(At(12, 12), Look::Down);
    // Moves are ignored while pressed: the pressed look stays when the pointer leaves.
    EXPECT_FALSE(Model.MouseMove(90, 50));
    EXPECT_EQ(At(12, 12), Look::Down);

    Model.MouseUp(12, 12);
    EXPECT_FALSE(Model.IsPressed());
    // The pointer is still over A at release, so A goes to the hover look and not back to normal.
    EXPECT_EQ(At(12, 12), Look::Hover);

    ASSERT_TRUE(Model.MouseMove(90, 50));
    EXPECT_EQ(Model.CurrentID(), "");
    EXPECT_FALSE(Model.ButtonCursor());
    EXPECT_FALSE(Model.ShowHint());
    EXPECT_EQ(At(12, 12), Look::Normal);
}

TEST_F(SkinModelTest, AreaWithoutHintSwitchesHintsOff)
{
    Load(ThreeAreas);
    Model.MouseMove(12, 12);
    // The point (35, 35) lies in B only, since A ends at 30. B has a button cursor but no hint
    // text, so hints go off.
    Model.MouseMove(35, 35);
    EXPECT_EQ(Model.CurrentID(), "B");
    EXPECT_TRUE(Model.ButtonCursor());
    EXPECT_FALSE(Model.ShowHint());
}

TEST_F(SkinModelTest, OverlapFirstAreaWinsHitsLaterAreaCoversPatches)
{
    Load(ThreeAreas);
    EXPECT_EQ(Model.HitTest(25, 25, true), 0);
    EXPECT_EQ(Model.HitTest(30, 30, true), 1);  // A's right and bottom edges are outside
    Model.SetHotAreaEnabled("A", false);
    // With true the disabled A is skipped and the hit falls through to B; with false A still wins
    // by its place in the list.
    EXPECT_EQ(Model.HitTest(25, 25, true), 1);
    EXPECT_EQ(Model.HitTest(25, 25, false), 0);
    Model.SetHotAreaEnabled("B", false);
    Model.SetHotAreaEnabled("A", true);
    // B is disabled and later in the list: its look covers A where they overlap.
    Model.MouseMove(12, 12);
    EXPECT_EQ(At(12, 12), Look::Hover);
    // A is hovered, yet this shared point shows B's look. Hits take the first area in the list,
    // while painting lets the last one win.
    EXPECT_EQ(At(25, 25), Look::Disabled);
}

TEST_F(SkinModelTest, ToggleStaysDownAndItsSwitchingUpPressShowsNormal)
{
    Load(ThreeAreas);
    EXPECT_FALSE(Model.MouseDown(mbLeft, 55, 15));
    // The toggle switches on the press itself and does not wait for the release.
    EXPECT_TRUE(Model.HotAreas()[2].Down);
    EXPECT_EQ(At(55, 15), Look::Down);
    Model.MouseUp(55, 15);
    EXPECT_EQ(At(55, 15), Look::Down);  // down covers hover
    Model.MouseMove(56, 16);
    EXPECT_EQ(At(55, 15), Look::Down);
    Model.MouseMove(90, 50);
    EXPECT_EQ(At(55, 15), Look::Down);

    static_cast<void>(Model.MouseDown(mbLeft, 55, 15));
    EXPECT_FALSE(Model.HotAreas()[2].Down);
    // The press that switches T off shows the normal look at once, unlike a plain button, which
    // shows the pressed look. Hover appears only after the release.
    EXPECT_EQ(At(55, 15), Look::Normal);
    Model.MouseUp(55, 15);
    EXPECT_EQ(At(55, 15), Look::Hover);
}

TEST_F(SkinModelTest, ToggleInitialStateFromFileAndDisabledCoversDown)
{
    Load("[HOTAREAINFO]\nCount=1\n1=T|TRUE| ON |disable\n[T]\n1=50,10\n2=70,10\n3=70,30\n4=50,30\n");
    EXPECT_TRUE(Model.HotAreas()[0].Down);
    // The area is both down and disabled, and disabled covers down. The down state is kept
    // underneath, so enabling the area brings the pressed look back.
    EXPECT_EQ(At(55, 15), Look::Disabled);
    Model.SetHotAreaEnabled("T", true);
    EXPECT_EQ(At(55, 15), Look::Down);
}

TEST_F(SkinModelTest, PressOnDisabledAreaMovesWithEmptyId)
{
    Load(ThreeAreas);
    Model.SetHotAreaEnabled("T", false);
    // A disabled area acts like bare window for a press: it starts a move, leaves the id empty and
    // does not switch the toggle.
    EXPECT_TRUE(Model.MouseDown(mbLeft, 55, 15));
    EXPECT_EQ(Model.CurrentID(), "");
    EXPECT_FALSE(Model.HotAreas()[2].Down);
    EXPECT_TRUE(Model.IsPressed());
    // A press that became a window move is ended here without MouseUp, otherwise the moves below
    // would be ignored.
    Model.EndMove();
    EXPECT_FALSE(Model.IsPressed());
    // Hovering a disabled area names it but shows no hover look or button cursor.
    Model.MouseMove(55, 15);
    EXPECT_EQ(Model.CurrentID(), "T");
    EXPECT_FALSE(Model.ButtonCursor());
    EXPECT_EQ(At(55, 15), Look::Disabled);
}

TEST_F(SkinModelTest, ReleaseReportsTheAreaUnderThePointer)
{
    Load(ThreeAreas);
    static_cast<void>(Model.MouseDown(mbLeft, 12, 12));
    Model.MouseUp(55, 15);
    EXPECT_EQ(Model.CurrentID(), "T");
    // T shows hover and not down, because a release over a toggle does not switch it; only a press
    // does.
    EXPECT_EQ(At(55, 15), Look::Hover);
    EXPECT_EQ(At(12, 12), Look::Normal);

    // Other buttons never move the window or press an area, but their release reports it.
    EXPECT_FALSE(Model.MouseDown(mbRight, 12, 12));
    // The right press clears the id left by the last release but does not repaint the face.
    EXPECT_EQ(Model.CurrentID(), "");
    EXPECT_EQ(At(55, 15), Look::Hover);  // unchanged by the right press
    EXPECT_EQ(At(12, 12), Look::Normal);
    Model.MouseUp(12, 12);
    EXPECT_EQ(Model.CurrentID(), "A");

    // A release over nothing reports nothing and leaves the face as it was.
    static_cast<void>(Model.MouseDown(mbLeft, 12, 12));
    Model.MouseUp(90, 50);
    EXPECT_EQ(Model.CurrentID(), "");
    // A keeps its pressed look here because a release over nothing does not repaint.
    EXPECT_EQ(At(12, 12), Look::Down);
}

TEST_F(SkinModelTest, SameHoverAndPressedFileSwitchesHoverOff)
{
    // Hover and pressed name the same file, which switches hover off although the file exists and
    // loads.
    Model.LoadSkin(Skin.Write(ThreeAreas, "[BITMAPINFO]\nMaskBitmap=mask.bmp\nMouseUpBitmap=up.bmp\n"
                                          "MouseDownBitmap=down.bmp\nMouseOnBitmap=down.bmp\n"));
    EXPECT_FALSE(Model.IsHoverEnabled());
    Model.MouseMove(12, 12);
    EXPECT_EQ(Model.CurrentID(), "A");
    // The move still reports the area by name, but leaves the look, cursor and hint alone.
    EXPECT_EQ(At(12, 12), Look::Normal);
    EXPECT_FALSE(Model.ButtonCursor());
    EXPECT_FALSE(Model.ShowHint());
    // The release still patches from the hover file (here the pressed one).
    static_cast<void>(Model.MouseDown(mbLeft, 12, 12));
    Model.MouseUp(12, 12);
    EXPECT_EQ(At(12, 12), Look::Down);

    // Reloading a skin with distinct files switches hover on again.
    Load(ThreeAreas);
    EXPECT_TRUE(Model.IsHoverEnabled());
}

TEST_F(SkinModelTest, SetHotAreaEnabledMatchesNameExactly)
{
    Load(ThreeAreas);
    // The lookup is case-sensitive. An unknown name returns false and changes neither flags nor
    // face.
    EXPECT_FALSE(Model.SetHotAreaEnabled("a", false));
    EXPECT_FALSE(Model.HotAreas()[0].Disabled);
    EXPECT_EQ(At(12, 12), Look::Normal);
    EXPECT_TRUE(Model.SetHotAreaEnabled("A", false));
    // The face is repainted by the call itself, with no mouse event needed.
    EXPECT_EQ(At(12, 12), Look::Disabled);
    EXPECT_TRUE(Model.SetHotAreaEnabled("A", true));
    EXPECT_EQ(At(12, 12), Look::Normal);
}

TEST_F(SkinModelTest, ReloadResetsToggleAndDisabledStatesFromTheFile)
{
    Load(ThreeAreas);
    // Leaves T down and A disabled, so the second load has two changed states to reset.
    static_cast<void>(Model.MouseDown(mbLeft, 55, 15));
    Model.MouseUp(55, 15);
    Model.SetHotAreaEnabled("A", false);
    Load(ThreeAreas);
    EXPECT_FALSE(Model.HotAreas()[2].Down);
    EXPECT_FALSE(Model.HotAreas()[0].Disabled);
    EXPECT_EQ(At(12, 12), Look::Normal);
}

TEST_F(SkinModelTest, ImagesWithAlphaAreHandledAsOpaqueColour)
{
    QImage translucent(SkinFixture::W, SkinFixture::H, QImage::Format_ARGB32);
    // Fully transparent, but with the same colour values as the pressed look. Format_ARGB32 keeps
    // them at alpha 0, where a premultiplied format would turn them to black.
    translucent.fill(qRgba(30, 30, 230, 0));
    translucent.save(Skin.Path("down.bmp"), "PNG");  // a PNG behind a .bmp name loads too
    Load(ThreeAreas);
    static_cast<void>(Model.MouseDown(mbLeft, 12, 12));
    // The colour has to arrive unblended: had alpha been applied, the normal look beneath would
    // still show.
    EXPECT_EQ(At(12, 12), Look::Down);
}

}  // namespace
