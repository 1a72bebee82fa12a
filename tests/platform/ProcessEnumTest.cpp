/*
 * Checks how running programs are named and how a terminal is traced to the program in front of
 * it. Tables of paths, arguments and process records drive the functions that only compute, while
 * the other tests start real children and look them up in the live process list. A forked child
 * shows this test's own executable until its exec is done, so the tests that run a copy of sleep
 * wait for that before they look. Zero serves throughout as the answer for "no process".
 */
#include "platform/ProcessEnum.h"

#include "platform/FakeTerminal.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct PathCase {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    std::string expected;
};
// The case name already stands in the test's name, so a failure adds the executable path here.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.exe; }

class ProgramPath : public testing::TestWithParam<PathCase> {};

TEST_P(ProgramPath, NamesTheProgramAGameIsKnownBy) {
    EXPECT_EQ(platform::ProgramPathFrom(GetParam().exe, GetParam().args), GetParam().expected);
}

// Only a Wine loader gives way to a program found in its arguments: bash with C:\x.exe stays bash,
// and wineserver stays itself despite its name. A command line packed into one string ends after
// the .exe in either letter case, so "C:\Program Files\Hero\Hero.EXE -windowed -fps 60" keeps the
// space in its folder and loses the options. When no program is found, the loader's own path is
// the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramPath,
    testing::Values(
        PathCase{"NativeProgram", "/usr/games/hero", {"hero", "--full"}, "/usr/games/hero"},
        PathCase{"NativeProgramWithWindowsLookingArgs", "/usr/bin/bash", {"C:\\x.exe"}, "/usr/bin/bash"},
        PathCase{"WinePreloader", "/usr/lib/wine/wine64-preloader", {"C:\\Games\\Hero.exe", "-w"},
                 "C:\\Games\\Hero.exe"},
        PathCase{"LoaderArgumentsSkipped", "/usr/lib/wine/wine-preloader",
                 {"/usr/lib/wine/wine", "Z:\\home\\a\\Hero.exe"}, "Z:\\home\\a\\Hero.exe"},
        PathCase{"WineWithUnixPath", "/opt/wine-stable/bin/wine64", {"wine64", "/games/hero.exe"},
                 "/games/hero.exe"},
        PathCase{"WholeCommandLineInOneString", "/usr/bin/wine",
                 {"C:\\Program Files\\Hero\\Hero.EXE -windowed -fps 60"}, "C:\\Program Files\\Hero\\Hero.EXE"},
        PathCase{"QuotedProgram", "/usr/bin/wine", {"\"C:\\Program Files\\Hero.exe\" -w"},
                 "C:\\Program Files\\Hero.exe"},
        PathCase{"WineWithoutProgram", "/usr/bin/wine64-preloader", {"wine64-preloader"},
                 "/usr/bin/wine64-preloader"},
        PathCase{"WineEmptyCommandLine", "/usr/bin/wine", {}, "/usr/bin/wine"},
        PathCase{"WineServerIsItself", "/usr/bin/wineserver", {"/usr/bin/wineserver"}, "/usr/bin/wineserver"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A program whose executable lies in another mount namespace (a container).
struct ContainedCase {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    // The kernel's short name of the process, which holds at most 15 characters.
    std::string comm;
    std::string expected;
};
void PrintTo(const ContainedCase& c, std::ostream* os) { *os << c.name; }

class ContainedProgram : public testing::TestWithParam<ContainedCase> {};

TEST_P(ContainedProgram, KeepsTheNameTheGameIsKnownBy) {
    EXPECT_EQ(platform::ContainedProgramPath(GetParam().exe, GetParam().args, GetParam().comm), GetParam().expected);
}

// The executable's path is kept while its file name agrees with comm, and a cut name counts as
// agreeing: TreasureHunterDeluxe has 20 characters, of which comm keeps the first 15,
// TreasureHunterD. For the dynamic linker the file name and comm (hero) differ, so comm is the
// better name. A Windows program in a Wine loader's arguments comes before comm, and an empty comm
// leaves the path as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainedProgram,
    testing::Values(
        ContainedCase{"ProtonGame", "/run/pressure-vessel/proton/bin/wine64-preloader",
                      {"Z:\\games\\game.exe"}, "game.exe", "Z:\\games\\game.exe"},
        ContainedCase{"NativeProgram", "/app/bin/hero", {"hero"}, "hero", "/app/bin/hero"},
        ContainedCase{"LongNameCutInComm", "/app/bin/TreasureHunterDeluxe", {"./TreasureHunterDeluxe"},
                      "TreasureHunterD", "/app/bin/TreasureHunterDeluxe"},
        ContainedCase{"StartedThroughTheDynamicLinker", "/lib64/ld-linux-x86-64.so.2",
                      {"/lib64/ld-linux-x86-64.so.2", "/app/bin/hero"}, "hero", "hero"},
        ContainedCase{"WineWithoutProgramTakesComm", "/usr/lib/wine/wine64", {}, "hunter.exe", "hunter.exe"},
        ContainedCase{"NoComm", "/app/bin/hero", {"hero"}, "", "/app/bin/hero"}),
    [](const testing::TestParamInfo<ContainedCase>& info) { return std::string(info.param.name); });

std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

// A child process running a copy of `sleep` under the given file name and argv.
class SleepingChild {
public:
    // Forks at once, so the child exists when the constructor returns but may not have reached its
    // exec; call WaitForExec before relying on its program.
    SleepingChild(const fs::path& program, std::vector<std::string> argv) {
        pid_ = fork();
        if (pid_ == 0) {
            // execv needs an array of pointers ended by a null. They point into the child's own
            // copy of argv, which lives until the exec replaces the process.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(program.c_str(), args.data());
            // Reached only when the exec failed. _exit keeps the child from running on into the
            // tests and from flushing output buffers copied from the parent.
            _exit(127);
        }
    }
    // A failed fork leaves pid_ at -1, and kill with -1 would signal all processes this user may
    // signal, hence the early return. The wait after the kill reaps the child, so that no zombie
    // stays behind in the process list of later tests.
    ~SleepingChild() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    [[nodiscard]] pid_t Pid() const { return pid_; }

    // Waits until the child runs `program` (exec done); the deadline only ends a hang.
    bool WaitForExec(const fs::path& program) const {
        // Up to 2000 rounds of 10 ms, about 20 seconds in all.
        for (int i = 0; i < 2000; ++i) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
            // Only the file names are compared, so the copy needs a name other than the test
            // program's; otherwise the state before the exec would already match.
            if (!ec && exe.filename() == program.filename()) return true;
            usleep(10000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

class ProcessList : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
        // the folder and on sleep_.
        ASSERT_FALSE(dir_.Path().empty());
        sleep_ = fs::path("/bin/sleep");
        if (!fs::exists(sleep_)) sleep_ = "/usr/bin/sleep";
        ASSERT_TRUE(fs::exists(sleep_));
    }

    // Makes a real copy because a symbolic link would not do: /proc/PID/exe names the file a link
    // leads to, and the chosen name would be lost. Each name can be used once per folder, since
    // copy_file throws when the target exists.
    fs::path CopyOfSleep(const std::string& name) const {
        const fs::path target = dir_.File(name);
        fs::copy_file(fs::canonical(sleep_), target);
        fs::permissions(target, fs::perms::owner_all);
        return target;
    }

    // The result points into the list, so it is valid only while the list lives unchanged; null
    // means that the pid is not listed.
    static const platform::ProcessEntry* Find(const std::vector<platform::ProcessEntry>& list, pid_t pid) {
        for (const auto& p : list)
            if (p.ProcessID == static_cast<uint32_t>(pid)) return &p;
        return nullptr;
    }

    TTempFolder dir_;
    fs::path sleep_;
};

TEST_F(ProcessList, ListsEveryProcessInPidOrder) {
    std::vector<platform::ProcessEntry> list;
    ASSERT_TRUE(platform::ListProcesses(list));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.ProcessID < b.ProcessID; }));
    const auto* self = Find(list, getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ExePath, SelfExe());
    // An entry with pid 0 could not be told from the answer for no process.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& p) { return p.ProcessID == 0; }), 0);
}

