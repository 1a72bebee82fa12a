#include "search/PatternMatcher.h"

#include "search/ScanKernels.h"
#include "search/uSearch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <emmintrin.h>
#include <limits>

TPatternMatcher::TPatternMatcher(const std::vector<TSearchData>& criteria, TValueType type, double tolerance,
                                 const TScanKernels* kernels)
    : FType(type), FTolerance(tolerance), FSize(ValueSizes[type]), FKernels(kernels ? kernels : &BestScanKernels())
{
    FItems.reserve(criteria.size());
    for (const TSearchData& c : criteria) FItems.push_back({c.Kind, c.Value});
    FPatternSize = static_cast<int>(FItems.size()) * FSize;
    PlanScan();
}

bool TPatternMatcher::UsesPrevious() const
{
    // True when some item compares with an older value, which Match can only do if it is given
    // `previous`.
    return std::any_of(FItems.begin(), FItems.end(), [](const Item& item) {
        return item.kind != TSearchItemKind::Value && item.kind != TSearchItemKind::Zero && item.kind != TSearchItemKind::Any;
    });
}

bool TPatternMatcher::Match(const uint8_t* current, const uint8_t* previous) const
{
    const bool isFloat = IsFloatType(FType);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const Item& item = FItems[i];
        const double cur = Decode(current + i * FSize);
        // For float types an invalid value rejects the position even under a "?" item.
        if (isFloat && !IsValidFloat(cur)) return false;
        bool match = true;
        switch (item.kind) {
        // ScanEqual compares integers for equality. For whole values that agrees with this test as
        // long as the tolerance is above 0 and at most 1.
        case TSearchItemKind::Value: match = std::fabs(cur - item.value) < FTolerance; break;
        case TSearchItemKind::Zero: match = cur == 0; break;
        case TSearchItemKind::Any: break;
        default: {
            if (!previous) break;  // no previous value in a full scan: like "?"
            const double prev = Decode(previous + i * FSize);
            switch (item.kind) {
            case TSearchItemKind::Changed: match = cur != prev; break;
            case TSearchItemKind::Increased: match = cur > prev; break;
            case TSearchItemKind::Decreased: match = cur < prev; break;
            case TSearchItemKind::Unchanged: match = std::fabs(cur - prev) < FTolerance; break;
            default: break;
            }
        }
        }
        if (!match) return false;
    }
    return true;
}

bool TPatternMatcher::MatchSaved(const uint8_t* current, const uint8_t* old) const
{
    const bool isFloat = IsFloatType(FType);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const Item& item = FItems[i];
        const double cur = Decode(current + i * FSize);
        if (isFloat && !IsValidFloat(cur)) return false;
        // A value item looks at the current bytes alone, so an invalid old float does not reject
        // it. The other kinds, "?" included, need both values valid.
        if (item.kind == TSearchItemKind::Value) {
            if (!(std::fabs(cur - item.value) < FTolerance)) return false;
            continue;
        }
        const double before = Decode(old + i * FSize);
        if (isFloat && !IsValidFloat(before)) return false;
        bool match = true;
        switch (item.kind) {
        case TSearchItemKind::Decreased: match = cur < before; break;
        case TSearchItemKind::Changed: match = cur != before; break;
        case TSearchItemKind::Increased: match = cur > before; break;
        case TSearchItemKind::Zero: match = cur == 0; break;
        case TSearchItemKind::Unchanged: match = std::fabs(cur - before) < FTolerance; break;
        default: break;
        }
        if (!match) return false;
    }
    return true;
}

