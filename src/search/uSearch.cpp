#include "search/uSearch.h"

#include "platform/Processors.h"
#include "search/PatternMatcher.h"
#include "search/CandidateReader.h"
#include "search/PieceRunner.h"
#include "search/ScanPieces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Progress and stop checks in the scans; the narrowing pass has them once per block of
// stored results.
constexpr uint64_t kProgressBytes = 64 * 1024;
// Pieces with fewer matches are stored on the storing thread, into the blocks being filled
// there, so that sparse results do not make a block of their own for each piece.
constexpr size_t kCodeOnWorker = 512;

// Number of positions of a piece whose whole pattern lies in the `got` bytes delivered.
uint32_t PositionsIn(const TScanPiece& piece, int64_t got, uint64_t fit, uint64_t step)
{
    // A read too short for one pattern would wrap the unsigned subtraction below. With fit 4, step
    // 4 and span 40, a read of 43 bytes gives 39 / 4 + 1 = 10 positions, a read of 20 gives 16 / 4
    // + 1 = 5.
    if (got <= 0 || static_cast<uint64_t>(got) < fit) return 0;
    const uint64_t byRead = (static_cast<uint64_t>(got) - fit) / step + 1;
    const uint64_t bySpan = (piece.span - 1) / step + 1;
    return static_cast<uint32_t>(std::min(byRead, bySpan));
}

// Reads without touching the stream position where the stream allows it, so that worker
// threads can share the stream.
int64_t ReadSpan(TStream& stream, uint64_t address, uint8_t* buf, uint64_t count)
{
    if (stream.CanReadAt()) return stream.ReadAt(address, buf, static_cast<int64_t>(count));
    stream.SetPosition(static_cast<int64_t>(address));
    return stream.Read(buf, static_cast<int64_t>(count));
}

template <size_t Len>
void CopyFixed(const uint8_t* from, const uint32_t* offsets, size_t count, uint8_t* to)
{
    for (size_t m = 0; m < count; ++m) std::memcpy(to + m * Len, from + offsets[m], Len);
}

// The pattern bytes at each offset, one after the other; a value's size is copied inline.
void CopyPatterns(const uint8_t* from, const uint32_t* offsets, size_t count, size_t len, uint8_t* to)
{
    switch (len) {
    case 0: return;
    case 1: return CopyFixed<1>(from, offsets, count, to);
    case 2: return CopyFixed<2>(from, offsets, count, to);
    case 4: return CopyFixed<4>(from, offsets, count, to);
    case 8: return CopyFixed<8>(from, offsets, count, to);
    default: break;
    }
    for (size_t m = 0; m < count; ++m) std::memcpy(to + m * len, from + offsets[m], len);
}

// The part of a piece its positions were tested in: what the read delivered, up to the
// piece's own span (the read takes a pattern's length more).
uint64_t ScannedBytes(const TScanPiece& piece, const TPieceResult& result)
{
    return std::min<uint64_t>(piece.span, static_cast<uint64_t>(std::max<int64_t>(result.got, 0)));
}

}  // namespace

// Marks a pass as running and ends it as stopped whichever way it leaves.
class TStreamSearcher::PassGuard {
public:
    explicit PassGuard(TStreamSearcher& s) : FSearcher(s)
    {
        FSearcher.FStopped = false;
        FSearcher.FSearching = true;
        FSearcher.FSaying = static_cast<bool>(FSearcher.FOnFound);
    }
    ~PassGuard()
    {
        try {
            FSearcher.FResults.Finish();
        } catch (...) {
            // Out of memory: the last results stay readable one by one.
        }
        FSearcher.FSearching = false;
        FSearcher.FStopped = true;
    }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

private:
    TStreamSearcher& FSearcher;
};

TStreamSearcher::TStreamSearcher(TStream* stream) : FStream(stream)
{
    SetBufferSize(DefaultSearchBufferSize);
}

void TStreamSearcher::SetDataType(TValueType type)
{
    if (type == FDataType) return;
    FDataType = type;
    Reset();
}