TEST_F(ProcessList, WineProcessIsListedUnderItsWindowsProgram) {
    const fs::path loader = CopyOfSleep("wine64-preloader");
    // The Windows path is argv[0], which sleep does not take as a duration; the 30 after it keeps
    // the child alive for the checks. The copy's file name is what marks it as a Wine loader.
    SleepingChild child(loader, {"C:\\Games\\Hero.exe", "30"});
    ASSERT_TRUE(child.WaitForExec(loader));
    std::vector<platform::ProcessEntry> list;
    ASSERT_TRUE(platform::ListProcesses(list));
    const auto* entry = Find(list, child.Pid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExePath, "C:\\Games\\Hero.exe");
}

TEST_F(ProcessList, ProgramDeletedWhileRunningKeepsItsPath) {
    const fs::path game = CopyOfSleep("hero");
    SleepingChild child(game, {"hero", "30"});
    ASSERT_TRUE(child.WaitForExec(game));
    // Must come after the exec, which needs the file. From here on the kernel adds " (deleted)" to
    // the link's target, and the expected path is the one without that ending.
    fs::remove(game);
    EXPECT_EQ(platform::ProcessProgramPath(child.Pid()), game.string());
}

TEST_F(ProcessList, ProcessWhoseProgramCannotBeReadHasAnEmptyPath) {
    // A zombie has no executable any more, yet it is still a listed process.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    ASSERT_GT(zombie, 0);
    // Ended, and left unreaped: a zombie.
    siginfo_t ended{};
    // WNOWAIT waits for the end without reaping. A plain waitpid here would take the process out
    // of /proc before the list is read.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT), 0);
    std::vector<platform::ProcessEntry> list;
    ASSERT_TRUE(platform::ListProcesses(list));
    const auto* entry = Find(list, zombie);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExePath, "");
    // Reaps the zombie now that the checks are done.
    waitpid(zombie, nullptr, 0);
}

}  // namespace

