// The scan loops of ScanKernels.h, written once over a vector type V and included by the
// file of each instruction set after it has defined V (and switched the compiler to that
// set). Everything here has internal linkage, so no code built for one set can stand in
// for another. No library code is called from here for the same reason.
//
// V provides: Width (bytes of a register), RoundRegisters (registers a round of at most 64
// positions), Reg, Result (what a compare gives), Load, Set1, Equal8, InRange8, And, Or,
// Mask8 (one bit per byte of a Result), AnyOf, Popcount and NonZeroWords (of 64 words, a
// bit each); for the float and double loops also Set1F and InRangeF (float or double
// lanes within a range, as a Reg).

namespace {

// Above this step a round holds too few positions for the vector to pay.
constexpr uint32_t kMaxVectorStep = 16;

template <uint32_t Bits>
constexpr uint64_t Repeat(uint64_t pattern, uint32_t every)
{
    uint64_t m = 0;
    for (uint32_t b = 0; b < Bits; b += every) m |= pattern << b;
    return m;
}

// The bits of the rounds of Bits positions that are positions (multiples of the step),
// round after round from 0.
template <uint32_t Bits>
class TStepBits {
public:
    explicit TStepBits(uint32_t step) : FStep(step), FAdvance(Bits % step)
    {
        for (uint32_t b = 0; b < Bits; b += step) FBase |= uint64_t{1} << b;
    }
    [[nodiscard]] uint64_t Current() const
    {
        const uint32_t shift = FRest ? FStep - FRest : 0;
        return shift < Bits ? FBase << shift : 0;
    }
    void Next()
    {
        FRest += FAdvance;
        if (FRest >= FStep) FRest -= FStep;
    }

private:
    uint32_t FStep, FAdvance;
    uint32_t FRest = 0;  // the round's start modulo the step
    uint64_t FBase = 0;
};

// The position of the lowest set bit, which it clears. The top bit stands in for no bit at
// all (which has no lowest bit), so a write from an empty round needs no branch.
inline uint32_t TakeLowest(uint64_t& bits, uint32_t at)
{
    constexpr uint64_t kTop = uint64_t{1} << 63;
    const auto position = at + static_cast<uint32_t>(__builtin_ctzll(bits | kTop));
    bits &= bits - 1;
    return position;
}

// Writes the positions of the set bits without a branch for the first two, which is
// all that most rounds hold; more are written four at a time. Up to four writes past the
// last one land in the slack behind `o` and are not counted. Returns the end of them.
template <class V>
inline uint32_t* Emit(uint64_t bits, uint32_t at, uint32_t* o)
{
    uint32_t* const end = o + V::Popcount(bits);
    o[0] = TakeLowest(bits, at);
    o[1] = TakeLowest(bits, at);
    for (o += 2; bits; o += 4) {
        o[0] = TakeLowest(bits, at);
        o[1] = TakeLowest(bits, at);
        o[2] = TakeLowest(bits, at);
        o[3] = TakeLowest(bits, at);
    }
    return end;
}

// Emit for rounds that mostly hold one position: that one is written without a branch, the
// rare others in a loop. An empty round writes one position into the slack.
template <class V>
inline uint32_t* EmitFew(uint64_t bits, uint32_t at, uint32_t* o)
{
    uint32_t* const end = o + V::Popcount(bits);
    for (*o++ = TakeLowest(bits, at); bits; ++o) *o = TakeLowest(bits, at);
    return end;
}

inline uint32_t FirstPositionFrom(uint32_t at, uint32_t step)
{
    const uint32_t r = at % step;
    return r ? at + step - r : at;
}

inline bool PassesBytes(const uint8_t* p, const TByteTest* tests, int count)
{
    for (int t = 0; t < count; ++t) {
        const auto b = static_cast<uint8_t>(p[tests[t].Offset] & tests[t].Mask);
        if (static_cast<uint8_t>(b - tests[t].Low) > static_cast<uint8_t>(tests[t].High - tests[t].Low)) return false;
    }
    return true;
}

// How a byte test is made: one compare when it wants one value, a range compare, or a
// range compare of some of its bits.
enum class TTestForm { Equal, Range, Masked };

template <class V, TTestForm Form>
struct TVectorTest {
    typename V::Reg low, span, mask;
    explicit TVectorTest(const TByteTest& t)
        : low(V::Set1(t.Low)), span(V::Set1(static_cast<uint8_t>(t.High - t.Low))), mask(V::Set1(t.Mask))
    {
    }
    // `p`: the byte the test reads, its offset already added.
    typename V::Result operator()(const uint8_t* p) const
    {
        const typename V::Reg x = V::Load(p);
        if constexpr (Form == TTestForm::Equal) return V::Equal8(x, low);
        else if constexpr (Form == TTestForm::Range) return V::InRange8(x, low, span);
        else return V::InRange8(V::And(x, mask), low, span);
    }
};

// Rounds of dense candidates go in groups of this many.
constexpr uint32_t kGroupRounds = 64;

// The vector rounds of RoundRegisters * Width positions, from `where` on while a whole
// round fits; `where` is left where the scalar tail begins. `Stepped`: the step is more
// than 1.
template <class V, bool Dense, bool Stepped, int Count, TTestForm First, TTestForm Second>
uint32_t FilterRounds(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, uint32_t base,
                      uint32_t* out, uint32_t& where)
{
    constexpr bool kTwo = V::RoundRegisters == 2;
    constexpr uint32_t R = V::RoundRegisters * V::Width;
    static_assert(R <= 64, "a round's positions are the bits of a word");
    const TVectorTest<V, First> first(tests[0]);
    const TVectorTest<V, Second> second(tests[Count - 1]);
    const uint8_t* const firstBytes = data + tests[0].Offset;
    const uint8_t* const secondBytes = data + tests[Count - 1].Offset;
    TStepBits<R> steps(step);
    // Copies of their own, which the writes to `out` cannot alias.
    uint32_t at = where;
    uint32_t* o = out;
    typename V::Result a{}, b{};
    auto test = [&] {
        a = first(firstBytes + at);
        if constexpr (Count == 2) a = V::And(a, second(secondBytes + at));
        if constexpr (kTwo) {
            b = first(firstBytes + at + V::Width);
            if constexpr (Count == 2) b = V::And(b, second(secondBytes + at + V::Width));
        }
    };
    // The round's positions that pass, a bit each.
    auto bits = [&] {
        uint64_t m = V::Mask8(a);
        if constexpr (kTwo) m |= V::Mask8(b) << V::Width;
        if constexpr (Stepped) m &= steps.Current();
        return m;
    };
    auto any = [&] {
        if constexpr (kTwo) return V::AnyOf(V::Or(a, b));
        else return V::AnyOf(a);
    };
    auto next = [&] {
        at += R;
        if constexpr (Stepped) steps.Next();
    };
    if constexpr (Dense) {
        // A group's rounds are tested first, without a branch, and their bits kept; then
        // only the rounds that hold a position are written, found from a mask of them. A
        // round at a time would spend its writing on the many empty rounds.
        alignas(32) uint64_t held[kGroupRounds];
        while (at + kGroupRounds * R <= end) {
            const uint32_t group = at;
            for (uint32_t r = 0; r < kGroupRounds; ++r, next()) {
                test();
                held[r] = bits();
            }
            for (uint64_t rounds = V::NonZeroWords(held); rounds; rounds &= rounds - 1) {
                const auto r = static_cast<uint32_t>(__builtin_ctzll(rounds));
                o = Emit<V>(held[r], base + group + r * R, o);
            }
        }
    }
    // Up to the last round that fits (a bound the compiler keeps in a register).
    const uint32_t last = end >= R ? end - R : 0;
    for (; end >= R && at <= last; next()) {
        test();
        if constexpr (Dense) {
            o = EmitFew<V>(bits(), base + at, o);
        } else {
            if (!any()) continue;
            if (const uint64_t m = bits()) o = Emit<V>(m, base + at, o);
        }
    }
    where = at;
    return static_cast<uint32_t>(o - out);
}

// `Dense`: most rounds hold a candidate, so every round writes its bits without asking,
// which spares the branch that would guess wrong half the time.
template <class V, bool Dense, int Count, TTestForm First, TTestForm Second>
uint32_t FilterBytesWith(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, uint32_t base, uint32_t* out)
{
    uint32_t n = 0;
    uint32_t at = 0;
    if (step == 1) n = FilterRounds<V, Dense, false, Count, First, Second>(data, end, step, tests, base, out, at);
    else if (step <= kMaxVectorStep) n = FilterRounds<V, Dense, true, Count, First, Second>(data, end, step, tests, base, out, at);
    for (uint32_t p = FirstPositionFrom(at, step); p < end; p += step)
        if (PassesBytes(data + p, tests, Count)) out[n++] = base + p;
    return n;
}

inline TTestForm FormOf(const TByteTest& t)
{
    if (t.Mask != 0xFF) return TTestForm::Masked;
    return t.Low == t.High ? TTestForm::Equal : TTestForm::Range;
}

template <class V, bool Dense, TTestForm First>
uint32_t FilterBytesSecond(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, uint32_t base, uint32_t* out)
{
    switch (FormOf(tests[1])) {
    case TTestForm::Equal: return FilterBytesWith<V, Dense, 2, First, TTestForm::Equal>(data, end, step, tests, base, out);
    case TTestForm::Range: return FilterBytesWith<V, Dense, 2, First, TTestForm::Range>(data, end, step, tests, base, out);
    case TTestForm::Masked: break;
    }
    return FilterBytesWith<V, Dense, 2, First, TTestForm::Masked>(data, end, step, tests, base, out);
}

template <class V, bool Dense>
uint32_t FilterBytesAs(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, int count, uint32_t base, uint32_t* out)
{
    const TTestForm first = FormOf(tests[0]);
    if (count == 1) {
        switch (first) {
        case TTestForm::Equal:
            return FilterBytesWith<V, Dense, 1, TTestForm::Equal, TTestForm::Equal>(data, end, step, tests, base, out);
        case TTestForm::Range:
            return FilterBytesWith<V, Dense, 1, TTestForm::Range, TTestForm::Range>(data, end, step, tests, base, out);
        case TTestForm::Masked: break;
        }
        return FilterBytesWith<V, Dense, 1, TTestForm::Masked, TTestForm::Masked>(data, end, step, tests, base, out);
    }
    switch (first) {
    case TTestForm::Equal: return FilterBytesSecond<V, Dense, TTestForm::Equal>(data, end, step, tests, base, out);
    case TTestForm::Range: return FilterBytesSecond<V, Dense, TTestForm::Range>(data, end, step, tests, base, out);
    case TTestForm::Masked: break;
    }
    return FilterBytesSecond<V, Dense, TTestForm::Masked>(data, end, step, tests, base, out);
}

template <class V>
uint32_t FilterBytesImpl(const uint8_t* data, uint32_t end, uint32_t step, const TByteTest* tests, int count,
                         bool dense, uint32_t base, uint32_t* out)
{
    return dense ? FilterBytesAs<V, true>(data, end, step, tests, count, base, out)
                 : FilterBytesAs<V, false>(data, end, step, tests, count, base, out);
}

template <typename F>
inline bool InRangeAt(const uint8_t* p, F low, F high)
{
    F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v >= low && v <= high;
}

// Every phase j of a value (the values starting at at + j, at + j + size, ...) is one
// compare of a register of values; a lane's mask bits sit at its first byte.
template <class V, typename F>
uint32_t InRangeImpl(const uint8_t* data, uint32_t end, uint32_t step, F low, F high, uint32_t* out)
{
    constexpr uint32_t R = V::Width;
    constexpr uint32_t size = sizeof(F);
    constexpr uint64_t firstBytes = Repeat<R>(1, size);
    const auto lo = V::template Set1F<F>(low);
    const auto hi = V::template Set1F<F>(high);
    uint32_t n = 0;
    uint32_t at = 0;
    if (step <= kMaxVectorStep) {
        TStepBits<R> steps(step);
        for (; at + R <= end; at += R, steps.Next()) {
            uint64_t bits = 0;
            for (uint32_t j = 0; j < size; ++j)
                bits |= (V::Mask8(V::template InRangeF<F>(data + at + j, lo, hi)) & firstBytes) << j;
            if (step != 1) bits &= steps.Current();
            // Ranges come here when they are wide, so most rounds hold a match.
            n = static_cast<uint32_t>(Emit<V>(bits, at, out + n) - out);
        }
    }
    for (uint32_t p = FirstPositionFrom(at, step); p < end; p += step)
        if (InRangeAt<F>(data + p, low, high)) out[n++] = p;
    return n;
}

template <class V>
uint32_t SinglesInRangeImpl(const uint8_t* data, uint32_t end, uint32_t step, float low, float high, uint32_t* out)
{
    return InRangeImpl<V, float>(data, end, step, low, high, out);
}

template <class V>
uint32_t DoublesInRangeImpl(const uint8_t* data, uint32_t end, uint32_t step, double low, double high, uint32_t* out)
{
    return InRangeImpl<V, double>(data, end, step, low, high, out);
}

}  // namespace