void TStreamSearcher::SetBufferSize(int32_t size)
{
    FBufferSize = std::max<int32_t>(size, 16);
}

int TStreamSearcher::PatternSize() const
{
    return static_cast<int>(FCriteria.size()) * ValueSizes[FDataType];
}

void TStreamSearcher::Reset()
{
    FFirstPass = true;
    FResults.Clear();
    FRegions.clear();
    FLimitReached = false;
    FUndo.reset();
    FUndoKind = TUndoKind::None;
}

void TStreamSearcher::KeepForUndo(TUndoKind kind)
{
    // Closed before the move: a scratch file found full here leaves the results where they are.
    FResults.Finish();
    auto kept = std::make_unique<TSearchResults>();
    kept->Swap(FResults);
    FUndo = std::move(kept);
    FUndoKind = kind;
    FUndoLimitReached = FLimitReached;
}

TUndoKind TStreamSearcher::Undo()
{
    // A running narrowing pass reads its candidates from FUndo, so they may not be taken away
    // then.
    if (FUndoKind == TUndoKind::None || !FUndo || Searching()) return TUndoKind::None;
    const TUndoKind kind = FUndoKind;
    FResults.Swap(*FUndo);
    FUndo.reset();
    FUndoKind = TUndoKind::None;
    FLimitReached = FUndoLimitReached;
    FFirstPass = false;
    return kind;
}

void TStreamSearcher::Stop()
{
    FStopped = true;
}

void TStreamSearcher::CheckStop() const
{
    if (FStopped.load(std::memory_order_relaxed)) throw EAbort();
}

void TStreamSearcher::Search(const std::string& text)
{
    // Comes first because PatternSize counts the parsed items; an error in the text is raised
    // before a pass begins.
    ParseCriteria(text);
    Scan(PatternSize());
}

void TStreamSearcher::Scan(int patternSize)
{
    PassGuard guard(*this);
    if (FFirstPass) FullScan(patternSize);
    else NarrowingPass(patternSize);
}

bool TStreamSearcher::StoreMatches(const TScanPiece& piece, const TPieceResult& result, int patternSize)
{
    const auto len = static_cast<size_t>(patternSize);
    const uint8_t* found = result.found.data();
    const uint8_t* stored = result.stored.empty() ? found : result.stored.data();
    const TMatchOffsets& offsets = result.offsets;
    const TResultBytes bytes = result.alike   ? TResultBytes::AllAlike
                               : result.whole ? TResultBytes::AtOffsets
                                              : TResultBytes::OneAfterAnother;
    // Where match m's bytes lie in `found` and `stored`.
    const auto place = [&](size_t m) -> size_t { return result.alike ? 0 : result.whole ? offsets[m] : m * len; };
    const uint32_t limit = FMaxResults != 0 ? FMaxResults : UINT32_MAX;
    size_t m = 0;
    const uint64_t scanned = ScannedBytes(piece, result);
    for (uint64_t block = 0; block < std::max<uint64_t>(scanned, 1); block += kProgressBytes) {
        CheckStop();
        const uint64_t blockEnd = block + kProgressBytes;
        // Each result is said before it is stored, with the count so far, while the event
        // wants them; the rest of the block is stored at once.
        for (; FSaying && m < offsets.size() && offsets[m] < blockEnd; ++m) {
            const uint64_t address = piece.start + offsets[m];
            const size_t at = place(m);
            FSaying = FOnFound(*this, address, found + at, patternSize);
            if (FResults.Count() >= limit) {
                FLimitReached = true;
                return false;
            }
            FResults.Add(address, stored + at);
        }
        const auto end = static_cast<size_t>(
            std::lower_bound(offsets.begin() + static_cast<std::ptrdiff_t>(m), offsets.end(), blockEnd) - offsets.begin());
        const size_t room = limit - std::min(FResults.Count(), limit);
        const size_t take = std::min(end - m, room);
        FResults.AddMany(piece.start, offsets.data() + m, take,
                         bytes == TResultBytes::OneAfterAnother ? stored + m * len : stored, bytes);
        if (take < end - m) {
            FLimitReached = true;
            return false;
        }
        m = end;
        if (FOnProgress) FOnProgress(*this, piece.start + std::min(blockEnd, scanned));
    }
    return true;
}

