#pragma once
// The comparison of a search pass, compiled once from the criteria: the designed
// item-by-item test plus fast loops that test a whole block of positions.

#include "core/KRTUtils.h"
#include "search/MatchOffsets.h"
#include "search/ScanKernels.h"

#include <cstdint>
#include <vector>

struct TSearchData;
enum class TSearchItemKind;


class TPatternMatcher {
public:
    // `kernels`: the vector loops of the full scan (null: the fastest this processor runs).
    TPatternMatcher(const std::vector<TSearchData>& criteria, TValueType type, double tolerance,
                    const TScanKernels* kernels = nullptr);

    [[nodiscard]] int PatternSize() const { return FPatternSize; }
    [[nodiscard]] int ItemCount() const { return static_cast<int>(FItems.size()); }
    // True when some item is judged against the previous value ("+", "-", "=", "!").
    [[nodiscard]] bool UsesPrevious() const;

    // The comparison of a search: `previous` may be null (a full scan), where relation
    // items then match like "?".
    [[nodiscard]] bool Match(const uint8_t* current, const uint8_t* previous) const;
    // The comparison of a snapshot pass: relation and zero items judged after checking
    // the snapshot value `old`.
    [[nodiscard]] bool MatchSaved(const uint8_t* current, const uint8_t* old) const;

    // The bytes every full-scan match holds, when the byte tests fix each byte of the
    // pattern (PatternSize() of them); else null.
    [[nodiscard]] const uint8_t* FixedBytes() const { return FFixed ? FFixedBytes : nullptr; }

    // Full-scan block: tests the positions k * step (first <= k < count) of `buffer` and
    // appends the offsets that match. Results equal Match(buffer + offset, nullptr).
    // `denseGuess` carries the loops' guess of how many will match from call to call.
    void ScanBlock(const uint8_t* buffer, uint32_t first, uint32_t count, uint32_t step,
                   TMatchOffsets& offsets, bool* denseGuess = nullptr) const;
    // Snapshot-pass block, same contract with MatchSaved.
    void ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t first, uint32_t count, uint32_t step,
                        TMatchOffsets& offsets) const;

private:
    struct Item {
        TSearchItemKind kind;
        double value;
    };

    // How a full scan finds its matches: byte tests that pick candidates, a float range
    // compared lane by lane, every position compared item by item, or none can match.
    enum class TScanPlan { Bytes, FloatRange, Plain, Nothing };

    [[nodiscard]] double Decode(const uint8_t* p) const { return DecodeValue(FType, p); }
    void PlanScan();
    // Whether a candidate of the kernels matches.
    [[nodiscard]] bool Confirm(const uint8_t* position) const;
    void ScanSavedFrom(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                       TMatchOffsets& offsets) const;
    template <typename T>
    void ScanSavedTyped(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step, int lead,
                        TMatchOffsets& offsets) const;

    std::vector<Item> FItems;
    TValueType FType;
    double FTolerance;
    int FSize;         // bytes of one value
    int FPatternSize;  // bytes of the whole pattern
    const TScanKernels* FKernels;
    TScanPlan FPlan = TScanPlan::Plain;
    TByteTest FTests[2];
    int FTestCount = 0;
    // How a candidate of the kernels is confirmed: it is a match; Match; for one item, its
    // float lies in [FRangeLow, FRangeHigh], or its bits in [FCheckLow, FCheckHigh].
    enum class TConfirm { None, Match, FloatRange, Bits };
    TConfirm FConfirm = TConfirm::Match;
    uint64_t FCheckLow = 0, FCheckHigh = 0;
    int FRangeItem = -1;  // FloatRange: the item compared, in [FRangeLow, FRangeHigh]
    double FRangeLow = 0, FRangeHigh = 0;
    bool FFixed = false;
    uint8_t FFixedBytes[2] = {};
};
