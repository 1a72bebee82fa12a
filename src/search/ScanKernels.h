#pragma once
// The vector loops of a full scan: they test every position of a piece of memory at once
// while it is still in cache, in SSE2, AVX2 and AVX-512 builds of the same code; the one
// the processor runs best is chosen when the program runs. Each loop finds candidates (or
// exact matches, where it says so); TPatternMatcher decides what a match is.

#include <cstdint>

// A byte that every match holds, Offset bytes after the position: its bits in Mask lie
// within [Low, High].
struct TByteTest {
    uint32_t Offset = 0;
    uint8_t Low = 0;
    uint8_t High = 0;
    uint8_t Mask = 0xFF;
};

enum class TSimdLevel { Sse2, Avx2, Avx512 };

inline constexpr uint32_t ScanOutSlack = 64;

// Every loop tests the positions p = k * step below `end` and writes the ones that pass
// to `out` in ascending order; it returns how many it wrote. `out` has room for one per
// position and ScanOutSlack more, which the loops may scribble on.
// The caller makes sure that the bytes a position's test reads, up to
// end - 1 + reach, are readable (reach: the largest Offset, or the value's size - 1).
struct TScanKernels {
    TSimdLevel Level;
    const char* Name;
    // Positions whose bytes pass one or two byte tests (`count` 1 or 2), each written plus
    // `base`. `dense`: many positions are expected to pass (the result is the same either way).
    uint32_t (*FilterBytes)(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, int count,
                            bool dense, uint32_t base, uint32_t* out);
    // Positions holding a single or a double in [low, high]: exact, NaN never passes.
    uint32_t (*SinglesInRange)(const uint8_t* data, uint32_t end, uint32_t step, float low, float high, uint32_t* out);
    uint32_t (*DoublesInRange)(const uint8_t* data, uint32_t end, uint32_t step, double low, double high,
                               uint32_t* out);
};

// The loops of a level; null when this processor cannot run them.
[[nodiscard]] const TScanKernels* ScanKernelsFor(TSimdLevel level);
// The fastest loops this processor runs.
[[nodiscard]] const TScanKernels& BestScanKernels();

// The builds, each from its own file compiled for its instruction set.
[[nodiscard]] const TScanKernels& Sse2ScanKernels();
[[nodiscard]] const TScanKernels& Avx2ScanKernels();
[[nodiscard]] const TScanKernels& Avx512ScanKernels();