int TStreamSearcher::WorkerThreads() const
{
    return FThreads > 0 ? FThreads : platform::UsableProcessors();
}

bool TStreamSearcher::BeginResults(int patternSize, std::shared_ptr<TStream> source)
{
    FLimitReached = false;
    FResults.Clear(std::min(patternSize, MaxResultDataSize), std::move(source));
    FResults.SetMemoryBudget(FResultMemoryBudget, FSpillFolder);
    return FStream != nullptr;
}

void TStreamSearcher::FullScan(int patternSize)
{
    FFirstPass = false;
    FUndo.reset();
    FUndoKind = TUndoKind::None;
    if (!BeginResults(patternSize)) return;
    ScanRegions(patternSize, nullptr, false);
    // A scratch file that fails at the last block is said here too.
    FResults.Finish();
}

void TStreamSearcher::ScanRegions(int patternSize, TStream* savedStream, bool copySaved)
{
    const TPatternMatcher matcher(FCriteria, FDataType, FTolerance, FScanKernels);
    const auto len = static_cast<size_t>(patternSize);
    const auto fit = static_cast<uint64_t>(std::max(patternSize, 1));
    const auto step = static_cast<uint64_t>(std::max(FStep, 1));
    const uint64_t pieceBytes = std::max<uint64_t>(static_cast<uint64_t>(FBufferSize), fit + step);
    const uint64_t blockBytes = MaxPieceRead(pieceBytes, fit, step);
    const std::vector<TScanPiece> pieces = SplitScanPieces(FRegions, pieceBytes, fit, step);
    // Regions where a piece ended short: their later pieces are not read.
    const std::unique_ptr<std::atomic<bool>[]> ended(new std::atomic<bool>[FRegions.size() + 1]());
    const bool parallel = FStream->CanReadAt() && (!savedStream || savedStream->CanReadAt());
    // A full scan's workers code the matches of a piece that has many for the store, so the
    // storing thread only takes the blocks; matches said one by one go through it.
    const TSearchResults::TCoding coding = FResults.Coding();
    const bool code = !savedStream;
    // Matches said one by one, or that may meet the count limit, go through the storing
    // thread's own path, which needs them as found.
    const bool keepFound = FMaxResults != 0 || FSaying;
    // Matches of the last piece stored: room for as many is made at once in the next, which
    // spares growing the list step by step.
    std::atomic<size_t> lastMatches{0};
    RunPieces(
        pieces.size(), parallel ? WorkerThreads() : 1,
        [&](size_t i, std::vector<uint8_t>& scratch, TPieceResult& r) {
            const TScanPiece& piece = pieces[i];
            if (ended[piece.region]) {
                r.skipped = true;
                return;
            }
            scratch.resize(savedStream ? 2 * blockBytes : blockBytes);
            uint8_t* live = scratch.data();
            // Positions are compared where both the live memory and the snapshot have bytes.
            uint8_t* saved = savedStream ? scratch.data() + blockBytes : nullptr;
            const uint8_t* kept = copySaved ? saved : nullptr;
            // The piece arrives in reads small enough to stay in cache, and each read's
            // positions are compared at once, while their bytes are still there; so are
            // the bytes of its matches copied.
            size_t copied = 0;
            // Where the tests fix every byte, a match's bytes are known without reading them.
            const uint8_t* fixed = !saved && matcher.PatternSize() == patternSize ? matcher.FixedBytes() : nullptr;
            auto copyMatches = [&] {
                const size_t n = r.offsets.size();
                if (len == 0 || n == copied || r.whole || r.alike) return;
                if (fixed) {
                    r.alike = true;
                    r.found.assign(fixed, fixed + len);
                    return;
                }
                // Matches denser than their bytes: the piece's bytes are kept once instead.
                if (n * len > static_cast<uint64_t>(r.got)) {
                    r.whole = true;
                    return;
                }
                r.found.resize(n * len);
                CopyPatterns(live, r.offsets.data() + copied, n - copied, len, r.found.data() + copied * len);
                if (kept) {
                    r.stored.resize(n * len);
                    CopyPatterns(kept, r.offsets.data() + copied, n - copied, len, r.stored.data() + copied * len);
                }
                copied = n;
            };
            r.got = 0;
            uint32_t tested = 0;
            bool dense = false;
            r.offsets.reserve(lastMatches.load(std::memory_order_relaxed) * 9 / 8);
            for (uint64_t at = 0; at < piece.readLen;) {
                const uint64_t want = std::min<uint64_t>(ScanReadBytes, piece.readLen - at);
                int64_t got = ReadSpan(*FStream, piece.start + at, live + at, want);
                if (saved && got > 0) got = std::min(got, ReadSpan(*savedStream, piece.start + at, saved + at, want));
                r.got += std::max<int64_t>(got, 0);
                const uint32_t ready = PositionsIn(piece, r.got, fit, step);
                if (saved) matcher.ScanSavedBlock(live, saved, tested, ready, static_cast<uint32_t>(step), r.offsets);
                else matcher.ScanBlock(live, tested, ready, static_cast<uint32_t>(step), r.offsets, &dense);
                tested = ready;
                copyMatches();
                if (got < static_cast<int64_t>(want)) break;
                at += want;
            }
            lastMatches.store(r.offsets.size(), std::memory_order_relaxed);
            if (r.whole) {
                r.found.assign(live, live + r.got);
                if (kept) r.stored.assign(kept, kept + r.got);
            } else if (code && r.offsets.size() >= kCodeOnWorker) {
                TSearchResults::Code(coding, piece.start, r.offsets.data(), r.offsets.size(), r.found.data(),
                                     r.alike ? TResultBytes::AllAlike : TResultBytes::OneAfterAnother, r.coded);
                if (!keepFound) {
                    r.offsets = TMatchOffsets();
                    std::vector<uint8_t>().swap(r.found);
                }
            }
        },
        [&](size_t i, TPieceResult& r) { return ConsumePiece(pieces[i], r, patternSize, ended.get()); });
}

