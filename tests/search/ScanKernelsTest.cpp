// The vector loops of the full scan against the plain comparison, for each build the
// processor runs (one with AVX-512 runs the AVX2 and SSE2 ones here too).

#include "search/MemoryStream.h"
#include "search/PatternMatcher.h"
#include "search/ScanKernels.h"
#include "search/ScanPieces.h"
#include "search/uSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Names the level in gtest's messages.
static const char* LevelText(TSimdLevel level)
{
    switch (level) {
    case TSimdLevel::Sse2: return "Sse2";
    case TSimdLevel::Avx2: return "Avx2";
    case TSimdLevel::Avx512: return "Avx512";
    }
    return "?";
}

static void PrintTo(TSimdLevel level, std::ostream* out) { *out << LevelText(level); }

namespace {

class ScanKernels : public ::testing::TestWithParam<TSimdLevel> {
protected:
    void SetUp() override
    {
        kernels = ScanKernelsFor(GetParam());
        if (!kernels) GTEST_SKIP() << "this processor does not run " << LevelText(GetParam());
    }
    const TScanKernels* kernels = nullptr;
};

std::string LevelName(const ::testing::TestParamInfo<TSimdLevel>& info)
{
    return LevelText(info.param);
}

TSearchDatas Parse(TValueType type, const std::string& text)
{
    TStreamSearcher parser(nullptr);
    parser.SetDataType(type);
    parser.ParseCriteria(text);
    return parser.Criteria();
}

// Offsets of the positions k * step (first <= k < count) the designed comparison accepts.
TMatchOffsets PlainScan(const TPatternMatcher& m, const uint8_t* data, uint32_t first, uint32_t count,
                        uint32_t step)
{
    TMatchOffsets out;
    for (uint32_t k = first; k < count; ++k)
        if (m.Match(data + static_cast<size_t>(k) * step, nullptr)) out.push_back(k * step);
    return out;
}

template <typename T>
void Plant(std::vector<uint8_t>& data, size_t at, T value)
{
    if (at + sizeof value <= data.size()) std::memcpy(data.data() + at, &value, sizeof value);
}

// Noise with the searched values (and their neighbours) planted at every byte alignment,
// and runs of zero and FF bytes as a game's memory has them.
std::vector<uint8_t> GameLikeBytes(std::mt19937& rng, size_t size, TValueType type, double value)
{
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    for (size_t at = 0; at < size; at += 1 + rng() % 23) {
        switch (rng() % 6) {
        case 0: std::memset(data.data() + at, 0, std::min<size_t>(size - at, rng() % 40)); break;
        case 1: std::memset(data.data() + at, 0xFF, std::min<size_t>(size - at, rng() % 12)); break;
        default: {
            const double v = value + (static_cast<int>(rng() % 5) - 2) * (IsFloatType(type) ? 0.02 : 1.0);
            switch (type) {
            case vtByte: Plant(data, at, static_cast<uint8_t>(v)); break;
            case vtWord: Plant(data, at, static_cast<uint16_t>(v)); break;
            case vtDWord: Plant(data, at, static_cast<uint32_t>(v)); break;
            case vtSingle: Plant(data, at, static_cast<float>(v)); break;
            case vtDouble: Plant(data, at, v); break;
            }
        }
        }
    }
    return data;
}

struct TScanCase {
    TValueType type;
    const char* text;
    double plant;  // the value planted around
};

// Every kind of plan: byte tests that decide alone or leave candidates, float ranges of
// one sign and of both, zero, patterns of several items, and items that cannot match.
const TScanCase kScanCases[] = {
    {vtByte, "30", 30},
    {vtByte, "0", 0},
    {vtByte, "255", 255},
    {vtByte, "12 34 ? 78", 34},
    {vtWord, "100", 100},
    {vtWord, "65535", 65535},
    {vtWord, "0 ? 7", 0},
    {vtDWord, "123456789", 123456789},
    {vtDWord, "100", 100},
    {vtDWord, "0", 0},
    {vtDWord, "1234567 0", 1234567},
    {vtDWord, "? 1234567", 1234567},
    {vtDWord, "+ 77777 =", 77777},
    {vtSingle, "1.5", 1.5},
    {vtSingle, "-1000.25", -1000.25},
    {vtSingle, "0", 0},
    {vtSingle, "0.01", 0.01},
    {vtSingle, "0.06", 0.06},
    {vtSingle, "1.5 ? 0", 1.5},
    {vtDouble, "1.5", 1.5},
    {vtDouble, "-2.25", -2.25},
    {vtDouble, "0", 0},
    {vtDouble, "0.03", 0.03},
    {vtDouble, "1000000000.5", 1e9 + 0.5},
    {vtDouble, "7 1.5", 1.5},
};

TEST_P(ScanKernels, EveryPlanEqualsThePlainComparisonAtEveryStepAndEnd)
{
    std::mt19937 rng(2501);
    for (const TScanCase& c : kScanCases) {
        const TSearchDatas criteria = Parse(c.type, c.text);
        const TPatternMatcher fast(criteria, c.type, 0.05, kernels);
        for (const uint32_t step : {1u, 2u, 3u, 4u, 5u, 8u, 15u, 16u, 17u, 64u}) {
            // Sizes that leave every length of tail after the vector rounds.
            for (int round = 0; round < 6; ++round) {
                const size_t size = 200 + rng() % 9000;
                const std::vector<uint8_t> data = GameLikeBytes(rng, size, c.type, c.plant);
                const auto pattern = static_cast<uint32_t>(fast.PatternSize());
                const uint32_t count = (static_cast<uint32_t>(size) - pattern) / step + 1;
                const uint32_t first = round % 2 ? static_cast<uint32_t>(rng() % (count / 2 + 1)) : 0;
                TMatchOffsets got;
                fast.ScanBlock(data.data(), first, count, step, got);
                ASSERT_EQ(got, PlainScan(fast, data.data(), first, count, step))
                    << c.text << " type " << int(c.type) << " step " << step << " size " << size << " first " << first;
            }
        }
    }
}

// The tolerance is a setting: an integer then matches a range of values, and a range
// wide enough matches everything or, at zero, nothing.
TEST_P(ScanKernels, IntegerRangesOfOtherTolerancesEqualThePlainComparison)
{
    std::mt19937 rng(77);
    const struct {
        TValueType type;
        const char* text;
        double tolerance;
    } cases[] = {
        {vtByte, "30", 3.5}, {vtByte, "250", 9}, {vtWord, "300", 2}, {vtWord, "256", 200},
        {vtDWord, "65536", 1.5}, {vtDWord, "16777215", 4}, {vtDWord, "7", 1e12}, {vtWord, "9", 0},
    };
    for (const auto& c : cases) {
        const TSearchDatas criteria = Parse(c.type, c.text);
        const TPatternMatcher fast(criteria, c.type, c.tolerance, kernels);
        const std::vector<uint8_t> data = GameLikeBytes(rng, 5000, c.type, criteria[0].Value);
        const uint32_t count = static_cast<uint32_t>(data.size()) - static_cast<uint32_t>(fast.PatternSize()) + 1;
        TMatchOffsets got;
        fast.ScanBlock(data.data(), 0, count, 1, got);
        EXPECT_EQ(got, PlainScan(fast, data.data(), 0, count, 1)) << c.text << " tolerance " << c.tolerance;
    }
}

template <typename F>
std::vector<F> FloatEdges(double target)
{
    std::vector<F> v;
    const F inf = std::numeric_limits<F>::infinity();
    for (const double edge : {target - 0.05, target + 0.05, target}) {
        F x = static_cast<F>(edge);
        for (int i = 0; i < 6; ++i) x = std::nextafter(x, -inf);
        for (int i = 0; i < 12; ++i, x = std::nextafter(x, inf)) v.push_back(x);
    }
    const F quiet = std::numeric_limits<F>::quiet_NaN(), signaling = std::numeric_limits<F>::signaling_NaN();
    for (const F x : {inf, -inf, quiet, -quiet, signaling, std::numeric_limits<F>::max(), std::numeric_limits<F>::lowest(),
                      std::numeric_limits<F>::denorm_min(), -std::numeric_limits<F>::denorm_min(),
                      std::numeric_limits<F>::min(), F{0}, -F{0}})
        v.push_back(x);
    return v;
}

// NaN, infinities, both zeros, denormals and the values right at the tolerance, at every
// byte offset: the vector loops accept exactly what the plain comparison does.
template <typename F>
void CheckFloatEdges(const TScanKernels* kernels, TValueType type)
{
    for (const double target : {1.5, -1000.25, 0.0, 0.01, -0.04, 1e9 + 0.5}) {
        std::vector<F> values = FloatEdges<F>(target);
        for (int shift = 0; shift < static_cast<int>(sizeof(F)); ++shift) {
            std::vector<uint8_t> data(static_cast<size_t>(shift), 0x3F);
            const size_t at = data.size();
            data.resize(at + values.size() * sizeof(F));
            std::memcpy(data.data() + at, values.data(), values.size() * sizeof(F));
            const std::string text = target == 0 ? "0" : FloatToStr(target);
            for (const std::string& t : {text, text + " ?", "? " + text}) {
                const TPatternMatcher fast(Parse(type, t), type, 0.05, kernels);
                const uint32_t count = static_cast<uint32_t>(data.size()) - static_cast<uint32_t>(fast.PatternSize()) + 1;
                TMatchOffsets got;
                fast.ScanBlock(data.data(), 0, count, 1, got);
                EXPECT_EQ(got, PlainScan(fast, data.data(), 0, count, 1)) << t << " shift " << shift;
            }
        }
    }
}

TEST_P(ScanKernels, FloatEdgesEqualThePlainComparison)
{
    CheckFloatEdges<float>(kernels, vtSingle);
    CheckFloatEdges<double>(kernels, vtDouble);
}

// The byte tests themselves, in every form (one value, a range, some bits in a range),
// alone and in pairs, against a test written out byte by byte.
TEST_P(ScanKernels, ByteTestsOfEveryFormPickExactlyThePassingPositions)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 400; ++round) {
        // Some long enough for the dense loops' groups of rounds, with a tail behind them.
        std::vector<uint8_t> data(round % 4 == 0 ? 4000 + rng() % 14000 : 100 + rng() % 700);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
        TByteTest tests[2];
        const int count = 1 + static_cast<int>(rng() % 2);
        for (TByteTest& t : tests) {
            t.Offset = rng() % 9;
            t.Mask = rng() % 3 == 0 ? 0x7F : 0xFF;
            t.Low = static_cast<uint8_t>(rng() % 3 & t.Mask);
            t.High = rng() % 2 ? t.Low : static_cast<uint8_t>((t.Low + rng() % 90) & t.Mask);
            if (t.High < t.Low) t.High = t.Low;
        }
        const uint32_t step = 1 + rng() % 20;
        const auto end = static_cast<uint32_t>(data.size() - 8);
        std::vector<uint32_t> expected;
        for (uint32_t p = 0; p < end; p += step) {
            bool pass = true;
            for (int t = 0; t < count; ++t) {
                const int b = data[p + tests[t].Offset] & tests[t].Mask;
                pass = pass && b >= tests[t].Low && b <= tests[t].High;
            }
            if (pass) expected.push_back(p);
        }
        for (const bool dense : {false, true}) {
            std::vector<uint32_t> got(end + ScanOutSlack);
            // Positions are written plus a base.
            const uint32_t base = round % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
            got.resize(kernels->FilterBytes(data.data(), end, step, tests, count, dense, base, got.data()));
            for (uint32_t& p : got) p -= base;
            ASSERT_EQ(got, expected) << "round " << round << " dense " << dense;
        }
    }
}

