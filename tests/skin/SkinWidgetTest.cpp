// The skinned window, the page control and the background window as widgets.

#include "core/Exceptions.h"
#include "skin/QUILPageControl.h"
#include "skin/SkinFixture.h"
#include "skin/SkinMap.h"
#include "skin/uBkWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <gtest/gtest.h>

namespace {

// Delivers a mouse event straight to the widget, with its handlers finished on return. A global
// position of (-1,-1) means none was given and pos is mapped instead; a test that moves the window
// must pass its own, because the mapping follows the window.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
          QPoint global = QPoint(-1, -1))
{
    const QPoint g = global == QPoint(-1, -1) ? w->mapToGlobal(pos) : global;
    QMouseEvent e(type, QPointF(pos), QPointF(g), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct Notice {
    QString Kind, ID;
    int Button = -1;
};

class SkinMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Form is the Qt parent and deletes Map, so the fixture does not.
        Map = new TSkinMap(&Form);
        Map->SetBtnCursor(Qt::PointingHandCursor);
        Map->LoadSkin(Skin.Write(ThreeAreas));
        // The handlers are set after LoadSkin, so Log holds only what the test's own events cause.
        Map->OnMouseDownNotify = [this](const QString& id, TMouseButton b, TShiftState, int, int) {
            Log.push_back({"down", id, b});
        };
        Map->OnMouseUpNotify = [this](const QString& id, TMouseButton b, TShiftState, int, int) {
            Log.push_back({"up", id, b});
        };
        Map->OnMouseMoveNotify = [this](const QString& id, TShiftState, int, int) { Log.push_back({"move", id}); };
    }
    // Reads the skin's working image, not the screen, so a look can be checked while the form is
    // hidden.
    Look At(int x, int y) const { return SkinFixture::LookOf(Map->Skin().Work().pixel(x, y)); }

    SkinFixture Skin;
    QWidget Form;
    TSkinMap* Map = nullptr;
    std::vector<Notice> Log;
};

TEST(SkinMapParent, MustBeAForm)
{
    QWidget form;
    QWidget child(&form);
    try {
        TSkinMap map(&child);
        FAIL() << "accepted a non-form parent";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Please Drop on a Form");
    }
    // Declared after form and so destroyed before it, which keeps form from deleting an object on
    // the stack.
    TSkinMap map(&form);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_THROW(map.SetParent(&child), Exception);
    TSkinMap orphan;  // no parent at all is allowed
    SUCCEED();
}

TEST_F(SkinMapTest, LoadSizesTheFormAndCutsItsOutline)
{
    EXPECT_EQ(Form.size(), QSize(SkinFixture::W, SkinFixture::H));
    EXPECT_EQ(Map->geometry(), QRect(0, 0, SkinFixture::W, SkinFixture::H));
    EXPECT_EQ(Form.mask(), Map->Skin().Outline());
    EXPECT_FALSE(Form.mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(Form.mask().contains(QPoint(50, 50)));

    QWidget other;
    TSkinMap follows(&other);
    // Qt holds back the resize events of a hidden widget, so the form is shown first and its
    // resize is delivered at once.
    other.show();
    other.resize(70, 30);
    EXPECT_EQ(follows.geometry(), QRect(0, 0, 70, 30));
}

TEST_F(SkinMapTest, ClickReportsTheAreaAndHoverSetsCursorAndHint)
{
    Send(Map, QEvent::MouseMove, {12, 12}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Map->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Map->toolTip(), "hint A");
    Send(Map, QEvent::MouseButtonPress, {12, 12}, Qt::LeftButton, Qt::LeftButton);
    Send(Map, QEvent::MouseButtonRelease, {12, 12}, Qt::LeftButton, Qt::NoButton);
    // (90,50) lies in no area: the cursor and hint go back, and the last notice is a move with an
    // empty ID.
    Send(Map, QEvent::MouseMove, {90, 50}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Map->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Map->toolTip(), "");
    ASSERT_EQ(Log.size(), 4u);
    EXPECT_EQ(Log[0].Kind + Log[0].ID, "moveA");
    EXPECT_EQ(Log[1].Kind + Log[1].ID, "downA");
    EXPECT_EQ(Log[2].Kind + Log[2].ID, "upA");
    EXPECT_EQ(Log[3].Kind + Log[3].ID, "move");
}

TEST_F(SkinMapTest, PressingOneAndReleasingOnAnotherReportsTheSecond)
{
    Send(Map, QEvent::MouseButtonPress, {12, 12}, Qt::LeftButton, Qt::LeftButton);
    Send(Map, QEvent::MouseMove, {55, 15}, Qt::NoButton, Qt::LeftButton);  // ignored while pressed
    // The release names the area under the pointer, T, and not the pressed A. The move between
    // them leaves no notice.
    Send(Map, QEvent::MouseButtonRelease, {55, 15}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].ID, "A");
    EXPECT_EQ(Log[1].Kind + Log[1].ID, "upT");
}