bool TStreamSearcher::ConsumePiece(const TScanPiece& piece, TPieceResult& r, int patternSize, std::atomic<bool>* ended)
{
    if (r.skipped || ended[piece.region]) return true;
    const size_t coded = r.coded.Count();
    if (coded > 0 && !FSaying && (FMaxResults == 0 || FResults.Count() + coded <= FMaxResults)) {
        CheckStop();
        FResults.AddCoded(std::move(r.coded));
        if (FOnProgress) FOnProgress(*this, piece.start + ScannedBytes(piece, r));
    } else if (!StoreMatches(piece, r, patternSize)) {
        return false;
    }
    // A short read means an unreadable page: the rest of the region is not read.
    if (r.got < static_cast<int64_t>(piece.readLen)) ended[piece.region] = true;
    return true;
}

namespace {

// What one block of candidates left after its test: the survivors with their bytes now.
struct TNarrowedBlock {
    std::vector<uint64_t> addresses;
    std::vector<uint32_t> places;  // each survivor's place in the block
    std::vector<uint8_t> bytes;
    size_t candidates = 0;
    uint64_t end = 0;  // just after the block's last candidate
};

// A worker's reader and buffers, handed from block to block; the reader keeps what it
// learned about memory that cannot be read.
struct TNarrowWorker {
    TCandidateReader reader;
    std::vector<uint64_t> addresses;
    std::vector<uint8_t> oldData;
    std::vector<uint8_t> current;
    std::vector<int64_t> got;
    std::vector<uint8_t> previous;  // the stored bytes, zero beyond what was kept
};

class TNarrowWorkers {
public:
    std::unique_ptr<TNarrowWorker> Take()
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FFree.empty()) return std::make_unique<TNarrowWorker>();
        std::unique_ptr<TNarrowWorker> w = std::move(FFree.back());
        FFree.pop_back();
        return w;
    }
    void Give(std::unique_ptr<TNarrowWorker> w)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFree.push_back(std::move(w));
    }

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<TNarrowWorker>> FFree;
};

}  // namespace

