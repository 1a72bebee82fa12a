// The scan loops built for SSE2, which every x86-64 processor has.

#include "search/ScanKernels.h"

#include <cstdint>
#include <emmintrin.h>

namespace {

struct TSse2 {
    static constexpr uint32_t Width = 16;
    using Reg = __m128i;
    using Result = Reg;
    // A round is two registers, 32 positions, so the bits of both fit the one 64-bit word
    // FilterRounds builds.
    static constexpr uint32_t RoundRegisters = 2;
    static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg Set1(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static Reg Equal8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
    // Unsigned x - low <= span, byte by byte.
    static Reg InRange8(Reg x, Reg low, Reg span)
    {
        const Reg d = _mm_sub_epi8(x, low);
        // The minimum equals d exactly when d <= span, which stands in for the unsigned byte
        // compare SSE2 lacks. A byte below low wraps to a large d: x = 5, low = 10 gives 251,
        // which fails a span of 20.
        return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
    }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static uint64_t Mask8(Reg a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
    static bool AnyOf(Reg a) { return _mm_movemask_epi8(a) != 0; }
    // Without POPCNT, which SSE2 processors may lack.
    static uint32_t Popcount(uint64_t x)
    {
        // Sums bits in pairs, then in fours, then in bytes; the multiplication adds all bytes into
        // the top one, where even 64 fits. For x = 0xFF the steps give 0xAA, 0x44, 0x08 and at
        // last 8.
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
    }

    // Bit r set where words[r] is not zero, of 64 words (SSE2 has no 64-bit compare).
    static uint64_t NonZeroWords(const uint64_t* words)
    {
        uint64_t held = 0;
        for (uint32_t r = 0; r < 64; ++r) held |= uint64_t{words[r] != 0} << r;
        return held;
    }

    template <typename F>
    static auto Set1F(F v)
    {
        if constexpr (sizeof(F) == 4) return _mm_set1_ps(v);
        else return _mm_set1_pd(v);
    }
    template <typename F, typename R>
    static Reg InRangeF(const uint8_t* p, R lo, R hi)
    {
        if constexpr (sizeof(F) == 4) {
            const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p));
            // Both compares are false for NaN, so such a lane stays zero. A passing lane is all
            // ones and sets a mask bit for each of its bytes, of which InRangeImpl keeps the
            // first.
            return _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(v, lo), _mm_cmple_ps(v, hi)));
        } else {
            const __m128d v = _mm_loadu_pd(reinterpret_cast<const double*>(p));
            return _mm_castpd_si128(_mm_and_pd(_mm_cmpge_pd(v, lo), _mm_cmple_pd(v, hi)));
        }
    }
};

}  // namespace

#include "search/ScanKernelsImpl.h"

const TScanKernels& Sse2ScanKernels()
{
    // Static, so the address that ScanKernelsFor returns stays valid after the call.
    static const TScanKernels kernels{TSimdLevel::Sse2, "SSE2", FilterBytesImpl<TSse2>, SinglesInRangeImpl<TSse2>,
                                      DoublesInRangeImpl<TSse2>};
    return kernels;
}