TEST_F(SkinMapTest, PressOutsideEnabledAreasMovesTheWindowByHand)
{
    // The offscreen platform has no system move, so the window follows the pointer.
    Map->SetHotAreaEnabled("A", false);
    Form.move(100, 100);
    // Taken once, before the window moves. Mapping (12,12) again later would add the window's own
    // shift to the pointer's, so the events below pass start plus an offset: 100 + 30 and 100 + 7
    // give (130,107).
    const QPoint start = Map->mapToGlobal(QPoint(12, 12));
    Send(Map, QEvent::MouseButtonPress, {12, 12}, Qt::LeftButton, Qt::LeftButton, start);
    EXPECT_TRUE(Map->MovingByHand());
    EXPECT_TRUE(Log.empty());  // the press is reported when the move ends
    Send(Map, QEvent::MouseMove, {12, 12}, Qt::NoButton, Qt::LeftButton, start + QPoint(30, 7));
    EXPECT_EQ(Form.pos(), QPoint(130, 107));
    Send(Map, QEvent::MouseButtonRelease, {12, 12}, Qt::LeftButton, Qt::NoButton, start + QPoint(30, 7));
    EXPECT_FALSE(Map->MovingByHand());
    EXPECT_FALSE(Map->Skin().IsPressed());
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Kind + Log[0].ID, "down");
}

TEST_F(SkinMapTest, RightButtonNeverMovesAndReportsAreasOnRelease)
{
    // A left press in this place would start a move. The right press is reported at once with an
    // empty ID, and the release by the area under it.
    Send(Map, QEvent::MouseButtonPress, {90, 50}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(Map->MovingByHand());
    Send(Map, QEvent::MouseButtonRelease, {12, 12}, Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].Kind + Log[0].ID, "down");
    EXPECT_EQ(Log[0].Button, mbRight);
    EXPECT_EQ(Log[1].Kind + Log[1].ID, "upA");
}

