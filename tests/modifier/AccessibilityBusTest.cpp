// ZARNIII and Tessel as the desktop's accessibility tools see them over the real AT-SPI
// bus: every control on every page has a name, and the skin's buttons are pressed through
// their accessibility action.

#include "platform/WindowManager.h"
#include "platform/XvfbServer.h"
#include "support/AtSpiReader.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kProgramDir = QStringLiteral(ZARN_PROGRAM_DIR);

class AccessibilityBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(Xvfb.Start(161, 169, "1024x768x24")) << "no free display in :161-:169";
        // A desktop's windows are framed and focused by its window manager.
        if (TWindowManager::Installed()) {
            ASSERT_TRUE(WindowManager.Start(Xvfb.Display())) << "openbox did not start";
        }
        ASSERT_TRUE(Bus.Start(QString::fromStdString(Xvfb.Display()))) << Bus.Error().toStdString();

        QDir dir(Home.path());
        for (const char* sub : {"gam", "cfg", "data", "run"}) dir.mkpath(sub);
        QFile::setPermissions(Home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The program folder's data, and a guide collection of its own.
        for (const char* shipped : {"skins", "zarn.ini", "backgnd.jpg"})
            QFile::link(kProgramDir + "/" + shipped, Home.path() + "/" + shipped);
        for (const QString& f : QDir(kProgramDir + "/gam").entryList(QDir::Files))
            QFile::copy(kProgramDir + "/gam/" + f, Home.path() + "/gam/" + f);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(Xvfb.Display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ZARN_HOME", Home.path());
        env.insert("XDG_CONFIG_HOME", Home.path() + "/cfg");
        env.insert("XDG_DATA_HOME", Home.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", Home.path() + "/run");
        Env = Bus.Environment(env);
    }

    void TearDown() override
    {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(30000);
        }
    }

    // Starts `program` and waits until its tree is on the bus.
    void Launch(const QString& program, const QStringList& args = {})
    {
        Program.setProcessEnvironment(Env);
        Program.setStandardOutputFile(Home.path() + "/out.txt");
        Program.setStandardErrorFile(Home.path() + "/err.txt");
        Program.start(program, args);
        ASSERT_TRUE(Program.waitForStarted(30000));
        const std::optional<TAtSpiRef> app = Bus.WaitForApplication(Program.processId());
        ASSERT_TRUE(app.has_value()) << "never appeared on the accessibility bus: " << Errors();
        App = *app;
    }
    std::string Errors() const
    {
        QFile f(Home.path() + "/err.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    TAtSpiNode Screen() { return Bus.Read(App, true); }
    // Waits until the screen shows a `role` named `name`, and returns it as read then.
    std::optional<TAtSpiNode> WaitForShown(const QString& role, const QString& name)
    {
        std::optional<TAtSpiNode> found;
        WaitFor([&] {
            const TAtSpiNode screen = Screen();
            if (const TAtSpiNode* n = FindNode(screen, role, name)) found = *n;
            return found.has_value();
        }, 120000);
        return found;
    }
    // Presses the skin button `caption` through its accessibility action.
    void Press(const QString& caption)
    {
        const TAtSpiNode screen = Screen();
        const TAtSpiNode* button = FindNode(screen, "push button", caption);
        ASSERT_NE(button, nullptr) << caption.toStdString() << " is not on the screen";
        ASSERT_TRUE(Bus.DoAction(button->Ref, "Press")) << caption.toStdString();
    }
    // The buttons and labels on the screen, for messages (a message box shows here too).
    std::string Shown()
    {
        QStringList out;
        std::function<void(const TAtSpiNode&)> walk = [&](const TAtSpiNode& n) {
            if (n.Role == "push button" || n.Role == "label") out << QString("%1%2").arg(n.Name, n.Has(AtSpiChecked) ? "(down)" : "");
            for (const TAtSpiNode& c : n.Children) walk(c);
        };
        walk(Screen());
        return out.join(' ').toStdString();
    }
    // The skin's own tab of a page is a toggle that is down on that page.
    void SwitchTo(const QString& tab)
    {
        Press(tab);
        ASSERT_TRUE(WaitFor([&] {
            const TAtSpiNode screen = Screen();
            const TAtSpiNode* b = FindNode(screen, "push button", tab);
            return b != nullptr && b->Has(AtSpiChecked);
        }, 120000)) << tab.toStdString() << " did not become the page shown; the screen: " << Shown();
    }

    XvfbServer Xvfb;
    TWindowManager WindowManager;
    TAtSpiBus Bus;
    QTemporaryDir Home;
    QProcessEnvironment Env;
    QProcess Program;
    TAtSpiRef App;
};

TEST_F(AccessibilityBusTest, EveryControlOfEveryPageIsNamedAndSkinButtonsPress)
{
    ASSERT_NO_FATAL_FAILURE(Launch(kProgramDir + "/ZARNIII"));
    ASSERT_TRUE(WaitForShown("push button", "开始搜索")) << "the modify page's buttons never showed";

    // Every button of the modify skin is there as a push button with its caption.
    const TAtSpiNode modify = Screen();
    for (const char* caption : {"修改", "攻略", "抓图", "设置", "最小化", "关闭", "返回游戏", "开始搜索", "继续搜索",
                                "停止搜索", "新建任务", "删除任务", "保存表格", "内存编辑", "存档编辑"})
        EXPECT_NE(FindNode(modify, "push button", QString::fromUtf8(caption)), nullptr) << caption;
    EXPECT_TRUE(FindNode(modify, "push button", "修改")->Has(AtSpiChecked));

    // A command of the modify page acts: a new task is the current task.
    Press("新建任务");
    EXPECT_TRUE(WaitForShown("combo box", "任务2")) << "新建任务 made no task";

    QStringList unnamed = UnnamedControls(modify);
    // The memory page, then each of the other pages through its tab.
    Press("内存编辑");
    ASSERT_TRUE(WaitForShown("filler", "内存数据")) << "内存编辑 did not show the memory page";
    unnamed << UnnamedControls(Screen());
    Press("内存编辑");
    ASSERT_TRUE(WaitForShown("tree", "搜索结果"));

    const struct {
        const char* Tab;
        std::vector<const char*> Buttons;
    } pages[] = {
        {"攻略", {"查找"}},
        {"抓图", {"上级目录", "保存图片", "缩放显示", "清除图片"}},
        {"设置", {}},
        {"修改", {"开始搜索"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.Tab);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(QString::fromUtf8(page.Tab)));
        const TAtSpiNode screen = Screen();
        for (const char* caption : page.Buttons)
            EXPECT_NE(FindNode(screen, "push button", QString::fromUtf8(caption)), nullptr) << caption;
        // The buttons of the page left are gone with its skin.
        if (QString::fromUtf8(page.Tab) != "修改") {
            EXPECT_EQ(FindNode(screen, "push button", "开始搜索"), nullptr);
        }
        unnamed << UnnamedControls(screen);
    }
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << "controls without a name:\n" << unnamed.join('\n').toStdString();
}

TEST_F(AccessibilityBusTest, TesselsControlsAreNamed)
{
    QFile save(Home.path() + "/game.sav");
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write(QByteArray(1000, '\x5a'));
    save.close();
    ASSERT_NO_FATAL_FAILURE(Launch(kProgramDir + "/Tessel", {save.fileName()}));
    ASSERT_TRUE(WaitForShown("push button", "打开"));
    const TAtSpiNode screen = Screen();
    EXPECT_NE(FindNode(screen, "filler", "文件数据"), nullptr);
    const QStringList unnamed = UnnamedControls(screen);
    EXPECT_TRUE(unnamed.isEmpty()) << "controls without a name:\n" << unnamed.join('\n').toStdString();
}

}  // namespace