// Through the searcher with the loops chosen: values across the piece and read-part
// boundaries and at the region's last fitting place are found once, at every step.
TEST_P(ScanKernels, ValuesAcrossPiecesAndReadPartsAreFoundOnce)
{
    const size_t size = 2 * ScanReadBytes + 40000;
    std::vector<uint8_t> data(size, 0x11);
    const std::vector<uint64_t> places = {0, ScanReadBytes - 2, 2 * ScanReadBytes - 1, 2 * ScanReadBytes + 5, size - 4};
    for (uint64_t at : places) Plant(data, at, uint32_t{0xA1B2C3D4});
    for (const int32_t buffer : {DefaultSearchBufferSize, 5000}) {
        for (const int32_t step : {1, 2, 3}) {
            TMemoryStream stream;
            stream.Write(data.data(), static_cast<int64_t>(size));
            TStreamSearcher searcher(&stream);
            searcher.SetScanKernels(kernels);
            searcher.SetDataType(vtDWord);
            searcher.SetBufferSize(buffer);
            searcher.SetStep(step);
            searcher.SetThreads(2);
            searcher.SetRegions({{0, size}});
            searcher.Search("0xA1B2C3D4");
            std::vector<uint64_t> expected, got;
            for (uint64_t at : places)
                if (at % static_cast<uint64_t>(step) == 0) expected.push_back(at);
            for (uint32_t i = 0; i < searcher.Count(); ++i) got.push_back(searcher.Results()[i].Address);
            EXPECT_EQ(got, expected) << "buffer " << buffer << " step " << step;
        }
    }
}

