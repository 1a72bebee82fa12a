// The controls a page form lends its host, and a thread owned like any other object.
#include "ui/MainWindowPage.h"
#include "ui/OwnedThread.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A page form with two controls and the helper that lends them.
struct TPageForm {
    QWidget Form;
    QPointer<QLabel> Top = new QLabel(&Form);
    QPointer<QLabel> Bottom = new QLabel(&Form);
    std::unique_ptr<TLentControls> Lent = std::make_unique<TLentControls>();

    TPageForm()
    {
        Top->setGeometry(10, 20, 30, 40);
        Bottom->setGeometry(5, 15, 100, 100);
        Lent->SetControls({Top, Bottom});
    }
};

TEST(LentControls, MoveIntoTheHostInPlaceAndShowTheFirstOnTop)
{
    QWidget host;
    TPageForm page;
    page.Top->show();
    page.Lent->LendTo(&host);
    EXPECT_EQ(page.Top->parentWidget(), &host);
    EXPECT_EQ(page.Bottom->parentWidget(), &host);
    EXPECT_EQ(page.Top->geometry(), QRect(10, 20, 30, 40));
    EXPECT_TRUE(page.Top->isHidden());

    page.Lent->Show();
    EXPECT_FALSE(page.Top->isHidden());
    EXPECT_FALSE(page.Bottom->isHidden());
    // Children paint in list order: the last is on top.
    EXPECT_EQ(host.children().last(), page.Top.data());
    page.Lent->Hide();
    EXPECT_TRUE(page.Top->isHidden());
    EXPECT_TRUE(page.Bottom->isHidden());
}

TEST(LentControls, GoWithTheFormWhicheverOfFormAndHostGoesFirst)
{
    {
        QWidget host;
        TPageForm page;
        page.Lent->LendTo(&host);
        page.Lent.reset();
        EXPECT_TRUE(page.Top.isNull());
        EXPECT_TRUE(page.Bottom.isNull());
        EXPECT_TRUE(host.children().isEmpty());
    }
    {
        TPageForm page;
        auto host = std::make_unique<QWidget>();
        page.Lent->LendTo(host.get());
        host.reset();
        EXPECT_TRUE(page.Top.isNull());
        page.Lent.reset();  // nothing left to delete twice
    }
    {
        // Never lent, they stay the form's own children.
        TPageForm page;
        page.Lent.reset();
        EXPECT_FALSE(page.Top.isNull());
        EXPECT_EQ(page.Top->parentWidget(), &page.Form);
    }
}

TEST(OwnedThread, LettingGoEndsTheThreadsLoopAndWaitsForIt)
{
    std::atomic<bool> finished{false};
    TOwnedThread thread(new QThread);
    QObject::connect(thread.get(), &QThread::finished, [&] { finished = true; });
    thread->start();
    ASSERT_TRUE(thread->isRunning());
    thread.reset();
    EXPECT_TRUE(finished);
}

}  // namespace
