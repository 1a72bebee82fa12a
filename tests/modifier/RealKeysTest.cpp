// Keys typed on a real X server (a private Xvfb, keys sent with xdotool through XTest)
// reach the window's handlers the way a player's keys do: through the combo boxes and
// the message box, not straight into a line edit.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "platform/XvfbServer.h"
#include "modifier/ModifyTableModel.h"
#include "guide/CDedaRud.h"
#include "ui/EventGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

XvfbServer* Server = nullptr;

// Gives `widget`'s top-level window the X focus, then `widget` the focus inside it.
void FocusOn(QWidget* widget)
{
    QWidget* window = widget->window();
    ASSERT_TRUE(WaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    ASSERT_TRUE(Server->Xdotool({"windowfocus", "--sync", std::to_string(window->winId())}));
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow() && widget->hasFocus(); }));
}

class RealKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "no Xvfb or xdotool";
        // The environment hides the display from the hotkeys; here they may have it.
        qputenv("DISPLAY", QByteArray::fromStdString(Server->Display()));
        // A guide of one game, with entries that can be typed in ASCII.
        const std::pair<const char*, const char*> files[] = {
            {"zarn.ini", "DownGamUrl=http://127.0.0.1:9/gam\r\n"},
            {"gam/zarngam.idx", "[DEMO.TXT]\r\nDemo game\r\n gold\r\n hp\r\n"},
            {"gam/demo.txt", "Title =demo\r\n{\\p\\sgold\r\ngold text\r\n}{\\p\\shp\r\nhp text\r\n}\r\n"}};
        for (const auto& [name, text] : files) {
            QFile file(Env.Folder() + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // The real message boxes: the point is which button Enter presses.
        Form = std::make_unique<TZARNIIIForm>();
        Form->show();
    }
    void TearDown() override { Form.reset(); }

    TModifierEnvironment Env;
    std::unique_ptr<TZARNIIIForm> Form;
};

TEST_F(RealKeys, EnterInTheTaskSelectorRenamesTheTask)
{
    FocusOn(Control<QComboBox>(*Form, "任务"));
    Control<QComboBox>(*Form, "任务")->lineEdit()->selectAll();
    ASSERT_TRUE(Server->Xdotool({"type", "--delay", "20", "boss"}));
    ASSERT_TRUE(Server->Xdotool({"key", "Return"}));
    EXPECT_TRUE(WaitFor([&] { return Form->Tasks().TaskName(0) == "boss"; }))
        << Form->Tasks().TaskName(0).toStdString();
    EXPECT_EQ(Form->CurrentTask(), 0u);
}

TEST_F(RealKeys, EnterInTheSearchBoxSearches)
{
    TDemoGame game({"--gold", "734215"});
    ASSERT_TRUE(Form->PickProcess(game.Pid()));
    FocusOn(Control<QLineEdit>(*Form, "查找"));
    Control<QLineEdit>(*Form, "查找")->clear();
    ASSERT_TRUE(Server->Xdotool({"type", "--delay", "20", "734215"}));
    ASSERT_TRUE(Server->Xdotool({"key", "Return"}));
    EXPECT_TRUE(WaitFor([&] { return !Form->SearchBar().Searching() && Form->Session()->ResultCount() >= 1; }));
}

TEST_F(RealKeys, EnterInTheGuideSearchFindsTheEntry)
{
    Form->BkSkinMouseUpNotify("BTN_ATC");
    TZARNDedaRudForm* guide = &Form->GuidePage();
    ASSERT_NE(guide, nullptr);
    FocusOn(guide->cmbDictInput);
    ASSERT_TRUE(Server->Xdotool({"type", "--delay", "20", "hp"}));
    ASSERT_TRUE(Server->Xdotool({"key", "Return"}));
    EXPECT_TRUE(WaitFor([&] { return guide->trvDict->currentItem() && guide->trvDict->currentItem()->text(0) == "hp"; }))
        << guide->cmbDictInput->currentText().toStdString();
}

TEST_F(RealKeys, DelThenEnterInTheTableKeepsTheRows)
{
    Form->ModifyTable().RunRowEditor = [](TRowEdit& edit) {
        edit = {"401000", "hand", "5", "双字", false};
        return true;
    };
    Form->ModifyTable().A1Click();
    Form->ModifyTable().A1Click();
    ASSERT_EQ(Form->ModifyTable().Table().Count(), 2u);
    Control<QTreeView>(*Form, "修改表")->selectAll();
    FocusOn(Control<QTreeView>(*Form, "修改表"));

    // Enter goes to the question once it is up and has the focus.
    bool answered = false;
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) {
            QTimer::singleShot(20, answer);
            return;
        }
        answered = Server->Xdotool({"windowfocus", "--sync", std::to_string(box->winId()), "key", "Return"});
    };
    QTimer::singleShot(0, answer);
    ASSERT_TRUE(Server->Xdotool({"key", "Delete"}));
    EXPECT_TRUE(WaitFor([&] { return answered && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(Form->ModifyTable().Table().Count(), 2u);
}

}  // namespace

int main(int argc, char** argv)
{
    XvfbServer server;
    if (XvfbServer::Installed() && server.Start(81, 89) && server.Run({"xdotool", "version"})) {
        Server = &server;
        qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TGuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    Server = nullptr;
    return result;
}
