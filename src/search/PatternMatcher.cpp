#include "PatternMatcher.h"

#include "uSearch.h"

#include <cmath>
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

void TPatternMatcher::ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                                     std::vector<uint32_t>& offsets) const
{
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t off = k * step;
        if (MatchSaved(live + off, saved + off)) offsets.push_back(off);
    }
}
