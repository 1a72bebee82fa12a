#include "PatternMatcher.h"

#include "uSearch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <emmintrin.h>

TPatternMatcher::TPatternMatcher(const std::vector<TSearchData>& criteria, TValueType type, double tolerance)
    : FType(type), FTolerance(tolerance), FSize(ValueSizes[type])
{
    FItems.reserve(criteria.size());
    for (const TSearchData& c : criteria) {
        Item item{Kind::Any, c.Value};
        if (c.Value != 0) item.kind = Kind::Value;
        else if (!c.Text.empty() && c.Text[0] == '0') item.kind = Kind::Zero;
        else if (c.Text.empty()) item.kind = Kind::Any;
        else if (c.Text[0] == '!') item.kind = Kind::Changed;
        else if (c.Text[0] == '+') item.kind = Kind::Increased;
        else if (c.Text[0] == '-') item.kind = Kind::Decreased;
        else if (c.Text[0] == '=') item.kind = Kind::Unchanged;
        FItems.push_back(item);
        if (FLead < 0 && (item.kind == Kind::Value || item.kind == Kind::Zero))
            FLead = static_cast<int>(FItems.size()) - 1;
    }
    FPatternSize = static_cast<int>(FItems.size()) * FSize;
}

bool TPatternMatcher::Match(const uint8_t* current, const uint8_t* previous) const
{
    const bool isFloat = IsFloatType(FType);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const Item& item = FItems[i];
        const double cur = Decode(current + i * FSize);
        if (isFloat && !IsValidFloat(cur)) return false;
        bool match = true;
        switch (item.kind) {
        case Kind::Value: match = std::fabs(cur - item.value) < FTolerance; break;
        case Kind::Zero: match = cur == 0; break;
        case Kind::Any: break;
        default: {
            if (!previous) break;  // no previous value in a full scan: like "?"
            const double prev = Decode(previous + i * FSize);
            switch (item.kind) {
            case Kind::Changed: match = cur != prev; break;
            case Kind::Increased: match = cur > prev; break;
            case Kind::Decreased: match = cur < prev; break;
            case Kind::Unchanged: match = std::fabs(cur - prev) < FTolerance; break;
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
        if (item.kind == Kind::Value) {
            if (!(std::fabs(cur - item.value) < FTolerance)) return false;
            continue;
        }
        const double before = Decode(old + i * FSize);
        if (isFloat && !IsValidFloat(before)) return false;
        bool match = true;
        switch (item.kind) {
        case Kind::Decreased: match = cur < before; break;
        case Kind::Changed: match = cur != before; break;
        case Kind::Increased: match = cur > before; break;
        case Kind::Zero: match = cur == 0; break;
        case Kind::Unchanged: match = std::fabs(cur - before) < FTolerance; break;
        default: break;
        }
        if (!match) return false;
    }
    return true;
}

namespace {

// SSE2 lane compare for 1-, 2- and 4-byte values: a mask with one bit per byte, set for
// the first byte of every lane whose value equals the target.
template <typename T>
uint32_t EqualLanes(__m128i v, __m128i target)
{
    if constexpr (sizeof(T) == 1) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, target)));
    } else if constexpr (sizeof(T) == 2) {
        const auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, target)));
        return m & 0x5555u;
    } else {
        const auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(v, target)));
        return m & 0x1111u;
    }
}

// One bit per lane (at the lane's first byte) from a lane-wide compare result.
template <typename T>
uint32_t LaneBits(__m128i cmp)
{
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
    const uint8_t* lead = buffer + FLead * FSize;
    const bool verify = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        if (!verify || Match(buffer + off, nullptr)) offsets.push_back(off);
    };
    uint32_t k = 0;
    if (step == 1 || step == 2) {
        // 16 bytes of positions per round: one load per phase of the value's size, so every
        // position is compared once; positions that fit are all inside the bytes read.
        constexpr uint32_t size = sizeof(T);
        const __m128i wanted = Broadcast(target);
        const uint32_t perRound = 16 / step;
        const uint32_t phaseMask = step == 1 ? 0xFFFFu : 0x5555u;
        for (; k + perRound <= count; k += perRound) {
            const uint8_t* q = lead + k * step;
            uint32_t hits = 0;
            for (uint32_t j = 0; j < size; j += step)
                hits |= EqualLanes<T>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j)), wanted) << j;
            hits &= phaseMask;
            while (hits) {
                const uint32_t b = static_cast<uint32_t>(__builtin_ctz(hits));
                hits &= hits - 1;
                accept(k * step + b);
            }
        }
    }
    for (; k < count; ++k) {
        const uint32_t off = k * step;
        T v;
        std::memcpy(&v, lead + off, sizeof v);
        if (v == target) accept(off);
    }
}

template <typename F>
void TPatternMatcher::ScanNear(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const
{
    const uint8_t* lead = buffer + FLead * FSize;
    const bool verify = FItems.size() > 1;
    const bool zero = FItems[FLead].kind == Kind::Zero;
    const double target = FItems[FLead].value;
    const double tolerance = FTolerance;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t off = k * step;
        F v;
        std::memcpy(&v, lead + off, sizeof v);
        const double d = v;
        // NaN and infinity never pass either test, so validity needs no separate check.
        const bool hit = zero ? d == 0 : std::fabs(d - target) < tolerance;
        if (hit && (!verify || Match(buffer + off, nullptr))) offsets.push_back(off);
    }
}

