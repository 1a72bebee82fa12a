// zarn-demo-game as the end-to-end tests and benchmarks use it: through its standard
// input and output, and through its memory.

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/uio.h>
#include <thread>
#include <vector>

namespace {

// The values line of a game started without options; the command cases change one field of it at a
// time.
const std::string kDefaults = "gold=100 hp=100 ammo=30 speed=1.5 score=0";

// The game's process as the tests drive it: every line checked and read by hand.
class DemoGame : public TTestProcess {
public:
    explicit DemoGame(std::vector<std::string> args) : TTestProcess(WithProgram(std::move(args))) {}

    // A command that does not reach the game fails the test.
    void Send(const std::string& line) { ASSERT_TRUE(TTestProcess::Send(line)); }

    // Reads the start lines; the values line is the one returned.
    std::string Started() {
        // Both start lines have to be consumed here, or the next ReadLine in a test would return
        // one of them instead of the answer to its command. The first must carry the pid of the
        // process that was started, since the memory tests read and write through that pid.
        const std::string pidLine = ReadLine();
        EXPECT_EQ(pidLine, "pid " + std::to_string(Pid()));
        return ReadLine();
    }

private:
    // Static because it runs while the base class is still being constructed. The program path
    // goes in front of the options, where the base expects the executable.
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(ZARN_PROGRAM_DIR) + "/zarn-demo-game");
        return args;
    }
};

struct Region {
    uint64_t start, end;
    std::string perms;
};

// Takes a snapshot of the memory map. Later allocations in the game are missing from it, so
// callers fetch it again for each scan.
std::vector<Region> Regions(pid_t pid) {
    std::vector<Region> regions;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        Region r{};
        char dash;
        std::istringstream fields(line);
        // A line begins like "7f10-7f20 rw-p": the hex number stops at the dash, the char takes
        // the dash, and the next number follows. The rest of the line is ignored.
        fields >> std::hex >> r.start >> dash >> r.end >> r.perms;
        regions.push_back(r);
    }
    return regions;
}

// Returns the bytes that could be read: fewer than asked when the range is only partly readable,
// none when the call fails. Callers must check the size before using the data.
std::vector<uint8_t> ReadMemory(pid_t pid, uint64_t address, size_t size) {
    std::vector<uint8_t> data(size);
    iovec local{data.data(), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    data.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return data;
}

// A short write counts as a failure too. The assertion ends only this function, so the calling
// test goes on after it.
template <typename T>
void WriteValue(pid_t pid, uint64_t address, T value) {
    iovec local{&value, sizeof value};
    iovec remote{reinterpret_cast<void*>(address), sizeof value};
    ASSERT_EQ(process_vm_writev(pid, &local, 1, &remote, 1, 0), static_cast<ssize_t>(sizeof value));
}

// Every address in the writable memory of `pid` that holds `value`, at any byte offset.
template <typename T>
std::vector<uint64_t> FindValue(pid_t pid, T value) {
    std::vector<uint64_t> found;
    for (const Region& r : Regions(pid)) {
        // Values the game changes must be in pages it can write; this skips code and constants.
        if (r.perms.substr(0, 2) != "rw") continue;
        const std::vector<uint8_t> data = ReadMemory(pid, r.start, r.end - r.start);
        // Adding the size on the left keeps an empty or very short region from wrapping the
        // unsigned bound, so an unreadable region simply yields no matches.
        for (size_t i = 0; i + sizeof value <= data.size(); ++i)
            if (std::memcmp(data.data() + i, &value, sizeof value) == 0) found.push_back(r.start + i);
    }
    return found;
}

// Gives zero when the value cannot be read in full, so a zero result may also mean an unreadable
// address.
template <typename T>
T ReadValue(pid_t pid, uint64_t address) {
    T value{};
    const std::vector<uint8_t> data = ReadMemory(pid, address, sizeof value);
    if (data.size() == sizeof value) std::memcpy(&value, data.data(), sizeof value);
    return value;
}

// Where the game keeps a value, found as a player would: the places that hold `before`
// and, after `command`, hold `after` (the game's start-up leaves other copies behind).
template <typename T>
std::vector<uint64_t> Locate(DemoGame& game, T before, const std::string& command, T after) {
    // The scan has to come before the command, because afterwards the old value is gone from the
    // place looked for. Waiting for the reply line makes sure the game has applied the change
    // before the candidates are read again. Matching is bit for bit at first and by == afterwards,
    // so `after` must be exactly what the game computes.
    std::vector<uint64_t> places = FindValue<T>(game.Pid(), before);
    game.Send(command);
    EXPECT_NE(game.ReadLine(), "<timeout>");
    std::vector<uint64_t> kept;
    for (const uint64_t a : places)
        if (ReadValue<T>(game.Pid(), a) == after) kept.push_back(a);
    return kept;
}

// Options work both as two arguments and joined with "=", and 1e20 is printed back in exponent
// form.
TEST(DemoGame, PrintsPidThenTheStartingValues) {
    DemoGame game({"--gold", "42", "--hp", "7", "--ammo=3", "--speed", "0.1", "--score", "1e20"});
    EXPECT_EQ(game.Started(), "gold=42 hp=7 ammo=3 speed=0.1 score=1e+20");
}

struct CommandCase {
    const char* name;
    std::string command;
    std::string expected;
};
// GoogleTest picks this up by its name and argument type, so a failing case is shown by its
// command and not as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.command; }

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, ChangesTheValueAndPrintsAllValues) {
    DemoGame game({});
    ASSERT_EQ(game.Started(), kDefaults);
    game.Send(GetParam().command);
    EXPECT_EQ(game.ReadLine(), GetParam().expected);
    // One more command shows that the game still answers after an error line such as the one for
    // hp/0.
    game.Send("show");
    EXPECT_NE(game.ReadLine(), "<timeout>");
}

