#include "uSearch.h"

#include "PatternMatcher.h"
#include "PieceRunner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

// One piece of a full scan or snapshot pass: positions start + k * Step below
// start + span, read with enough bytes after it for the last pattern to fit.
struct TScanPiece {
    size_t region;
    uint64_t start;
    uint64_t span;     // bytes of positions this piece owns
    uint64_t readLen;  // bytes read
};

namespace {

constexpr uint64_t kProgressBytes = 64 * 1024;  // progress and stop checks in the scans
constexpr int64_t kCandidateBatch = 4096;       // progress and stop checks in the narrowing pass

std::vector<TScanPiece> SplitRegions(const TSearchRgns& regions, uint64_t pieceBytes, uint64_t fit)
{
    std::vector<TScanPiece> pieces;
    for (size_t r = 0; r < regions.size(); ++r) {
        const TSearchRgn& rg = regions[r];
        if (rg.Size < fit) continue;
        const uint64_t end = rg.Address + rg.Size;
        for (uint64_t start = rg.Address; start + fit <= end && start >= rg.Address; start += pieceBytes) {
            const uint64_t span = std::min(pieceBytes, end - start);
            pieces.push_back({r, start, span, std::min(pieceBytes + fit - 1, end - start)});
            if (end - start <= pieceBytes) break;
        }
    }
    return pieces;
}

// Number of positions of a piece whose whole pattern lies in the `got` bytes delivered.
uint32_t PositionsIn(const TScanPiece& piece, int64_t got, uint64_t fit, uint64_t step)
{
    if (got <= 0 || static_cast<uint64_t>(got) < fit) return 0;
    const uint64_t byRead = (static_cast<uint64_t>(got) - fit) / step + 1;
    const uint64_t bySpan = (piece.span - 1) / step + 1;
    return static_cast<uint32_t>(std::min(byRead, bySpan));
}

// Reads a piece without touching the stream position where the stream allows it, so
// that worker threads can share the stream.
int64_t ReadPiece(TStream& stream, const TScanPiece& piece, uint8_t* buf)
{
    if (stream.CanReadAt()) return stream.ReadAt(piece.start, buf, static_cast<int64_t>(piece.readLen));
    stream.SetPosition(static_cast<int64_t>(piece.start));
    return stream.Read(buf, static_cast<int64_t>(piece.readLen));
}

// Reads the candidates of a narrowing pass: candidates that lie close together are read
// with one read of the span they share, the others many at a time through ReadPieces.
// Every candidate gets exactly the bytes a read of its own would deliver.
class TCandidateReader {
public:
    void Read(TStream& stream, const uint64_t* addresses, size_t n, size_t len, uint8_t* out, int64_t* got)
    {
        if (!stream.CanReadAt()) {
            stream.ReadPieces(addresses, static_cast<int64_t>(n), static_cast<int64_t>(len), out, got);
            return;
        }
        FLoose.clear();
        size_t i = 0;
        while (i < n) {
            const uint64_t start = addresses[i];
            uint64_t end = start + len;
            size_t j = i + 1;
            while (j < n && addresses[j] >= addresses[j - 1] && addresses[j] <= end + kGap &&
                   addresses[j] + len - start <= kMaxSpan) {
                end = std::max<uint64_t>(end, addresses[j] + len);
                ++j;
            }
            if (j - i == 1) {
                FLoose.push_back(i++);
                continue;
            }
            FSpan.resize(end - start);
            const int64_t spanGot = stream.ReadAt(start, FSpan.data(), static_cast<int64_t>(end - start));
            for (; i < j; ++i) {
                const uint64_t within = addresses[i] - start;
                if (spanGot >= 0 && within + len <= static_cast<uint64_t>(spanGot)) {
                    std::memcpy(out + i * len, FSpan.data() + within, len);
                    got[i] = static_cast<int64_t>(len);
                } else {
                    FLoose.push_back(i);  // behind an unreadable page: read it alone
                }
            }
        }
        if (FLoose.empty()) return;
        FAddresses.resize(FLoose.size());
        FBytes.resize(FLoose.size() * len);
        FGot.resize(FLoose.size());
        for (size_t k = 0; k < FLoose.size(); ++k) FAddresses[k] = addresses[FLoose[k]];
        stream.ReadPieces(FAddresses.data(), static_cast<int64_t>(FLoose.size()), static_cast<int64_t>(len), FBytes.data(),
                          FGot.data());
        for (size_t k = 0; k < FLoose.size(); ++k) {
            std::memcpy(out + FLoose[k] * len, FBytes.data() + k * len, len);
            got[FLoose[k]] = FGot[k];
        }
    }

private:
    static constexpr uint64_t kGap = 2048;           // bytes worth reading to save a call
    static constexpr uint64_t kMaxSpan = 256 * 1024;
    std::vector<uint8_t> FSpan;
    std::vector<size_t> FLoose;
    std::vector<uint64_t> FAddresses;
    std::vector<uint8_t> FBytes;
    std::vector<int64_t> FGot;
};

}  // namespace

