/*
 * Picks the build of the scan loops that the running processor can execute. ScanKernelsFor answers
 * for one level, with null where it cannot run; BestScanKernels asks it from the widest level down
 * and falls back to SSE2.
 */
#include "search/ScanKernels.h"

#include <initializer_list>

namespace {

bool HasAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

}  // namespace

const TScanKernels* ScanKernelsFor(TSimdLevel level)
{
    switch (level) {
    case TSimdLevel::Sse2: return &Sse2ScanKernels();
    case TSimdLevel::Avx2: return HasAvx2() ? &Avx2ScanKernels() : nullptr;
    case TSimdLevel::Avx512:
        // The runtime's check also asks whether the system saves the wide registers.
        return HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                   ? &Avx512ScanKernels()
                   : nullptr;
    }
    return nullptr;
}

const TScanKernels& BestScanKernels()
{
    // Chosen once, on the first call; later calls return the same table.
    static const TScanKernels* const best = [] {
        for (const TSimdLevel level : {TSimdLevel::Avx512, TSimdLevel::Avx2})
            if (const TScanKernels* kernels = ScanKernelsFor(level)) return kernels;
        return &Sse2ScanKernels();
    }();
    return *best;
}