namespace {

// Walks the positions 0..count-1 (offset k * step) in rounds of 16 bytes with SSE2: for
// every phase j of a value of `size` bytes, `lanes(at + j)` compares the values starting at
// at + j, at + j + size, ... and returns one bit per lane at the lane's first byte, so every
// position is compared once. Returns how many positions the rounds covered; every byte
// read belongs to a position that fits, so nothing past the data is read.
template <uint32_t size, typename Lanes, typename Accept>
uint32_t ScanRounds(uint32_t count, uint32_t step, Lanes lanes, Accept accept)
{
    // With any other step nothing is covered here, and the caller's own loop tests all positions.
    if (step != 1 && step != 2) return 0;
    const uint32_t perRound = 16 / step;
    // With step 2 only even offsets are positions; the mask drops the odd lanes that a byte
    // compare reports.
    const uint32_t phaseMask = step == 1 ? 0xFFFFu : 0x5555u;
    uint32_t k = 0;
    for (; k + perRound <= count; k += perRound) {
        const uint32_t at = k * step;
        uint32_t hits = 0;
        // Shifting by the phase turns a lane bit into an offset within the round. For 4-byte
        // values at step 1, a hit in the third lane of phase 3 is bit 8 shifted by 3, so offset
        // 11.
        for (uint32_t j = 0; j < size; j += step) hits |= lanes(at + j) << j;
        hits &= phaseMask;
        while (hits) {
            const auto b = static_cast<uint32_t>(__builtin_ctz(hits));
            // Clears the lowest set bit, the one just taken, so hits are accepted in ascending
            // order.
            hits &= hits - 1;
            accept(at + b);
        }
    }
    return k;
}

__m128i Load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One bit per lane (at the lane's first byte) from a lane-wide compare result.
template <typename T>
uint32_t LaneBits(__m128i cmp)
{
    // The byte mask repeats a lane's result for each of its bytes: a matching 4-byte lane gives
    // 1111, of which only the lowest bit may remain, or one value would count as four hits.
    const auto m = static_cast<uint32_t>(_mm_movemask_epi8(cmp));
    if constexpr (sizeof(T) == 1) return m;
    else if constexpr (sizeof(T) == 2) return m & 0x5555u;
    else return m & 0x1111u;
}

template <typename T>
__m128i CmpEq(__m128i a, __m128i b)
{
    if constexpr (sizeof(T) == 1) return _mm_cmpeq_epi8(a, b);
    else if constexpr (sizeof(T) == 2) return _mm_cmpeq_epi16(a, b);
    else return _mm_cmpeq_epi32(a, b);
}

// Unsigned a > b: SSE2 compares signed, so both sides are flipped at the sign bit.
template <typename T>
__m128i CmpGtUnsigned(__m128i a, __m128i b)
{
    if constexpr (sizeof(T) == 1) {
        // Example: 200 and 100 read as signed bytes are -56 and 100, the wrong order; with the top
        // bit flipped they become 72 and -28, and 200 is the greater again.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        return _mm_cmpgt_epi8(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
    } else if constexpr (sizeof(T) == 2) {
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        return _mm_cmpgt_epi16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
    } else {
        const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
        return _mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
    }
}

template <typename T>
__m128i Broadcast(T value)
{
    if constexpr (sizeof(T) == 1) return _mm_set1_epi8(static_cast<char>(value));
    else if constexpr (sizeof(T) == 2) return _mm_set1_epi16(static_cast<short>(value));
    else return _mm_set1_epi32(static_cast<int>(value));
}

}  // namespace

namespace {

// Maps a float's bits to a key that orders like the value (negative values reversed).
uint64_t OrderKey(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    // Negative floats grow in magnitude as their bits grow, so their bits are inverted; the others
    // get the top bit set to sort above them. -2, -1 and 1 become 3FFFFFFF, 407FFFFF and BF800000.
    return (b & 0x80000000u) ? ~b & 0xFFFFFFFFu : b | 0x80000000u;
}
uint64_t OrderKey(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return (b & 0x8000000000000000ull) ? ~b : b | 0x8000000000000000ull;
}
template <typename F>
F FromKey(uint64_t k)
{
    if constexpr (sizeof(F) == 4) {
        // Undoes OrderKey: a key with the top bit set came from a value without a sign, any other
        // from an inverted negative.
        const uint32_t b = (k & 0x80000000u) ? static_cast<uint32_t>(k) & 0x7FFFFFFFu : ~static_cast<uint32_t>(k);
        F f;
        std::memcpy(&f, &b, 4);
        return f;
    } else {
        const uint64_t b = (k & 0x8000000000000000ull) ? k & 0x7FFFFFFFFFFFFFFFull : ~k;
        F f;
        std::memcpy(&f, &b, 8);
        return f;
    }
}

// The values x of type F with |x - target| < tolerance (computed in double, as the
// comparison does) form one interval in value order; finds its ends by bisection.
// Returns false when no value qualifies.
template <typename F>
bool ToleranceRange(double target, double tolerance, F& lo, F& hi)
{
    // No NaN has a key between those of the two infinities, so `above` and `below` each change at
    // most once over the range, as bisection needs.
    const uint64_t first = OrderKey(-std::numeric_limits<F>::infinity());
    const uint64_t last = OrderKey(std::numeric_limits<F>::infinity());
    auto above = [&](uint64_t k) { return static_cast<double>(FromKey<F>(k)) - target > -tolerance; };
    auto below = [&](uint64_t k) { return static_cast<double>(FromKey<F>(k)) - target < tolerance; };
    uint64_t a = first, b = last;  // first key that is above
    while (a < b) {
        const uint64_t m = a + (b - a) / 2;
        if (above(m)) b = m;
        else a = m + 1;
    }
    uint64_t c = first, d = last;  // last key that is below
    while (c < d) {
        // Rounds up because c = m keeps the middle: with c = 5 and d = 6, rounding down would give
        // 5 again and the loop would not end.
        const uint64_t m = c + (d - c + 1) / 2;
        if (below(m)) c = m;
        else d = m - 1;
    }
    // The interval is empty when the tolerance falls between two neighbouring values. For float,
    // target 0.1 with tolerance 1e-10 has none, since the nearest float is about 1.5e-9 away.
    if (a > c || !above(a) || !below(c)) return false;
    lo = FromKey<F>(a);
    hi = FromKey<F>(c);
    return true;
}

// The integers n in [0, max] with |n - value| < tolerance, an interval; false when empty.
bool IntegerRange(double value, double tolerance, uint64_t max, uint64_t& lo, uint64_t& hi)
{
    auto near = [&](uint64_t n) { return std::fabs(static_cast<double>(n) - value) < tolerance; };
    const double top = static_cast<double>(max);
    const double from = std::floor(value - tolerance), to = std::ceil(value + tolerance);
    if (!(from <= top) || !(to >= 0)) return false;  // also NaN
    lo = from <= 0 ? 0 : static_cast<uint64_t>(from);
    hi = to >= top ? max : static_cast<uint64_t>(to);
    while (lo <= hi && !near(lo)) ++lo;
    while (hi > lo && !near(hi)) --hi;
    return lo <= hi && near(lo);
}

template <typename F>
uint64_t BitsOf(F f)
{
    if constexpr (sizeof(F) == 4) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    } else {
        uint64_t b;
        std::memcpy(&b, &f, 8);
        return b;
    }
}

// What a value item allows: bit patterns in [Low, High] read as an unsigned number, or,
// for a float range that holds zero (and so both signs), magnitudes up to High.
struct TItemRange {
    bool Empty = false;
    bool BothSigns = false;
    uint64_t Low = 0, High = 0;
    double FloatLow = 0, FloatHigh = 0;
};

template <typename F>
TItemRange FloatItemRange(TSearchItemKind kind, double value, double tolerance)
{
    TItemRange r;
    // Zero is both zeros, so it holds both signs.
    F lo = -F{0}, hi = F{0};
    if (kind == TSearchItemKind::Value && !ToleranceRange<F>(value, tolerance, lo, hi)) {
        r.Empty = true;
        return r;
    }
    r.FloatLow = lo;
    r.FloatHigh = hi;
    // Within one sign the bit patterns run with the value (backwards for negatives).
    r.BothSigns = std::signbit(lo) != std::signbit(hi);
    if (r.BothSigns) {
        r.High = std::max(BitsOf<F>(-lo), BitsOf<F>(hi));
    } else {
        r.Low = BitsOf(std::signbit(lo) ? hi : lo);
        r.High = BitsOf(std::signbit(lo) ? lo : hi);
    }
    return r;
}

// Byte tests every value with bits in [low, high] passes: the top byte lies between
// theirs, and while the bytes above agree, so does the next. `topMask`: the bits of the
// top byte that count (a float's magnitude leaves out the sign).
void AddByteTests(uint64_t low, uint64_t high, int size, uint32_t at, uint8_t topMask, std::vector<TByteTest>& tests)
{
    for (int b = size - 1; b >= 0; --b) {
        const auto l = static_cast<uint8_t>(low >> (8 * b)), h = static_cast<uint8_t>(high >> (8 * b));
        const uint8_t mask = b == size - 1 ? topMask : 0xFF;
        tests.push_back({at + static_cast<uint32_t>(b), static_cast<uint8_t>(l & mask), static_cast<uint8_t>(h & mask), mask});
        if (l != h) break;
    }
}

// How often a test passes in noise.
double PassRate(const TByteTest& t)
{
    return (t.High - t.Low + 1) / static_cast<double>(t.Mask + 1);
}

// Smaller is more selective in a game's memory, where zero and FF bytes abound.
double Rank(const TByteTest& t)
{
    const bool common = t.Low == t.High && (t.Low == 0 || t.Low == 0xFF);
    return PassRate(t) * (common ? 32 : 1) * (t.Mask == 0xFF ? 1 : 2);
}

// Above this pass rate the byte tests leave too many candidates to check one by one, and
// a float is better compared lane by lane.
constexpr double kWeakFilter = 1.0 / 1024;

}  // namespace

