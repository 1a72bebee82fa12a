#pragma once
// TStreamSearcher: finds the positions of a stream where a pattern of typed values
// occurs, keeps them with a copy of their bytes, and narrows that set in later passes.

#include "core/KRTUtils.h"
#include "search/SearchResults.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What one item of the search text asks of the value at its place.
enum class TSearchItemKind {
    Value,      // a number other than zero: equal within the tolerance
    Zero,       // the number zero
    Any,        // "?": any value
    Increased,  // "+": greater than before
    Decreased,  // "-": less than before
    Unchanged,  // "=": equal to before within the tolerance
    Changed     // "!": different from before
};

// One criterion of the search text.
struct TSearchData {
    std::string Text;  // the item as normalized ("255", "1.5", "?", "+" ...)
    double Value = 0;  // the number to find; 0 for operators and for zero
    TSearchItemKind Kind = TSearchItemKind::Any;
};
using TSearchDatas = std::vector<TSearchData>;

struct TSearchRgn {
    uint64_t Address = 0;
    uint64_t Size = 0;
};
using TSearchRgns = std::vector<TSearchRgn>;

class TStreamSearcher;
struct TScanPiece;
struct TPieceResult;
struct TScanKernels;

// Returns whether it wants the next match of the pass too: the rest are stored unsaid,
// which lets the pass store them many at a time.
using TFoundEvent = std::function<bool(TStreamSearcher& sender, uint64_t position, const uint8_t* bytes, int size)>;
using TSearchProgressEvent = std::function<void(TStreamSearcher& sender, uint64_t position)>;

inline constexpr uint32_t DefaultMaxResults = 32768;

// The pass that Undo takes back.
enum class TUndoKind { None, Narrowing, SnapshotPass };
// The piece a scan thread reads: two page tables of the game (see ScanPieces.h), which
// measured faster than one, or than pieces of 1 MiB that threads share tables in.
inline constexpr int32_t DefaultSearchBufferSize = 4 << 20;
// A scan reads its pieces in parts of this size and compares each part at once, while
// it is still in the processor's second-level cache beside the game's bytes it came from.
inline constexpr uint64_t ScanReadBytes = 256 * 1024;

class TStreamSearcher {
public:
    explicit TStreamSearcher(TStream* stream);
    TStreamSearcher(const TStreamSearcher&) = delete;
    TStreamSearcher& operator=(const TStreamSearcher&) = delete;

    [[nodiscard]] TStream* Stream() const { return FStream; }
    // The alignment of the full scan: positions at multiples of it from a region's start.
    [[nodiscard]] int32_t Step() const { return FStep; }
    void SetStep(int32_t step) { FStep = step; }
    // Raised at every match stored, before it is, until it returns false in a pass.
    void SetOnFound(TFoundEvent event) { FOnFound = std::move(event); }
    // Raised once per block of comparisons (every 64 KiB scanned or 4096 candidates).
    void SetOnProgress(TSearchProgressEvent event) { FOnProgress = std::move(event); }
    // The next Search is a full scan; false: it narrows the stored results.
    [[nodiscard]] bool FirstPass() const { return FFirstPass; }
    void SetFirstPass(bool firstPass) { FFirstPass = firstPass; }
    // The items of the last search text.
    [[nodiscard]] const TSearchDatas& Criteria() const { return FCriteria; }
    [[nodiscard]] double Tolerance() const { return FTolerance; }
    void SetTolerance(double tolerance) { FTolerance = tolerance; }
    // What a full scan or a snapshot pass goes over.
    [[nodiscard]] const TSearchRgns& Regions() const { return FRegions; }
    void SetRegions(TSearchRgns regions) { FRegions = std::move(regions); }
    // The stored results in address order; they belong to a running pass until it ends.
    [[nodiscard]] const TSearchResults& Results() const { return FResults; }
    // Capacity of the results for every pass; 0: no limit.
    [[nodiscard]] uint32_t MaxResults() const { return FMaxResults; }
    void SetMaxResults(uint32_t limit) { FMaxResults = limit; }
    // Memory the results of one pass may take before they move to an unnamed file in
    // the spill folder (the temporary folder when empty).
    void SetResultMemoryBudget(size_t bytes) { FResultMemoryBudget = bytes; }
    void SetSpillFolder(std::string folder) { FSpillFolder = std::move(folder); }
    // Worker threads of a full scan or a narrowing pass over a stream that can be read
    // concurrently (0: all cores; a narrowing takes at most four).
    [[nodiscard]] int Threads() const { return FThreads; }
    void SetThreads(int threads) { FThreads = threads; }
    // The vector loops of the scans (null: the fastest this processor runs).
    void SetScanKernels(const TScanKernels* kernels) { FScanKernels = kernels; }

