// zarn-cli end to end: it finds, locks and saves the demo game's values, and keeps its
// output and exit status contract.

#include "support/ContainedProcess.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kCli = std::string(ZARN_PROGRAM_DIR) + "/zarn-cli";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Snapshots and table files go to a folder of the test, settings to another.
std::vector<std::string> TestEnvironment(const TTempFolder& home)
{
    return {"ZARN_HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.File("config")};
}

// An interactive zarn-cli: each command's output is read up to an echoed marker.
class TCli {
public:
    TCli(const TTempFolder& home, std::vector<std::string> args = {}, bool stderrTerminal = false)
    {
        args.insert(args.begin(), kCli);
        FProcess = std::make_unique<TTestProcess>(args, TestEnvironment(home), stderrTerminal);
    }
    // Attached to `pid` from the start; the line saying so is read here.
    TCli(const TTempFolder& home, pid_t pid, bool stderrTerminal = false)
        : TCli(home, {"-p", std::to_string(pid)}, stderrTerminal)
    {
        FProcess->ReadLine();
    }
    Lines Run(const std::string& command)
    {
        Send(command);
        return Collect();
    }
    void Send(const std::string& command) { FProcess->Send(command); }
    // The lines up to the marker sent after them.
    Lines Collect()
    {
        const std::string marker = "--mark " + std::to_string(++FMarks) + "--";
        FProcess->Send("echo " + marker);
        Lines lines;
        for (;;) {
            const std::string line = FProcess->ReadLine();
            if (line == marker) return lines;
            lines.push_back(line);
            if (line == "<timeout>" || line == "<eof>") return lines;
        }
    }
    TTestProcess& Process() { return *FProcess; }

private:
    std::unique_ptr<TTestProcess> FProcess;
    int FMarks = 0;
};

// "found N" -> N, or -1.
long Found(const Lines& lines)
{
    for (const std::string& line : lines)
        if (line.rfind("found ", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string Word(const std::string& line, size_t index);

// Address text as zarn-cli prints it: upper-case hexadecimal, at least eight digits.
std::string AddressToTextForTest(uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(address));
    return text;
}

// Locks write on their own schedule: wait for what they must bring about. The deadline
// only keeps a broken lock from hanging the test.
bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A released lock must stay released: a lock that still ran would write within one
// interval. This pause can only miss such a fault, never fail a sound program.
void PauseLongerThanALockInterval()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Finds gold by its value, changing it until one result is left; returns its address.
std::string FindGold(TCli& cli, TDemoGame& game)
{
    long found = Found(cli.Run("search " + game.Value("gold")));
    for (int round = 0; round < 3 && found > 1; ++round)
        found = Found(cli.Run("search " + game.Do("gold+1")["gold"]));
    EXPECT_EQ(found, 1);
    const Lines results = cli.Run("results 1");
    return results.empty() ? std::string() : Word(results[0], 1);
}

std::string Word(const std::string& line, size_t index)
{
    std::istringstream words(line);
    std::string word;
    for (size_t i = 0; i <= index && words >> word; ++i) {
    }
    return word;
}

// A value of the demo game found by value, change and new value, then locked.
struct FindCase {
    const char* name;
    std::vector<std::string> gameArgs;
    const char* type;
    const char* value;       // what the game shows first
    const char* change;      // a change the player sees, and the search for it
    const char* relation;
    const char* change2;     // another change, and the search for the new value
    const char* newValue;
    const char* lockValue;
    const char* spend;       // what the game does to the locked value
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindAndLock : public testing::TestWithParam<FindCase> {};

TEST_P(FindAndLock, GameKeepsShowingTheLockedValue)
{
    const FindCase& c = GetParam();
    const std::string field = Word(c.change, 0).substr(0, std::string(c.change).find_first_of("+-*/="));
    TTempFolder home;
    TDemoGame game(c.gameArgs);
    ASSERT_TRUE(game.Started());
    TCli cli(home, {"-p", std::to_string(game.Pid())});
    ASSERT_EQ(cli.Process().ReadLine().rfind("attached " + std::to_string(game.Pid()) + " ", 0), 0u);
    EXPECT_TRUE(cli.Run(std::string("type ") + c.type).empty());

    // At most three searches: value, change, new value.
    ASSERT_EQ(game.Value(field), c.value);
    long found = Found(cli.Run(std::string("search ") + c.value));
    ASSERT_GT(found, 0);
    if (found > 1) {
        game.Do(c.change);
        found = Found(cli.Run(std::string("search ") + c.relation));
        ASSERT_GT(found, 0);
    }
    if (found > 1) {
        EXPECT_EQ(game.Do(c.change2)[field], c.newValue);
        found = Found(cli.Run(std::string("search ") + c.newValue));
    }
    ASSERT_EQ(found, 1);
    const Lines results = cli.Run("results");
    ASSERT_EQ(results.size(), 1u);
    const std::string address = Word(results[0], 1);
    EXPECT_EQ(Word(results[0], 2), game.Value(field));

    EXPECT_TRUE(cli.Run("lock " + address + " " + c.lockValue).empty());
    EXPECT_EQ(cli.Run("locks"), Lines{address + " " + c.lockValue + " " + Word(cli.Run("table")[0], 3)});
    for (int turn = 0; turn < 3; ++turn) {
        game.Do(c.spend);
        EXPECT_TRUE(Eventually([&] { return game.Value(field) == c.lockValue; })) << "turn " << turn;
    }
    EXPECT_EQ(cli.Run("read " + address), Lines{c.lockValue});

    // Unlocked, the game's changes stay.
    EXPECT_TRUE(cli.Run("unlock " + address).empty());
    EXPECT_TRUE(cli.Run("locks").empty());
    const std::string spent = game.Do(c.spend)[field];
    EXPECT_NE(spent, c.lockValue);
    PauseLongerThanALockInterval();
    EXPECT_EQ(game.Value(field), spent);
}

INSTANTIATE_TEST_SUITE_P(
    DemoGame, FindAndLock,
    testing::Values(FindCase{"GoldDWord", {}, "dword", "100", "gold-5", "-", "gold+20", "115", "999", "gold-50"},
                    FindCase{"HpWord", {}, "word", "100", "hp-3", "-", "hp+10", "107", "500", "hp-20"},
                    FindCase{"SpeedSingle", {}, "single", "1.5", "speed*2", "+", "speed-0.5", "2.5", "4.25",
                             "speed/2"},
                    FindCase{"ScoreDouble", {"--score", "12.5"}, "长浮点", "12.5", "score+2.5", "+", "score*2", "30",
                             "1000.5", "score-100"}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST(Cli, RelationSearchFindsAValueAfterItGrows)
{
    TTempFolder home;
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());

    // Task 2 finds gold's address by value, so that task 1 can look for it.
    EXPECT_EQ(cli.Run("task 2"), Lines{"task 2 pid 0"});
    cli.Run("attach " + std::to_string(game.Pid()));
    ASSERT_GT(Found(cli.Run("search 31337")), 0);
    game.Do("gold+1000");
    ASSERT_EQ(Found(cli.Run("search 32337")), 1);
    const std::string gold = Word(cli.Run("results 1")[0], 1);
    const std::string place = Word(cli.Run("results 1")[0], 3);  // gold is a global of the program

    EXPECT_EQ(cli.Run("task 1"), Lines{"task 1 pid " + std::to_string(game.Pid())});
    const Lines snapshot = cli.Run("search ?");
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(Word(snapshot[0], 0), "snapshot");
    EXPECT_EQ(Word(snapshot[0], 2), "regions");
    EXPECT_EQ(Word(snapshot[0], 4), "bytes");
    EXPECT_EQ(snapshot[1], "found 0");
    EXPECT_GT(fs::file_size(home.File("zarn0000.sav")), 0u);

    game.Do("gold+5");
    const long grown = Found(cli.Run("search +"));
    ASSERT_GT(grown, 0);
    bool listed = false;
    for (const std::string& line : cli.Run("results " + std::to_string(grown)))
        listed = listed || (Word(line, 1) == gold && Word(line, 2) == "32342");
    EXPECT_TRUE(listed) << "gold at " << gold << " not among " << grown << " results";

    // Task 2 kept its own result.
    cli.Run("task 2");
    EXPECT_EQ(cli.Run("results"), Lines{"1 " + gold + " 32342 " + place});
}

TEST(Cli, TwoRunningCopiesKeepTheirOwnSnapshotFiles)
{
    TTempFolder home;
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(game.Started());
    TCli first(home, game.Pid());
    ASSERT_EQ(Word(first.Run("search ?")[0], 0), "snapshot");
    game.Do("gold+5");
    {
        // The second copy snapshots after gold grew, on the same folder and task, and quits.
        TCli second(home, game.Pid());
        ASSERT_EQ(Word(second.Run("search ?")[0], 0), "snapshot");
        EXPECT_GT(fs::file_size(home.File("zarn0000-1.sav")), 0u);
        second.Send("quit");
        EXPECT_EQ(second.Process().Wait(), 0);
    }
    EXPECT_FALSE(fs::exists(home.File("zarn0000-1.sav"))) << "a second name goes with its copy";

    // The first copy's snapshot still holds gold before it grew.
    const long grown = Found(first.Run("search +"));
    ASSERT_GT(grown, 0);
    bool listed = false;
    for (const std::string& line : first.Run("results " + std::to_string(grown)))
        listed = listed || Word(line, 2) == "31342";
    EXPECT_TRUE(listed) << "gold not among " << grown << " results";
}

// A copy killed after its snapshot leaves its file; the next start removes it, and empties
// a task's own file only once no running copy holds it.
TEST(Cli, SnapshotFilesOfKilledCopiesGoAtTheNextStart)
{
    TTempFolder home;
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(game.Started());
    TCli first(home, game.Pid());
    ASSERT_EQ(Word(first.Run("search ?")[0], 0), "snapshot");
    const auto size = [&](const char* name) { return fs::exists(home.File(name)) ? fs::file_size(home.File(name)) : -1; };
    const auto startAgain = [&] {
        TCli next(home);
        next.Send("quit");
        EXPECT_EQ(next.Process().Wait(), 0);
    };
    {
        TCli second(home, game.Pid());
        ASSERT_EQ(Word(second.Run("search ?")[0], 0), "snapshot");
        ASSERT_GT(size("zarn0000-1.sav"), 0);
        ::kill(second.Process().Pid(), SIGKILL);
        EXPECT_EQ(second.Process().Wait(), 128 + SIGKILL);
    }
    ASSERT_GT(size("zarn0000-1.sav"), 0) << "nothing removes it before the next start";
    const auto held = size("zarn0000.sav");
    ASSERT_GT(held, 0);
    startAgain();
    EXPECT_EQ(size("zarn0000-1.sav"), -1);
    EXPECT_EQ(size("zarn0000.sav"), held) << "the running copy's file stays as it is";

    ::kill(first.Process().Pid(), SIGKILL);
    EXPECT_EQ(first.Process().Wait(), 128 + SIGKILL);
    startAgain();
    EXPECT_EQ(size("zarn0000.sav"), 0) << "a task's own file stays, emptied";
}

TEST(Cli, UndoTakesBackTheLastSearch)
{
    TTempFolder home;
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());

    EXPECT_EQ(cli.Run("undo"), Lines{"error: nothing to undo"});
    cli.Run("search ?");
    game.Do("gold+5");
    ASSERT_GT(Found(cli.Run("search +")), 0);
    // After the snapshot comparison: no results, and the snapshot is compared again.
    EXPECT_EQ(cli.Run("undo"), Lines{"undone, found 0"});
    EXPECT_EQ(cli.Run("undo"), Lines{"error: nothing to undo"});
    const long grown = Found(cli.Run("search +"));
    ASSERT_GT(grown, 0);

    // After a narrowing: the candidates before it, which narrow as they did.
    const long narrowed = Found(cli.Run("search 31342"));
    ASSERT_GE(narrowed, 1);
    ASSERT_LT(narrowed, grown);
    EXPECT_EQ(cli.Run("undo"), Lines{"undone, found " + std::to_string(grown)});
    EXPECT_EQ(Found(cli.Run("search 31342")), narrowed);
}

TEST(Cli, AReachedResultLimitIsReported)
{
    TTempFolder home;
    fs::create_directories(home.File("config/!vexa/zarn/3.0"));
    std::ofstream(home.File("config/!vexa/zarn/3.0/settings.ini")) << "[modify]\nMax Results=3\n";
    TDemoGame game({"--gold", "31337"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());

    EXPECT_EQ(cli.Run("search 0"), (Lines{"found 3", "结果已达上限 3 个，另有更多结果未保存"}));
    // A search that keeps all it finds says nothing more.
    cli.Run("clear");
    const Lines few = cli.Run("search 31337");
    ASSERT_EQ(few.size(), 1u);
    EXPECT_LE(Found(few), 3);
}

// "Align Step" of the settings is the step of a first search, as in the window; the step
// command changes it for the session only. A value sits at an odd and at an even address.
struct AlignCase {
    const char* name;
    const char* settings;  // the [modify] lines
    const char* command;   // run before searching, or empty
    bool findsOdd;
};

class CliAlignStep : public ::testing::TestWithParam<AlignCase> {};

TEST_P(CliAlignStep, TheSettingIsTheStepUntilTheStepCommand)
{
    const AlignCase& c = GetParam();
    TTempFolder home;
    fs::create_directories(home.File("config/!vexa/zarn/3.0"));
    std::ofstream(home.File("config/!vexa/zarn/3.0/settings.ini")) << "[modify]\n" << c.settings;
    TTestTarget child;
    const uint64_t odd = child.PageAddress(2) + 1;
    const uint64_t even = child.PageAddress(2) + 8;
    child.Put<uint32_t>(odd, 1831565813u);
    child.Put<uint32_t>(even, 1831565813u);
    TCli cli(home, child.Pid());
    cli.Run("type dword");
    if (*c.command) {
        EXPECT_TRUE(cli.Run(c.command).empty());
    }
    const long found = Found(cli.Run("search 1831565813"));
    ASSERT_EQ(found, c.findsOdd ? 2 : 1);
    Lines addresses;
    for (const std::string& line : cli.Run("results")) addresses.push_back(Word(line, 1));
    EXPECT_EQ(addresses, c.findsOdd ? (Lines{AddressToTextForTest(odd), AddressToTextForTest(even)})
                                    : Lines{AddressToTextForTest(even)});
    // The settings file is left as it was.
    EXPECT_EQ(ReadFile(home.File("config/!vexa/zarn/3.0/settings.ini")), std::string("[modify]\n") + c.settings);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliAlignStep,
                         ::testing::Values(AlignCase{"NoSetting", "", "", true},
                                           AlignCase{"SettingTwo", "Align Step=2\n", "", false},
                                           AlignCase{"SettingTwoThenStepOne", "Align Step=2\n", "step 1", true},
                                           AlignCase{"SettingOneThenStepTwo", "Align Step=1\n", "step 2", false}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(Cli, TablesAreTableFilesOfTheDesktopProgram)
{
    TTempFolder home;
    TDemoGame game({"--gold", "250"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());
    const std::string gold = FindGold(cli, game);
    ASSERT_FALSE(gold.empty());
    cli.Run("write " + gold + " 250");
    // Gold is a global of the program: its place there is the table's last column.
    const std::string place = Word(cli.Run("results 1")[0], 3);
    ASSERT_EQ(place.rfind("zarn-demo-game+", 0), 0u);
    const std::string offset = place.substr(place.find('+') + 1);
    const std::string offset8 = std::string(offset.size() < 8 ? 8 - offset.size() : 0, '0') + offset;

    EXPECT_TRUE(cli.Run("table add " + gold + " dword 金币 gold").empty());
    // The address again: the row takes what is given now, or it says it is there.
    EXPECT_EQ(cli.Run("table add " + gold), Lines{gold + " already in the table (row 1)"});
    EXPECT_EQ(cli.Run("table add " + gold + " word hp"), Lines{"row 1 updated"});
    EXPECT_EQ(cli.Run("table"), Lines{"1 " + gold + " 250 字 - hp " + place});
    EXPECT_EQ(cli.Run("table add " + gold + " dword 金币 gold"), Lines{"row 1 updated"});
    EXPECT_TRUE(cli.Run("lock " + gold + " 600").empty());
    EXPECT_EQ(cli.Run("table"), Lines{"1 " + gold + " 600 双字 锁定 金币 gold " + place});

    // "Save Locked" is off unless the settings say otherwise.
    const std::string file = home.File("saved.gam");
    EXPECT_TRUE(cli.Run("table save " + file).empty());
    EXPECT_EQ(ReadFile(file), "[Variable]\r\nOffset1=" + gold + "\r\nVar1=\xBD\xF0\xB1\xD2 gold\r\nValue1=600\r\n"
                              "DataType1=\xCB\xAB\xD7\xD6\r\nLocked1=\r\nModule1=zarn-demo-game\r\nModuleOffset1=" +
                                  offset8 + "\r\n");
    fs::create_directories(home.File("config/!vexa/zarn/3.0"));
    std::ofstream(home.File("config/!vexa/zarn/3.0/settings.ini")) << "[modify]\nSave Locked=1\n";
    // Without a file name: the program's table file in gam/.
    EXPECT_TRUE(cli.Run("table save").empty());
    const std::string own = home.File("gam/zarn-demo-game.gam");
    EXPECT_NE(ReadFile(own).find("Locked1=\xCB\xF8\xB6\xA8\r\n"), std::string::npos);

    TCli other(home, game.Pid());
    EXPECT_TRUE(other.Run("table load " + file).empty());
    EXPECT_EQ(other.Run("table"), Lines{"1 " + gold + " 600 双字 - 金币 gold " + place});
    EXPECT_TRUE(other.Run("table load").empty());
    EXPECT_EQ(other.Run("locks"), Lines{gold + " 600 双字"});
    EXPECT_EQ(other.Run("table load " + home.File("none.gam")),
              Lines{"error: Cannot open file " + home.File("none.gam") + ": No such file or directory"});
}

TEST(Cli, LocksBelongToTheCurrentProcess)
{
    TTempFolder home;
    TDemoGame first({"--gold", "100"}), second({"--gold", "100"});
    ASSERT_TRUE(first.Started() && second.Started());
    TCli cli(home);
    cli.Run("attach " + std::to_string(first.Pid()));
    const std::string gold = FindGold(cli, first);
    ASSERT_FALSE(gold.empty());
    cli.Run("lock " + gold + " 700");
    const std::string file = home.File("locked.gam");
    fs::create_directories(home.File("config/!vexa/zarn/3.0"));
    std::ofstream(home.File("config/!vexa/zarn/3.0/settings.ini")) << "[modify]\nSave Locked=1\n";
    cli.Run("table save " + file);

    // Another process: the lock would write into memory that means something else there.
    const Lines attached = cli.Run("attach " + std::to_string(second.Pid()));
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0], "locks released 1");
    EXPECT_TRUE(cli.Run("locks").empty());
    first.Do("gold-50");
    PauseLongerThanALockInterval();
    EXPECT_EQ(first.Value("gold"), "650");

    // A table loaded before any process is attached locks in the first one attached.
    TCli fresh(home);
    EXPECT_TRUE(fresh.Run("table load " + file).empty());
    EXPECT_EQ(fresh.Run("attach " + std::to_string(first.Pid())).size(), 1u);
    EXPECT_TRUE(Eventually([&] { return first.Value("gold") == "700"; }));
}

TEST(Cli, MemoryCommands)
{
    TTempFolder home;
    TDemoGame game({"--gold", "999"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());
    const std::string gold = FindGold(cli, game);
    ASSERT_FALSE(gold.empty());
    cli.Run("write " + gold + " 999");

    EXPECT_EQ(cli.Run("dump " + gold + " 4"), Lines{gold + " E7 03 00 00" + std::string(12 * 3, ' ') + " ...."});
    EXPECT_EQ(cli.Run("dump 10 16"), Lines{"00000010" + [] {
                  std::string cells;
                  for (int i = 0; i < 16; ++i) cells += " ??";
                  return cells;
              }() + " " + std::string(16, ' ')});
    EXPECT_TRUE(cli.Run("write " + gold + " $10 byte").empty());
    EXPECT_EQ(game.Value("gold"), "784");  // 999 = 0x3E7, low byte now 0x10
    EXPECT_EQ(cli.Run("read " + gold + " 字"), Lines{"784"});
    EXPECT_EQ(cli.Run("read 10"), Lines{"error: cannot read memory at 00000010"});
    EXPECT_EQ(cli.Run("write " + gold + " 1.5x single"), Lines{"error: '1.5x' is not a valid floating point value"});
    // The dump stops at the top of the address space.
    EXPECT_EQ(cli.Run("dump FFFFFFFFFFFFFFF0 64"), Lines{"FFFFFFFFFFFFFFF0" + [] {
                  std::string cells;
                  for (int i = 0; i < 16; ++i) cells += " ??";
                  return cells;
              }() + " " + std::string(16, ' ')});

    // Values are written as typed or refused with the search box's message; nothing is
    // written or locked then.
    struct WriteCase {
        std::string command;  // applied to gold, which holds 7 before
        Lines output;
        const char* gold;  // read back as a double word
    };
    const std::string fraction = "error: 数据格式错误：当前搜索方式为整数，请不要输入小数";
    for (const WriteCase& c : {
             WriteCase{"write G 3000000000", {}, "3000000000"},
             WriteCase{"write G -1", {}, "4294967295"},
             WriteCase{"write G -2147483648", {}, "2147483648"},
             WriteCase{"write G 0x1F4 word", {}, "500"},
             WriteCase{"write G 1.5 single", {}, "1069547520"},
             WriteCase{"write G 4294967296", {"error: '4294967296' is not a valid integer value"}, "7"},
             WriteCase{"write G 1.5", {fraction}, "7"},
             WriteCase{"write G 12abc", {"error: '12abc' is not a valid integer value"}, "7"},
             WriteCase{"write G 256 byte", {"error: 本搜索类型所能搜索的最大值为 255"}, "7"},
             WriteCase{"write G -1 word", {"error: 本搜索类型所能搜索的最大值为 65535"}, "7"},
             WriteCase{"write G 1e40 single", {"error: '1e40' is not a valid floating point value"}, "7"},
             WriteCase{"write G 1e999 double", {"error: '1e999' is not a valid floating point value"}, "7"},
             WriteCase{"lock G 5x", {"error: '5x' is not a valid integer value"}, "7"},
             WriteCase{"lock G 3000000000", {}, "3000000000"},
         }) {
        std::string command = c.command;
        command.replace(command.find(" G "), 3, " " + gold + " ");
        cli.Run("unlock " + gold);
        ASSERT_TRUE(cli.Run("write " + gold + " 7").empty());
        EXPECT_EQ(cli.Run(command), c.output) << c.command;
        EXPECT_EQ(cli.Run("read " + gold + " dword"), Lines{c.gold}) << c.command;
        if (command.rfind("lock", 0) == 0) {
            EXPECT_EQ(cli.Run("locks").size(), c.output.empty() ? 1u : 0u) << c.command;
        }
    }
    cli.Run("unlock " + gold);

    bool writable = false;
    for (const std::string& line : cli.Run("regions")) {
        EXPECT_EQ(Word(line, 4).size(), 8u) << line;
        writable = writable || Word(line, 5) == "*";
    }
    EXPECT_TRUE(writable);
    bool listed = false;
    for (const std::string& line : cli.Run("ps"))
        listed = listed || line.rfind(std::to_string(game.Pid()) + "\t", 0) == 0;
    EXPECT_TRUE(listed);
}

// The game's value as the game shows it, once it equals `wanted` or a generous deadline
// has passed (the lock pass writes it at its own pace).
std::string WaitForValue(TDemoGame& game, const std::string& name, const std::string& wanted)
{
    std::string value;
    Eventually([&] {
        value = game.Value(name);
        return value == wanted;
    });
    return value;
}

// The demo game is position-independent: started again it lies at another base. A table
// saved in one run finds the gold of the next, reads it and locks it, by the address the
// table resolved and by "name+offset".
TEST(Cli, TableOfOneRunHoldsTheValueInTheNext)
{
    TTempFolder home;
    const std::string file = home.File("hero.gam");
    std::string firstAddress, place;
    {
        TDemoGame game({"--gold", "31337"});
        ASSERT_TRUE(game.Started());
        TCli cli(home, game.Pid());
        firstAddress = FindGold(cli, game);
        ASSERT_FALSE(firstAddress.empty());
        // The place in the program comes as an added last column.
        const Lines results = cli.Run("results 1");
        ASSERT_EQ(results.size(), 1u);
        place = Word(results[0], 3);
        ASSERT_EQ(place.rfind("zarn-demo-game+", 0), 0u) << results[0];
        EXPECT_TRUE(cli.Run("table add " + firstAddress + " dword").empty());
        EXPECT_EQ(cli.Run("table"), Lines{"1 " + firstAddress + " " + game.Value("gold") + " 双字 - - " + place});
        EXPECT_TRUE(cli.Run("table save " + file).empty());

        bool programRegion = false;
        for (const std::string& line : cli.Run("regions"))
            programRegion = programRegion || line.find(" zarn-demo-game+0") == line.size() - 17;
        EXPECT_TRUE(programRegion);
    }
    const std::string saved = ReadFile(file);
    EXPECT_NE(saved.find("Offset1=" + firstAddress + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nModule1=zarn-demo-game\r\nModuleOffset1="), std::string::npos) << saved;

    TDemoGame game({"--gold", "4711"});
    ASSERT_TRUE(game.Started());
    TCli cli(home, game.Pid());
    EXPECT_TRUE(cli.Run("table load " + file).empty());
    const Lines table = cli.Run("table");
    ASSERT_EQ(table.size(), 1u);
    const std::string address = Word(table[0], 1);
    if (ReadFile("/proc/sys/kernel/randomize_va_space") != "0\n") {
        EXPECT_NE(address, firstAddress);
    }
    EXPECT_EQ(Word(table[0], 6), place);
    EXPECT_EQ(cli.Run("read " + address), Lines{"4711"});
    EXPECT_EQ(cli.Run("read " + place), Lines{"4711"});
    EXPECT_TRUE(cli.Run("lock " + place + " 2024").empty());
    EXPECT_EQ(cli.Run("locks"), Lines{address + " 2024 双字"});
    game.Do("gold-100");
    EXPECT_EQ(WaitForValue(game, "gold", "2024"), "2024");

    // A module that this process does not have: said once, and its rows keep the
    // addresses stored for them.
    const std::string other = home.File("other.gam");
    std::ofstream(other) << "[Variable]\nOffset1=1000\nModule1=nosuch\nModuleOffset1=10\n"
                            "Offset2=2000\nModule2=nosuch\nModuleOffset2=20\nOffset3=3000\n";
    EXPECT_EQ(cli.Run("table load " + other), Lines{"module nosuch not found: its rows keep their stored addresses"});
    EXPECT_EQ(cli.Run("table"), (Lines{"1 1000 - - - - nosuch+10", "2 2000 - - - - nosuch+20", "3 3000 - - -"}));
    EXPECT_EQ(cli.Run("read nosuch+10"), Lines{"error: no module 'nosuch' in process " + std::to_string(game.Pid())});
}

// One run of zarn-cli with arguments only: its output and exit status.
struct RunCase {
    const char* name;
    std::vector<std::string> args;  // "{pid}" stands for the demo game's pid
    Lines output;
    int status;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class CliRun : public testing::TestWithParam<RunCase> {};

TEST_P(CliRun, PrintsAndExits)
{
    TTempFolder home;
    TDemoGame game;
    ASSERT_TRUE(game.Started());
    std::vector<std::string> args{kCli};
    for (std::string arg : GetParam().args) {
        const size_t at = arg.find("{pid}");
        if (at != std::string::npos) arg.replace(at, 5, std::to_string(game.Pid()));
        args.push_back(arg);
    }
    TTestProcess cli(args, TestEnvironment(home));
    cli.CloseInput();
    Lines output;
    for (const std::string& line : cli.ReadLines())
        output.push_back(line.rfind("attached ", 0) == 0 ? "attached" : line);
    EXPECT_EQ(output, GetParam().output);
    EXPECT_EQ(cli.Wait(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Contract, CliRun,
    testing::Values(
        RunCase{"CommandsSeparatedBySemicolonsAndNewlines", {"-c", "echo a;echo b\necho c d"}, {"a", "b", "c d"}, 0},
        RunCase{"FailedCommandReportsAndTheNextRuns",
                {"-c", "bogus; echo after"},
                {"error: unknown command 'bogus' (help lists the commands)", "after"},
                1},
        RunCase{"QuitEndsTheCommands", {"-c", "quit; echo never"}, {}, 0},
        RunCase{"NoProcessNoMemory", {"-c", "read 1000"}, {"error: no process attached (attach PID)"}, 1},
        RunCase{"ValueAboveTheTypeLimit",
                {"-p", "{pid}", "-c", "type byte; search 256"},
                {"attached", "error: 本搜索类型所能搜索的最大值为 255"},
                1},
        RunCase{"FractionForAnIntegerType",
                {"-p", "{pid}", "-c", "search 1.5"},
                {"attached", "error: 数据格式错误：当前搜索方式为整数，请不要输入小数"},
                1},
        RunCase{"ValueTextThatDoesNotConvert",
                {"-p", "{pid}", "-c", "write 1000 12abc; lock 1000 5x"},
                {"attached", "error: '12abc' is not a valid integer value", "error: '5x' is not a valid integer value"},
                1},
        RunCase{"EmptySearch", {"-p", "{pid}", "-c", "search"}, {"attached", "error: 请先在搜索框中输入要搜索的内容!"}, 1},
        RunCase{"ClearWithX", {"-p", "{pid}", "-c", "search x; results"}, {"attached", "found 0"}, 0},
        RunCase{"ProcessThatCannotBeRead",
                {"-c", "attach 999999999"},
                {"error: 无法读取该进程的内存，请以足够的权限运行本程序。"},
                1},
        RunCase{"BadTaskAndType", {"-c", "task 9; type qword"},
                {"error: '9' is not a valid number", "error: unknown type 'qword' (byte, word, dword, single, double)"},
                1},
        RunCase{"UnknownOption", {"--bogus"}, {}, 2},
        RunCase{"BadProcessId", {"-p", "12x"}, {}, 2},
        RunCase{"MissingValue", {"-c"}, {}, 2}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Cli, CommandsFromStandardInputWithoutAPrompt)
{
    TTempFolder home;
    TTestProcess cli({kCli}, TestEnvironment(home));
    cli.Send("echo one");
    cli.Send("nonsense");
    cli.Send("echo two");
    cli.CloseInput();
    EXPECT_EQ(cli.ReadLine(), "one");
    EXPECT_EQ(cli.ReadLine(), "error: unknown command 'nonsense' (help lists the commands)");
    EXPECT_EQ(cli.ReadLine(), "two");
    EXPECT_EQ(cli.ReadLine(), "<eof>");
    EXPECT_EQ(cli.Wait(), 1);
}

// Output stays UTF-8 text whatever a command holds: a NUL no longer cuts a message short,
// and bytes that are no UTF-8, or control characters, are written as \xHH.
TEST(Cli, MessagesKeepEveryByteOfTheCommandAsText)
{
    TTempFolder home;
    TDemoGame game;
    ASSERT_TRUE(game.Started());
    const std::pair<std::string, std::string> cases[] = {
        {std::string("search 1\0" "2", 10), "error: '1\\x002' is not a valid integer value"},
        {"search 1\xFF", "error: '1\\xFF' is not a valid integer value"},
        {"write 1000 \xE4\xB8", "error: '\\xE4\\xB8' is not a valid integer value"},  // cut off
        {"search 金", "error: '金' is not a valid integer value"},
        {"echo a\x1B[31mb\tc\x7F 中", "a\\x1B[31mb\tc\\x7F 中"},
    };
    TTestProcess cli({kCli, "-p", std::to_string(game.Pid())}, TestEnvironment(home));
    for (const auto& c : cases) cli.Send(c.first);
    cli.CloseInput();
    Lines expected{"attached"};
    for (const auto& c : cases) expected.push_back(c.second);
    Lines output = cli.ReadLines();
    if (!output.empty() && output[0].rfind("attached ", 0) == 0) output[0] = "attached";
    EXPECT_EQ(output, expected);
    EXPECT_EQ(cli.Wait(), 1);

    // The usage error on standard error too.
    TTestProcess bad({kCli, "--bo\xFF"}, TestEnvironment(home), true);
    EXPECT_TRUE(bad.WaitForError("zarn-cli: unknown argument '--bo\\xFF'"));
    EXPECT_EQ(bad.Wait(), 2);
}

// A script tells a game in a container from the machine's process of the same id.
TEST(Cli, PsMarksAProcessInAContainerWithItsInnerId)
{
    const TContainedProcess game;
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    TTempFolder home;
    TTestProcess cli({kCli, "-c", "ps"}, TestEnvironment(home));
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    const Lines lines = cli.ReadLines();
    const auto has = [&](const std::string& wanted) {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    };
    EXPECT_TRUE(has(std::to_string(game.HostPid()) + "\t" + program + " (ns pid 1)"));
    EXPECT_TRUE(has(std::to_string(getpid()) + "\t" + program));
    EXPECT_EQ(cli.Wait(), 0);
}

// True once no thread of `pid` has `signal` pending any more: its handler has been entered.
bool SignalTaken(pid_t pid, int signal)
{
    const unsigned long long bit = 1ull << (signal - 1);
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int round = 0; round < 2000; ++round) {
        bool pending = false;
        std::error_code error;
        for (const auto& task : fs::directory_iterator(proc + "/task", error)) {
            std::istringstream status(ReadFile(task.path().string() + "/status"));
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                    pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
        if (error) return false;
        if (!pending) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Sends `command`, which reads the target's held pages, presses Ctrl-C while the target
// still holds its reader there, then lets the pages go.
void InterruptWhileHeld(TCli& cli, TTestProcess& target, const std::string& command)
{
    cli.Send(command);
    ASSERT_EQ(target.ReadLine().rfind("fault ", 0), 0u) << command << " never reached the held pages";
    ::kill(cli.Process().Pid(), SIGINT);
    ASSERT_TRUE(SignalTaken(cli.Process().Pid(), SIGINT));
    target.Send("r");
    for (std::string line = target.ReadLine(); line != "ok"; line = target.ReadLine())
        ASSERT_EQ(line.rfind("fault ", 0), 0u) << line;
}

TEST(Cli, InterruptStopsARunningSearch)
{
    // The target holds every reader of some of its pages until the test lets them go, so
    // the search is still running when Ctrl-C arrives, however fast the machine.
    TTempFolder home;
    TTestProcess target({TTestTarget::Program()});
    ASSERT_EQ(target.ReadLine().rfind("base ", 0), 0u);
    target.Send("h 4096");
    const std::string held = target.ReadLine();
    if (held == "hold unavailable") GTEST_SKIP() << "userfaultfd is not permitted here";
    ASSERT_EQ(held.rfind("held ", 0), 0u);
    ASSERT_EQ(target.ReadLine(), "ok");

    TCli cli(home, target.Pid(), true);
    InterruptWhileHeld(cli, target, "search 12345");
    if (HasFatalFailure()) return;

    const Lines stopped = cli.Collect();
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0], "stopped");
    EXPECT_GE(Found(stopped), 0);
    // The program goes on, and an idle Ctrl-C ends it as usual.
    EXPECT_EQ(cli.Run("echo alive"), Lines{"alive"});
    ::kill(cli.Process().Pid(), SIGINT);
    EXPECT_EQ(cli.Process().Wait(), 128 + SIGINT);
}

// The heap game's gold through a pointer path: scanned in one run, rescanned in the
// next (in the same zarn-cli across attach, and from the saved paths in a new one); a
// table saved with the path reads, writes and locks the gold in the next run; a dropped
// link reads ?? and refuses writes.
class CliPointers : public testing::TestWithParam<bool> {};

TEST_P(CliPointers, ATableWithAPathWorksInTheGamesNextRun)
{
    const bool bits32 = GetParam();
    TTempFolder home;
    const std::string table = home.File("heap.gam"), pointers = home.File("heap.ptr");
    const std::string chainEnd = "]+18]+120]+30";
    std::string path;
    THeapGame first(bits32);
    if (bits32 && !first.Started()) GTEST_SKIP() << "this kernel does not run 32-bit programs";
    ASSERT_TRUE(first.Started());
    TCli cli(home, first.Pid());
    const Lines found = cli.Run("pointers " + AddressToTextForTest(first.Address()));
    ASSERT_FALSE(found.empty());
    ASSERT_EQ(found[0].rfind("found ", 0), 0u) << found[0];
    for (size_t k = 1; k < found.size(); ++k) {
        EXPECT_EQ(Word(found[k], 0), std::to_string(k)) << found[k];
        const std::string text = Word(found[k], 1);
        if (text.rfind("[[[" + THeapGame::Program(bits32) + "+", 0) == 0 && text.size() > chainEnd.size() &&
            text.compare(text.size() - chainEnd.size(), chainEnd.size(), chainEnd) == 0)
            path = text;
    }
    ASSERT_FALSE(path.empty()) << "the chain from the game's global was not found";
    EXPECT_EQ(Word(found[0], 2), "paths");
    EXPECT_EQ(cli.Run("pointers 1"), Lines{found[1]});
    EXPECT_TRUE(cli.Run("pointers save " + pointers).empty());
    EXPECT_TRUE(cli.Run("table add " + path + " dword gold").empty());
    EXPECT_EQ(cli.Run("table"), Lines{"1 " + path + " 100 双字 - gold"});
    EXPECT_TRUE(cli.Run("table save " + table).empty());
    first.Do("quit");

    THeapGame second(bits32, {"--gold", "5"});
    ASSERT_TRUE(second.Started());
    // The paths stayed with the task across attach.
    EXPECT_EQ(cli.Run("attach " + std::to_string(second.Pid()))[0].rfind("attached ", 0), 0u);
    const Lines kept = cli.Run("pointers rescan " + AddressToTextForTest(second.Address()));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("kept ", 0), 0u);
    EXPECT_NE(kept[0], "kept 0 paths");

    TCli next(home, second.Pid());
    EXPECT_EQ(next.Run("pointers load " + pointers)[0].rfind("loaded ", 0), 0u);
    EXPECT_EQ(next.Run("pointers rescan " + AddressToTextForTest(second.Address())), kept);
    EXPECT_TRUE(next.Run("table load " + table).empty());
    // The lock pass reads the row's value through the path.
    EXPECT_TRUE(Eventually([&] { return next.Run("table") == Lines{"1 " + path + " 5 双字 - gold"}; }));
    EXPECT_EQ(next.Run("read " + path + " dword"), Lines{"5"});
    EXPECT_TRUE(next.Run("write " + path + " 77 dword").empty());
    EXPECT_EQ(second.Do("show"), "77");
    EXPECT_TRUE(next.Run("lock " + path + " 1234 dword").empty());
    EXPECT_EQ(next.Run("locks"), Lines{path + " 1234 双字"});
    second.Do("gold=1");
    EXPECT_TRUE(Eventually([&] { return second.Do("show") == "1234"; }));

    EXPECT_EQ(second.Do("drop"), "none");
    EXPECT_EQ(next.Run("read " + path + " dword"), Lines{"??"});
    EXPECT_EQ(next.Run("write " + path + " 9 dword"),
              Lines{"error: the path " + path + " leads nowhere: a link cannot be read"});
    EXPECT_TRUE(Eventually([&] { return next.Run("table") == Lines{"1 " + path + " ?? 双字 锁定 gold"}; }));
}

INSTANTIATE_TEST_SUITE_P(Bits, CliPointers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Game32" : "Game64"; });

TEST(Cli, InterruptStopsAPointerScanThatKeepsWhatItFound)
{
    // As for a search: the target holds the scan's reader on its pages until Ctrl-C came.
    TTempFolder home;
    TTestProcess target({TTestTarget::Program()});
    const std::string base = target.ReadLine();
    ASSERT_EQ(base.rfind("base ", 0), 0u);
    target.Send("h 4096");
    const std::string held = target.ReadLine();
    if (held == "hold unavailable") GTEST_SKIP() << "userfaultfd is not permitted here";
    ASSERT_EQ(held.rfind("held ", 0), 0u);
    ASSERT_EQ(target.ReadLine(), "ok");

    TCli cli(home, target.Pid(), true);
    InterruptWhileHeld(cli, target, "pointers " + Word(base, 1));
    if (HasFatalFailure()) return;

    const Lines stopped = cli.Collect();
    ASSERT_GE(stopped.size(), 2u);
    EXPECT_EQ(stopped.front().rfind("found ", 0), 0u);
    EXPECT_EQ(stopped.back(), "stopped");
    EXPECT_EQ(cli.Run("echo alive"), Lines{"alive"});
}

}  // namespace