void TPatternMatcher::PlanScan()
{
    const bool isFloat = IsFloatType(FType);
    std::vector<TByteTest> tests;
    int rangeItem = -1;  // the first float item a lane compare can test
    for (size_t i = 0; i < FItems.size(); ++i) {
        const Item& item = FItems[i];
        if (item.kind != TSearchItemKind::Value && item.kind != TSearchItemKind::Zero) continue;
        TItemRange r;
        if (FType == vtSingle) {
            r = FloatItemRange<float>(item.kind, item.value, FTolerance);
        } else if (FType == vtDouble) {
            r = FloatItemRange<double>(item.kind, item.value, FTolerance);
        } else if (item.kind == TSearchItemKind::Value) {
            const uint64_t max = FSize == 4 ? 0xFFFFFFFFull : (uint64_t{1} << (8 * FSize)) - 1;
            r.Empty = !IntegerRange(item.value, FTolerance, max, r.Low, r.High);
        }
        if (r.Empty) {
            FPlan = TScanPlan::Nothing;
            return;
        }
        AddByteTests(r.Low, r.High, FSize, static_cast<uint32_t>(i * FSize), r.BothSigns ? 0x7F : 0xFF, tests);
        if (isFloat && rangeItem < 0) {
            rangeItem = static_cast<int>(i);
            FRangeLow = r.FloatLow;
            FRangeHigh = r.FloatHigh;
        }
        FCheckLow = r.Low;
        FCheckHigh = r.High;
    }
    // The two most selective tests at different places.
    std::stable_sort(tests.begin(), tests.end(), [](const TByteTest& a, const TByteTest& b) { return Rank(a) < Rank(b); });
    double rate = 1;
    for (const TByteTest& t : tests) {
        if (FTestCount == 2) break;
        if (FTestCount == 1 && t.Offset == FTests[0].Offset) continue;
        FTests[FTestCount++] = t;
        rate *= PassRate(t);
    }
    const bool one = FItems.size() == 1;
    if (rangeItem >= 0 && (FTestCount == 0 || rate > kWeakFilter)) {
        FPlan = TScanPlan::FloatRange;
        FRangeItem = rangeItem;
        FConfirm = one ? TConfirm::None : TConfirm::Match;
        return;
    }
    if (FTestCount == 0) {
        FPlan = TScanPlan::Plain;
        return;
    }
    FPlan = TScanPlan::Bytes;
    FFixed = FTestCount == FPatternSize;
    for (int t = 0; t < FTestCount && FFixed; ++t) {
        const TByteTest& b = FTests[t];
        FFixed = b.Mask == 0xFF && b.Low == b.High;
        FFixedBytes[b.Offset] = b.Low;
    }
    if (!one) FConfirm = TConfirm::Match;
    else if (isFloat) FConfirm = TConfirm::FloatRange;
    // One integer item whose every byte the tests fix needs no further check.
    else FConfirm = FCheckLow == FCheckHigh && FTestCount == FSize ? TConfirm::None : TConfirm::Bits;
}

