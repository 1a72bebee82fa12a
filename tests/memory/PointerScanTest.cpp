// The pointer scan against the heap game, 64-bit and 32-bit: it finds the chain from the
// game's global to its gold, a rescan in the game's next run keeps it, a dropped link
// leaves it unresolved, a stopped scan keeps what it found, and a map spilled to disk
// finds what the map in memory finds.
#include "memory/PointerMap.h"
#include "memory/PointerScanner.h"
#include "memory/uProcessStream.h"
#include "search/MemoryStream.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

namespace {

const char* const NoBits32 = "this kernel does not run 32-bit programs";

// Looks for the known chain by module name and offsets and leaves out the base offset, which
// depends on how the game was linked. When nothing matches it returns an empty path, so callers
// must check HasModule() before they use the result.
TPointerPath TruePath(bool bits32, const std::vector<TPointerPath>& paths)
{
    for (const TPointerPath& p : paths)
        if (p.Base.Module == THeapGame::Program(bits32) &&
            p.Offsets == std::vector<int64_t>(std::begin(THeapGame::ChainOffsets), std::end(THeapGame::ChainOffsets)))
            return p;
    return {};
}

// Ties a stream and a module map to one run of the game. The module map is read once, here, so a
// Scan must be made after the game has started and cannot serve the next run, where the bases may
// differ.
struct Scan {
    explicit Scan(const THeapGame& game) { stream.SetProcessID(game.Pid()); modules.Load(game.Pid()); }
    // The writable regions are asked for again at each run, so a second scan on the same object
    // sees the regions of that moment.
    TPointerScanEnd Run(TPointerScanner& scanner) { return scanner.Scan(stream, stream.WritableRegions(), modules); }
    TProcessStream stream;
    TModuleMap modules;
};

class PointerScan : public testing::TestWithParam<bool> {
protected:
    // Some kernels are built without 32-bit support; the 32-bit scan is then covered by
    // the synthetic address space below only.
    bool Unavailable(const THeapGame& game) const { return Bits32() && !game.Started(); }
    bool Bits32() const { return GetParam(); }
    int PointerSize() const { return Bits32() ? 4 : 8; }
    // Sets only what differs between the two games; depth, offset limit and the rest keep their
    // defaults, which the tests override one by one.
    TPointerScanOptions Options(uint64_t target) const
    {
        TPointerScanOptions options;
        options.Target = target;
        options.PointerSize = PointerSize();
        return options;
    }
};

// Checks the found paths as a set of rules, not against a fixed list, because chance pointers in
// the game's memory may add paths. The known chain must be there, and each other path must also
// lead to the gold.
TEST_P(PointerScan, FindsTheChainShortestFirstAndEveryPathLeadsToTheGold)
{
    THeapGame game(Bits32());
    if (Unavailable(game)) GTEST_SKIP() << NoBits32;
    ASSERT_TRUE(game.Started());
    Scan scan(game);
    TPointerScanner scanner;
    scanner.Options = Options(game.Address());
    std::vector<TPointerScanProgress> progress;
    // Keeps a copy of each report, so the order of the levels can be checked after the scan.
    scanner.OnProgress = [&](const TPointerScanProgress& p) { progress.push_back(p); };
    ASSERT_EQ(scan.Run(scanner), TPointerScanEnd::Complete);

    const std::vector<TPointerPath>& paths = scanner.Paths();
    ASSERT_TRUE(TruePath(Bits32(), paths).HasModule());
    for (size_t i = 0; i < paths.size(); ++i) {
        uint64_t address = 0;
        // Resolves through the live process, the way a user of the path would, and so checks the
        // scan independently of its own pointer map.
        EXPECT_TRUE(ResolvePointerPath(paths[i], scan.modules, scan.stream, PointerSize(), address));
        EXPECT_EQ(address, game.Address()) << PointerPathText(paths[i]);
        EXPECT_LE(paths[i].Depth(), DefaultPointerDepth);
        uint64_t base = 0;
        EXPECT_TRUE(PointerPathBase(paths[i], scan.modules, base));
        // The scan was not asked for system modules, so no path may start in one.
        EXPECT_FALSE(IsSystemModule(scan.modules.PathOf(base)));
        if (i > 0) {
            // Neighbours in order of depth prove the whole list is sorted, with the shortest paths
            // first.
            EXPECT_LE(paths[i - 1].Depth(), paths[i].Depth());
        }
        for (const int64_t offset : paths[i].Offsets) EXPECT_TRUE(offset >= 0 && offset <= 0x1000);
        // Counts equal paths in the whole list, so a path reached in two ways must still be listed
        // once.
        EXPECT_EQ(std::count(paths.begin(), paths.end(), paths[i]), 1);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().Level, 0);
    // Levels may repeat, since a level can report more than once, but they must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                               [](const TPointerScanProgress& a, const TPointerScanProgress& b) { return a.Level < b.Level; }));
    // The chain to the gold has three links, so a complete scan must have reached level 3 at
    // least.
    EXPECT_GE(progress.back().Level, 3);
}

// Finds the paths in one run and filters them in another. The heap may lie elsewhere there, so a
// path that led to the gold by chance can drop out, while the true one must remain.
TEST_P(PointerScan, RescanInTheNextRunKeepsTheTruePath)
{
    std::vector<TPointerPath> paths;
    {
        THeapGame first(Bits32());
        if (Unavailable(first)) GTEST_SKIP() << NoBits32;
        ASSERT_TRUE(first.Started());
        Scan scan(first);
        TPointerScanner scanner;
    scanner.Options = Options(first.Address());
        ASSERT_EQ(scan.Run(scanner), TPointerScanEnd::Complete);
        // Takes the list out of the scanner, as the scanner and the first game both end with this
        // block, before the second game starts.
        paths = scanner.TakePaths();
    }
    THeapGame second(Bits32());
    // No skip is needed here: the first run has already shown that this kernel can start the
    // program.
    ASSERT_TRUE(second.Started());
    Scan scan(second);
    const TPointerPath truePath = TruePath(Bits32(), paths);
    ASSERT_TRUE(truePath.HasModule());
    // Removes from the list, in place, the paths that do not lead to the given address in this
    // run.
    KeepPathsTo(paths, second.Address(), scan.modules, scan.stream, PointerSize());
    EXPECT_NE(std::find(paths.begin(), paths.end(), truePath), paths.end());

    // The gold moves inside this run: the path follows it, a second rescan keeps it.
    second.Do("move");
    // The address is asked for again after the move; the old one would throw out the very path
    // that follows the gold.
    KeepPathsTo(paths, second.Address(), scan.modules, scan.stream, PointerSize());
    EXPECT_NE(std::find(paths.begin(), paths.end(), truePath), paths.end());
}

// The path is resolved once before the link is dropped, so the later failure can only come from
// the drop and not from a bad path.
TEST_P(PointerScan, ADroppedLinkLeavesThePathUnresolved)
{
    THeapGame game(Bits32());
    if (Unavailable(game)) GTEST_SKIP() << NoBits32;
    ASSERT_TRUE(game.Started());
    Scan scan(game);
    TPointerScanner scanner;
    scanner.Options = Options(game.Address());
    // Three levels are just enough for the chain to the gold and keep the scan short.
    scanner.Options.MaxDepth = 3;
    ASSERT_EQ(scan.Run(scanner), TPointerScanEnd::Complete);
    const TPointerPath path = TruePath(Bits32(), scanner.Paths());
    uint64_t address = 0;
    ASSERT_TRUE(ResolvePointerPath(path, scan.modules, scan.stream, PointerSize(), address));
    EXPECT_EQ(address, game.Address());

    EXPECT_EQ(game.Do("drop"), "none");
    // The same stream and module map are used as before the drop, so the links must be read afresh
    // from the process each time.
    EXPECT_FALSE(ResolvePointerPath(path, scan.modules, scan.stream, PointerSize(), address));
}

// Covers a stop from inside the progress callback and one given before the scan begins.
TEST_P(PointerScan, AStoppedScanKeepsWhatItFound)
{
    THeapGame game(Bits32());
    if (Unavailable(game)) GTEST_SKIP() << NoBits32;
    ASSERT_TRUE(game.Started());
    Scan scan(game);
    TPointerScanner scanner;
    scanner.Options = Options(game.Address());
    // Deeper than the chain, so that level 4 is reached at all and the scan still has work left
    // when it is stopped.
    scanner.Options.MaxDepth = 6;
    // Stopped as it starts on level 4: the chain of three links was found before.
    scanner.OnProgress = [&](const TPointerScanProgress& p) {
        if (p.Level == 4) scanner.Stop();
    };
    ASSERT_EQ(scan.Run(scanner), TPointerScanEnd::Stopped);
    EXPECT_TRUE(TruePath(Bits32(), scanner.Paths()).HasModule());
    // The scan must not add paths from the level on which it was stopped.
    for (const TPointerPath& p : scanner.Paths()) EXPECT_LE(p.Depth(), 3);

    TPointerScanner early;
    early.Options = Options(game.Address());
    // Stop holds for a scan that has not started yet: Scan must not clear the request on entry, or
    // a stop given just before it would be lost.
    early.Stop();
    EXPECT_EQ(scan.Run(early), TPointerScanEnd::Stopped);
    EXPECT_TRUE(early.Paths().empty());
}

// With room for one result, the scan must end with its own code, so that a cut list is not taken
// for a complete one.
TEST_P(PointerScan, StopsAtTheResultsLimitAndSaysSo)
{
    THeapGame game(Bits32());
    if (Unavailable(game)) GTEST_SKIP() << NoBits32;
    ASSERT_TRUE(game.Started());
    Scan scan(game);
    TPointerScanner all;
    all.Options = Options(game.Address());
    ASSERT_EQ(scan.Run(all), TPointerScanEnd::Complete);
    ASSERT_GE(all.Paths().size(), 1u);

    TPointerScanner limited;
    limited.Options = Options(game.Address());
    limited.Options.MaxResults = 1;
    EXPECT_EQ(scan.Run(limited), TPointerScanEnd::LimitReached);
    EXPECT_EQ(limited.Paths().size(), 1u);
    // Paths are found shortest first, so the one that is kept must be as short as the first of the
    // full scan. Only the depth is compared, as several paths may share it.
    EXPECT_EQ(limited.Paths()[0].Depth(), all.Paths()[0].Depth());
}

TEST_P(PointerScan, ASpilledPointerMapFindsTheSamePaths)
{
    THeapGame game(Bits32());
    if (Unavailable(game)) GTEST_SKIP() << NoBits32;
    ASSERT_TRUE(game.Started());
    Scan scan(game);
    TPointerScanner inMemory;
    inMemory.Options = Options(game.Address());
    ASSERT_EQ(scan.Run(inMemory), TPointerScanEnd::Complete);
    // Declared before the scanner that spills into it, so it is destroyed after the scanner and
    // the folder outlives its use.
    TTempFolder folder;
    TPointerScanner spilled;
    spilled.Options = Options(game.Address());
    spilled.Options.MemoryBudget = 64 << 10;
    spilled.Options.SpillFolder = folder.Path();
    ASSERT_EQ(scan.Run(spilled), TPointerScanEnd::Complete);
    // Compares the lists element by element, so the spilled map must give the same paths in the
    // same order.
    EXPECT_EQ(spilled.Paths(), inMemory.Paths());
}

// A 32-bit address space in a memory stream (positions are addresses): the chain
// game32+10 -> 20000 (+18) -> 28000 (+120) -> 30000 (+30), 4-byte pointers, and a pointer
// to the chain's first object in libc's globals, which counts only when asked for.
TEST(PointerScan32, FollowsFourBytePointersAndLeavesLibcOut)
{
    const TModuleMap modules(platform::ParseMaps(
        "00010000-00011000 rw-p 00000000 08:01 1 /games/game32\n"
        "00012000-00013000 rw-p 00000000 08:01 2 /usr/lib/i386-linux-gnu/libc.so.6\n"
        "00020000-00040000 rw-p 00000000 00:00 0 [heap]\n"));
    TMemoryStream stream;
    stream.SetSize(0x40000);
    // Writes 4 bytes, so the links can lie side by side as they do in a 32-bit program.
    const auto put = [&](uint32_t at, uint32_t value) { std::memcpy(stream.Memory() + at, &value, 4); };
    put(0x10010, 0x20000);
    put(0x20018, 0x28000);
    put(0x28120, 0x30000);
    // The second way in: libc's global at offset 0x40 points to the same first object as the
    // game's global, so the two paths differ in their base alone.
    put(0x12040, 0x20000);
    // The value is 0x32030, which is 0x2000 above the target. Offsets in a scan are added, so a
    // pointer beyond the target cannot reach it.
    put(0x30000, 0x30030 + 0x2000);  // points past the gold: no link
    // Each pair is a start and a size, and together they cover the three mappings above: 0x20000 +
    // 0x20000 = 0x40000, the end of the heap.
    const TSearchRgns regions{{0x10000, 0x1000}, {0x12000, 0x1000}, {0x20000, 0x20000}};

    for (const bool withLibc : {false, true}) {
        TPointerScanner scanner;
        // The walk to it is 0x10010 -> 0x20000, + 0x18 -> 0x28000, + 0x120 -> 0x30000, + 0x30 =
        // 0x30030.
        scanner.Options.Target = 0x30030;
        scanner.Options.PointerSize = 4;
        scanner.Options.IncludeSystemModules = withLibc;
        ASSERT_EQ(scanner.Scan(stream, regions, modules), TPointerScanEnd::Complete);
        std::vector<std::string> texts;
        for (const TPointerPath& p : scanner.Paths()) texts.push_back(PointerPathText(p));
        std::vector<std::string> expected{"[[[game32+10]+18]+120]+30"};
        if (withLibc) expected.push_back("[[[libc.so.6+40]+18]+120]+30");
        // The full list is compared, so a stray path fails the test as well as a missing one.
        EXPECT_EQ(texts, expected);
    }
}

// Places close together find the same pointers many times over: 50 places a word apart
// all hold the gold's address, and 100 globals all point at the first of them, so each of
// the 50 finds the same 100. A small budget counts the 150 distinct places, not the 5000
// finds, and the scan completes with every path a big budget finds.
TEST(PointerScan32, PlacesFoundManyTimesCountOnceAgainstTheBudget)
{
    const TModuleMap modules(platform::ParseMaps(
        "00010000-00011000 rw-p 00000000 08:01 1 /games/game32\n"
        "00020000-00040000 rw-p 00000000 00:00 0 [heap]\n"));
    TMemoryStream stream;
    stream.SetSize(0x40000);
    const auto put = [&](uint32_t at, uint32_t value) { std::memcpy(stream.Memory() + at, &value, 4); };
    for (uint32_t i = 0; i < 50; ++i) put(0x20000 + 4 * i, 0x30000);
    for (uint32_t j = 0; j < 100; ++j) put(0x10000 + 4 * j, 0x20000);
    const TSearchRgns regions{{0x10000, 0x1000}, {0x20000, 0x20000}};

    std::vector<TPointerPath> paths[2];
    for (const bool small : {false, true}) {
        TPointerScanner scanner;
        scanner.Options.Target = 0x30000;
        scanner.Options.PointerSize = 4;
        scanner.Options.Threads = 1;
        if (small) scanner.Options.MemoryBudget = 64 << 10;  // room for 2048 places
        ASSERT_EQ(scanner.Scan(stream, regions, modules), TPointerScanEnd::Complete) << small;
        paths[small] = scanner.Paths();
    }
    EXPECT_EQ(paths[0].size(), 5000u);
    EXPECT_EQ(paths[1], paths[0]);
}

// The parameter is true for the 32-bit game; the names end up in the test names in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Bits, PointerScan, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Game32" : "Game64"; });

// The map alone over a memory stream: pointers into the targets are kept, others are
// not; a budget of a few pairs spills runs and merges them, and finds the same pairs.
TEST(PointerMap, KeepsPointersIntoTheTargetsInMemoryOrSpilled)
{
    TMemoryStream stream;
    stream.SetSize(0x10000);
    std::vector<TPointerPair> planted;
    for (uint64_t at = 0; at < 0x10000; at += 8) {
        // The factor is odd, so no two positions get the same value and the order by value has no
        // ties. Position 8 holds 8 * 7919 = 63352 = 0xF778 and is kept; position 16 holds 0x1EEF0,
        // beyond the stream, and is not.
        const uint64_t value = (at * 7919) % 0x20000;  // half inside the stream
        std::memcpy(stream.Memory() + at, &value, 8);
        // The targets start at 0x1000 and an offset may be up to 0x800, so a pointer as low as
        // 0x1000 - 0x800 = 0x800 can still reach them. The upper end is 0x1000 + 0xF000 = 0x10000,
        // which is outside.
        if (value >= 0x800 && value < 0x10000) planted.push_back({value, at});
    }
    std::sort(planted.begin(), planted.end());
    const TSearchRgns regions{{0, 0x10000}};
    const TSearchRgns targets{{0x1000, 0xF000}};
    const std::atomic<bool> stop{false};
    TTempFolder folder;
    // The first budget holds all the pairs in memory, the second forces them to disk; the limit of
    // 4096 below only tells the two apart.
    for (const size_t budget : {size_t{1} << 20, size_t{2048}}) {
        TPointerMap map;
        map.SetMemoryBudget(budget, folder.Path());
        ASSERT_TRUE(map.Build(stream, regions, targets, 0x800, 8, 2, stop, {}));
        EXPECT_EQ(map.Spilled(), budget < 4096);
        std::vector<TPointerPair> all;
        map.Find(0, UINT64_MAX, all);
        // Must stop the test on a difference: the comparison below walks planted for as many items
        // as all has and would run past its end if all were longer.
        ASSERT_EQ(all.size(), planted.size());
        EXPECT_TRUE(std::equal(all.begin(), all.end(), planted.begin(), [](const TPointerPair& a, const TPointerPair& b) {
            return a.Value == b.Value && a.Address == b.Address;
        }));
        std::vector<TPointerPair> some;
        // Both ends of the range belong to it, as the count below uses <= for the upper one too.
        map.Find(0x4000, 0x4100, some);
        EXPECT_EQ(some.size(), static_cast<size_t>(std::count_if(planted.begin(), planted.end(), [](const TPointerPair& p) {
                                   return p.Value >= 0x4000 && p.Value <= 0x4100;
                               })));
    }
}

}  // namespace
