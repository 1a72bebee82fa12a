/*
 * Checks how a list of processes and a list of top-level windows become one task list, first on
 * fixed data and then on live processes. The fixed-data tests call JoinTaskList, CutUtf8, FindTask
 * and the text formatters directly, so they need neither a display nor child processes. The live
 * tests start an Xvfb server, put up a window that names an owner, run GetTaskList while a
 * TDisplayScope names that server, and look the owner up with FindTask. The window's connection
 * has to stay open until the list has been taken.
 */
#include "memory/TaskWindows.h"

#include "platform/ContainedWindow.h"
#include "platform/FakeTerminal.h"
#include "platform/XTestClient.h"
#include "platform/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Processes 10, 20 (program unreadable) and 30; windows of 10 (two), 20 and of an
// unlisted process 99, in stacking order.
class Join : public testing::Test {
protected:
    std::vector<TProcessItem> processes_{{"/games/hero", 10}, {"", 20}, {"/usr/bin/tool", 30}};
    // Process 10's two windows are kept apart by other owners' windows, so a join that only looks
    // at neighbouring entries would miss the second one.
    std::vector<TWindowItem> windows_{
        {"Hero", 0x400001, 10}, {"Unlisted", 0x500001, 99}, {"Zombie", 0x600001, 20}, {"Hero setup", 0x400007, 10}};
};

TEST_F(Join, OneEntryPerProcessWithItsLowestListedWindow) {
    TTaskList tasks;
    JoinTaskList(processes_, windows_, tasks);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].ProcessID, 10u);
    EXPECT_EQ(tasks[0].ExeName, "/games/hero");
    // Of 0x400001 and 0x400007 the one later in the list wins, and the caption must come from that
    // same window.
    EXPECT_EQ(tasks[0].Wnd, 0x400007u);
    EXPECT_EQ(tasks[0].Caption, "Hero setup");
    // A process whose program cannot be read still gets its window.
    EXPECT_EQ(tasks[1].ExeName, "");
    EXPECT_EQ(tasks[1].Wnd, 0x600001u);
    EXPECT_EQ(tasks[1].Caption, "Zombie");
    // Process 30 owns no window: it keeps its entry, with 0 and an empty caption. Window 0x500001
    // of process 99 adds no entry, hence the size of three.
    EXPECT_EQ(tasks[2].Wnd, 0u);
    EXPECT_EQ(tasks[2].Caption, "");
}

TEST_F(Join, ReplacesWhatTheListHeldBefore) {
    TTaskList tasks(7, TTaskInfo{5, "/old", 9, "old"});
    // An empty window list still rebuilds the tasks: the seven old entries give way to three, and
    // no old window or caption shows through.
    JoinTaskList(processes_, {}, tasks);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].Wnd, 0u);
    EXPECT_EQ(tasks[0].Caption, "");
}

TEST_F(Join, EmptyProcessListLeavesTheListAsItWas) {
    TTaskList tasks(1, TTaskInfo{5, "/old", 9, "old"});
    // Here the empty list is the process list. Nothing is rebuilt even though windows are passed,
    // so a caller cannot take an unchanged list as proof that its processes still run.
    JoinTaskList({}, windows_, tasks);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].ExeName, "/old");
}

TEST_F(Join, CutsLongTextsOnACharacterBoundary) {
    // The last character takes three bytes after the first 259, so a limit of 259, 260 or 261
    // bytes gives the same 259-byte result. The one-byte caption below shows the exact limit
    // instead.
    const std::string path = "/" + std::string(258, 'a') + "勇";  // 262 bytes
    const std::string caption(300, 'c');
    TTaskList tasks;
    JoinTaskList({{path, 10}}, {{caption, 1, 10}}, tasks);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].ExeName, path.substr(0, 259));
    EXPECT_EQ(tasks[0].Caption, caption.substr(0, kTaskTextMax));
}

struct CutCase {
    std::string text;
    size_t max;
    std::string expected;
};
// GoogleTest finds PrintTo by the argument's type and uses it to show the parameter; without it a
// failing case would be printed as raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << '"' << c.text << "\" " << c.max; }

class Cut : public testing::TestWithParam<CutCase> {};

TEST_P(Cut, NeverSplitsACharacter) {
    EXPECT_EQ(CutUtf8(GetParam().text, GetParam().max), GetParam().expected);
}

