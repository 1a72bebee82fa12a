#include "PatternMatcher.h"

#include "uSearch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>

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

template <typename T>
void TPatternMatcher::ScanEqual(const uint8_t* buffer, uint32_t count, uint32_t step, T target,
                                std::vector<uint32_t>& offsets) const
{
    const uint8_t* lead = buffer + FLead * FSize;
    const bool verify = FItems.size() > 1;
    auto test = [&](uint32_t off) {
        T v;
        std::memcpy(&v, lead + off, sizeof v);
        if (v == target && (!verify || Match(buffer + off, nullptr))) offsets.push_back(off);
    };
    if (step == 1) {
        for (uint32_t k = 0; k < count; ++k) test(k);
    } else {
        for (uint32_t k = 0; k < count; ++k) test(k * step);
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

// Tests `count` positions in blocks: a branch-free pass fills a hit mask, then only the
// hits are looked at (and verified against the whole pattern when it has more items).
template <typename T, typename Pred, typename Verify>
void MaskedLoop(const uint8_t* cur, const uint8_t* old, uint32_t count, uint32_t step, Pred pred, Verify verify,
                std::vector<uint32_t>& offsets)
{
    constexpr uint32_t kBlock = 256;
    uint8_t hit[kBlock];
    for (uint32_t base = 0; base < count; base += kBlock) {
        const uint32_t n = std::min(kBlock, count - base);
        for (uint32_t k = 0; k < n; ++k) {
            const size_t off = static_cast<size_t>(base + k) * step;
            T c, o;
            std::memcpy(&c, cur + off, sizeof c);
            std::memcpy(&o, old + off, sizeof o);
            hit[k] = pred(c, o) ? 1 : 0;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (!hit[k]) continue;
            const uint32_t off = (base + k) * step;
            if (verify(off)) offsets.push_back(off);
        }
    }
}

}  // namespace

template <typename T>
void TPatternMatcher::ScanSavedTyped(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     int lead, std::vector<uint32_t>& offsets) const
{
    const uint8_t* cur = live + lead * FSize;
    const uint8_t* old = saved + lead * FSize;
    const bool more = FItems.size() > 1;
    auto verify = [&](uint32_t off) { return !more || MatchSaved(live + off, saved + off); };
    const double value = FItems[lead].value;
    const double tol = FTolerance;
    constexpr bool isFloat = std::is_floating_point_v<T>;
    switch (FItems[lead].kind) {
    case Kind::Value:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, count, step, [=](T c, T) { return std::fabs(static_cast<double>(c) - value) < tol; }, verify, offsets);
        else
            MaskedLoop<T>(cur, old, count, step, [t = static_cast<T>(value)](T c, T) { return c == t; }, verify, offsets);
        break;
    case Kind::Zero:
        MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return c == 0 && Finite(o); }, verify, offsets);
        break;
    case Kind::Increased:
        MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return c > o && Finite(c) && Finite(o); }, verify, offsets);
        break;
    case Kind::Decreased:
        MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return c < o && Finite(c) && Finite(o); }, verify, offsets);
        break;
    case Kind::Changed:
        MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return c != o && Finite(c) && Finite(o); }, verify, offsets);
        break;
    case Kind::Unchanged:
        if constexpr (isFloat)
            MaskedLoop<T>(cur, old, count, step,
                          [=](T c, T o) { return std::fabs(static_cast<double>(c) - static_cast<double>(o)) < tol; },
                          verify, offsets);
        else
            MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return c == o; }, verify, offsets);
        break;
    case Kind::Any:
        MaskedLoop<T>(cur, old, count, step, [](T c, T o) { return Finite(c) && Finite(o); }, verify, offsets);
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