template <typename F>
bool InFloatRange(const uint8_t* p, double low, double high)
{
    F v;
    std::memcpy(&v, p, sizeof v);
    return v >= static_cast<F>(low) && v <= static_cast<F>(high);
}

bool TPatternMatcher::Confirm(const uint8_t* position) const
{
    switch (FConfirm) {
    case TConfirm::None: return true;
    case TConfirm::Match: return Match(position, nullptr);
    case TConfirm::FloatRange:
        return FType == vtSingle ? InFloatRange<float>(position, FRangeLow, FRangeHigh)
                                 : InFloatRange<double>(position, FRangeLow, FRangeHigh);
    case TConfirm::Bits: break;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, position, static_cast<size_t>(FSize));
    return bits >= FCheckLow && bits <= FCheckHigh;
}

void TPatternMatcher::ScanBlock(const uint8_t* buffer, uint32_t first, uint32_t count, uint32_t step,
                                TMatchOffsets& offsets, bool* denseGuess) const
{
    if (first >= count || FPlan == TScanPlan::Nothing) return;
    if (FPlan == TScanPlan::Plain) {
        for (uint32_t k = first; k < count; ++k)
            if (Match(buffer + static_cast<size_t>(k) * step, nullptr)) offsets.push_back(k * step);
        return;
    }
    // The kernels write a block's candidates here; a block of 32 KiB stays in cache.
    constexpr uint32_t kBlock = 8192;
    uint32_t found[kBlock + ScanOutSlack];
    const uint32_t lead = FPlan == TScanPlan::FloatRange ? static_cast<uint32_t>(FRangeItem * FSize) : 0;
    // Where the last block had more than a candidate in 2048 positions (one round of 64 in
    // 32 holds one), the next block likely has too, and the dense loops are faster then.
    constexpr uint32_t kDenseBlock = kBlock / 2048;
    bool guess = false;
    bool& dense = denseGuess ? *denseGuess : guess;
    for (uint32_t k = first; k < count; k += kBlock) {
        const uint32_t n = std::min(kBlock, count - k);
        const uint32_t base = k * step;
        const uint8_t* at = buffer + base;
        const uint32_t end = (n - 1) * step + 1;
        if (FPlan == TScanPlan::Bytes && FConfirm == TConfirm::None) {
            // The byte tests decide alone: the loops write the matches in place.
            const uint32_t m = FKernels->FilterBytes(at, end, step, FTests, FTestCount, dense, base,
                                                     offsets.Room(n + ScanOutSlack));
            offsets.Commit(m);
            dense = m >= kDenseBlock;
            continue;
        }
        uint32_t m = 0;
        if (FPlan == TScanPlan::Bytes) m = FKernels->FilterBytes(at, end, step, FTests, FTestCount, dense, 0, found);
        else if (FType == vtSingle)
            m = FKernels->SinglesInRange(at + lead, end, step, static_cast<float>(FRangeLow), static_cast<float>(FRangeHigh), found);
        else m = FKernels->DoublesInRange(at + lead, end, step, FRangeLow, FRangeHigh, found);
        dense = m >= kDenseBlock;
        if (FConfirm == TConfirm::None) {
            uint32_t* const o = offsets.Room(m);
            for (uint32_t i = 0; i < m; ++i) o[i] = base + found[i];
            offsets.Commit(m);
            continue;
        }
        for (uint32_t i = 0; i < m; ++i)
            if (Confirm(at + found[i])) offsets.push_back(base + found[i]);
    }
}