void TStreamSearcher::NarrowingPass(int patternSize)
{
    const TPatternMatcher matcher(FCriteria, FDataType, FTolerance);
    // The results before this pass stay for Undo; the pass reads its candidates there.
    KeepForUndo(TUndoKind::Narrowing);
    const TSearchResults& before = *FUndo;
    const int stride = std::min(patternSize, MaxResultDataSize);
    BeginResults(stride);
    const auto len = static_cast<size_t>(patternSize);
    const auto oldSize = static_cast<size_t>(before.DataSize());
    const bool needPrevious = matcher.UsesPrevious();
    // Blocks are tested on workers where the stream can be read from several threads, a
    // few blocks at a time, and their survivors stored here in order, so the pass stores
    // what a sequential one would. At most four workers: beyond them the one thread that
    // stores the survivors is the limit, and every block in flight holds its survivors.
    constexpr size_t kUnitBlocks = 4;
    constexpr int kMaxWorkers = 4;
    std::vector<TNarrowedBlock> narrowed(before.BlockCount());
    const size_t units = (narrowed.size() + kUnitBlocks - 1) / kUnitBlocks;
    TNarrowWorkers workers;
    auto test = [&](size_t i) {
        std::unique_ptr<TNarrowWorker> w = workers.Take();
        before.ReadBlock(i, w->addresses, needPrevious ? &w->oldData : nullptr);
        const size_t batch = w->addresses.size();
        w->current.resize(batch * std::max<size_t>(len, 1));
        w->got.resize(batch);
        w->previous.resize(len);
        if (FStream && len > 0) {
            w->reader.Read(*FStream, w->addresses.data(), batch, len, w->current.data(), w->got.data());
        } else {
            // An empty pattern reads nothing, and a read of 0 bytes drops the candidate.
            std::fill(w->got.begin(), w->got.end(), 0);
        }
        TNarrowedBlock& out = narrowed[i];
        for (size_t k = 0; k < batch; ++k) {
            if (w->got[k] <= 0) continue;
            uint8_t* current = w->current.data() + k * len;
            if (static_cast<size_t>(w->got[k]) < len)
                std::memset(current + w->got[k], 0, len - static_cast<size_t>(w->got[k]));
            const uint8_t* prev = w->previous.data();
            if (needPrevious) {
                if (oldSize >= len) {
                    prev = w->oldData.data() + k * oldSize;
                } else {
                    std::fill(w->previous.begin(), w->previous.end(), 0);
                    if (oldSize > 0) std::memcpy(w->previous.data(), w->oldData.data() + k * oldSize, oldSize);
                }
            }
            if (!matcher.Match(current, prev)) continue;
            out.addresses.push_back(w->addresses[k]);
            out.places.push_back(static_cast<uint32_t>(k));
            out.bytes.insert(out.bytes.end(), current, current + len);
        }
        out.candidates = batch;
        out.end = batch > 0 ? w->addresses[batch - 1] + len : 0;
        workers.Give(std::move(w));
    };
    // The block being stored and the place in it reached: a stop keeps what lies from there on.
    size_t b = 0;
    size_t k = 0;
    const bool parallel = FStream && FStream->CanReadAt();
    try {
        RunPieces(
            units, parallel ? std::min(WorkerThreads(), kMaxWorkers) : 1,
            [&](size_t u, std::vector<uint8_t>&, TPieceResult&) {
                for (size_t i = u * kUnitBlocks; i < std::min(narrowed.size(), (u + 1) * kUnitBlocks); ++i) test(i);
            },
            [&](size_t u, TPieceResult&) {
                for (size_t i = u * kUnitBlocks; i < std::min(narrowed.size(), (u + 1) * kUnitBlocks); ++i) {
                    b = i;
                    k = 0;
                    CheckStop();
                    TNarrowedBlock& block = narrowed[i];
                    size_t m = 0;
                    for (; FSaying && m < block.addresses.size(); ++m) {
                        k = block.places[m];
                        const uint8_t* current = block.bytes.data() + m * len;
                        FSaying = FOnFound(*this, block.addresses[m], current, patternSize);
                        FResults.Add(block.addresses[m], current);
                    }
                    if (m < block.addresses.size()) {
                        const size_t already = FResults.Count();
                        try {
                            FResults.AddMany(block.addresses.data() + m, block.addresses.size() - m,
                                             block.bytes.data() + m * len);
                        } catch (...) {
                            // The untested part starts at the first survivor not stored.
                            const size_t stored = m + FResults.Count() - already;
                            if (stored < block.places.size()) k = block.places[stored];
                            else b = i + 1;
                            throw;
                        }
                    }
                    if (FOnProgress && block.candidates > 0) FOnProgress(*this, block.end);
                    block = TNarrowedBlock();
                    b = i + 1;
                    k = 0;
                }
                return true;
            });
    } catch (const EResultSpillError&) {
        TakeBackPass();
        throw;
    } catch (...) {
        // A stopped pass keeps the survivors so far followed by the untested candidates
        // with their old bytes.
        try {
            std::vector<uint64_t> addresses;
            std::vector<uint8_t> oldData;
            std::vector<uint8_t> untested(static_cast<size_t>(stride));
            const size_t keep = std::min(oldSize, static_cast<size_t>(stride));
            for (; b < before.BlockCount(); ++b, k = 0) {
                before.ReadBlock(b, addresses, &oldData);
                for (; k < addresses.size(); ++k) {
                    if (keep > 0) std::memcpy(untested.data(), oldData.data() + k * oldSize, keep);
                    FResults.Add(addresses[k], untested.data());
                }
            }
            FResults.Finish();
        } catch (const EResultSpillError&) {
            TakeBackPass();
            throw;
        }
        KeepUndoOnDisk();
        throw;
    }
    try {
        FResults.Finish();
    } catch (const EResultSpillError&) {
        TakeBackPass();
        throw;
    }
    KeepUndoOnDisk();
}