// The limit counts bytes: 勇 and 者 take three each and 😀 four. "a勇者" is 1 + 3 + 3 = 7 bytes, so a
// limit of 4 ends right after 勇, 3 falls inside it and leaves "a", and 6 falls inside 者 and leaves
// "a勇".
INSTANTIATE_TEST_SUITE_P(Cases, Cut,
                         testing::Values(CutCase{"abc", 3, "abc"}, CutCase{"abcd", 3, "abc"},
                                         CutCase{"a勇者", 4, "a勇"}, CutCase{"a勇者", 3, "a"},
                                         CutCase{"a勇者", 6, "a勇"}, CutCase{"勇", 2, ""},
                                         CutCase{"a😀b", 4, "a"}, CutCase{"a😀b", 5, "a😀"},
                                         CutCase{"", 0, ""}));

TEST(FindTask, FirstIndexOrMinusOne) {
    const TTaskList tasks{{7, "a", 0, ""}, {8, "b", 0, ""}, {7, "c", 0, ""}};
    // Id 7 is at indexes 0 and 2, and the first wins. The live tests check for a result of at
    // least 0 before using it as an index, because -1 cast to size_t would be far out of range.
    EXPECT_EQ(FindTask(tasks, 7), 0);
    EXPECT_EQ(FindTask(tasks, 8), 1);
    EXPECT_EQ(FindTask(tasks, 9), -1);
    EXPECT_EQ(FindTask({}, 7), -1);
}

struct ItemCase {
    TTaskInfo task;
    std::string expected;
};
void PrintTo(const ItemCase& c, std::ostream* os) { *os << '"' << c.task.Caption << "\" " << c.task.ExeName; }

class ItemText : public testing::TestWithParam<ItemCase> {};

// "%-12s[%s]" over the code page's bytes: a Chinese character is two of the twelve, a
// caption of twelve or more gets no space before "[".
TEST_P(ItemText, CaptionPaddedToTwelveCodePageBytesThenFileName) {
    EXPECT_EQ(TaskItemText(GetParam().task), GetParam().expected);
}

// "勇者传说之a" counts 5 * 2 + 1 = 11 bytes and gets one space, while "勇者传说 2 代" counts 13 and gets
// none. An empty caption is shown as 无标题, six bytes and six spaces. The file name starts after the
// last slash or backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemText,
    testing::Values(ItemCase{{1, "/games/hero", 5, "Hero"}, "Hero        [hero]"},
                    ItemCase{{1, "C:\\Games\\Hero.exe", 5, "Hero"}, "Hero        [Hero.exe]"},
                    ItemCase{{1, "hero", 5, "exactly 12 c"}, "exactly 12 c[hero]"},
                    ItemCase{{1, "hero", 5, "eleven char"}, "eleven char [hero]"},
                    ItemCase{{1, "", 5, "A caption longer than twelve"}, "A caption longer than twelve[]"},
                    ItemCase{{1, "/games/hero", 5, ""}, "无标题      [hero]"},
                    ItemCase{{1, "/games/hero", 5, "勇者传说"}, "勇者传说    [hero]"},
                    ItemCase{{1, "hero", 5, "勇者传说之王"}, "勇者传说之王[hero]"},
                    ItemCase{{1, "hero", 5, "勇者传说之a"}, "勇者传说之a [hero]"},
                    ItemCase{{1, "hero", 5, "勇者传说 2 代"}, "勇者传说 2 代[hero]"},
                    ItemCase{{1, "hunter.exe", 5, "宝藏猎人 Treasure Hunter"}, "宝藏猎人 Treasure Hunter[hunter.exe]"}));

TEST(TaskList, ProcessLinesMarkProcessesInAContainerWithTheirInnerId) {
    EXPECT_EQ(ProcessLineText({812, "/usr/games/hero", 0, "", 0}), "812\t/usr/games/hero");
    // The last field is the inner id; 0, as in the other two lines, adds no suffix.
    EXPECT_EQ(ProcessLineText({2275, "C:\\games\\hunter.exe", 0, "", 1}), "2275\tC:\\games\\hunter.exe (ns pid 1)");
    EXPECT_EQ(ProcessLineText({20, "", 0, "", 0}), "20\t");
}

TEST(TaskList, ListsThisProcessWithItsProgram) {
    TTaskList tasks;
    GetTaskList(tasks);
    const int self = FindTask(tasks, static_cast<uint32_t>(getpid()));
    ASSERT_GE(self, 0);
    EXPECT_EQ(tasks[static_cast<size_t>(self)].ExeName, std::filesystem::read_symlink("/proc/self/exe").string());
}

// A mapped top-level window of `pid` with a _NET_WM_NAME, as a game's window is.
xcb_window_t MapGameWindow(XTestClient& client, uint32_t pid, const std::string& name) {
    // The process id and the name are set before the window is mapped, so it never appears without
    // them.
    const xcb_window_t window = client.CreateWindow();
    client.SetPid(window, pid);
    client.SetNetName(window, name);
    client.Map(window);
    client.Sync();
    return window;
}