void TPatternMatcher::ScanBlock(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const
{
    if (FLead < 0) {
        for (uint32_t k = 0; k < count; ++k)
            if (Match(buffer + k * step, nullptr)) offsets.push_back(k * step);
        return;
    }
    const Item& lead = FItems[FLead];
    const auto raw = lead.kind == Kind::Zero ? 0.0 : lead.value;
    switch (FType) {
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
        const uint32_t n = std::min(kBlock, count - base);
        for (uint32_t k = 0; k < n; ++k) {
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

// The same for one integer item with SSE2, over whole rounds of 16 bytes of positions;
// returns how many positions it covered (the caller finishes the rest).
template <typename T, typename LaneTest, typename Accept>
uint32_t SavedRounds(const uint8_t* cur, const uint8_t* old, uint32_t count, uint32_t step, LaneTest test, Accept accept)
{
    if (step != 1 && step != 2) return 0;
    const uint32_t perRound = 16 / step;
    const uint32_t phaseMask = step == 1 ? 0xFFFFu : 0x5555u;
    uint32_t k = 0;
    for (; k + perRound <= count; k += perRound) {
        const size_t at = static_cast<size_t>(k) * step;
        uint32_t hits = 0;
        for (uint32_t j = 0; j < sizeof(T); j += step) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + at + j));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + at + j));
            hits |= LaneBits<T>(test(c, o)) << j;
        }
        hits &= phaseMask;
        while (hits) {
            const uint32_t b = static_cast<uint32_t>(__builtin_ctz(hits));
            hits &= hits - 1;
            accept(static_cast<uint32_t>(at) + b);
        }
    }
    return k;
}

}  // namespace

template <typename T>
void TPatternMatcher::ScanSavedTyped(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     int lead, std::vector<uint32_t>& offsets) const
{
    const uint8_t* cur = live + lead * FSize;
    const uint8_t* old = saved + lead * FSize;
    const bool more = FItems.size() > 1;
    auto accept = [&](uint32_t off) {
        if (!more || MatchSaved(live + off, saved + off)) offsets.push_back(off);
    };
    const Kind kind = FItems[lead].kind;
    const double value = FItems[lead].value;
    const double tol = FTolerance;
    uint32_t done = 0;
    if constexpr (!std::is_floating_point_v<T>) {
        // Integers compare exactly, lane by lane; the positions after the rounds follow below.
        const __m128i target = Broadcast<T>(kind == Kind::Value ? static_cast<T>(value) : T{0});
        const __m128i ones = _mm_set1_epi32(-1);
        switch (kind) {
        case Kind::Value:
        case Kind::Zero:
            done = SavedRounds<T>(cur, old, count, step, [&](__m128i c, __m128i) { return CmpEq<T>(c, target); }, accept);
            break;
        case Kind::Increased:
            done = SavedRounds<T>(cur, old, count, step, [](__m128i c, __m128i o) { return CmpGtUnsigned<T>(c, o); }, accept);
            break;
        case Kind::Decreased:
            done = SavedRounds<T>(cur, old, count, step, [](__m128i c, __m128i o) { return CmpGtUnsigned<T>(o, c); }, accept);
            break;
        case Kind::Unchanged:
            done = SavedRounds<T>(cur, old, count, step, [](__m128i c, __m128i o) { return CmpEq<T>(c, o); }, accept);
            break;
        case Kind::Changed:
            done = SavedRounds<T>(cur, old, count, step,
                                  [&](__m128i c, __m128i o) { return _mm_xor_si128(CmpEq<T>(c, o), ones); }, accept);
            break;
        case Kind::Any: break;
        }
    }
    constexpr bool isFloat = std::is_floating_point_v<T>;
    switch (kind) {
    case Kind::Value:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, done, count, step, [=](T c, T) { return std::fabs(static_cast<double>(c) - value) < tol; }, accept);
        else
            MaskedLoop<T>(cur, old, done, count, step, [t = static_cast<T>(value)](T c, T) { return c == t; }, accept);
        break;
    case Kind::Zero:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c == 0 && Finite(o); }, accept);
        break;
    case Kind::Increased:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c > o && Finite(c) && Finite(o); }, accept);
        break;
    case Kind::Decreased:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c < o && Finite(c) && Finite(o); }, accept);
        break;
    case Kind::Changed:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c != o && Finite(c) && Finite(o); }, accept);
        break;
    case Kind::Unchanged:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, done, count, step,
                          [=](T c, T o) { return std::fabs(static_cast<double>(c) - static_cast<double>(o)) < tol; }, accept);
        else
            MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return c == o; }, accept);
        break;
    case Kind::Any:
        MaskedLoop<T>(cur, old, done, count, step, [](T c, T o) { return Finite(c) && Finite(o); }, accept);
        break;
    }
}

void TPatternMatcher::ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     std::vector<uint32_t>& offsets) const
{
    // The first item that can reject a position on its own leads; for integers "?" never does.
    int lead = -1;
    for (size_t i = 0; i < FItems.size() && lead < 0; ++i)
        if (IsFloatType(FType) || FItems[i].kind != Kind::Any) lead = static_cast<int>(i);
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
