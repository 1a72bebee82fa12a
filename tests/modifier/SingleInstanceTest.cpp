// Single instance on a real X server: a second start brings the running window to the
// front and ends; once the first copy has ended, the program starts normally again.
#include "support/WaitFor.h"
#include "platform/SingleInstance.h"

#include "platform/XTestClient.h"
#include "platform/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kProgram = QStringLiteral(ZARN_PROGRAM_DIR "/ZARNIII");

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "no Xvfb";
        if (!Xvfb.Start(71, 79, "1024x768x24")) GTEST_FAIL() << "no free display in :71-:79";
        Display = QString::fromStdString(Xvfb.Display());

        QDir dir(Home.path());
        dir.mkpath("gam");
        dir.mkpath("cfg");
        dir.mkpath("run");
        QFile::setPermissions(Home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(QStringLiteral(ZARN_PROGRAM_DIR "/skins"), Home.path() + "/skins");
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("DISPLAY", Display);
        Env.insert("QT_QPA_PLATFORM", "xcb");
        Env.insert("ZARN_HOME", Home.path());
        Env.insert("XDG_CONFIG_HOME", Home.path() + "/cfg");
        Env.insert("XDG_RUNTIME_DIR", Home.path() + "/run");
    }

    void TearDown() override
    {
        for (QProcess* p : {&First, &Other}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    QString XDoTool(const QStringList& args)
    {
        QProcess tool;
        tool.setProcessEnvironment(Env);
        tool.start("xdotool", args);
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // What the n-th program started wrote to its standard error.
    QString Output(int n)
    {
        QFile file(QString("%1/err%2.txt").arg(Home.path()).arg(n));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList MainWindows() { return XDoTool({"search", "--onlyvisible", "--name", "^ZarnIII$"}).split('\n', Qt::SkipEmptyParts); }

    void Start(QProcess& process, const QString& program)
    {
        // Nobody reads the pipes here: a program that fills one would stop.
        process.setStandardOutputFile(QString("%1/out%2.txt").arg(Home.path()).arg(++Started));
        process.setStandardErrorFile(QString("%1/err%2.txt").arg(Home.path()).arg(Started));
        process.setProcessEnvironment(Env);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(20000));
    }

    XvfbServer Xvfb;
    QString Display;
    QTemporaryDir Home;
    QProcessEnvironment Env;
    QProcess First, Other;
    int Started = 0;
};

TEST_F(SingleInstanceTest, SecondStartBringsTheFirstToTheFrontAndEnds)
{
    Start(First, kProgram);
    ASSERT_TRUE(WaitFor([&] { return MainWindows().size() == 1; }, 20000))
        << "the main window did not appear: " << Output(1).toStdString();
    const QString mainWindow = MainWindows().front();

    // Another client's window takes the front and the focus. It is a plain X window of the
    // test's own, which never takes the focus back by itself.
    XTestClient client(Display.toStdString());
    ASSERT_TRUE(client.Ok());
    const xcb_window_t otherWindow = client.CreateWindow();
    client.Map(otherWindow);
    client.Sync();
    const QString other = QString::number(otherWindow);
    ASSERT_TRUE(WaitFor([&] {
        XDoTool({"windowraise", other});
        XDoTool({"windowfocus", "--sync", other});
        return XDoTool({"getwindowfocus"}) == other;
    }, 20000));

    QProcess second;
    Start(second, kProgram);
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_TRUE(WaitFor([&] { return XDoTool({"getwindowfocus"}) == mainWindow; }, 20000))
        << "focus on " << XDoTool({"getwindowfocus"}).toStdString() << ", main window " << mainWindow.toStdString()
        << ", other window " << other.toStdString();
    EXPECT_EQ(First.state(), QProcess::Running);
    EXPECT_EQ(MainWindows().size(), 1);

    // After the first copy has ended, the program starts normally.
    First.terminate();
    ASSERT_TRUE(First.waitForFinished(30000));
    QProcess third;
    Start(third, kProgram);
    EXPECT_TRUE(WaitFor([&] { return MainWindows().size() == 1; }));
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(3000);
}

TEST(SingleInstanceLock, OneHolderAtATimeAndFreedWithTheHolder)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/lock").toStdString();
    {
        platform::TSingleInstanceLock first(path);
        EXPECT_TRUE(first.Owned());
        platform::TSingleInstanceLock second(path);
        EXPECT_FALSE(second.Owned());
        EXPECT_FALSE(second.Failed());
    }
    platform::TSingleInstanceLock again(path);
    EXPECT_TRUE(again.Owned());
    // A lock file that cannot be made at all fails open: the program still starts.
    platform::TSingleInstanceLock nowhere(dir.path().toStdString() + "/missing/folder/lock");
    EXPECT_FALSE(nowhere.Owned());
    EXPECT_TRUE(nowhere.Failed());
}

}  // namespace