// Marks a pass as running and ends it as stopped whichever way it leaves.
class TStreamSearcher::PassGuard {
public:
    explicit PassGuard(TStreamSearcher& s) : FSearcher(s)
    {
        FSearcher.FStopped = false;
        FSearcher.FSearching = true;
    }
    ~PassGuard()
    {
        FSearcher.FSearching = false;
        FSearcher.FStopped = true;
    }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

private:
    TStreamSearcher& FSearcher;
};

TStreamSearcher::TStreamSearcher(TStream* stream) : Stream(stream)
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
    return static_cast<int>(Criteria.size()) * ValueSizes[FDataType];
}

void TStreamSearcher::Reset()
{
    FirstPass = true;
    Results.Clear();
    Results.ShrinkToFit();
    Regions.clear();
}

void TStreamSearcher::Stop()
{
    FStopped = true;
}

void TStreamSearcher::CheckStop() const
{
    if (FStopped.load(std::memory_order_relaxed)) throw EAbort();
}

void TStreamSearcher::CompareValues(TStreamSearcher&, const uint8_t* current, int, const uint8_t* previous, int,
                                    bool& match)
{
    try {
        match = TPatternMatcher(Criteria, FDataType, Tolerance).Match(current, previous);
    } catch (...) {
        match = false;
    }
}

void TStreamSearcher::Search(const std::string& text)
{
    ParseCriteria(text);
    const TCompareEvent saved = OnCompare;
    OnCompare = [this](TStreamSearcher& s, const uint8_t* c, int cs, const uint8_t* p, int ps, bool& m) {
        CompareValues(s, c, cs, p, ps, m);
    };
    FBuiltinCompare = true;
    struct Restore {
        TStreamSearcher& s;
        TCompareEvent handler;
        ~Restore()
        {
            s.OnCompare = handler;
            s.FBuiltinCompare = false;
        }
    } restore{*this, saved};
    Scan(PatternSize());
}

void TStreamSearcher::Scan(int patternSize)
{
    PassGuard guard(*this);
    if (FirstPass) FullScan(patternSize);
    else NarrowingPass(patternSize);
}

bool TStreamSearcher::DoCompare(const uint8_t* current, int size, const uint8_t* previous)
{
    bool match = false;
    if (OnCompare) OnCompare(*this, current, size, previous, size, match);
    else match = std::memcmp(current, previous, static_cast<size_t>(size)) == 0;
    return match;
}

bool TStreamSearcher::StoreMatches(const TScanPiece& piece, const TPieceResult& result, int patternSize)
{
    const auto len = static_cast<size_t>(patternSize);
    const uint8_t* found = result.found.data();
    const uint8_t* stored = result.stored.empty() ? found : result.stored.data();
    const std::vector<uint32_t>& offsets = result.offsets;
    size_t m = 0;
    const uint64_t scanned = std::min<uint64_t>(piece.span, static_cast<uint64_t>(std::max<int64_t>(result.got, 0)));
    for (uint64_t block = 0; block < std::max<uint64_t>(scanned, 1); block += kProgressBytes) {
        CheckStop();
        const uint64_t blockEnd = block + kProgressBytes;
        for (; m < offsets.size() && offsets[m] < blockEnd; ++m) {
            const uint64_t address = piece.start + offsets[m];
            if (OnFound) OnFound(*this, address, found + m * len, patternSize);
            if (Results.Count() >= MaxResults) return false;
            Results.Add(address, stored + m * len);
        }
        if (OnProgress) OnProgress(*this, piece.start + std::min(blockEnd, scanned));
    }
    return true;
}

