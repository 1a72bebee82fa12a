#include "uSearch.h"

#include "PatternMatcher.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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

// Joins worker threads however the scan ends.
class TWorkerPool {
public:
    ~TWorkerPool() { Join(); }
    template <typename F>
    void Start(int n, F body)
    {
        for (int i = 0; i < n; ++i) FThreads.emplace_back(body);
    }
    void Join()
    {
        for (std::thread& t : FThreads)
            if (t.joinable()) t.join();
        FThreads.clear();
    }

private:
    std::vector<std::thread> FThreads;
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

template <typename FoundBytes, typename StoredBytes>
bool TStreamSearcher::StoreMatches(const TScanPiece& piece, int64_t got, const std::vector<uint32_t>& offsets,
                                   int patternSize, FoundBytes foundBytes, StoredBytes storedBytes)
{
    size_t m = 0;
    const uint64_t scanned = std::min<uint64_t>(piece.span, static_cast<uint64_t>(std::max<int64_t>(got, 0)));
    for (uint64_t block = 0; block < std::max<uint64_t>(scanned, 1); block += kProgressBytes) {
        CheckStop();
        const uint64_t blockEnd = block + kProgressBytes;
        for (; m < offsets.size() && offsets[m] < blockEnd; ++m) {
            const uint64_t address = piece.start + offsets[m];
            if (OnFound) OnFound(*this, address, foundBytes(m), patternSize);
            if (Results.Count() >= MaxResults) return false;
            Results.Add(address, storedBytes(m));
        }
        if (OnProgress) OnProgress(*this, piece.start + std::min(blockEnd, scanned));
    }
    return true;
}

void TStreamSearcher::FullScan(int patternSize)
{
    FirstPass = false;
    Results.Clear(std::min(patternSize, MaxResultDataSize));
    if (!Stream) return;
    const TPatternMatcher matcher(Criteria, FDataType, Tolerance);
    const uint64_t fit = std::max(patternSize, 1);
    const uint64_t step = static_cast<uint64_t>(std::max(Step, 1));
    uint64_t pieceBytes = std::max<uint64_t>(static_cast<uint64_t>(FBufferSize), fit + step);
    pieceBytes -= pieceBytes % step;
    const std::vector<TScanPiece> pieces = SplitRegions(Regions, pieceBytes, fit);

    // Tests one piece's positions; the comparison runs through OnCompare only when a
    // handler other than the built-in one is installed.
    auto scanPiece = [&](const TScanPiece& piece, const uint8_t* buf, int64_t got, std::vector<uint32_t>& offsets) {
        const uint32_t n = PositionsIn(piece, got, fit, step);
        if (FBuiltinCompare) {
            matcher.ScanBlock(buf, n, static_cast<uint32_t>(step), offsets);
        } else {
            for (uint32_t k = 0; k < n; ++k)
                if (DoCompare(buf + k * step, patternSize, buf)) offsets.push_back(static_cast<uint32_t>(k * step));
        }
    };

    auto consume = [&](const TScanPiece& piece, int64_t got, const std::vector<uint32_t>& offsets, auto bytesOf) {
        return StoreMatches(piece, got, offsets, patternSize, bytesOf, bytesOf);
    };

    const int threads = Threads > 0 ? Threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!FBuiltinCompare || !Stream->CanReadAt() || threads < 2 || pieces.size() < 2) {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[pieceBytes + fit]);
        std::vector<uint32_t> offsets;
        size_t endedRegion = SIZE_MAX;
        for (const TScanPiece& piece : pieces) {
            if (piece.region == endedRegion) continue;
            CheckStop();
            Stream->SetPosition(static_cast<int64_t>(piece.start));
            const int64_t got = Stream->Read(buf.get(), static_cast<int64_t>(piece.readLen));
            offsets.clear();
            scanPiece(piece, buf.get(), got, offsets);
            const uint8_t* base = buf.get();
            if (!consume(piece, got, offsets, [&](size_t m) { return base + offsets[m]; })) return;
            // A short read means an unreadable page: the rest of the region is not read.
            if (got < static_cast<int64_t>(piece.readLen)) endedRegion = piece.region;
        }
        return;
    }

    // Parallel: workers read and test pieces ahead; this thread stores their matches in
    // piece order, so the results equal those of the sequential loop above.
    struct Slot {
        bool ready = false;
        int64_t got = 0;
        std::vector<uint32_t> offsets;
        std::vector<uint8_t> bytes;  // pattern bytes of each match, for OnFound and Results
    };
    const size_t window = static_cast<size_t>(threads) * 4;
    std::vector<Slot> slots(pieces.size());
    std::vector<char> regionEnded(Regions.size(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextPiece = 0;
    size_t consumed = 0;
    bool cancel = false;
    const size_t patternBytes = static_cast<size_t>(patternSize);

    auto worker = [&]() {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[pieceBytes + fit]);
        for (;;) {
            size_t i;
            bool skip;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return cancel || nextPiece >= pieces.size() || nextPiece < consumed + window; });
                if (cancel || nextPiece >= pieces.size()) return;
                i = nextPiece++;
                skip = regionEnded[pieces[i].region] != 0;
            }
            const TScanPiece& piece = pieces[i];
            Slot result;
            if (!skip) {
                result.got = Stream->ReadAt(piece.start, buf.get(), static_cast<int64_t>(piece.readLen));
                matcher.ScanBlock(buf.get(), PositionsIn(piece, result.got, fit, step), static_cast<uint32_t>(step),
                                  result.offsets);
                result.bytes.resize(result.offsets.size() * patternBytes);
                for (size_t m = 0; m < result.offsets.size(); ++m)
                    std::memcpy(result.bytes.data() + m * patternBytes, buf.get() + result.offsets[m], patternBytes);
            }
            std::lock_guard<std::mutex> lock(mutex);
            result.ready = true;
            slots[i] = std::move(result);
            changed.notify_all();
        }
    };

    TWorkerPool pool;
    struct CancelOnExit {
        std::mutex& m;
        std::condition_variable& cv;
        bool& cancel;
        TWorkerPool& pool;
        ~CancelOnExit()
        {
            {
                std::lock_guard<std::mutex> lock(m);
                cancel = true;
            }
            cv.notify_all();
            pool.Join();
        }
    } cancelOnExit{mutex, changed, cancel, pool};
    pool.Start(threads, worker);

    for (size_t i = 0; i < pieces.size(); ++i) {
        Slot slot;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return slots[i].ready; });
            slot = std::move(slots[i]);
        }
        const TScanPiece& piece = pieces[i];
        bool ended = regionEnded[piece.region] != 0;
        if (!ended) {
            const uint8_t* packed = slot.bytes.data();
            if (!consume(piece, slot.got, slot.offsets, [&](size_t m) { return packed + m * patternBytes; })) return;
            // A short read means an unreadable page: the rest of the region is not read.
            ended = slot.got < static_cast<int64_t>(piece.readLen);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            regionEnded[piece.region] = ended ? 1 : 0;
            consumed = i + 1;
        }
        changed.notify_all();
    }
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
    size_t kept = 0;
    size_t j = 0;
    try {
        while (j < n) {
            CheckStop();
            const size_t batch = std::min<size_t>(static_cast<size_t>(kCandidateBatch), n - j);
            for (size_t b = 0; b < batch; ++b) addresses[b] = Results.Address(j + b);
            if (Stream && len > 0) {
                Stream->ReadPieces(addresses.data(), static_cast<int64_t>(batch), static_cast<int64_t>(len),
                                   block.data(), got.data());
            } else {
                // An empty pattern reads nothing; the candidate stays as when 0 bytes
                // come back from a readable address.
                std::fill(got.begin(), got.begin() + static_cast<long>(batch), Stream ? 1 : 0);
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
                std::memcpy(Results.MutableData(kept), current, static_cast<size_t>(stride));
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
    Results.Clear(std::min(patternSize, MaxResultDataSize));
    if (!Stream) return;
    const TPatternMatcher matcher(Criteria, FDataType, Tolerance);
    const uint64_t fit = std::max(patternSize, 1);
    const uint64_t step = static_cast<uint64_t>(std::max(Step, 1));
    uint64_t pieceBytes = std::max<uint64_t>(static_cast<uint64_t>(FBufferSize), fit + step);
    pieceBytes -= pieceBytes % step;
    const std::vector<TScanPiece> pieces = SplitRegions(Regions, pieceBytes, fit);

    std::unique_ptr<uint8_t[]> live(new uint8_t[pieceBytes + fit]);
    std::unique_ptr<uint8_t[]> saved(new uint8_t[pieceBytes + fit]);
    std::vector<uint32_t> offsets;
    size_t endedRegion = SIZE_MAX;
    for (const TScanPiece& piece : pieces) {
        if (piece.region == endedRegion) continue;
        CheckStop();
        Stream->SetPosition(static_cast<int64_t>(piece.start));
        const int64_t liveGot = Stream->Read(live.get(), static_cast<int64_t>(piece.readLen));
        savedStream.SetPosition(static_cast<int64_t>(piece.start));
        const int64_t savedGot = savedStream.Read(saved.get(), static_cast<int64_t>(piece.readLen));
        // Positions are compared where both the live memory and the snapshot have bytes.
        const int64_t got = std::min(liveGot, savedGot);
        offsets.clear();
        matcher.ScanSavedBlock(live.get(), saved.get(), PositionsIn(piece, got, fit, step),
                               static_cast<uint32_t>(step), offsets);
        const uint8_t* liveBytes = live.get();
        const uint8_t* savedBytes = saved.get();
        if (!StoreMatches(piece, got, offsets, patternSize, [&](size_t m) { return liveBytes + offsets[m]; },
                          [&](size_t m) { return savedBytes + offsets[m]; }))
            return;
        if (got < static_cast<int64_t>(piece.readLen)) endedRegion = piece.region;
    }
}