namespace {

template <typename T>
bool Finite(T v)
{
    // Integers have no invalid values, so the predicates that call this serve both families of
    // types.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
    else return true;
}

// Tests the positions first..count-1 in blocks: a branch-free pass fills a hit mask, then
// only the hits are looked at (and verified against the whole pattern when it has more items).
template <typename T, typename Pred, typename Accept>
void MaskedLoop(const uint8_t* cur, const uint8_t* old, uint32_t first, uint32_t count, uint32_t step, Pred pred,
                Accept accept)
{
    constexpr uint32_t kBlock = 256;
    uint8_t hit[kBlock];
    for (uint32_t base = first; base < count; base += kBlock) {
        // The last block may be shorter: 600 positions starting at 0 run as 256, 256 and 88.
        const uint32_t n = std::min(kBlock, count - base);
        for (uint32_t k = 0; k < n; ++k) {
            // Widened before multiplying, as this indexes memory; the offset handed to `accept` is
            // 32 bits wide.
            const size_t off = static_cast<size_t>(base + k) * step;
            T c, o;
            std::memcpy(&c, cur + off, sizeof c);
            std::memcpy(&o, old + off, sizeof o);
            hit[k] = pred(c, o) ? 1 : 0;
        }
        for (uint32_t k = 0; k < n; ++k)
            if (hit[k]) accept((base + k) * step);
    }
}

}  // namespace

