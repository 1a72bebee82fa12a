/*
 * Searches backwards from a target address for the pointers that lead to it, then writes out each
 * chain forwards. Scan builds the pointer map once, then queries it per level on several threads;
 * each finished level is sorted by address and kept in one vector. LevelWalk descends through
 * those stored levels from every place that lies in an accepted module, turning address
 * differences into offsets. The worker threads share only the stop flag, a full flag and a
 * counter, and are joined before their results are merged. Sorting each level's paths before
 * appending them gives the final order, since level n yields only paths of n offsets.
 */
#include "memory/PointerScanner.h"

#include "memory/PointerMap.h"
#include "platform/ProcessEnum.h"
#include "platform/Processors.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <strings.h>
#include <thread>

namespace {

// Order looks at Address alone, which is what the binary searches in Children need; a probe can
// therefore leave Value at 0.
struct Node {
    uint64_t Address = 0;  // the place
    uint64_t Value = 0;    // the pointer it holds (level 0: the target itself)
    bool operator<(const Node& o) const { return Address < o.Address; }
};
using Level = std::vector<Node>;

// Sorts the places by address and keeps each once.
void KeepDistinct(Level& level)
{
    // Entries with equal addresses also hold equal values, because they come from the same map, so
    // it does not matter which one stays.
    std::sort(level.begin(), level.end());
    level.erase(std::unique(level.begin(), level.end(), [](const Node& a, const Node& b) { return a.Address == b.Address; }),
                level.end());
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ContainsIgnoringCase(const std::string& s, const char* part)
{
    const size_t n = std::strlen(part);
    // Adding on the left keeps the test right when `part` is longer than `s`; s.size() - n would
    // wrap around.
    for (size_t i = 0; i + n <= s.size(); ++i)
        if (::strncasecmp(s.c_str() + i, part, n) == 0) return true;
    return false;
}

// The places of `lower` within [value, value + maxOffset].
std::pair<Level::const_iterator, Level::const_iterator> Children(const Level& lower, uint64_t value, uint64_t maxOffset)
{
    const auto first = std::lower_bound(lower.begin(), lower.end(), Node{value, 0});
    // A sum that wraps past the top of the address space is held at UINT64_MAX, otherwise the
    // range would come out empty or reversed.
    const uint64_t last = value + maxOffset < value ? UINT64_MAX : value + maxOffset;
    const auto end = std::upper_bound(first, lower.end(), Node{last, 0});
    return {first, end};
}

// Depth-first walk over the stored levels. It keeps a reference to the vector of levels, not to a
// single level, so Scan may append levels between calls.
class LevelWalk {
public:
    LevelWalk(const std::vector<Level>& levels, const TPointerScanOptions& options, const std::atomic<bool>& stop)
        : FLevels(levels), FOptions(options), FStop(stop)
    {
    }

    // The paths from `base` (a place of level `level`) down to the target; false when
    // the scan must end (stopped, or `room` paths were made).
    bool FromBase(const Node& base, int level, const TModuleAddress& where, size_t room, std::vector<TPointerPath>& out)
    {
        FBase = &where;
        FRoom = room;
        FOut = &out;
        return Walk(base, level);
    }

private:
    bool Walk(const Node& node, int level)
    {
        if (level == 0) {
            // Checking only at the target is enough: every place was stored because it points near
            // one on the level below, so no branch ends early. The room test comes before the
            // push, so false means one more path existed than fits.
            if (FOut->size() >= FRoom || FStop.load(std::memory_order_relaxed)) return false;
            TPointerPath path;
            path.Base = *FBase;
            path.Offsets = FOffsets;
            FOut->push_back(std::move(path));
            return true;
        }
        const auto [first, end] = Children(FLevels[static_cast<size_t>(level - 1)], node.Value, FOptions.MaxOffset);
        for (auto child = first; child != end; ++child) {
            // Children start at node.Value, so the offset is never negative: a pointer holding
            // 0x5000 and a child at 0x5020 give 0x20. Pushing on the way down puts the base's
            // offset first, and the pop restores the list for the next sibling.
            FOffsets.push_back(static_cast<int64_t>(child->Address - node.Value));
            const bool more = Walk(*child, level - 1);
            FOffsets.pop_back();
            if (!more) return false;
        }
        return true;
    }

    const std::vector<Level>& FLevels;
    const TPointerScanOptions& FOptions;
    const std::atomic<bool>& FStop;
    // Set by FromBase for one call; they point at the caller's objects and must not be used after
    // it returns.
    const TModuleAddress* FBase = nullptr;
    size_t FRoom = 0;
    std::vector<TPointerPath>* FOut = nullptr;
    std::vector<int64_t> FOffsets;
};

// Compares count, sum, offsets, then base: {0, 30} comes before {10, 30} by sum, and {10, 30}
// before {20, 20} by the first offset. Address is left out because LevelWalk fills in only Base.
bool ShorterOrSmaller(const TPointerPath& a, const TPointerPath& b)
{
    if (a.Offsets.size() != b.Offsets.size()) return a.Offsets.size() < b.Offsets.size();
    const int64_t sa = std::accumulate(a.Offsets.begin(), a.Offsets.end(), int64_t{0});
    const int64_t sb = std::accumulate(b.Offsets.begin(), b.Offsets.end(), int64_t{0});
    if (sa != sb) return sa < sb;
    if (a.Offsets != b.Offsets) return a.Offsets < b.Offsets;
    if (a.Base.Module != b.Base.Module) return a.Base.Module < b.Base.Module;
    return a.Base.Offset < b.Base.Offset;
}

}  // namespace

// Library names are matched by prefix so that version suffixes do not matter: "libc.so.6" matches,
// while "libcurl.so" does not, as the prefixes include the dot or dash. Wine's DLLs are recognised
// by folder, in any letter case.
bool IsSystemModule(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static const char* const prefixes[] = {"ld-linux", "ld-", "ld.so", "libc.so", "libc-", "libm.so", "libm-",
                                           "libstdc++", "libgcc_s", "libpthread"};
    for (const char* prefix : prefixes)
        if (StartsWith(name, prefix)) return true;
    return platform::IsWineLoader(path) || ContainsIgnoringCase(path, "/wine/") || ContainsIgnoringCase(path, "/windows/system32/") ||
           ContainsIgnoringCase(path, "/windows/syswow64/");
}

TPointerScanEnd TPointerScanner::Scan(const TStream& stream, const TSearchRgns& regions, const TModuleMap& modules)
{
    FPaths.clear();
    const TPointerScanOptions& o = Options;
    // Depths outside the range are pulled in: 0 scans one level, 9 scans seven.
    const int depth = std::clamp(o.MaxDepth, 1, MaxPointerDepth);
    const int threads = o.Threads > 0 ? o.Threads : platform::UsableProcessors();
    const size_t room = o.MaxResults ? o.MaxResults : SIZE_MAX;
    const auto report = [&](int level, uint64_t done, uint64_t total) {
        if (OnProgress) OnProgress({level, done, total, FPaths.size()});
    };

    uint64_t totalBytes = 0;
    for (const TSearchRgn& r : regions) totalBytes += r.Size;
    // A pointer may point up to MaxOffset below the place it leads to.
    TPointerMap map;
    // Half of the budget goes to the map, the other half to the levels through nodeRoom.
    map.SetMemoryBudget(o.MemoryBudget / 2, o.SpillFolder);
    if (!map.Build(stream, regions, regions, o.MaxOffset, o.PointerSize, threads, FStop,
                   [&](uint64_t done) { report(0, done, totalBytes); }))
        return TPointerScanEnd::Failed;
    // A stopped Build also returns true but leaves a partial map, so the flag is checked before
    // the map is used.
    if (FStop) return TPointerScanEnd::Stopped;

    // With the default 64 MiB budget this is 32 MiB / 16 bytes = 2097152 places, summed over all
    // levels; a tiny budget still gets 1024.
    const size_t nodeRoom = std::max<size_t>(o.MemoryBudget / 2 / sizeof(Node), 1024);
    // Level 0 is the target alone, and it counts as the first node.
    std::vector<Level> levels{{Node{o.Target, o.Target}}};
    size_t nodes = 1;
    LevelWalk walk(levels, o, FStop);
    for (int level = 1; level <= depth; ++level) {
        const Level& lower = levels.back();
        const uint64_t lowerCount = lower.size();
        // Each thread takes a share of the level below and asks the map for the places
        // pointing just below each of its places.
        std::vector<Level> found(static_cast<size_t>(threads));
        std::atomic<bool> full{false};
        std::atomic<uint64_t> done{0};
        const auto work = [&](size_t t) {
            std::vector<TPointerPair> pairs;
            // Shares differ by at most one place: 10 places on 4 threads split at 0, 2, 5, 7 and
            // 10. A single place, as on level 1, goes to the last thread.
            const size_t begin = lower.size() * t / static_cast<size_t>(threads);
            const size_t end = lower.size() * (t + 1) / static_cast<size_t>(threads);
            Level& mine = found[t];
            size_t check = nodeRoom;
            for (size_t i = begin; i < end && !FStop && !full; ++i) {
                const uint64_t a = lower[i].Address;
                pairs.clear();
                // The lower bound stops at 0 for places nearer to the start of memory than
                // MaxOffset.
                map.Find(a > o.MaxOffset ? a - o.MaxOffset : 0, a, pairs);
                for (const TPointerPair& p : pairs) mine.push_back({p.Address, p.Value});
                if (mine.size() > check) {
                    // Places close together find the same pointers: only distinct ones
                    // count against the room, and the list stays within twice of it.
                    KeepDistinct(mine);
                    if (mine.size() > nodeRoom) full = true;
                    check = mine.size() + nodeRoom;
                }
                ++done;
                // Share 0 runs on the thread that called Scan, which keeps OnProgress on that
                // thread; the count covers the other shares too.
                if (t == 0 && (i & 1023) == 0) report(level, done.load(), lowerCount);
            }
        };
        std::vector<std::thread> workers;
        for (int t = 1; t < threads; ++t) workers.emplace_back(work, static_cast<size_t>(t));
        work(0);
        for (std::thread& w : workers) w.join();
        if (FStop) break;

        Level next;
        for (Level& f : found) {
            next.insert(next.end(), f.begin(), f.end());
            // Swapping with an empty vector releases the share's memory at once, while clear()
            // would keep its capacity.
            Level().swap(f);
        }
        KeepDistinct(next);
        // A level that does not fit is dropped whole, and the paths of the shorter levels remain
        // the result.
        if (full || nodes + next.size() > nodeRoom) {
            std::sort(FPaths.begin(), FPaths.end(), ShorterOrSmaller);
            return TPointerScanEnd::LimitReached;
        }
        nodes += next.size();
        levels.push_back(std::move(next));  // `lower` is gone from here on
        report(level, lowerCount, lowerCount);

        // The paths of `level` links: from every base among the new places.
        std::vector<TPointerPath> paths;
        bool ended = false;
        for (const Node& n : levels.back()) {
            TModuleAddress where;
            // Places outside modules, or in skipped ones, are not bases but stay in the level as
            // links of longer chains.
            if (!modules.Locate(n.Address, where)) continue;
            if (!o.IncludeSystemModules && IsSystemModule(modules.PathOf(n.Address))) continue;
            // The subtraction cannot wrap, because Scan returns as soon as FPaths reaches `room`.
            if (!walk.FromBase(n, level, where, room - FPaths.size(), paths)) {
                ended = true;
                break;
            }
        }
        std::sort(paths.begin(), paths.end(), ShorterOrSmaller);
        FPaths.insert(FPaths.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        if (FStop) return TPointerScanEnd::Stopped;
        if (ended || FPaths.size() >= room) return TPointerScanEnd::LimitReached;
        // With no place on this level, no longer chain can exist, so the scan is complete before
        // the full depth.
        if (levels.back().empty()) break;
    }
    return FStop ? TPointerScanEnd::Stopped : TPointerScanEnd::Complete;
}
