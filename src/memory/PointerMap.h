#pragma once
// The pointers of a process's writable memory as (value, address) pairs sorted by value:
// "which places point into [lo, hi]" is what a pointer scan asks, level after level.
// Built in one pass over the memory on several threads. Pairs beyond a memory budget
// are sorted in runs that go to an unnamed scratch file (0600, as the result store's),
// then merged there into one sorted file read back in small blocks.

#include "core/Stream.h"
#include "search/uSearch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TTempFile;
}

struct TPointerPair {
    uint64_t Value = 0;    // where the pointer points
    uint64_t Address = 0;  // where it is kept
    bool operator<(const TPointerPair& o) const { return Value != o.Value ? Value < o.Value : Address < o.Address; }
};

class TPointerMap {
public:
    TPointerMap();
    ~TPointerMap();
    TPointerMap(const TPointerMap&) = delete;
    TPointerMap& operator=(const TPointerMap&) = delete;

    // Memory the pairs may take before they go to a scratch file in `spillFolder` (the
    // temporary folder when empty).
    void SetMemoryBudget(size_t budget, const std::string& spillFolder);

    // Reads `regions` of `stream` with positioned reads on `threads` threads and keeps
    // every aligned `pointerSize`-byte value that lies in [t.Address - slack, t.Address +
    // t.Size) of one of `targets` (sorted, not overlapping). `progress(done)` is called on
    // the calling thread, which reads nothing itself, with the bytes read so far; `stop`
    // ends the pass early (the map then holds part of the pointers). False when the
    // scratch file failed.
    bool Build(const TStream& stream, const TSearchRgns& regions, const TSearchRgns& targets, uint64_t slack,
               int pointerSize, int threads, const std::atomic<bool>& stop,
               const std::function<void(uint64_t done)>& progress);

    [[nodiscard]] size_t Count() const { return FCount; }
    [[nodiscard]] bool Spilled() const { return FFile != nullptr; }
    // Appends the pairs with lo <= Value <= hi in value order. Several threads may ask at once.
    void Find(uint64_t lo, uint64_t hi, std::vector<TPointerPair>& out) const;

private:
    bool SpillRun(std::vector<TPointerPair>& pairs);
    bool MergeRuns();

    size_t FBudget;
    std::string FSpillFolder;
    size_t FCount = 0;
    std::vector<TPointerPair> FPairs;  // all of them, when they fit the budget
    // Spilled: sorted runs, then the merged file with the first value of every block.
    std::unique_ptr<platform::TTempFile> FRuns;
    std::vector<std::pair<uint64_t, size_t>> FRunSpans;  // offset in pairs, count
    std::unique_ptr<platform::TTempFile> FFile;
    std::vector<uint64_t> FBlockFirst;
};