namespace {

// Sessions and terminals as /proc shows them: (pid, parent, session, tty, tpgid, group).
constexpr uint32_t kPts0 = 136u << 8, kPts1 = (136u << 8) | 1u, kConsole = (4u << 8) | 1u;

struct TerminalCase {
    const char* name;
    std::vector<platform::ProcessStat> stats;
    uint32_t expected;  // for terminal 100
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalForeground : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalForeground, IsTheProgramInFrontOfTheTerminalsSession) {
    EXPECT_EQ(platform::TerminalForegroundProcess(100, GetParam().stats), GetParam().expected);
}

// The search goes from terminal 100 to a child that leads its own session on a pseudo terminal,
// then to that terminal's foreground group. In the first case shell 101 has tpgid 102, so process
// 102 is the answer. With two tabs, an idle shell yields to the tab that runs a program, but two
// running programs are ambiguous and give 0. In the pipeline the group's leader 102 has ended, so
// member 103 of that group answers. A session on the terminal's own device does not count as one
// inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalForeground,
    testing::Values(
        TerminalCase{"GameStartedFromTheShell",
                     {{100, 1, 50, 0, -1, 100}, {101, 100, 101, kPts0, 102, 101}, {102, 101, 101, kPts0, 102, 102}},
                     102},
        TerminalCase{"OnlyTheShell", {{100, 1, 50, 0, -1, 100}, {101, 100, 101, kPts0, 101, 101}}, 101},
        TerminalCase{"NoSession", {{100, 1, 50, 0, -1, 100}, {101, 100, 50, 0, -1, 100}}, 0},
        TerminalCase{"SessionWithoutTerminal", {{100, 1, 50, 0, -1, 100}, {101, 100, 101, 0, -1, 101}}, 0},
        TerminalCase{"SessionOnAConsoleNotAPseudoTerminal",
                     {{100, 1, 50, 0, -1, 100}, {101, 100, 101, kConsole, 101, 101}}, 0},
        TerminalCase{"TwoTabsOneRunsAGame",
                     {{100, 1, 50, 0, -1, 100},
                      {101, 100, 101, kPts0, 101, 101},
                      {103, 100, 103, kPts1, 104, 103},
                      {104, 103, 103, kPts1, 104, 104}},
                     104},
        TerminalCase{"TwoTabsBothRunPrograms",
                     {{100, 1, 50, 0, -1, 100},
                      {101, 100, 101, kPts0, 102, 101},
                      {102, 101, 101, kPts0, 102, 102},
                      {103, 100, 103, kPts1, 104, 103},
                      {104, 103, 103, kPts1, 104, 104}},
                     0},
        TerminalCase{"PipelineWhoseHeadEnded",
                     {{100, 1, 50, 0, -1, 100}, {101, 100, 101, kPts0, 102, 101}, {103, 101, 101, kPts0, 102, 102}},
                     103},
        TerminalCase{"ShellOnTheTerminalsOwnTerminal",
                     {{100, 1, 50, kPts0, 100, 100}, {101, 100, 101, kPts0, 101, 101}}, 0},
        TerminalCase{"NotListed", {}, 0}));