TEST_F(SkinMapTest, DoubleClickRaisesOnDblClickWithoutMoving)
{
    int clicks = 0;
    Map->OnDblClick = [&] { ++clicks; };
    Send(Map, QEvent::MouseButtonDblClick, {90, 50}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(Map->MovingByHand());
    EXPECT_FALSE(Map->Skin().IsPressed());
}

TEST_F(SkinMapTest, LeavingTheWindowClearsTheHoverLook)
{
    Send(Map, QEvent::MouseMove, {12, 12}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(At(12, 12), Look::Hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Map, &leave);
    EXPECT_EQ(At(12, 12), Look::Normal);
    EXPECT_EQ(Map->cursor().shape(), Qt::ArrowCursor);
}

TEST(PageControl, PagesFillTheBandSpaceRectangleAndFollowChanges)
{
    TQUILPageControl pages;
    pages.resize(376, 276);
    QWidget* first = new QWidget;
    QWidget* second = new QWidget;
    pages.AddPage(first, QString::fromUtf8("修改"));
    pages.AddPage(second, QString::fromUtf8("内存编辑"));
    pages.show();
    EXPECT_EQ(pages.ActivePage(), first);
    // All margins 0: the page covers the whole control, tabs included.
    const QRect covered = first->parentWidget()->geometry();
    // The page's own geometry is relative to its parent, so the parent's is read.
    EXPECT_EQ(covered, pages.rect());
    EXPECT_TRUE(covered.contains(pages.Tabs()->geometry()));

    int changes = 0;
    // This replaces whatever handler was set on the band space, so the layout checks below use a
    // second control, live, whose handler is untouched.
    pages.BandSpace().OnChange = [&] { ++changes; };
    pages.BandSpace().SetTop(0);  // even the same value notifies
    EXPECT_EQ(changes, 1);

    TQUILPageControl live;
    live.resize(376, 276);
    live.AddPage(new QWidget, "a");
    live.BandSpace().SetTop(-2);
    // A margin of -2 moves the top edge up by 2 and makes the height 276 + 2 = 278.
    EXPECT_EQ(live.Page(0)->parentWidget()->geometry(), QRect(0, -2, 376, 278));
    live.BandSpace().SetLeft(3);
    live.BandSpace().SetRight(4);
    live.BandSpace().SetBottom(5);
    // QRect from two points includes the bottom right one, hence the - 1: it is (371,270), and the
    // size is 369 by 273.
    EXPECT_EQ(live.AdjustRect(), QRect(QPoint(3, -2), QPoint(376 - 4 - 1, 276 - 5 - 1)));
    EXPECT_EQ(live.Page(0)->parentWidget()->geometry(), live.AdjustRect());

    pages.SetActivePage(second);
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_EQ(pages.Tabs()->currentIndex(), 1);
}

TEST(PageControl, EraseHandlerReplacesTheBackground)
{
    TQUILPageControl pages;
    pages.resize(50, 40);
    int erased = 0;
    pages.OnEraseBkgnd = [&](TQUILPageControl& sender, QPaintEvent&) {
        EXPECT_EQ(&sender, &pages);
        ++erased;
    };
    pages.BandSpace().SetTop(30);  // uncover part of the control
    // grab paints the control without showing it. How many paint events that takes is not fixed,
    // so at least one is asked for.
    const QImage shot = pages.grab().toImage();
    EXPECT_GE(erased, 1);
    EXPECT_FALSE(shot.isNull());
}

TEST(BackgroundForm, ScreenSizedBorderlessAndKeepsTheSizeTakenAtCreation)
{
    TBackgroundForm bk;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(bk.ScreenSize(), screen);
    EXPECT_TRUE(bk.windowFlags().testFlag(Qt::FramelessWindowHint));
    bk.move(50, 60);
    bk.resize(10, 10);
    bk.show();
    // The move and resize before show have no lasting effect: the form covers the screen from
    // (0,0).
    EXPECT_EQ(bk.geometry(), QRect(QPoint(0, 0), screen));
    EXPECT_EQ(bk.BkImage()->geometry(), bk.rect());
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    bk.BkImage()->SetPicture(picture);
    const QImage shown = bk.BkImage()->grab().toImage();
    // The grab may be larger than the widget on a scaled screen, so the middle is taken from its
    // own size.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}

TEST(BackgroundForm, APictureKeepsItsAspectRatioOnBlack)
{
    TStretchImage image;
    image.resize(200, 200);
    QImage picture(40, 10, QImage::Format_RGB32);  // wide: a band across the middle
    picture.fill(Qt::red);
    image.SetPicture(picture);
    // 40 x 10 scales by 5 to 200 x 50, leaving 75 black rows above and below; y 20 and 180 fall in
    // those.
    const QImage shown = image.grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(2, 100), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(100, 20), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(100, 180), QColor(Qt::black));
}

TEST(BackgroundForm, ActivatingItBringsTheMainWindowBack)
{
    QWidget main;
    main.resize(100, 100);
    TBackgroundForm bk(&main);
    bk.show();
    main.show();
    bk.activateWindow();
    // activateWindow only asks the window system, so the active window is also set within Qt, and
    // processEvents then runs what is queued before the check.
    QApplication::setActiveWindow(&bk);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main);
}

}  // namespace
