// The byte-test loops built for AVX-512 (F and BW, with POPCNT and BMI): a compare gives
// the bits of 64 positions at once, with nothing to gather. Only ScanKernelsFor hands them
// out, and only on a processor and system that run them; nothing else in this file may
// run elsewhere. Float and double ranges keep the AVX2 loops.

#include "search/ScanKernels.h"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx2,popcnt,bmi")

namespace {

struct TAvx512 {
    static constexpr uint32_t Width = 64;
    using Reg = __m512i;
    using Result = __mmask64;
    static constexpr uint32_t RoundRegisters = 1;
    static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static Reg Set1(uint8_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    static Result Equal8(Reg a, Reg b) { return _mm512_cmpeq_epi8_mask(a, b); }
    // Unsigned x - low <= span, byte by byte.
    static Result InRange8(Reg x, Reg low, Reg span) { return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, low), span); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Result And(Result a, Result b) { return a & b; }
    static uint64_t Mask8(Result a) { return a; }
    static bool AnyOf(Result a) { return a != 0; }
    static uint32_t Popcount(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }
    // Bit r set where words[r] is not zero, of 64 words.
    static uint64_t NonZeroWords(const uint64_t* words)
    {
        uint64_t held = 0;
        for (uint32_t r = 0; r < 64; r += 8) {
            const __m512i w = _mm512_loadu_si512(words + r);
            held |= uint64_t{_mm512_test_epi64_mask(w, w)} << r;
        }
        return held;
    }
};

}  // namespace

#include "search/ScanKernelsImpl.h"

const TScanKernels& Avx512ScanKernels()
{
    const TScanKernels& avx2 = Avx2ScanKernels();
    static const TScanKernels kernels{TSimdLevel::Avx512, "AVX-512", FilterBytesImpl<TAvx512>, avx2.SinglesInRange,
                                      avx2.DoublesInRange};
    return kernels;
}

#pragma GCC pop_options
