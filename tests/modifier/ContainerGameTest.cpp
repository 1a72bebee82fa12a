// A Windows game under Wine in a container of its own (a pid namespace, as Steam runs
// Proton games), on a private X server: its window says it is process 1, yet the window's
// process list and the modify hotkey find it by the id the rest of the machine knows it by.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "platform/XvfbServer.h"
#include "modifier/DropDownCombo.h"
#include "hotkey/HotKeyWatcher.h"
#include "platform/ProcessEnum.h"
#include "platform/X11Windows.h"
#include "ui/EventGuard.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

XvfbServer* Server = nullptr;

#ifdef ZARN_HUNTER_EXE
const char* const kHunterExe = ZARN_HUNTER_EXE;
#else
const char* const kHunterExe = nullptr;
#endif

const QString kCaption = QString::fromUtf8("宝藏猎人 Treasure Hunter");

bool Installed(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// hunter.exe under Wine as process 1 of a pid namespace with its own /proc; Wine's own
// processes (its server, services) join it there. Wine makes its prefix on the first
// start, which takes long on a busy machine.
class TContainedWineGame {
public:
    explicit TContainedWineGame(const QString& exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(Server->Display()));
        env.insert("WINEPREFIX", FPrefix.path() + "/prefix");
        env.insert("WINEDEBUG", "-all");
        // No offers to install Mono or Gecko: they would wait for an answer.
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        FUnshare.setProcessEnvironment(env);
        FUnshare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args;
        // Without root, a user namespace of our own allows the pid namespace.
        if (geteuid() != 0) args << "--user" << "--map-root-user";
        args << "--pid" << "--fork" << "--mount-proc" << "--kill-child" << "wine" << exe;
        FUnshare.start("unshare", args);
        FUnshare.waitForStarted();
    }
    ~TContainedWineGame()
    {
        // The end of process 1 ends everything in its namespace.
        if (FHostPid != 0) kill(static_cast<pid_t>(FHostPid), SIGKILL);
        if (FUnshare.state() != QProcess::NotRunning && !FUnshare.waitForFinished(60000)) FUnshare.kill();
        FUnshare.waitForFinished(60000);
    }
    TContainedWineGame(const TContainedWineGame&) = delete;
    TContainedWineGame& operator=(const TContainedWineGame&) = delete;

    [[nodiscard]] bool Running() const { return FUnshare.state() == QProcess::Running; }

    // The game's window, once Wine has shown it; the game as this machine knows it
    // (unshare's child) is known from then on.
    [[nodiscard]] uint32_t FindWindow()
    {
        for (const platform::X11WindowRecord& w : platform::ListTopLevelWindows(Server->Display().c_str())) {
            if (QString::fromStdString(w.Caption) != kCaption) continue;
            for (const platform::ProcessStat& s : platform::ReadProcessStats())
                if (s.ParentID == static_cast<uint32_t>(FUnshare.processId())) FHostPid = s.ProcessID;
            return w.Window;
        }
        return 0;
    }
    [[nodiscard]] uint32_t HostPid() const { return FHostPid; }

private:
    QTemporaryDir FPrefix;
    QProcess FUnshare;
    uint32_t FHostPid = 0;
};

TEST(ContainerGame, IsListedAndPickedByItsHostProcess)
{
    if (kHunterExe == nullptr) GTEST_SKIP() << "x86_64-w64-mingw32-gcc is not installed: no Windows game to run";
    if (!Server) GTEST_SKIP() << "no Xvfb or xdotool";
    if (!Installed("wine") || !Installed("unshare")) GTEST_SKIP() << "wine or unshare is not installed";
    TModifierEnvironment env;
    // The game's table, found by the game's program name.
    QFile table(env.TableFileName("hunter"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("[Variable]\nOffset1=401000\nName1=gold\n");
    table.close();
    qputenv("DISPLAY", QByteArray::fromStdString(Server->Display()));
    TFakeUser user;
    TZARNIIIForm form(&user);
    ASSERT_TRUE(form.OverGame().HotKeys().IsOpen());

    TContainedWineGame game(QString::fromUtf8(kHunterExe));
    ASSERT_TRUE(game.Running()) << "unshare did not start";
    uint32_t window = 0;
    // Only guards against a hang: Wine's first start makes its prefix.
    ASSERT_TRUE(WaitFor([&] { return (window = game.FindWindow()) != 0 || !game.Running(); }, 600000));
    ASSERT_NE(window, 0u) << "Wine ended before the game's window appeared";
    ASSERT_NE(game.HostPid(), 0u);
    ASSERT_NE(game.HostPid(), 1u);

    // The process list: the caption with the game's program, on the game's host process only.
    form.RefreshProcessList();
    const QComboBox* processList = Control<QComboBox>(form, "游戏进程");
    const QString item = kCaption + "[hunter.exe]";
    EXPECT_EQ(processList->findText(item), processList->findData(static_cast<int>(game.HostPid())));
    EXPECT_GE(processList->findText(item), 0);
    for (int i = 0; i < processList->count(); ++i) {
        if (processList->itemText(i).startsWith(kCaption)) {
            EXPECT_EQ(processList->itemData(i).toUInt(), game.HostPid()) << processList->itemText(i).toStdString();
        }
    }

    // The modify hotkey pressed over the game attaches the game, with its table.
    ASSERT_TRUE(Server->Run({"xdotool", "windowfocus", "--sync", std::to_string(window)}));
    ASSERT_TRUE(Server->Run({"xdotool", "key", "KP_Multiply"}));
    EXPECT_TRUE(WaitFor([&] {
        return form.Session() && form.Session()->ProcessID() == static_cast<int>(game.HostPid());
    }));
    EXPECT_EQ(form.ModifyTable().Table().Count(), 1u);
    EXPECT_TRUE(user.Errors.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    XvfbServer server;
    if (!GTEST_FLAG_GET(list_tests) && XvfbServer::Installed() && server.Start(101, 109) &&
        server.Run({"xdotool", "version"})) {
        Server = &server;
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TGuardedApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    Server = nullptr;
    return result;
}
