// The scan loops built for AVX2 (with POPCNT and BMI, which every AVX2 processor has).
// Only ScanKernelsFor hands them out, and only on a processor that has them; nothing
// else in this file may run elsewhere.

#include "search/ScanKernels.h"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")

namespace {

struct TAvx2 {
    static constexpr uint32_t Width = 32;
    using Reg = __m256i;
    using Result = Reg;
    static constexpr uint32_t RoundRegisters = 2;
    static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Reg Set1(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static Reg Equal8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
    // Unsigned x - low <= span, byte by byte.
    static Reg InRange8(Reg x, Reg low, Reg span)
    {
        const Reg d = _mm256_sub_epi8(x, low);
        return _mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d);
    }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static uint64_t Mask8(Reg a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
    static bool AnyOf(Reg a) { return !_mm256_testz_si256(a, a); }
    static uint32_t Popcount(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }
    // Bit r set where words[r] is not zero, of 64 words.
    static uint64_t NonZeroWords(const uint64_t* words)
    {
        const __m256i zero = _mm256_setzero_si256();
        uint64_t zeros = 0;
        for (uint32_t r = 0; r < 64; r += 4) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + r));
            zeros |= uint64_t{static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(w, zero))))} << r;
        }
        return ~zeros;
    }

    template <typename F>
    static auto Set1F(F v)
    {
        if constexpr (sizeof(F) == 4) return _mm256_set1_ps(v);
        else return _mm256_set1_pd(v);
    }
    template <typename F, typename R>
    static Reg InRangeF(const uint8_t* p, R lo, R hi)
    {
        if constexpr (sizeof(F) == 4) {
            const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
            return _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_GE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ)));
        } else {
            const __m256d v = _mm256_loadu_pd(reinterpret_cast<const double*>(p));
            return _mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(v, lo, _CMP_GE_OQ), _mm256_cmp_pd(v, hi, _CMP_LE_OQ)));
        }
    }
};

}  // namespace

#include "search/ScanKernelsImpl.h"

const TScanKernels& Avx2ScanKernels()
{
    static const TScanKernels kernels{TSimdLevel::Avx2, "AVX2", FilterBytesImpl<TAvx2>, SinglesInRangeImpl<TAvx2>,
                                      DoublesInRangeImpl<TAvx2>};
    return kernels;
}

#pragma GCC pop_options