    [[nodiscard]] TValueType DataType() const { return FDataType; }
    // A new type resets the searcher; the same type changes nothing.
    void SetDataType(TValueType type);
    [[nodiscard]] int32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(int32_t size);

    [[nodiscard]] uint32_t Count() const { return FResults.Count(); }
    [[nodiscard]] bool Stopped() const { return FStopped.load(std::memory_order_relaxed); }
    [[nodiscard]] bool Searching() const { return FSearching.load(std::memory_order_relaxed); }
    [[nodiscard]] int PatternSize() const;
    // The last pass ended at MaxResults with more matches left unstored.
    [[nodiscard]] bool LimitReached() const { return FLimitReached; }
    // What Undo would take back: the last narrowing pass or snapshot pass (one level).
    [[nodiscard]] TUndoKind UndoKind() const { return FUndoKind; }
    // Brings back the results from before the last narrowing or snapshot pass; after a
    // snapshot pass that is no results, the snapshot waiting to be compared again.
    // Returns what it took back (None: nothing to undo, or a pass is running).
    TUndoKind Undo();

    // Next search is a full scan; results and regions are emptied, criteria kept.
    void Reset();
    // Asks the running pass to end (it raises EAbort); safe from another thread.
    void Stop();
    // Parses the text into Criteria, each item with its kind; raises the conversion and
    // limit errors.
    void ParseCriteria(const std::string& text);
    // Full scan when FirstPass, else narrowing of the stored results. Results beyond the
    // memory budget that the scratch file will not take end the pass with
    // EResultSpillError: a full scan keeps what it found until then, a narrowing or
    // snapshot pass puts back the results from before it.
    void Search(const std::string& text);
    // Compares live memory with a snapshot over Regions (relation items judged against it).
    // The results keep copies of their snapshot bytes.
    void SearchSaved(TStream& savedStream, const std::string& text);
    // The results read their snapshot bytes from `savedStream` whenever they are needed,
    // so it must stay readable and unchanged for as long as they (or Undo) may be read.
    void SearchSaved(const std::shared_ptr<TStream>& savedStream, const std::string& text);

private:
    class PassGuard;
    void Scan(int patternSize);
    void FullScan(int patternSize);
    void NarrowingPass(int patternSize);
    // What a full scan and a snapshot pass share: the regions cut into pieces, read (with
    // the snapshot's bytes beside the live ones when `savedStream` is given), compared
    // and stored. `copySaved`: the results keep copies of the snapshot bytes.
    void ScanRegions(int patternSize, TStream* savedStream, bool copySaved);
    void CheckStop() const;
    // Reports and stores one piece's matches in address order, raising progress and
    // checking Stop every 64 KiB; false when the result limit ended the pass.
    bool StoreMatches(const TScanPiece& piece, const TPieceResult& result, int patternSize);
    bool ConsumePiece(const TScanPiece& piece, TPieceResult& result, int patternSize, std::atomic<bool>* ended);
    // Empties the results for a pass that keeps `patternSize` bytes each; false without a stream.
    bool BeginResults(int patternSize, std::shared_ptr<TStream> source = {});
    void RunSnapshotPass(TStream& savedStream, const std::shared_ptr<TStream>& source, const std::string& text);
    // Makes the current results the ones Undo brings back.
    void KeepForUndo(TUndoKind kind);
    // Puts back the results from before a pass that could not keep its own (the scratch
    // file would not take them).
    void TakeBackPass();
    void KeepUndoOnDisk();
    [[nodiscard]] int WorkerThreads() const;

    TStream* FStream;
    int32_t FStep = 1;
    TFoundEvent FOnFound;
    bool FSaying = false;  // the pass still says its matches to FOnFound
    TSearchProgressEvent FOnProgress;
    bool FFirstPass = true;
    TSearchDatas FCriteria;
    double FTolerance = 0.05;
    TSearchRgns FRegions;
    TSearchResults FResults;
    uint32_t FMaxResults = DefaultMaxResults;
    size_t FResultMemoryBudget = DefaultResultMemoryBudget;
    std::string FSpillFolder;
    int FThreads = 0;
    const TScanKernels* FScanKernels = nullptr;
    TValueType FDataType = vtByte;
    int32_t FBufferSize = 0;
    std::atomic<bool> FStopped{false};
    std::atomic<bool> FSearching{false};
    bool FLimitReached = false;
    std::unique_ptr<TSearchResults> FUndo;
    TUndoKind FUndoKind = TUndoKind::None;
    bool FUndoLimitReached = false;
};