// A region that ends in memory the stream cannot read: the pass compares what arrived,
// up to the last place whose whole pattern arrived, and stops there.
TEST_P(ScanKernels, AReadPartThatEndsShortEndsTheRegionAtTheLastWholePattern)
{
    const size_t readable = ScanReadBytes + 1000;
    std::vector<uint8_t> data(readable, 0x22);
    for (uint64_t at : {uint64_t{10}, ScanReadBytes - 1, uint64_t{readable - 5}, uint64_t{readable - 4}, uint64_t{readable - 3}})
        Plant(data, at, uint32_t{0xCAFEF00D});
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int64_t>(readable));
    TStreamSearcher searcher(&stream);
    searcher.SetScanKernels(kernels);
    searcher.SetDataType(vtDWord);
    searcher.SetRegions({{0, 4 * ScanReadBytes}});
    searcher.Search("0xCAFEF00D");
    std::vector<uint64_t> got;
    for (uint32_t i = 0; i < searcher.Count(); ++i) got.push_back(searcher.Results()[i].Address);
    // The plant at readable - 4 overwrites most of the one before it, and the last one
    // does not fit.
    EXPECT_EQ(got, (std::vector<uint64_t>{10, ScanReadBytes - 1, readable - 4}));
}

// A snapshot pass reads its pieces in the same parts: every position is compared once
// against the snapshot, across the parts' boundaries too.
TEST(ScanReadParts, ASnapshotPassComparesEveryPositionOnce)
{
    std::mt19937 rng(404);
    const size_t size = 2 * ScanReadBytes + 3000;
    std::vector<uint8_t> live(size), old(size);
    for (size_t i = 0; i < size; ++i) {
        old[i] = static_cast<uint8_t>(rng() % 4);
        live[i] = rng() % 3 ? old[i] : static_cast<uint8_t>(rng() % 4);
    }
    TMemoryStream liveStream, savedStream;
    liveStream.Write(live.data(), static_cast<int64_t>(size));
    savedStream.Write(old.data(), static_cast<int64_t>(size));
    for (const char* text : {"+", "= 1", "! ? -"}) {
        for (const int32_t step : {1, 3}) {
            TStreamSearcher searcher(&liveStream);
            searcher.SetDataType(vtWord);
            searcher.SetStep(step);
            searcher.SetMaxResults(0);
            searcher.SetRegions({{5, size - 5}});
            searcher.SearchSaved(savedStream, text);
            const TPatternMatcher plain(searcher.Criteria(), vtWord, 0.05);
            std::vector<uint64_t> expected, got;
            for (uint64_t p = 5; p + static_cast<uint64_t>(plain.PatternSize()) <= size; p += static_cast<uint64_t>(step))
                if (plain.MatchSaved(live.data() + p, old.data() + p)) expected.push_back(p);
            for (uint32_t i = 0; i < searcher.Count(); ++i) got.push_back(searcher.Results()[i].Address);
            EXPECT_EQ(got, expected) << text << " step " << step;
        }
    }
}