int TStreamSearcher::WorkerThreads() const
{
    return Threads > 0 ? Threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// What a full scan and a snapshot pass share: the comparison, the pieces of the regions
// (each a multiple of Step, so positions stay aligned) and which regions have ended.
struct TStreamSearcher::PassPlan {
    PassPlan(const TStreamSearcher& s, int patternSize)
        : matcher(s.Criteria, s.FDataType, s.Tolerance),
          len(static_cast<size_t>(patternSize)),
          fit(static_cast<uint64_t>(std::max(patternSize, 1))),
          step(static_cast<uint64_t>(std::max(s.Step, 1))),
          pieceBytes(std::max<uint64_t>(static_cast<uint64_t>(s.FBufferSize), fit + step) / step * step),
          pieces(SplitRegions(s.Regions, pieceBytes, fit)),
          ended(new std::atomic<bool>[s.Regions.size() + 1]())
    {
    }
    TPatternMatcher matcher;
    size_t len;
    uint64_t fit;
    uint64_t step;
    uint64_t pieceBytes;
    std::vector<TScanPiece> pieces;
    std::unique_ptr<std::atomic<bool>[]> ended;
};

bool TStreamSearcher::BeginResults(int patternSize)
{
    Results.Clear(std::min(patternSize, MaxResultDataSize));
    return Stream != nullptr;
}

void TStreamSearcher::FullScan(int patternSize)
{
    FirstPass = false;
    if (!BeginResults(patternSize)) return;
    PassPlan plan(*this, patternSize);
    const TPatternMatcher& matcher = plan.matcher;
    const size_t len = plan.len;
    const uint64_t fit = plan.fit, step = plan.step, pieceBytes = plan.pieceBytes;
    const std::vector<TScanPiece>& pieces = plan.pieces;

    // Another compare handler than the built-in one runs on this thread only.
    const bool parallel = FBuiltinCompare && Stream->CanReadAt();
    RunPieces(
        pieces.size(), parallel ? WorkerThreads() : 1,
        [&](size_t i, std::vector<uint8_t>& scratch, TPieceResult& r) {
            const TScanPiece& piece = pieces[i];
            if (plan.ended[piece.region]) {
                r.skipped = true;
                return;
            }
            scratch.resize(pieceBytes + fit);
            const uint8_t* buf = scratch.data();
            r.got = ReadPiece(*Stream, piece, scratch.data());
            const uint32_t n = PositionsIn(piece, r.got, fit, step);
            if (FBuiltinCompare) {
                matcher.ScanBlock(buf, n, static_cast<uint32_t>(step), r.offsets);
            } else {
                for (uint32_t k = 0; k < n; ++k)
                    if (DoCompare(buf + k * step, patternSize, buf)) r.offsets.push_back(static_cast<uint32_t>(k * step));
            }
            r.found.resize(r.offsets.size() * len);
            if (len > 0)
                for (size_t m = 0; m < r.offsets.size(); ++m) std::memcpy(r.found.data() + m * len, buf + r.offsets[m], len);
        },
        [&](size_t i, TPieceResult& r) { return ConsumePiece(pieces[i], r, patternSize, plan.ended.get()); });
}

bool TStreamSearcher::ConsumePiece(const TScanPiece& piece, const TPieceResult& r, int patternSize,
                                   std::atomic<bool>* ended)
{
    if (r.skipped || ended[piece.region]) return true;
    if (!StoreMatches(piece, r, patternSize)) return false;
    // A short read means an unreadable page: the rest of the region is not read.
    if (r.got < static_cast<int64_t>(piece.readLen)) ended[piece.region] = true;
    return true;
}


void TStreamSearcher::NarrowingPass(int patternSize)
{
    const TPatternMatcher matcher(Criteria, FDataType, Tolerance);
    const int stride = std::min(patternSize, MaxResultDataSize);
    Results.Restride(stride);
    const size_t n = Results.Count();
    const auto len = static_cast<size_t>(patternSize);
    std::vector<uint8_t> block(static_cast<size_t>(kCandidateBatch) * std::max<size_t>(len, 1));
    std::vector<uint64_t> addresses(static_cast<size_t>(kCandidateBatch));
    std::vector<int64_t> got(static_cast<size_t>(kCandidateBatch));
    std::vector<uint8_t> previous(len);  // the stored bytes, zero beyond what was kept
    TCandidateReader reader;
    size_t kept = 0;
    size_t j = 0;
    try {
        while (j < n) {
            CheckStop();
            const size_t batch = std::min<size_t>(static_cast<size_t>(kCandidateBatch), n - j);
            for (size_t b = 0; b < batch; ++b) addresses[b] = Results.Address(j + b);
            if (Stream && len > 0) {
                reader.Read(*Stream, addresses.data(), batch, len, block.data(), got.data());
            } else {
                // An empty pattern reads nothing, and a read of 0 bytes drops the candidate.
                std::fill(got.begin(), got.begin() + static_cast<long>(batch), 0);
            }
            for (size_t b = 0; b < batch; ++b, ++j) {
                if (got[b] <= 0) continue;
                uint8_t* current = block.data() + b * len;
                if (static_cast<size_t>(got[b]) < len)
                    std::memset(current + got[b], 0, len - static_cast<size_t>(got[b]));
                const uint8_t* prev = Results.Data(j);
                if (len > static_cast<size_t>(stride)) {
                    std::fill(previous.begin(), previous.end(), 0);
                    std::memcpy(previous.data(), prev, static_cast<size_t>(stride));
                    prev = previous.data();
                }
                const bool match = FBuiltinCompare ? matcher.Match(current, prev) : DoCompare(current, patternSize, prev);
                if (!match) continue;
                if (OnFound) OnFound(*this, addresses[b], current, patternSize);
                Results.MoveEntry(j, kept);
                if (stride > 0) std::memcpy(Results.MutableData(kept), current, static_cast<size_t>(stride));
                ++kept;
            }
            if (OnProgress) OnProgress(*this, addresses[batch - 1] + len);
        }
    } catch (...) {
        // A stopped pass keeps the survivors so far followed by the untested candidates.
        for (size_t t = j; t < n; ++t) Results.MoveEntry(t, kept + (t - j));
        Results.Truncate(kept + (n - j));
        throw;
    }
    Results.Truncate(kept);
}

void TStreamSearcher::SearchSaved(TStream& savedStream, const std::string& text)
{
    PassGuard guard(*this);
    FirstPass = false;
    ParseCriteria(text);
    const int patternSize = PatternSize();
    if (!BeginResults(patternSize)) return;
    PassPlan plan(*this, patternSize);
    const TPatternMatcher& matcher = plan.matcher;
    const size_t len = plan.len;
    const uint64_t fit = plan.fit, step = plan.step, pieceBytes = plan.pieceBytes;
    const std::vector<TScanPiece>& pieces = plan.pieces;

    const bool parallel = Stream->CanReadAt() && savedStream.CanReadAt();
    RunPieces(
        pieces.size(), parallel ? WorkerThreads() : 1,
        [&](size_t i, std::vector<uint8_t>& scratch, TPieceResult& r) {
            const TScanPiece& piece = pieces[i];
            if (plan.ended[piece.region]) {
                r.skipped = true;
                return;
            }
            scratch.resize(2 * (pieceBytes + fit));
            uint8_t* live = scratch.data();
            uint8_t* saved = live + pieceBytes + fit;
            // Positions are compared where both the live memory and the snapshot have bytes.
            r.got = std::min(ReadPiece(*Stream, piece, live), ReadPiece(savedStream, piece, saved));
            matcher.ScanSavedBlock(live, saved, PositionsIn(piece, r.got, fit, step), static_cast<uint32_t>(step),
                                   r.offsets);
            r.found.resize(r.offsets.size() * len);
            r.stored.resize(r.offsets.size() * len);
            for (size_t m = 0; len > 0 && m < r.offsets.size(); ++m) {
                std::memcpy(r.found.data() + m * len, live + r.offsets[m], len);
                std::memcpy(r.stored.data() + m * len, saved + r.offsets[m], len);
            }
        },
        [&](size_t i, TPieceResult& r) { return ConsumePiece(pieces[i], r, patternSize, plan.ended.get()); });
}
