// One search task against the running demo game: first searches, narrowing, the
// snapshot search and the search box's rules.

#include "session/SearchSession.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SearchSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Game.Started());
        Session.Attach(Game.Pid());
    }

    [[nodiscard]] std::vector<uint64_t> Addresses()
    {
        std::vector<uint64_t> all;
        for (uint32_t i = 0; i < Session.Searcher().Count(); ++i) all.push_back(Session.Searcher().Results().Address(i));
        return all;
    }

    // Finds gold by value, change and new value.
    uint64_t FindGold()
    {
        EXPECT_EQ(Session.SearchText(Game.Value("gold")), TSearchKind::FirstScan);
        Game.Do("gold+13");
        EXPECT_EQ(Session.SearchText(Game.Value("gold")), TSearchKind::Narrowing);
        EXPECT_EQ(Session.Searcher().Count(), 1u);
        return Session.Searcher().Count() > 0 ? Session.Searcher().Results().Address(0) : 0;
    }

    TTempFolder Folder;
    TDemoGame Game{{"--gold", "4321"}};
    TSearchSession Session{2, Folder.Path()};
};

TEST_F(SearchSessionTest, FindsAValueByValueAndNewValue)
{
    EXPECT_EQ(Session.Searcher().DataType(), vtDWord);
    const uint64_t gold = FindGold();
    ASSERT_NE(gold, 0u);
    Game.Do("gold=777");
    EXPECT_EQ(StreamReadValueText(Session.ProcStream(), static_cast<int64_t>(gold), vtDWord), "777");
    // The next plain search narrows the one result again.
    EXPECT_EQ(Session.SearchText("777"), TSearchKind::Narrowing);
    EXPECT_EQ(Session.Searcher().Count(), 1u);
}

TEST_F(SearchSessionTest, RelationSearchComparesWithASnapshot)
{
    const uint64_t gold = FindGold();
    // With results kept "?" would narrow them; a snapshot starts from nothing.
    EXPECT_EQ(Session.SearchText("?"), TSearchKind::Narrowing);
    EXPECT_EQ(Session.Searcher().Count(), 1u);
    Session.SearchText("x");
    EXPECT_EQ(Session.SearchText("?"), TSearchKind::Snapshot);
    EXPECT_EQ(Session.Searcher().Count(), 0u);
    EXPECT_TRUE(Session.SnapshotMode());
    EXPECT_GT(Session.SnapshotRegions(), 0u);
    EXPECT_GT(Session.SnapshotBytes(), 0u);
    EXPECT_EQ(Session.SnapshotFileName(), Folder.File("zarn0002.sav"));
    EXPECT_GT(fs::file_size(Session.SnapshotFileName()), Session.SnapshotBytes());

    Game.Do("gold+5");
    EXPECT_EQ(Session.SearchText("+"), TSearchKind::SnapshotPass);
    EXPECT_FALSE(Session.SnapshotMode());
    std::vector<uint64_t> grown = Addresses();
    EXPECT_NE(std::find(grown.begin(), grown.end(), gold), grown.end());

    // The third search narrows what the snapshot pass kept.
    Game.Do("gold+2");
    EXPECT_EQ(Session.SearchText("+"), TSearchKind::Narrowing);
    grown = Addresses();
    EXPECT_NE(std::find(grown.begin(), grown.end(), gold), grown.end());
}

TEST_F(SearchSessionTest, SnapshotFileIsReusedAndEmptiedAtTheEnd)
{
    std::string name;
    {
        TSearchSession task(5, Folder.Path());
        task.Attach(Game.Pid());
        EXPECT_EQ(task.SearchText("="), TSearchKind::Snapshot);
        name = task.SnapshotFileName();
        const auto first = fs::file_size(name);
        EXPECT_EQ(task.SearchText("="), TSearchKind::SnapshotPass);
        EXPECT_GT(task.Searcher().Count(), 0u);
        EXPECT_EQ(task.FirstSearch("!"), TSearchKind::Snapshot);
        EXPECT_EQ(task.Searcher().Count(), 0u);
        EXPECT_NEAR(static_cast<double>(fs::file_size(name)), static_cast<double>(first), 1 << 20);
    }
    EXPECT_EQ(name, Folder.File("zarn0005.sav"));
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
}

