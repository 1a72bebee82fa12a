/*
 * Collects the pointers of a process that lead into given target ranges and answers which places
 * hold a value between two bounds. Build cuts the regions into chunks that worker threads claim
 * one by one, each gathering pairs in its own list. If the lists fit the budget they are merged
 * into one sorted vector; otherwise they go to a file as sorted runs, which MergeRuns joins into a
 * second file of fixed-size blocks. Find searches whichever form exists, and FFile being set is
 * what tells the two apart. Build must have returned before Find is called.
 */
#include "memory/PointerMap.h"

#include "platform/TempFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <queue>
#include <thread>

namespace {

constexpr uint64_t ChunkBytes = uint64_t{1} << 20;
constexpr size_t BlockPairs = 512;  // pairs per block of the merged file
constexpr size_t RunReadPairs = 4096;

struct Interval {
    uint64_t Lo = 0;
    uint64_t Hi = 0;  // exclusive
};

// Widens each target downwards by the slack and joins ranges that overlap or touch, which relies
// on the targets being sorted. With slack 0x800, targets 0x1000-0x2000 and 0x2800-0x3000 become
// 0x800-0x2000 and 0x2000-0x3000, then one range 0x800-0x3000. Near address zero the lower end
// stops at 0 instead of wrapping round.
std::vector<Interval> TargetIntervals(const TSearchRgns& targets, uint64_t slack)
{
    std::vector<Interval> out;
    for (const TSearchRgn& t : targets) {
        // Without this an empty target would still add a range as long as the slack.
        if (t.Size == 0) continue;
        const Interval next{t.Address > slack ? t.Address - slack : 0, t.Address + t.Size};
        if (!out.empty() && next.Lo <= out.back().Hi) out.back().Hi = std::max(out.back().Hi, next.Hi);
        else out.push_back(next);
    }
    return out;
}

bool InIntervals(const std::vector<Interval>& intervals, uint64_t value)
{
    const auto it = std::upper_bound(intervals.begin(), intervals.end(), value,
                                     [](uint64_t v, const Interval& i) { return v < i.Lo; });
    return it != intervals.begin() && value < (it - 1)->Hi;
}

// The pointers among the aligned words of `bytes`, read at `address`.
template <typename Word>
void Collect(const uint8_t* bytes, size_t count, uint64_t address, const std::vector<Interval>& intervals,
             std::vector<TPointerPair>& pairs)
{
    // The list must not be empty here; Build returns before reading if it is. The overall bounds
    // reject most unrelated values with two comparisons before the binary search is tried.
    const uint64_t lo = intervals.front().Lo, hi = intervals.back().Hi;
    // Trailing bytes that do not fill a word are ignored: a read of 4099 bytes yields 512
    // eight-byte words and drops 3 bytes. Words are aligned in the process only if the chunk's
    // address is.
    for (size_t off = 0; off + sizeof(Word) <= count; off += sizeof(Word)) {
        Word word;
        std::memcpy(&word, bytes + off, sizeof word);
        const uint64_t value = word;
        if (value >= lo && value < hi && InIntervals(intervals, value)) pairs.push_back({value, address + off});
    }
}

}  // namespace

TPointerMap::TPointerMap() : FBudget(size_t{64} << 20) {}
// Defined here because the header only declares TTempFile, and unique_ptr needs the complete type
// to destroy it.
TPointerMap::~TPointerMap() = default;

void TPointerMap::SetMemoryBudget(size_t budget, const std::string& spillFolder)
{
    FBudget = budget;
    FSpillFolder = spillFolder;
}

// Sorts the pairs and appends them as one run to a file shared by the threads, so workers must
// hold the spill lock while calling. The list is emptied only on success.
bool TPointerMap::SpillRun(std::vector<TPointerPair>& pairs)
{
    if (pairs.empty()) return true;
    std::sort(pairs.begin(), pairs.end());
    if (!FRuns) {
        FRuns = std::make_unique<platform::TTempFile>();
        if (!FRuns->Create(FSpillFolder)) return false;
    }
    // Each append writes whole pairs, so the byte position divides evenly into a pair index.
    const int64_t at = FRuns->Append(pairs.data(), pairs.size() * sizeof(TPointerPair));
    if (at < 0) return false;
    FRunSpans.emplace_back(static_cast<uint64_t>(at) / sizeof(TPointerPair), pairs.size());
    pairs.clear();
    return true;
}