// A piece whose matches turn dense after its first read part keeps its bytes once; every
// result still holds its own bytes, in the first scan and in the snapshot pass alike.
TEST(ScanReadParts, MatchesThatTurnDenseMidPieceKeepTheirBytes)
{
    std::mt19937 rng(5);
    const size_t size = 3 * ScanReadBytes;
    std::vector<uint8_t> data(size, 0);
    for (size_t i = 0; i < ScanReadBytes + 100; ++i) data[i] = static_cast<uint8_t>(1 + rng() % 255);
    for (size_t i = ScanReadBytes + 100; i < size; i += 7) data[i] = static_cast<uint8_t>(rng() % 2);
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int64_t>(size));
    for (const bool snapshot : {false, true}) {
        TStreamSearcher searcher(&stream);
        searcher.SetDataType(vtWord);
        searcher.SetMaxResults(0);
        searcher.SetRegions({{0, size}});
        if (snapshot) searcher.SearchSaved(stream, "0");
        else searcher.Search("0");
        const TPatternMatcher plain(searcher.Criteria(), vtWord, 0.05);
        size_t i = 0;
        for (uint64_t p = 0; p + 2 <= size; ++p) {
            const bool match = snapshot ? plain.MatchSaved(data.data() + p, data.data() + p) : plain.Match(data.data() + p, nullptr);
            if (!match) continue;
            ASSERT_LT(i, searcher.Count()) << "snapshot " << snapshot;
            const TSearchResult r = searcher.Results()[i++];
            ASSERT_EQ(r.Address, p) << "snapshot " << snapshot;
            ASSERT_EQ(std::memcmp(r.Data, data.data() + p, 2), 0) << "at " << p;
        }
        EXPECT_EQ(i, searcher.Count()) << "snapshot " << snapshot;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ScanKernels, ::testing::Values(TSimdLevel::Sse2, TSimdLevel::Avx2, TSimdLevel::Avx512),
                         LevelName);