// A snapshot holds the game's memory: private whatever the umask, and an older snapshot
// file that others could read is narrowed when it is taken again.
TEST_F(SearchSessionTest, SnapshotFilesArePrivate)
{
    const mode_t old = ::umask(022);
    const std::string earlier = Folder.File("zarn0002.sav");
    ::close(::open(earlier.c_str(), O_CREAT | O_WRONLY, 0644));
    ::chmod(earlier.c_str(), 0644);
    TSearchSession fresh(3, Folder.Path());
    fresh.Attach(Game.Pid());
    const TSearchKind kinds[] = {Session.SearchText("?"), fresh.SearchText("?")};
    ::umask(old);
    EXPECT_EQ(kinds[0], TSearchKind::Snapshot);
    EXPECT_EQ(kinds[1], TSearchKind::Snapshot);
    for (const std::string& name : {earlier, Folder.File("zarn0003.sav")}) {
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_GT(st.st_size, 0) << name;
    }
}

TEST_F(SearchSessionTest, ASnapshotFileHeldByAnotherTaskIsNotShared)
{
    EXPECT_EQ(Session.SearchText("?"), TSearchKind::Snapshot);
    const auto size = fs::file_size(Folder.File("zarn0002.sav"));
    {
        // Another copy's task 2 on the same folder takes the next free name.
        TSearchSession other(2, Folder.Path());
        other.Attach(Game.Pid());
        Game.Do("gold+1");
        EXPECT_EQ(other.SearchText("?"), TSearchKind::Snapshot);
        EXPECT_EQ(other.SnapshotFileName(), Folder.File("zarn0002-1.sav"));
    }
    EXPECT_FALSE(fs::exists(Folder.File("zarn0002-1.sav")));
    EXPECT_EQ(fs::file_size(Folder.File("zarn0002.sav")), size) << "the first task's snapshot is untouched";
    EXPECT_EQ(Session.SearchText("+"), TSearchKind::SnapshotPass);
    EXPECT_GT(Session.Searcher().Count(), 0u);
}

TEST_F(SearchSessionTest, SearchBoxRules)
{
    // "x" clears and starts nothing.
    FindGold();
    EXPECT_EQ(Session.SearchText("x"), TSearchKind::Cleared);
    EXPECT_EQ(Session.Searcher().Count(), 0u);
    EXPECT_TRUE(Session.Searcher().FirstPass());

    // After a search that found nothing, the next one is a first search again.
    EXPECT_EQ(Session.SearchText("2000000001"), TSearchKind::FirstScan);
    EXPECT_EQ(Session.Searcher().Count(), 0u);
    EXPECT_EQ(Session.SearchText(Game.Value("gold")), TSearchKind::FirstScan);
    const uint32_t found = Session.Searcher().Count();
    EXPECT_GT(found, 0u);

    // Empty text, or blanks only, while results are kept: the message, the results stay.
    for (const char* text : {"", "  ", "\t \t"}) {
        try {
            Session.SearchText(text);
            ADD_FAILURE() << "no message for '" << text << "'";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), EmptySearchTextMessage);
        }
        EXPECT_EQ(Session.Searcher().Count(), found);
    }
    // Criteria errors come from the engine with its message.
    Session.Searcher().SetDataType(vtByte);
    try {
        Session.SearchText("256");
        ADD_FAILURE() << "no message for a value too large";
    } catch (const EDataOutOfBounds& e) {
        EXPECT_EQ(e.Message(), "本搜索类型所能搜索的最大值为 255");
    }
}

TEST_F(SearchSessionTest, NarrowingBeforeAnyFirstSearchAsks)
{
    bool asked = false;
    EXPECT_EQ(Session.NextSearch("4321", [&] { asked = true; return false; }), TSearchKind::None);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(Session.Searcher().FirstPass());
    EXPECT_EQ(Session.NextSearch("4321"), TSearchKind::FirstScan);
    EXPECT_GT(Session.Searcher().Count(), 0u);
}

TEST_F(SearchSessionTest, AttachingResetsAndReportsAProcessThatCannotBeRead)
{
    FindGold();
    Session.Attach(Game.Pid());
    EXPECT_EQ(Session.Searcher().Count(), 0u);
    EXPECT_TRUE(Session.Searcher().FirstPass());

    // A process that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    try {
        Session.Attach(gone);
        ADD_FAILURE() << "an ended process was attached silently";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), CannotReadProcessMessage);
    }
    EXPECT_EQ(Session.ProcessID(), gone);
}

}  // namespace
