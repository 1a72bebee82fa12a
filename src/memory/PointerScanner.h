#pragma once
// The pointer scan: the chains of pointers that lead from a game's own globals to an
// address on its heap, as pointer paths. One pass over the writable memory builds the
// map of pointers (TPointerMap); the scan then walks back from the target one level at a
// time: level n holds the places that point within MaxOffset below a place of level
// n - 1 (a place may be on several levels: a short chain from it does not hide a longer
// one, which may be the one that lasts). A place of level n inside a writable mapping of
// one of the game's modules is the base of paths of n links.

#include "memory/ModuleMap.h"
#include "memory/PointerPath.h"
#include "core/Stream.h"
#include "search/uSearch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int DefaultPointerDepth = 4;
inline constexpr int MaxPointerDepth = 7;
inline constexpr uint64_t DefaultPointerOffset = 0x1000;
inline constexpr size_t DefaultPointerResults = 100000;

struct TPointerScanOptions {
    uint64_t Target = 0;
    int MaxDepth = DefaultPointerDepth;        // 1 to MaxPointerDepth
    uint64_t MaxOffset = DefaultPointerOffset;  // of every link
    int PointerSize = 8;                        // of the game: 4 or 8
    size_t MaxResults = DefaultPointerResults;  // 0: no limit
    // Bases in the dynamic loader, the C and C++ runtime and Wine's own DLLs count too.
    bool IncludeSystemModules = false;
    int Threads = 0;  // 0: one per processor the process may use
    // Memory the pointer map and the levels may take; the map goes to a scratch file in
    // SpillFolder beyond it, and levels beyond it end the scan as a reached limit.
    size_t MemoryBudget = size_t{64} << 20;
    std::string SpillFolder;
};

enum class TPointerScanEnd { Complete, LimitReached, Stopped, Failed };

struct TPointerScanProgress {
    int Level = 0;       // 0: building the pointer map; n: finding the places of level n
    uint64_t Done = 0;   // bytes read (level 0) or places of the level below handled
    uint64_t Total = 0;
    size_t Paths = 0;    // found so far
};

// True for the files whose globals are left out of a scan by default: the dynamic
// loader, libc, libm, libstdc++, libgcc, libpthread, Wine's loader and its DLLs.
[[nodiscard]] bool IsSystemModule(const std::string& path);

class TPointerScanner {
public:
    TPointerScanOptions Options;
    // Called on the thread that runs Scan, from time to time.
    std::function<void(const TPointerScanProgress&)> OnProgress;

    // Scans `stream` (read with positioned reads only) whose writable memory is `regions`.
    // The paths come shortest first, then by the sum of their offsets, then offset by
    // offset; no path comes twice. A stopped scan keeps the paths found so far, and so
    // does one that reached MaxResults. Failed: the scratch file could not be written.
    TPointerScanEnd Scan(const TStream& stream, const TSearchRgns& regions, const TModuleMap& modules);
    // May be called from any thread at any time; a stopped scanner stays stopped.
    void Stop() { FStop = true; }

    [[nodiscard]] const std::vector<TPointerPath>& Paths() const { return FPaths; }
    std::vector<TPointerPath> TakePaths() { return std::move(FPaths); }

private:
    std::atomic<bool> FStop{false};
    std::vector<TPointerPath> FPaths;
};
