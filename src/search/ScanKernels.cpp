#include "search/ScanKernels.h"

const TScanKernels* ScanKernelsFor(TSimdLevel level)
{
    switch (level) {
    case TSimdLevel::Sse2: return &Sse2ScanKernels();
    case TSimdLevel::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi")
                   ? &Avx2ScanKernels()
                   : nullptr;
    }
    return nullptr;
}

const TScanKernels& BestScanKernels()
{
    static const TScanKernels* const best = [] {
        const TScanKernels* avx2 = ScanKernelsFor(TSimdLevel::Avx2);
        return avx2 ? avx2 : &Sse2ScanKernels();
    }();
    return *best;
}