TEST(TerminalForegroundOfARealTerminal, IsTheGameNotTheTerminalOrTheShell) {
    const TFakeTerminal terminal;
    ASSERT_TRUE(terminal.Started());
    // Takes a fresh snapshot at each call; a pid that is not listed gives an empty record, so the
    // checks below can still run.
    const auto stat = [](uint32_t pid) {
        for (const platform::ProcessStat& s : platform::ReadProcessStats())
            if (s.ProcessID == pid) return s;
        return platform::ProcessStat{};
    };
    const uint32_t found =
        platform::TerminalForegroundProcess(static_cast<uint32_t>(terminal.Terminal()), platform::ReadProcessStats());
    const platform::ProcessStat game = stat(found);
    // Two parent steps are checked from the found process: its parent is the shell, and the
    // shell's parent is the terminal.
    const platform::ProcessStat shell = stat(game.ParentID);
    EXPECT_EQ(found, static_cast<uint32_t>(terminal.Game()));
    EXPECT_EQ(shell.ParentID, static_cast<uint32_t>(terminal.Terminal()));
    // The game leads its own process group, which is how the terminal's foreground group id leads
    // to it.
    EXPECT_EQ(game.ProcessGroup, found);
    EXPECT_TRUE(platform::IsPseudoTerminal(game.TerminalDevice));
    // The game and the shell are no terminals themselves.
    EXPECT_EQ(platform::TerminalForegroundProcess(found, platform::ReadProcessStats()), 0u);
    EXPECT_EQ(platform::TerminalForegroundProcess(shell.ProcessID, platform::ReadProcessStats()), 0u);
}

TEST(ParentChain, LeadsFromTheGameThroughItsShellToTheTerminal) {
    const TFakeTerminal terminal;
    ASSERT_TRUE(terminal.Started());
    const auto game = static_cast<uint32_t>(terminal.Game());
    const auto term = static_cast<uint32_t>(terminal.Terminal());
    const uint32_t self = platform::CurrentProcessId();
    // The terminal was started by this test, so its parent is this very process and the chain can
    // be followed past it.
    EXPECT_EQ(platform::ParentProcess(term), self);
    EXPECT_TRUE(platform::IsDescendantOf(game, term));
    EXPECT_TRUE(platform::IsDescendantOf(game, self));
    EXPECT_FALSE(platform::IsDescendantOf(term, game));
    // A process does not count as its own descendant.
    EXPECT_FALSE(platform::IsDescendantOf(game, game));
    EXPECT_FALSE(platform::IsDescendantOf(0, term));
    // Parent chains run out at 0, so 0 must not be accepted as an ancestor, or the end of a chain
    // would look like a match.
    EXPECT_FALSE(platform::IsDescendantOf(game, 0));
    EXPECT_TRUE(platform::IsOwnProcess(game));

    // A process that has gone has no parent and no owner.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Reaping has to come first: an unreaped child would still be in /proc with this test as its
    // parent.
    waitpid(gone, nullptr, 0);
    EXPECT_EQ(platform::ParentProcess(static_cast<uint32_t>(gone)), 0u);
    EXPECT_FALSE(platform::IsDescendantOf(static_cast<uint32_t>(gone), self));
    EXPECT_FALSE(platform::IsOwnProcess(static_cast<uint32_t>(gone)));
}

}  // namespace
