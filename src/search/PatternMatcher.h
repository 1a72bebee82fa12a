#pragma once
// The comparison of a search pass, compiled once from the criteria: the designed
// item-by-item test plus fast loops that test a whole block of positions.

#include "core/KRTUtils.h"

#include <cstdint>
#include <vector>

struct TSearchData;
enum class TSearchItemKind;

class TPatternMatcher {
public:
    TPatternMatcher(const std::vector<TSearchData>& criteria, TValueType type, double tolerance);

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

    // Full-scan block: tests the positions k * step (k < count) of `buffer` and appends
    // the offsets that match. Results equal Match(buffer + offset, nullptr).
    void ScanBlock(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const;
    // Snapshot-pass block, same contract with MatchSaved.
    void ScanSavedBlock(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step,
                        std::vector<uint32_t>& offsets) const;

private:
    struct Item {
        TSearchItemKind kind;
        double value;
    };

    [[nodiscard]] double Decode(const uint8_t* p) const { return DecodeValue(FType, p); }
    template <typename T>
    void ScanEqual(const uint8_t* buffer, uint32_t count, uint32_t step, T target, std::vector<uint32_t>& offsets) const;
    template <typename T>
    void ScanSavedTyped(const uint8_t* live, const uint8_t* saved, uint32_t count, uint32_t step, int lead,
                        std::vector<uint32_t>& offsets) const;
    template <typename F>
    void ScanNear(const uint8_t* buffer, uint32_t count, uint32_t step, std::vector<uint32_t>& offsets) const;

    std::vector<Item> FItems;
    TValueType FType;
    double FTolerance;
    int FSize;         // bytes of one value
    int FPatternSize;  // bytes of the whole pattern
    int FLead = -1;    // first item that tests the value alone (value or zero), -1 when none
};
