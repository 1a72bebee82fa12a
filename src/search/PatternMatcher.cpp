/*
 * Finds the positions in a buffer where a row of adjacent values fits a row of search items.
 * ScanBlock looks at one buffer and ScanSavedBlock compares live bytes with saved ones; both pick
 * a lead item, test it quickly at many positions and confirm the hits with Match or MatchSaved
 * when the pattern has more items. Offsets are appended in ascending order and point at the
 * pattern's first item, not at the lead. The caller must choose `count` so that the whole pattern
 * fits at the last position. Scanning leaves the matcher unchanged.
 */
#include "search/PatternMatcher.h"

#include "search/uSearch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <emmintrin.h>
#include <limits>

TPatternMatcher::TPatternMatcher(const std::vector<TSearchData>& criteria, TValueType type, double tolerance)
    : FType(type), FTolerance(tolerance), FSize(ValueSizes[type])
{
    FItems.reserve(criteria.size());
    for (const TSearchData& c : criteria) {
        const Item item{c.Kind, c.Value};
        FItems.push_back(item);
        // The lead is the first item that can be tested without an older value. It stays -1 when
        // the pattern holds only operators, and ScanBlock then tests each position in full.
        if (FLead < 0 && (item.kind == TSearchItemKind::Value || item.kind == TSearchItemKind::Zero))
            FLead = static_cast<int>(FItems.size()) - 1;
    }
    FPatternSize = static_cast<int>(FItems.size()) * FSize;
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

template <typename T>
void TPatternMatcher::ScanEqual(const uint8_t* buffer, uint32_t count, uint32_t step, T target,
                                std::vector<uint32_t>& offsets) const
{
    // Points at the lead's value for position 0. In the word pattern "? 5" the lead is item 1, two
    // bytes in, while `off` still counts from the start of the pattern.
    const uint8_t* lead = buffer + FLead * FSize;
    const bool verify = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        // There are no older bytes in this scan, so items that compare with them pass.
        if (!verify || Match(buffer + off, nullptr)) offsets.push_back(off);
    };
    const __m128i wanted = Broadcast(target);
    uint32_t k = ScanRounds<sizeof(T)>(
        count, step, [&](uint32_t at) { return LaneBits<T>(CmpEq<T>(Load(lead + at), wanted)); }, accept);
    // Tests the positions the rounds left over, or all of them if no round ran. The copy through
    // memcpy allows unaligned values.
    for (; k < count; ++k) {
        const uint32_t off = k * step;
        T v;
        std::memcpy(&v, lead + off, sizeof v);
        if (v == target) accept(off);
    }
}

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

template <typename F>
uint32_t RangeLanes(const uint8_t* p, F lo, F hi)
{
    if constexpr (sizeof(F) == 4) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p));
        const auto m = static_cast<uint32_t>(
            _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(lo)), _mm_cmple_ps(v, _mm_set1_ps(hi)))));
        // Spreads the four lane bits to positions 0, 4, 8 and 12, the first byte of each float,
        // which is the form ScanRounds expects.
        return (m & 1u) | ((m & 2u) << 3) | ((m & 4u) << 6) | ((m & 8u) << 9);
    } else {
        const __m128d v = _mm_loadu_pd(reinterpret_cast<const double*>(p));
        const auto m = static_cast<uint32_t>(
            _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(v, _mm_set1_pd(lo)), _mm_cmple_pd(v, _mm_set1_pd(hi)))));
        // The second double starts at byte 8, so its bit moves from 1 to 8.
        return (m & 1u) | ((m & 2u) << 7);
    }
}

}  // namespace

template <typename F>
void TPatternMatcher::ScanNear(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const
{
    const uint8_t* lead = buffer + FLead * FSize;
    const bool verify = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        if (!verify || Match(buffer + off, nullptr)) offsets.push_back(off);
    };
    // A zero item is the interval [0, 0]; comparisons fail for NaN, so validity comes free.
    F lo = 0, hi = 0;
    // The interval is worked out once per call, so the scan compares in type F and still decides
    // as the comparison in double would. The zero interval also takes in -0.0, which compares
    // equal to 0.
    if (FItems[FLead].kind != TSearchItemKind::Zero && !ToleranceRange<F>(FItems[FLead].value, FTolerance, lo, hi)) return;
    uint32_t k = ScanRounds<sizeof(F)>(count, step, [&](uint32_t at) { return RangeLanes<F>(lead + at, lo, hi); }, accept);
    for (; k < count; ++k) {
        const uint32_t off = k * step;
        F v;
        std::memcpy(&v, lead + off, sizeof v);
        if (v >= lo && v <= hi) accept(off);
    }
}

void TPatternMatcher::ScanBlock(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const
{
    // Without a lead no fast test exists. As there are no older bytes either, integer positions
    // all pass and float positions pass if their values are valid.
    if (FLead < 0) {
        for (uint32_t k = 0; k < count; ++k)
            if (Match(buffer + k * step, nullptr)) offsets.push_back(k * step);
        return;
    }
    const Item& lead = FItems[FLead];
    const auto raw = lead.kind == TSearchItemKind::Zero ? 0.0 : lead.value;
    switch (FType) {
    // The cast needs a value within the type's range; ParseCriteria refuses larger ones, provided
    // the matcher is built with the same type.
    case vtByte: ScanEqual<uint8_t>(buffer, count, step, static_cast<uint8_t>(raw), offsets); break;
    case vtWord: ScanEqual<uint16_t>(buffer, count, step, static_cast<uint16_t>(raw), offsets); break;
    case vtDWord: ScanEqual<uint32_t>(buffer, count, step, static_cast<uint32_t>(raw), offsets); break;
    case vtSingle: ScanNear<float>(buffer, count, step, offsets); break;
    case vtDouble: ScanNear<double>(buffer, count, step, offsets); break;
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
                                     int lead, std::vector<uint32_t>& offsets) const
{
    // Both buffers are shifted by the same amount, so equal offsets must mean the same place in
    // `live` and `saved`.
    const uint8_t* cur = live + lead * FSize;
    const uint8_t* old = saved + lead * FSize;
    const bool more = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        // With a single item the lead test is the whole decision, so it has to accept just what
        // MatchSaved would.
        if (!more || MatchSaved(live + off, saved + off)) offsets.push_back(off);
    };
    const TSearchItemKind kind = FItems[lead].kind;
    const double value = FItems[lead].value;
    const double tol = FTolerance;
    // Number of positions the SSE2 rounds have already tested and reported. MaskedLoop starts
    // there, so no hit is listed twice; for float types it stays 0 and MaskedLoop does all the
    // work.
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
            // SSE2 has no compare for "not equal", so the equal mask is inverted.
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
        // The old value is tested although only the current one must be zero, since MatchSaved
        // asks for it too.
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
        // No Finite test is needed with a finite tolerance: a NaN or an infinity on either side
        // makes the difference NaN or infinite, and the comparison fails.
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

void TPatternMatcher::ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     std::vector<uint32_t>& offsets) const
{
    // The first item that can reject a position on its own leads; for integers "?" never does.
    int lead = -1;
    // For float types "?" may lead as well, since it rejects positions whose current or old value
    // is invalid. For integers "? +" is led by item 1.
    for (size_t i = 0; i < FItems.size() && lead < 0; ++i)
        if (IsFloatType(FType) || FItems[i].kind != TSearchItemKind::Any) lead = static_cast<int>(i);
    // Reached for integer patterns made of "?" alone and for an empty pattern: every position is a
    // hit.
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