// Results are clamped to the width of each value instead of wrapping: 30+300 ammo gives 255, hp
// 70000 gives 65535, and 100-500 gold gives 0. Integer division drops the remainder, so 100/3 is
// 33. Rejected commands answer with an error line in place of the values.
INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    testing::Values(
        CommandCase{"GoldAdd", "gold+10", "gold=110 hp=100 ammo=30 speed=1.5 score=0"},
        CommandCase{"GoldSpendStopsAtZero", "gold-500", "gold=0 hp=100 ammo=30 speed=1.5 score=0"},
        CommandCase{"GoldSetToDwordMax", "gold=4294967295", "gold=4294967295 hp=100 ammo=30 speed=1.5 score=0"},
        CommandCase{"GoldDivideTruncates", "gold/3", "gold=33 hp=100 ammo=30 speed=1.5 score=0"},
        CommandCase{"HpStaysAWord", "hp=70000", "gold=100 hp=65535 ammo=30 speed=1.5 score=0"},
        CommandCase{"HpLose", "hp-5", "gold=100 hp=95 ammo=30 speed=1.5 score=0"},
        CommandCase{"AmmoFire", "ammo-1", "gold=100 hp=100 ammo=29 speed=1.5 score=0"},
        CommandCase{"AmmoStaysAByte", "ammo+300", "gold=100 hp=100 ammo=255 speed=1.5 score=0"},
        CommandCase{"SpeedDouble", "speed*2", "gold=100 hp=100 ammo=30 speed=3 score=0"},
        CommandCase{"SpeedShortestText", "speed=1.1", "gold=100 hp=100 ammo=30 speed=1.1 score=0"},
        CommandCase{"ScoreAdd", "score+2.5", "gold=100 hp=100 ammo=30 speed=1.5 score=2.5"},
        CommandCase{"ScoreFullPrecision", "score=0.1", "gold=100 hp=100 ammo=30 speed=1.5 score=0.1"},
        CommandCase{"ScoreWholeNumber", "score=10", "gold=100 hp=100 ammo=30 speed=1.5 score=10"},
        CommandCase{"ScoreLarge", "score=123456789012", "gold=100 hp=100 ammo=30 speed=1.5 score=123456789012"},
        CommandCase{"ScoreSmall", "score=0.000125", "gold=100 hp=100 ammo=30 speed=1.5 score=0.000125"},
        CommandCase{"SpeedWholeNumber", "speed=300", "gold=100 hp=100 ammo=30 speed=300 score=0"},
        CommandCase{"SpeedBeyondItsDigits", "speed=1e10", "gold=100 hp=100 ammo=30 speed=1e+10 score=0"},
        CommandCase{"SpacesAllowed", "  gold = 7 ", "gold=7 hp=100 ammo=30 speed=1.5 score=0"},
        CommandCase{"Show", "show", kDefaults},
        CommandCase{"UnknownCommand", "jump", "error: unknown command 'jump'"},
        CommandCase{"UnknownValue", "mana+1", "error: unknown value 'mana'"},
        CommandCase{"BadNumber", "gold+ten", "error: unknown command 'gold+ten'"},
        CommandCase{"DivisionByZero", "hp/0", "error: division by zero"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(DemoGame, EndOfInputEndsTheGame) {
    DemoGame game({});
    game.Started();
    game.Send("gold+1");
    // The command sent before the close must still be carried out, so its line arrives before the
    // exit with code 0.
    game.CloseInput();
    EXPECT_EQ(game.ReadLine(), "gold=101 hp=100 ammo=30 speed=1.5 score=0");
    EXPECT_EQ(game.Wait(), 0);
}

TEST(DemoGame, BadOptionIsAUsageError) {
    DemoGame game({"--gold", "-1"});
    // Standard output ends without a line, not even the pid, so the options are checked before
    // anything is printed.
    EXPECT_EQ(game.ReadLine(), "<eof>");
    EXPECT_EQ(game.Wait(), 2);
}

TEST(DemoGame, UsesTheValuesInItsMemory) {
    // Unusual numbers keep chance matches in the scan rare; a value like 100 would turn up in many
    // places.
    DemoGame game({"--gold", "1592336948", "--speed", "1234.5678", "--score", "98765.4321"});
    game.Started();
    const auto gold = Locate<uint32_t>(game, 1592336948u, "gold+1", 1592336949u);
    // Doubling a float changes only its exponent, so the game's result equals the literal
    // 2469.1356f exactly and == can be used.
    const auto speed = Locate<float>(game, 1234.5678f, "speed*2", 2469.1356f);
    const auto score = Locate<double>(game, 98765.4321, "score+1", 98766.4321);
    // Printing may leave a copy of a value on the stack, as in real games: a modifier
    // writes every candidate.
    ASSERT_EQ(gold.size(), 1u);
    ASSERT_FALSE(speed.empty());
    ASSERT_FALSE(score.empty());
    // Written behind the game's back; the next show has to print these numbers, which proves the
    // scan found the live values.
    WriteValue<uint32_t>(game.Pid(), gold[0], 500);
    for (const uint64_t a : speed) WriteValue<float>(game.Pid(), a, 2.5f);
    for (const uint64_t a : score) WriteValue<double>(game.Pid(), a, 7.25);
    game.Send("show");
    EXPECT_EQ(game.ReadLine(), "gold=500 hp=100 ammo=30 speed=2.5 score=7.25");
    // A change starts from the value in memory, not from a copy of its own.
    game.Send("gold-1");
    EXPECT_EQ(game.ReadLine(), "gold=499 hp=100 ammo=30 speed=2.5 score=7.25");
}

// Each turn takes 5 gold, 3 hp and 1 ammo and adds 0.25 speed and 2.5 score. Starting with 4 hp
// and 1 ammo, the first turn leaves 1 and 0, and the second refills them to 100 and 30. The closed
// input does not end the game here, unlike without --auto; Wait gives -1 because it is still
// running after 200 ms.
TEST(DemoGame, PlaysByItselfAndKeepsRunningWithoutInput) {
    DemoGame game({"--auto", "--auto-interval", "100", "--ammo", "1", "--hp", "4"});
    game.Started();
    game.CloseInput();
    EXPECT_EQ(game.ReadLine(), "gold=95 hp=1 ammo=0 speed=1.75 score=2.5");
    EXPECT_EQ(game.ReadLine(), "gold=90 hp=100 ammo=30 speed=2 score=5");
    EXPECT_EQ(game.Wait(200), -1);
}

TEST(DemoGame, QuitEndsAutoPlay) {
    DemoGame game({"--auto"});
    game.Started();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0);
}

TEST(DemoGame, ShowsALockedValueAfterSpending) {
    // The game shows a turn half a second after it (the most it waits); a lock that writes
    // every millisecond has that long to put the value back.
    DemoGame game({"--auto", "--auto-interval", "1000", "--gold", "1592336948"});
    game.Started();
    // The gold must still be 1592336949 when it is read again. A turn would take 5 away, so the
    // interval of a second leaves time for the search.
    const auto gold = Locate<uint32_t>(game, 1592336948u, "gold+1", 1592336949u);
    ASSERT_EQ(gold.size(), 1u);
    // What a modifier's lock does: write the value back several times a second.
    std::atomic<bool> locking{true};
    // The thread uses locking and gold by reference, so it has to be joined before either goes out
    // of scope.
    std::thread lock([&] {
        while (locking) {
            WriteValue<uint32_t>(game.Pid(), gold[0], 999);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The space after 999 is part of the comparison, so 9990 would not pass.
    for (int turn = 0; turn < 2; ++turn) EXPECT_EQ(game.ReadLine().substr(0, 9), "gold=999 ");
    locking = false;
    lock.join();
}

// Steps the state by a fixed amount and mixes the bits of the result. It has to match the game's
// noise generator bit for bit, or the chance value in the next test would not occur in the
// ballast.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(DemoGame, PlantsValuesOnlyWhereItSays) {
    // The first dword of the noise for seed 1 occurs at the start of the ballast by
    // chance; planted, it must be found only at the planted places.
    uint64_t state = 1;
    // The low 32 bits of the first output are its first four bytes in little-endian memory.
    const auto chance = static_cast<uint32_t>(SplitMix(state));
    DemoGame game({"--ballast", "4", "--seed", "1", "--plant", std::to_string(chance), "--plant",
                   "0xDEADBEEF", "--plant-copies", "3"});
    game.Started();
    std::istringstream planted(game.ReadLine());
    std::string word;
    size_t count = 0;
    planted >> word >> count;
    ASSERT_EQ(word, "planted");
    // Two values with three copies each.
    ASSERT_EQ(count, 6u);
    std::vector<uint64_t> addresses(count);
    // The hex setting stays on for all addresses; the check after the loop catches a line with
    // fewer of them than announced.
    for (auto& a : addresses) planted >> std::hex >> a;
    ASSERT_TRUE(planted);

    // Points into the vector below, which must stay unchanged while this is used.
    const Region* ballast = nullptr;
    const std::vector<Region> regions = Regions(game.Pid());
    for (const Region& r : regions)
        if (r.start <= addresses[0] && addresses[0] < r.end) ballast = &r;
    ASSERT_NE(ballast, nullptr);
    // The option counts in MiB: 4 << 20 is 4194304 bytes.
    ASSERT_GE(ballast->end - ballast->start, 4u << 20);
    const std::vector<uint8_t> data = ReadMemory(game.Pid(), ballast->start, ballast->end - ballast->start);
    ASSERT_EQ(data.size(), ballast->end - ballast->start);

    const uint32_t values[2] = {chance, 0xDEADBEEF};
    for (int v = 0; v < 2; ++v) {
        std::vector<uint64_t> expected, found;
        // The addresses alternate between the two values: 0, 2 and 4 belong to the first, 1, 3 and
        // 5 to the second. The scan below goes upwards, so the comparison also requires each
        // value's addresses to be in ascending order.
        for (size_t j = static_cast<size_t>(v); j < count; j += 2) expected.push_back(addresses[j]);
        for (size_t i = 0; i + 4 <= data.size(); ++i)
            if (std::memcmp(data.data() + i, &values[v], 4) == 0) found.push_back(ballast->start + i);
        EXPECT_EQ(found, expected) << "value " << values[v];
    }
}

}  // namespace
