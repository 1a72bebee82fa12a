// The workspace without a window: its tasks, the lock pass following the current
// process to its end, and the table files of the game's program.

#include "session/Workspace.h"

#include "support/TestProcess.h"
#include "core/Exceptions.h"
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A forked copy of this test has these at the same addresses.
volatile uint32_t gLocked = 5;
volatile uint32_t gWatched = 9;

// A child that waits to be ended: its memory is this process's as it was at the fork.
class TForkedChild {
public:
    TForkedChild() : FPid(::fork())
    {
        if (FPid == 0) {
            for (;;) ::pause();
        }
    }
    ~TForkedChild() { End(); }
    TForkedChild(const TForkedChild&) = delete;
    TForkedChild& operator=(const TForkedChild&) = delete;
    [[nodiscard]] pid_t Pid() const { return FPid; }
    void End()
    {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid;
};

uint32_t ReadDWord(int pid, const volatile uint32_t* at)
{
    TProcessStream stream;
    stream.SetProcessID(pid);
    uint32_t value = 0;
    stream.ReadAt(reinterpret_cast<uint64_t>(at), &value, 4);
    return value;
}

TTableRow Row(const volatile uint32_t* at, const std::string& value, bool locked)
{
    TTableRow row;
    row.SetAddress(reinterpret_cast<uint64_t>(at));
    row.Value = value;
    row.SetType(vtDWord);
    row.SetLocked(locked);
    return row;
}

class WorkspaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Table files and snapshots go to a program folder of the test's own.
        ::setenv("ZARN_HOME", Folder.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", Folder.File("config").c_str(), 1);
        fs::create_directories(Folder.File("gam"));
        Space = std::make_unique<TWorkspace>(Folder.Path());
    }
    void TearDown() override
    {
        Space.reset();
        ::unsetenv("ZARN_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    TTempFolder Folder;
    std::unique_ptr<TWorkspace> Space;
};

TEST_F(WorkspaceTest, TasksAreMadeOnFirstUseWithTheLimitAndStep)
{
    EXPECT_EQ(Space->Current(), nullptr);
    EXPECT_EQ(Space->FreeSlot(), 0);
    int created = 0;
    Space->OnTaskCreated = [&](TSearchSession&) { ++created; };
    Space->SetResultLimit(100);
    Space->SetNewTaskStep(2);
    TSearchSession* first = Space->SelectTask(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ResultLimit(), 100u);
    EXPECT_EQ(first->Step(), 2);
    EXPECT_EQ(Space->SelectTask(0), first);
    EXPECT_EQ(created, 1);

    Space->SelectTask(3);
    EXPECT_EQ(Space->TasksInUse(), 2);
    EXPECT_EQ(Space->FreeSlot(), 1);
    Space->SetResultLimit(0);  // every task, now and later
    EXPECT_EQ(Space->Task(0)->ResultLimit(), 0u);
    EXPECT_EQ(Space->Task(3)->ResultLimit(), 0u);

    Space->FreeTask(3);
    EXPECT_EQ(Space->Current(), nullptr);
    EXPECT_EQ(Space->CurrentSlot(), -1);
    EXPECT_EQ(Space->TasksInUse(), 1);
    EXPECT_EQ(Space->SelectTask(TWorkspace::TaskCount), nullptr);
    EXPECT_EQ(Space->SelectTask(0), first);
}

TEST_F(WorkspaceTest, LockPassFollowsTheCurrentProcessAndSaysItsEndOnce)
{
    TForkedChild game;
    ASSERT_GT(game.Pid(), 0);
    Space->SelectTask(0);
    Space->Table()->Rows = {Row(&gLocked, "77", true), Row(&gWatched, "0", false)};
    // Locks made without a process (a loaded table) go to the first one attached.
    Space->Attach(game.Pid());
    EXPECT_EQ(Space->FollowProcess().ReleasedLocks, 0);

    const TLockTick tick = Space->ApplyLocks();
    EXPECT_EQ(tick.Refreshed, 1);
    EXPECT_FALSE(tick.GameEnded);
    EXPECT_EQ(ReadDWord(game.Pid(), &gLocked), 77u);
    EXPECT_EQ(Space->Table()->Rows[1].Value, "9");

    // Another process in another task: the locks made for the first are released.
    TForkedChild other;
    Space->SelectTask(1);
    Space->Attach(other.Pid());
    EXPECT_EQ(Space->FollowProcess().ReleasedLocks, 1);
    EXPECT_FALSE(Space->Table()->Rows[0].IsLocked());
    EXPECT_FALSE(Space->ApplyLocks().GameEnded);

    // Its end is said once, and stays true at every pass; the rows keep what they had.
    other.End();
    Space->Table()->Rows[1].Value = "kept";
    const TLockTick ended = Space->ApplyLocks();
    EXPECT_TRUE(ended.GameEnded);
    EXPECT_TRUE(ended.GameGone);
    const TLockTick after = Space->ApplyLocks();
    EXPECT_FALSE(after.GameEnded);
    EXPECT_TRUE(after.GameGone);
    EXPECT_EQ(Space->Table()->Rows[1].Value, "kept");

    // Back on the game that runs, the pass reaches a game again.
    Space->SelectTask(0);
    Space->FollowProcess();
    EXPECT_FALSE(Space->ApplyLocks().GameGone);
}

TEST_F(WorkspaceTest, TableFilesFollowTheProgram)
{
    TDemoGame game{{"--gold", "4321"}};
    ASSERT_TRUE(game.Started());
    Space->SelectTask(0);
    Space->Attach(game.Pid());
    const std::string own = Folder.Path() + "/gam/zarn-demo-game.gam";
    EXPECT_EQ(fs::path(Space->TableFileName(true)), fs::path(own));
    EXPECT_EQ(fs::path(Space->TableFileName(false)), fs::path(own));

    // The program's own table: saved where it is read from.
    Space->FollowProcess();
    Space->Table()->Rows = {Row(&gLocked, "12", true), Row(&gWatched, "34", false)};
    Space->SaveTable({}, true);
    Space->Table()->Rows.clear();
    EXPECT_TRUE(Space->LoadTable().MissingModules.empty());
    ASSERT_EQ(Space->Table()->Count(), 2u);
    EXPECT_EQ(Space->Table()->Rows[0].Value, "12");
    EXPECT_TRUE(Space->Table()->Rows[0].IsLocked());
    // A file named on purpose must exist.
    EXPECT_THROW(Space->LoadTable(Folder.File("none.gam")), EFOpenError);

    // The game's table file kept open: the stored search type comes with it, and a save
    // with the search type clears the mark.
    TIniFile(own).WriteString(TableProgramSection, TableSearchTypeKey, ValueTypeLabels[vtWord]);
    const TGameTableOpen open = Space->OpenGameTable();
    EXPECT_EQ(open.SearchType, ValueTypeLabels[vtWord]);
    EXPECT_EQ(Space->Table()->Count(), 2u);
    Space->Table()->Modified = true;
    Space->SaveGameTable(false, true);
    EXPECT_FALSE(Space->Table()->Modified);
    EXPECT_EQ(TIniFile(own).ReadString(TableProgramSection, TableSearchTypeKey, ""), ValueTypeLabels[vtDWord]);
    EXPECT_EQ(TIniFile(own).ReadString(TableVariableSection, "Locked1", "?"), "");
    Space->CloseGameTable();
    EXPECT_FALSE(Space->HasGameTable());
    EXPECT_EQ(Space->Table()->Count(), 0u);
    // Without a process there is no program to name the file after.
    Space->SelectTask(2);
    EXPECT_THROW((void)Space->TableFileName(true), Exception);
}

TEST_F(WorkspaceTest, AResultAddsOneRowPerValueOfTheSearchText)
{
    TDemoGame game{{"--gold", "4321"}};
    ASSERT_TRUE(game.Started());
    TSearchSession& task = *Space->SelectTask(0);
    Space->Attach(game.Pid());
    Space->FollowProcess();
    task.SearchText(game.Value("gold") + " ?");
    ASSERT_GT(task.ResultCount(), 0u);
    EXPECT_EQ(task.ValuesPerResult(), 2u);
    EXPECT_EQ(Space->AddResult(0), TGameTable::TAddOutcome::Added);
    ASSERT_EQ(Space->Table()->Count(), 2u);
    const uint64_t address = task.ResultAddress(0);
    EXPECT_EQ(Space->Table()->Rows[0].Address(), address);
    EXPECT_EQ(Space->Table()->Rows[1].Address(), address + 4);
    EXPECT_EQ(Space->Table()->Rows[0].Value, game.Value("gold"));
    EXPECT_EQ(Space->AddResult(0), TGameTable::TAddOutcome::AlreadyThere);
    EXPECT_EQ(Space->Table()->Count(), 2u);
}

}  // namespace
