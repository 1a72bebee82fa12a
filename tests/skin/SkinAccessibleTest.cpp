// The skin control as the accessibility tools see it: its buttons, their states, and a
// press through the accessibility action, which clicks as the mouse does.

#include "skin/SkinFixture.h"
#include "skin/SkinMap.h"
#include "support/WaitFor.h"

#include <QAccessible>
#include <QCursor>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class SkinAccessibleTest : public testing::Test {
protected:
    void SetUp() override
    {
        Map = new TSkinMap(&Form);
        Map->LoadSkin(Skin.Write(QString::fromUtf8(
            "[HOTAREAINFO]\nCount=3\n1=BTN_SCH|false||enable|按输入的数值开始新的搜索\n2=T|true|on||开关\n"
            "3=BTN_STO|false||disable\n"
            "[BTN_SCH]\n1=10,10\n2=30,10\n3=30,30\n4=10,30\n"
            "[T]\n1=50,10\n2=70,10\n3=70,30\n4=50,30\n"
            "[BTN_STO]\n1=10,40\n2=30,40\n3=30,55\n4=10,55\n")));
        Map->OnMouseUpNotify = [this](const QString& id, TMouseButton, TShiftState, int, int) { Ups << id; };
        Form.show();
        Skin0 = QAccessible::queryAccessibleInterface(Map);
    }
    QAccessibleInterface* Button(int i) const { return Skin0->child(i); }
    void Press(QAccessibleInterface* button) const
    {
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    SkinFixture Skin;
    QWidget Form;
    TSkinMap* Map = nullptr;
    QAccessibleInterface* Skin0 = nullptr;
    QStringList Ups;
};

TEST_F(SkinAccessibleTest, EveryHotAreaIsANamedPushButtonWithItsState)
{
    ASSERT_NE(Skin0, nullptr);
    ASSERT_EQ(Skin0->childCount(), 3);
    const struct {
        const char* Name;
        const char* Description;
        bool Checkable, Checked, Disabled;
    } expected[] = {
        {"开始搜索", "按输入的数值开始新的搜索", false, false, false},
        {"开关", "", true, true, false},
        {"停止搜索", "", false, false, true},
    };
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* b = Button(i);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(b, Button(i)) << "the same button is the same interface";
        EXPECT_EQ(b->role(), QAccessible::PushButton);
        EXPECT_EQ(b->text(QAccessible::Name), QString::fromUtf8(expected[i].Name));
        EXPECT_EQ(b->text(QAccessible::Description), QString::fromUtf8(expected[i].Description));
        EXPECT_EQ(b->state().checkable, expected[i].Checkable);
        EXPECT_EQ(b->state().checked, expected[i].Checked);
        EXPECT_EQ(b->state().disabled, expected[i].Disabled);
        EXPECT_EQ(b->parent(), Skin0);
        EXPECT_EQ(Skin0->indexOfChild(b), i);
        ASSERT_NE(b->actionInterface(), nullptr);
        EXPECT_EQ(b->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }
    EXPECT_EQ(Button(0)->rect(), QRect(Map->mapToGlobal(QPoint(10, 10)), QSize(21, 21)));
    EXPECT_EQ(Skin0->childAt(Map->mapToGlobal(QPoint(55, 15)).x(), Map->mapToGlobal(QPoint(55, 15)).y()), Button(1));
    EXPECT_EQ(Skin0->childAt(Map->mapToGlobal(QPoint(90, 50)).x(), Map->mapToGlobal(QPoint(90, 50)).y()), nullptr);

    Map->SetHotAreaEnabled("BTN_STO", true);
    EXPECT_FALSE(Button(2)->state().disabled);
}

TEST_F(SkinAccessibleTest, PressClicksFromTheEventLoopAsTheMouseDoes)
{
    QCursor::setPos(Form.mapToGlobal(QPoint(200, 200)));
    Press(Button(0));
    EXPECT_TRUE(Ups.isEmpty()) << "the caller is answered before the command runs";
    ASSERT_TRUE(WaitFor([&] { return !Ups.isEmpty(); }));
    EXPECT_EQ(Ups, QStringList{"BTN_SCH"});

    // A toggle switches as under the mouse; a disabled button refuses the press.
    Press(Button(1));
    Press(Button(2));
    Press(Button(0));
    ASSERT_TRUE(WaitFor([&] { return Ups.size() == 3; }));
    EXPECT_EQ(Ups, (QStringList{"BTN_SCH", "T", "BTN_SCH"}));
    EXPECT_FALSE(Button(1)->state().checked);
    EXPECT_FALSE(Map->Skin().IsPressed());
    EXPECT_EQ(SkinFixture::LookOf(Map->Skin().Work().pixel(20, 20)), Look::Normal) << "no pointer is over it";
    EXPECT_EQ(SkinFixture::LookOf(Map->Skin().Work().pixel(20, 45)), Look::Disabled);
}

TEST_F(SkinAccessibleTest, AQuestionInFrontBlocksThePressAsItBlocksTheMouse)
{
    QDialog question(&Form);
    question.setModal(true);
    question.show();
    Press(Button(0));
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });  // runs after the press's turn
    ASSERT_TRUE(WaitFor([&] { return served; }));
    EXPECT_TRUE(Ups.isEmpty());

    question.hide();
    Press(Button(0));
    ASSERT_TRUE(WaitFor([&] { return !Ups.isEmpty(); }));
}

TEST_F(SkinAccessibleTest, AnotherSkinReplacesTheButtonsAndEndsTheOldOnes)
{
    const QAccessible::Id old = QAccessible::uniqueId(Button(0));
    Press(Button(0));  // pending when the skin changes: it must not click the new skin's button
    Map->LoadSkin(Skin.Write("[HOTAREAINFO]\nCount=1\n1=BTN_GO\n[BTN_GO]\n1=10,10\n2=30,10\n3=30,30\n4=10,30\n"));
    EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
    ASSERT_EQ(Skin0->childCount(), 1);
    EXPECT_EQ(Button(0)->text(QAccessible::Name), QString::fromUtf8("查找"));
    EXPECT_EQ(Button(1), nullptr);

    Press(Button(0));
    ASSERT_TRUE(WaitFor([&] { return !Ups.isEmpty(); }));
    EXPECT_EQ(Ups, QStringList{"BTN_GO"});
}

}  // namespace