bool TPointerMap::Build(const TStream& stream, const TSearchRgns& regions, const TSearchRgns& targets, uint64_t slack,
                        int pointerSize, int threads, const std::atomic<bool>& stop,
                        const std::function<void(uint64_t done)>& progress)
{
    FCount = 0;
    FPairs.clear();
    FRuns.reset();
    FRunSpans.clear();
    FFile.reset();
    FBlockFirst.clear();

    const size_t size = pointerSize == 4 ? 4 : 8;
    const std::vector<Interval> intervals = TargetIntervals(targets, slack);
    std::vector<TSearchRgn> chunks;
    for (const TSearchRgn& r : regions)
        for (uint64_t at = 0; at < r.Size; at += ChunkBytes) chunks.push_back({r.Address + at, std::min(ChunkBytes, r.Size - at)});
    if (intervals.empty() || chunks.empty()) return true;

    threads = std::max(1, threads);
    // The budget is shared out in pairs: 64 MiB at 16 bytes a pair and 8 threads gives 524288
    // pairs each. The limit is tested after a whole chunk, so a list can pass it by one chunk's
    // pairs.
    const size_t localLimit = std::max<size_t>(FBudget / sizeof(TPointerPair) / static_cast<size_t>(threads), 1024);
    std::atomic<size_t> nextChunk{0};
    std::atomic<uint64_t> done{0};
    std::mutex spillMutex;
    bool spillFailed = false;
    std::vector<std::vector<TPointerPair>> locals(static_cast<size_t>(threads));

    std::mutex doneMutex;
    std::condition_variable doneWake;
    int running = threads;
    const auto work = [&](size_t index) {
        std::vector<TPointerPair>& pairs = locals[index];
        std::vector<uint8_t> buffer(ChunkBytes);
        // The atomic counter hands each chunk to one worker. Testing the stop flag first means a
        // stopped worker claims no further chunk.
        for (size_t c; !stop.load(std::memory_order_relaxed) && (c = nextChunk.fetch_add(1)) < chunks.size();) {
            const TSearchRgn chunk = chunks[c];
            // A failed read counts as zero bytes, so an unreadable chunk adds no pairs but still
            // moves the progress on.
            const int64_t got = std::max<int64_t>(0, stream.ReadAt(chunk.Address, buffer.data(), static_cast<int64_t>(chunk.Size)));
            if (size == 4) Collect<uint32_t>(buffer.data(), static_cast<size_t>(got), chunk.Address, intervals, pairs);
            else Collect<uint64_t>(buffer.data(), static_cast<size_t>(got), chunk.Address, intervals, pairs);
            if (pairs.size() >= localLimit) {
                const std::lock_guard<std::mutex> lock(spillMutex);
                if (!SpillRun(pairs)) spillFailed = true;
                // Clearing the list keeps its capacity; this asks for that memory to be given
                // back, which the budget depends on.
                pairs.shrink_to_fit();
            }
            done += chunk.Size;
        }
        // Sorting here runs in parallel and leaves the calling thread with merging alone.
        std::sort(pairs.begin(), pairs.end());
        const std::lock_guard<std::mutex> lock(doneMutex);
        --running;
        doneWake.notify_all();
    };
    // The calling thread only reports: a read of the game may wait in the kernel where a
    // signal cannot reach it, and Ctrl-C must still find a thread that takes it.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work, static_cast<size_t>(t));
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        while (running > 0) {
            doneWake.wait_for(lock, std::chrono::milliseconds(100));
            if (progress) {
                // The lock is released during the callback so that finishing workers need not wait
                // for it. A wake-up missed meanwhile does no harm, as the loop tests the count
                // again.
                lock.unlock();
                progress(done.load());
                lock.lock();
            }
        }
    }
    for (std::thread& w : workers) w.join();
    if (progress) progress(done.load());

    size_t total = 0;
    for (const auto& l : locals) total += l.size();
    // Lists can exceed the budget without an earlier spill because of the 1024-pair minimum: with
    // 16 KiB and 4 threads, up to 4092 pairs may remain, about 64 KiB.
    if (!FRuns && total * sizeof(TPointerPair) <= FBudget) {
        FPairs.reserve(total);
        for (auto& l : locals) {
            const auto middle = FPairs.insert(FPairs.end(), l.begin(), l.end());
            // The front part is sorted from the earlier rounds and the new tail was sorted by its
            // worker, so one merge restores the order.
            std::inplace_merge(FPairs.begin(), middle, FPairs.end());
            std::vector<TPointerPair>().swap(l);
        }
        FCount = FPairs.size();
        return true;
    }
    for (auto& l : locals) {
        if (!SpillRun(l)) spillFailed = true;
        std::vector<TPointerPair>().swap(l);
    }
    return !spillFailed && MergeRuns();
}