void TStreamSearcher::TakeBackPass()
{
    // The results of the pass go first, so that memory holds no more than before it.
    FResults.Clear();
    if (FUndo) FResults.Swap(*FUndo);
    FUndo.reset();
    FUndoKind = TUndoKind::None;
    FLimitReached = FUndoLimitReached;
}

void TStreamSearcher::KeepUndoOnDisk()
{
    // The results kept for Undo are seldom read: beyond a little memory they go to disk.
    constexpr size_t kUndoInMemory = size_t{4} << 20;
    if (FUndo && FUndo->MemoryUsed() > kUndoInMemory) FUndo->SpillAll();
}

void TStreamSearcher::SearchSaved(TStream& savedStream, const std::string& text)
{
    RunSnapshotPass(savedStream, nullptr, text);
}

void TStreamSearcher::SearchSaved(const std::shared_ptr<TStream>& savedStream, const std::string& text)
{
    // The shared pointer goes along to FResults as its source; it is dereferenced here and must
    // not be null.
    RunSnapshotPass(*savedStream, savedStream, text);
}

void TStreamSearcher::RunSnapshotPass(TStream& savedStream, const std::shared_ptr<TStream>& source,
                                      const std::string& text)
{
    PassGuard guard(*this);
    FFirstPass = false;
    ParseCriteria(text);
    KeepForUndo(TUndoKind::SnapshotPass);
    const int patternSize = PatternSize();
    if (!BeginResults(patternSize, source)) return;
    try {
        // With a source the results read their bytes there and need no copies.
        ScanRegions(patternSize, &savedStream, !source);
        FResults.Finish();
    } catch (const EResultSpillError&) {
        TakeBackPass();
        throw;
    }
}