TEST(ScanKernelChoice, TheBestLoopsAreTheFastestThisProcessorRuns)
{
    const TScanKernels* avx512 = ScanKernelsFor(TSimdLevel::Avx512);
    const TScanKernels* avx2 = ScanKernelsFor(TSimdLevel::Avx2);
    EXPECT_EQ(&BestScanKernels(), avx512 ? avx512 : avx2 ? avx2 : ScanKernelsFor(TSimdLevel::Sse2));
    EXPECT_EQ(avx2 != nullptr, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(avx512 != nullptr, avx2 && __builtin_cpu_supports("avx512bw"));
}

// The pieces cover every position of every region exactly once, each a multiple of the
// step from its region's start, read within the region; big pieces end at page tables.
TEST(ScanPieces, CoverEveryPositionOnceAndBigOnesEndAtPageTables)
{
    std::mt19937_64 rng(31);
    for (int round = 0; round < 300; ++round) {
        TSearchRgns regions;
        for (int r = 0; r < 3; ++r) {
            const uint64_t size = rng() % 3 == 0 ? rng() % 100 : rng() % (uint64_t{11} << 20);
            regions.push_back({0x7F0000000000ull + rng() % (uint64_t{1} << 30), size});
        }
        const uint64_t step = 1 + rng() % 9;
        const uint64_t fit = 1 + rng() % 16;
        const uint64_t pieceBytes = rng() % 2 ? (1 + rng() % 3) * PageTableSpan : fit + step + rng() % 100000;
        const std::vector<TScanPiece> pieces = SplitScanPieces(regions, pieceBytes, fit, step);
        std::vector<uint64_t> next(regions.size());
        for (size_t r = 0; r < regions.size(); ++r) next[r] = regions[r].Address;
        for (const TScanPiece& p : pieces) {
            const TSearchRgn& rg = regions[p.region];
            ASSERT_EQ(p.start, next[p.region]) << "round " << round;
            ASSERT_EQ((p.start - rg.Address) % step, 0u);
            ASSERT_LE(p.start + p.readLen, rg.Address + rg.Size);
            ASSERT_LE(p.readLen, MaxPieceRead(pieceBytes, fit, step));
            ASSERT_GE(p.readLen, std::min(p.span + fit - 1, rg.Address + rg.Size - p.start));
            ASSERT_LE(p.start + fit, rg.Address + rg.Size);
            const uint64_t end = p.start + p.span;
            if (end < rg.Address + rg.Size) {
                ASSERT_EQ(p.span % step, 0u);
                if (pieceBytes >= PageTableSpan) {
                    ASSERT_LT(end % PageTableSpan, step) << "round " << round;
                }
            }
            next[p.region] = end;
        }
        // The pieces of a region run up to its last fitting position.
        for (size_t r = 0; r < regions.size(); ++r) {
            if (regions[r].Size < fit) continue;
            const uint64_t last = regions[r].Address + (regions[r].Size - fit) / step * step;
            ASSERT_GT(next[r], last) << "round " << round << " region " << r;
        }
    }
}

}  // namespace