// Joins the runs by taking the smallest head again and again, holding at most 4096 pairs of each
// run in memory. Blocks are written full except for the last, and Find computes file positions
// from that.
bool TPointerMap::MergeRuns()
{
    FFile = std::make_unique<platform::TTempFile>();
    if (!FFile->Create(FSpillFolder)) return false;
    struct Run {
        uint64_t Next = 0;  // pair index in the runs file
        uint64_t End = 0;
        std::vector<TPointerPair> Buffer;
        size_t Pos = 0;
    };
    std::vector<Run> runs;
    for (const auto& [start, count] : FRunSpans) runs.push_back({start, start + count, {}, 0});
    const auto refill = [this](Run& run) {
        run.Buffer.resize(static_cast<size_t>(std::min<uint64_t>(RunReadPairs, run.End - run.Next)));
        run.Pos = 0;
        // An empty buffer marks a finished run and is no error. A run of 5000 pairs refills with
        // 4096, then 904, then none.
        if (run.Buffer.empty()) return true;
        const bool ok = FRuns->ReadAt(run.Next * sizeof(TPointerPair), run.Buffer.data(), run.Buffer.size() * sizeof(TPointerPair));
        run.Next += run.Buffer.size();
        return ok;
    };
    using Head = std::pair<TPointerPair, size_t>;
    // A priority queue serves its largest element, so the comparison is reversed to get the
    // smallest pair.
    const auto later = [](const Head& a, const Head& b) { return b.first < a.first; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    for (size_t r = 0; r < runs.size(); ++r) {
        if (!refill(runs[r])) return false;
        if (!runs[r].Buffer.empty()) heads.push({runs[r].Buffer[0], r});
    }
    std::vector<TPointerPair> block;
    block.reserve(BlockPairs);
    const auto flush = [&] {
        if (block.empty()) return true;
        FBlockFirst.push_back(block.front().Value);
        FCount += block.size();
        const bool ok = FFile->Append(block.data(), block.size() * sizeof(TPointerPair)) >= 0;
        block.clear();
        return ok;
    };
    while (!heads.empty()) {
        // The head is copied out, since pop destroys the element that top refers to.
        const auto [pair, r] = heads.top();
        heads.pop();
        block.push_back(pair);
        if (block.size() == BlockPairs && !flush()) return false;
        Run& run = runs[r];
        if (++run.Pos == run.Buffer.size() && !refill(run)) return false;
        if (run.Pos < run.Buffer.size()) heads.push({run.Buffer[run.Pos], r});
    }
    if (!flush()) return false;
    FRuns.reset();
    FRunSpans.clear();
    return true;
}

void TPointerMap::Find(uint64_t lo, uint64_t hi, std::vector<TPointerPair>& out) const
{
    if (lo > hi) return;
    if (!FFile) {
        // Address 0 makes this the smallest possible pair of value lo, so equal values are not
        // skipped.
        auto it = std::lower_bound(FPairs.begin(), FPairs.end(), TPointerPair{lo, 0});
        for (; it != FPairs.end() && it->Value <= hi; ++it) out.push_back(*it);
        return;
    }
    // The last block that starts below lo may end with pairs of value lo.
    size_t b = static_cast<size_t>(std::lower_bound(FBlockFirst.begin(), FBlockFirst.end(), lo) - FBlockFirst.begin());
    // With block starts 10, 20, 20, 30 and lo = 20 the search gives block 1; stepping back
    // includes block 0, whose end may hold more 20s.
    if (b > 0) --b;
    std::vector<TPointerPair> block(BlockPairs);
    for (; b < FBlockFirst.size() && FBlockFirst[b] <= hi; ++b) {
        // The last block may be short: 1300 pairs make blocks of 512, 512 and 276.
        const size_t count = std::min(BlockPairs, FCount - b * BlockPairs);
        if (!FFile->ReadAt(b * BlockPairs * sizeof(TPointerPair), block.data(), count * sizeof(TPointerPair))) return;
        for (size_t i = 0; i < count; ++i)
            if (block[i].Value >= lo && block[i].Value <= hi) out.push_back(block[i]);
    }
}