template <typename T>
void TPatternMatcher::ScanSavedTyped(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     int lead, TMatchOffsets& offsets) const
{
    const uint8_t* cur = live + lead * FSize;
    const uint8_t* old = saved + lead * FSize;
    const bool more = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        if (!more || MatchSaved(live + off, saved + off)) offsets.push_back(off);
    };
    const TSearchItemKind kind = FItems[lead].kind;
    const double value = FItems[lead].value;
    const double tol = FTolerance;
    uint32_t done = 0;
    if constexpr (!std::is_floating_point_v<T>) {
        // Integers compare exactly, lane by lane; the positions after the rounds follow below.
        const __m128i target = Broadcast<T>(kind == TSearchItemKind::Value ? static_cast<T>(value) : T{0});
        const __m128i ones = _mm_set1_epi32(-1);
        auto rounds = [&](auto test) {
            return ScanRounds<sizeof(T)>(
                count, step, [&](uint32_t at) { return LaneBits<T>(test(Load(cur + at), Load(old + at))); }, accept);
        };
        switch (kind) {
        case TSearchItemKind::Value:
        case TSearchItemKind::Zero: done = rounds([&](__m128i c, __m128i) { return CmpEq<T>(c, target); }); break;
        case TSearchItemKind::Increased: done = rounds([](__m128i c, __m128i o) { return CmpGtUnsigned<T>(c, o); }); break;
        case TSearchItemKind::Decreased: done = rounds([](__m128i c, __m128i o) { return CmpGtUnsigned<T>(o, c); }); break;
        case TSearchItemKind::Unchanged: done = rounds([](__m128i c, __m128i o) { return CmpEq<T>(c, o); }); break;
        case TSearchItemKind::Changed:
            done = rounds([&](__m128i c, __m128i o) { return _mm_xor_si128(CmpEq<T>(c, o), ones); });
            break;
        case TSearchItemKind::Any: break;
        }
    }
    constexpr bool isFloat = std::is_floating_point_v<T>;
    switch (kind) {
    case TSearchItemKind::Value:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, done, count, step, [=](T c, T) { return std::fabs(static_cast<double>(c) - value) < tol; }, accept);
        else
            MaskedLoop<T>(cur, old, done, count, step, [t = static_cast<T>(value)](T c, T) { return c == t; }, accept);
        break;
    case TSearchItemKind::Zero:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c == 0 && Finite(o); }, accept);
        break;
    case TSearchItemKind::Increased:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c > o && Finite(c) && Finite(o); }, accept);
        break;
    case TSearchItemKind::Decreased:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c < o && Finite(c) && Finite(o); }, accept);
        break;
    case TSearchItemKind::Changed:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c != o && Finite(c) && Finite(o); }, accept);
        break;
    case TSearchItemKind::Unchanged:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, done, count, step,
                          [=](T c, T o) { return std::fabs(static_cast<double>(c) - static_cast<double>(o)) < tol; }, accept);
        else
            MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c == o; }, accept);
        break;
    case TSearchItemKind::Any:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return Finite(c) && Finite(o); }, accept);
        break;
    }
}

void TPatternMatcher::ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t first, uint32_t count,
                                     uint32_t step, TMatchOffsets& offsets) const
{
    if (first >= count) return;
    // The positions from `first` on, as a block of their own.
    const uint32_t base = first * step;
    const size_t before = offsets.size();
    ScanSavedFrom(live + base, saved + base, count - first, step, offsets);
    for (size_t i = before; i < offsets.size(); ++i) offsets[i] += base;
}

void TPatternMatcher::ScanSavedFrom(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                    TMatchOffsets& offsets) const
{
    // The first item that can reject a position on its own leads; for integers "?" never does.
    int lead = -1;
    for (size_t i = 0; i < FItems.size() && lead < 0; ++i)
        if (IsFloatType(FType) || FItems[i].kind != TSearchItemKind::Any) lead = static_cast<int>(i);
    if (lead < 0) {
        for (uint32_t k = 0; k < count; ++k) offsets.push_back(k * step);
        return;
    }
    switch (FType) {
    case vtByte: ScanSavedTyped<uint8_t>(live, saved, count, step, lead, offsets); break;
    case vtWord: ScanSavedTyped<uint16_t>(live, saved, count, step, lead, offsets); break;
    case vtDWord: ScanSavedTyped<uint32_t>(live, saved, count, step, lead, offsets); break;
    case vtSingle: ScanSavedTyped<float>(live, saved, count, step, lead, offsets); break;
    case vtDouble: ScanSavedTyped<double>(live, saved, count, step, lead, offsets); break;
    }
}