TEST(TaskList, JoinsAProcessWithItsXWindow) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.Start(56, 59)) << "no free display";
    // The client must outlive GetTaskList: an X server by default destroys a client's windows when
    // its connection closes.
    XTestClient client(server.Display());
    ASSERT_TRUE(client.Ok());
    const xcb_window_t window = MapGameWindow(client, static_cast<uint32_t>(getpid()), "勇者传说");

    TTaskList tasks;
    {
        // GetTaskList takes no display argument, so the scope around the call is what points it at
        // the test server.
        const TDisplayScope scope(server.Display().c_str());
        GetTaskList(tasks);
    }

    const int self = FindTask(tasks, static_cast<uint32_t>(getpid()));
    ASSERT_GE(self, 0);
    EXPECT_EQ(tasks[static_cast<size_t>(self)].Wnd, window);
    EXPECT_EQ(tasks[static_cast<size_t>(self)].Caption, "勇者传说");
}

// A game in a container names itself process 1 in its window; its caption goes to the
// process the server knows, and to no other.
TEST(TaskList, AContainedGamesWindowIsJoinedWithItsHostProcess) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.Start(56, 59)) << "no free display";
    const TContainedWindow game(server.Display(), "宝藏猎人 Treasure Hunter");
    // A system may refuse to create a pid namespace, so this skips the test with the reason rather
    // than failing it.
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    TTaskList tasks;
    {
        const TDisplayScope scope(server.Display().c_str());
        GetTaskList(tasks);
    }
    const int index = FindTask(tasks, static_cast<uint32_t>(game.HostPid()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(tasks[static_cast<size_t>(index)].Wnd, game.Window());
    EXPECT_EQ(tasks[static_cast<size_t>(index)].InnerProcessID, 1u);
    // The host has a process 1 of its own, and a join that trusted the id in the window would give
    // the caption to that one.
    for (const TTaskInfo& task : tasks) {
        if (task.ProcessID != static_cast<uint32_t>(game.HostPid())) {
            EXPECT_NE(task.Wnd, game.Window()) << task.ProcessID;
        }
    }
}

// A terminal emulator's window is joined with the game in front in its terminal: the
// terminal here is a process of the test's own that runs a session on a pseudo-terminal
// and puts a "game" in front there, as a shell does with a job.
TEST(TaskList, ATerminalsWindowIsJoinedWithTheGameInFrontInIt) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.Start(56, 59)) << "no free display";
    // The terminal emulator makes its window itself: the server knows the window as its.
    const TFakeTerminal fake([&server]() -> uint32_t {
        // A plain local client would close its connection when the callback returns, and the
        // window would vanish before the list is taken.
        static std::unique_ptr<XTestClient> client;  // open while the terminal runs
        client = std::make_unique<XTestClient>(server.Display());
        // 0 stands for failure and reaches the test through Made(), where the check against 0
        // stops it.
        return client->Ok() ? MapGameWindow(*client, static_cast<uint32_t>(getpid()), "ninvaders") : 0;
    });
    ASSERT_TRUE(fake.Started());
    const pid_t terminal = fake.Terminal();
    const uint32_t game = static_cast<uint32_t>(fake.Game());
    const xcb_window_t window = fake.Made();
    ASSERT_NE(window, 0u);
    TTaskList tasks;
    uint32_t overWindow = 0;
    {
        const TDisplayScope scope(server.Display().c_str());
        GetTaskList(tasks);
        overWindow = WindowGameProcess(static_cast<uint32_t>(terminal));
    }

    const int gameIndex = FindTask(tasks, game);
    const int terminalIndex = FindTask(tasks, static_cast<uint32_t>(terminal));
    EXPECT_EQ(overWindow, game);
    ASSERT_GE(gameIndex, 0);
    EXPECT_EQ(tasks[static_cast<size_t>(gameIndex)].Wnd, window);
    EXPECT_EQ(tasks[static_cast<size_t>(gameIndex)].Caption, "ninvaders");
    ASSERT_GE(terminalIndex, 0);
    // The window moves to the game rather than being listed twice: the terminal keeps its entry
    // but has no window.
    EXPECT_EQ(tasks[static_cast<size_t>(terminalIndex)].Wnd, 0u);
    // A window of a process that runs no terminal stays with its process.
    EXPECT_EQ(WindowGameProcess(static_cast<uint32_t>(getpid())), static_cast<uint32_t>(getpid()));

}

}  // namespace
