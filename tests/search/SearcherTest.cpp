/*
 * Checks a scanner that finds typed values in a memory stream, narrows the hits pass by pass and
 * can undo a pass, along with the store that holds the hits. The fixture tests plant values at
 * known offsets and compare the addresses found; a first search takes its regions beforehand,
 * while later searches work on the stored results until Reset. The differential tests give random
 * bytes both to the scanner and to slow item-by-item comparisons and demand equal results. The
 * closing tests drive the result store directly, in memory, spilled to a scratch file, and with
 * that file unable to grow.
 */
#include "search/MemoryStream.h"
#include "search/ScanKernels.h"
#include "search/SearchResults.h"
#include "search/uSearch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sys/resource.h>

namespace {

// A memory stream filled with a byte pattern and values planted at given offsets.
class SearchFixture : public ::testing::Test {
protected:
    TMemoryStream stream;
    // Takes the address of stream, so stream has to be declared first: members are built in
    // declaration order and destroyed in reverse, which keeps the stream alive as long as the
    // searcher. googletest makes a new fixture for each test, so settings do not carry over.
    TStreamSearcher searcher{&stream};

    // Leaves the stream exactly size bytes long; the cut to 0 removes the tail of a longer earlier
    // fill. The default byte makes a DWord of background read 0x11111111, which is not a value
    // searched for.
    void Fill(size_t size, uint8_t byte = 0x11)
    {
        std::vector<uint8_t> data(size, byte);
        stream.SetSize(0);
        stream.SetPosition(0);
        stream.Write(data.data(), static_cast<int64_t>(size));
    }
    // Overwrites sizeof(T) bytes in place, at any alignment and in the machine's byte order.
    // Callers name T because it sets the width: a plain 100 would be deduced as int.
    template <typename T>
    void Put(uint64_t offset, T value)
    {
        stream.SetPosition(static_cast<int64_t>(offset));
        stream.Write(&value, sizeof value);
    }
    // Keeps the order of the store, so comparing with a vector checks order and repeats as well as
    // membership.
    std::vector<uint64_t> Addresses() const
    {
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < searcher.Count(); ++i) out.push_back(searcher.Results()[i].Address);
        return out;
    }
};

TEST_F(SearchFixture, FullScanTestsEveryFittingPositionOnce)
{
    Fill(8192);
    // 8188 is the last offset where 4 bytes still fit in 8192, and 6 is no multiple of 4, so a
    // scan that stops early or looks at aligned DWords alone would fail. All three are even, which
    // lets step 2 find the same set as step 1.
    for (uint64_t off : {0, 6, 8188}) Put<uint32_t>(off, 100);
    searcher.SetDataType(vtDWord);
    for (int step : {1, 2}) {
        // Without Reset the second turn would narrow the results of the first instead of scanning
        // anew.
        searcher.Reset();
        searcher.SetStep(step);
        searcher.SetRegions({{0, 8192}});
        searcher.Search("100");
        EXPECT_EQ(Addresses(), (std::vector<uint64_t>{0, 6, 8188})) << "step " << step;
        EXPECT_FALSE(searcher.FirstPass());
        ASSERT_EQ(searcher.Results()[0].Size, 4);
        // 100 is 0x64, stored lowest byte first. The literal contains zero bytes, hence memcmp
        // with a length instead of a string comparison.
        EXPECT_EQ(std::memcmp(searcher.Results()[0].Data, "\x64\0\0\0", 4), 0);
    }
}

TEST_F(SearchFixture, ChunkBoundariesNeitherHideNorRepeatMatches)
{
    Fill(300000);
    // Straddling the first 64 KiB chunk boundary, right before and at the second one,
    // and the last position that fits the region.
    const std::vector<uint64_t> planted = {65534, 131068, 131072, 299996};
    for (uint64_t off : planted) Put<uint32_t>(off, 0xCAFEBABE);
    searcher.SetDataType(vtDWord);
    for (int threads : {1, 2}) {
        searcher.Reset();
        searcher.SetThreads(threads);
        // Puts chunk boundaries at 65536 and 131072. The value at 65534 has two bytes on either
        // side of the first; 131068 ends exactly at the second and 131072 starts on it, where an
        // overlap that is too wide would report a hit twice.
        searcher.SetBufferSize(65536);
        searcher.SetRegions({{0, 300000}});
        searcher.Search("$CAFEBABE");
        EXPECT_EQ(Addresses(), planted) << threads;
    }
    // A chunk never runs past its region into the memory after it.
    for (int threads : {1, 2}) {
        searcher.Reset();
        searcher.SetThreads(threads);
        // The first region ends at 65537, one byte before the value at 65534 does; the second has
        // 3 bytes, too few for a DWord; the third ends at 299999, one byte short for the value at
        // 299996. The value at 131068 starts outside all three, so 131072 alone is left.
        searcher.SetRegions({{0, 65537}, {131069, 3}, {131072, 299999 - 131072}});
        searcher.Search("$CAFEBABE");
        EXPECT_EQ(Addresses(), (std::vector<uint64_t>{131072})) << threads;
    }
}

TEST_F(SearchFixture, NarrowingByRelationToStoredValues)
{
    Fill(64);
    Put<uint32_t>(8, 50);   // A
    Put<uint32_t>(20, 50);  // B
    searcher.SetDataType(vtDWord);
    searcher.SetRegions({{0, 64}});
    searcher.Search("50");
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{8, 20}));
    Put<uint32_t>(8, 51);

    struct Case {
        const char* text;
        std::vector<uint64_t> kept;
    };
    // Address 8 goes from 50 to 51 between the passes and 20 stays at 50. So + and ! keep 8, =
    // keeps 20, - keeps nothing and ? keeps both.
    for (const Case& c : {Case{"+", {8}}, Case{"=", {20}}, Case{"!", {8}}, Case{"-", {}}, Case{"?", {8, 20}}}) {
        searcher.Reset();
        searcher.SetRegions({{0, 64}});
        // The turn before left 51 here, and the first pass for 50 would then miss address 8.
        Put<uint32_t>(8, 50);
        searcher.Search("50");
        Put<uint32_t>(8, 51);
        searcher.Search(c.text);
        EXPECT_EQ(Addresses(), c.kept) << c.text;
    }
    // Survivors keep their order and their Data becomes the current bytes.
    searcher.Reset();
    searcher.SetRegions({{0, 64}});
    Put<uint32_t>(8, 7);
    Put<uint32_t>(20, 7);
    searcher.Search("7");
    Put<uint32_t>(8, 9);
    Put<uint32_t>(20, 9);
    // The second pass looks for 9 while the stored bytes still say 7, so an exact number is judged
    // by the memory as it is now and not by what the store holds.
    searcher.Search("9");
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{8, 20}));
    uint32_t data;
    std::memcpy(&data, searcher.Results()[1].Data, 4);
    EXPECT_EQ(data, 9u);
}

TEST_F(SearchFixture, ResultLimitReportsButDoesNotStoreTheNextMatch)
{
    Fill(300000, 0);
    searcher.SetDataType(vtByte);
    // Pieces of 64 KiB: a limit may fall in a later piece.
    searcher.SetBufferSize(1 << 16);
    // found counts calls of the event and is one above count when the limit is hit, as the match
    // that does not fit is announced and then left out. For size 100 and limit 10 that means 11
    // calls, 10 results and reached true.
    struct Case {
        uint64_t size;
        uint32_t limit;
        uint32_t count;
        int found;
        bool reached;
    };
    int found = 0;
    // 0 is no limit; a limit the matches just fill is not reached. Without a found event
    // the matches are stored a piece at a time.
    for (const bool reporting : {true, false}) {
        if (reporting)
            searcher.SetOnFound([&](TStreamSearcher&, uint64_t, const uint8_t*, int) {
                ++found;
                return true;
            });
        else searcher.SetOnFound(nullptr);
        // Limit 65536 fills exactly one piece, so the match that proves it reached is the first of
        // the second piece. 200000 falls inside the fourth piece.
        for (const Case c : {Case{100, 10, 10, 11, true}, Case{100, 0, 100, 100, false}, Case{100, 100, 100, 100, false},
                             Case{300000, 200000, 200000, 200001, true}, Case{300000, 65536, 65536, 65537, true}}) {
            const std::string what = std::to_string(c.limit) + (reporting ? " reporting" : "");
            searcher.Reset();
            searcher.SetMaxResults(c.limit);
            found = 0;
            searcher.SetRegions({{0, c.size}});
            searcher.Search("0");
            EXPECT_EQ(searcher.Count(), c.count) << what;
            if (reporting) {
                EXPECT_EQ(found, c.found) << what;
            }
            EXPECT_EQ(searcher.LimitReached(), c.reached) << what;
            // Each byte is 0 and matches at step 1, so result k, counted from 0, sits at address
            // k. The last one being count - 1 shows that the lowest matches were kept, without
            // gaps.
            EXPECT_EQ(searcher.Results()[searcher.Count() - 1].Address, c.count - 1) << what;
            EXPECT_FALSE(searcher.FirstPass());
            EXPECT_FALSE(searcher.Searching());
        }
    }
    // A narrowing pass never reaches the limit.
    searcher.Reset();
    searcher.SetMaxResults(10);
    searcher.SetRegions({{0, 100}});
    searcher.Search("0");
    ASSERT_TRUE(searcher.LimitReached());
    // All 10 candidates still hold 0 and survive, as many as the limit allows, yet the flag left
    // by the first pass has to be cleared.
    searcher.Search("0");
    EXPECT_FALSE(searcher.LimitReached());
}

// A found event that has heard enough is not called again in that pass, and the pass
// stores what it would have stored without one; the next pass says its matches again.
TEST_F(SearchFixture, AFoundEventThatHasHadEnoughHearsNoMoreOfThePass)
{
    Fill(300000, 0);
    searcher.SetDataType(vtByte);
    searcher.SetBufferSize(1 << 16);
    searcher.SetRegions({{0, 300000}});
    // Spoils 42858 of the zeros and leaves 257142 matches, so the limit of 100000 below really
    // cuts the list, and the matches do not form one unbroken run.
    for (size_t k = 0; k < 300000; k += 7) Put<uint8_t>(k, 3);
    searcher.SetMaxResults(0);
    const std::vector<std::string> passes = {"0", "0"};
    // What both passes store with no event and no limit. The runs with an event must store the
    // same lists, or their first limit entries.
    std::vector<std::vector<uint64_t>> plain;
    for (const std::string& text : passes) {
        searcher.Search(text);
        plain.push_back(Addresses());
    }
    for (const uint32_t limit : {0u, 100000u}) {
        searcher.Reset();
        searcher.SetRegions({{0, 300000}});
        searcher.SetMaxResults(limit);
        std::vector<uint32_t> heard;
        // Returns false on the 1000th call, which ends the calls for that pass. Count() is read
        // before the announced match is stored, so the calls see 0, 1, 2 and so on up to 999.
        searcher.SetOnFound([&](TStreamSearcher& sender, uint64_t, const uint8_t*, int) {
            heard.push_back(sender.Count());
            return heard.size() % 1000 != 0;
        });
        for (size_t p = 0; p < passes.size(); ++p) {
            // Cleared for each pass, so the 1000 calls of the second pass show that the refusal in
            // the first one does not carry over.
            heard.clear();
            searcher.Search(passes[p]);
            const std::string what = "limit " + std::to_string(limit) + " pass " + std::to_string(p);
            std::vector<uint32_t> counts(1000);
            for (uint32_t i = 0; i < 1000; ++i) counts[i] = i;
            EXPECT_EQ(heard, counts) << what;
            // The memory stays the same between the passes, so the second one keeps whatever the
            // first stored. Limit 0 becomes SIZE_MAX, and min then takes the whole list.
            const std::vector<uint64_t> expected(plain[p].begin(),
                                                 plain[p].begin() + std::min<size_t>(plain[p].size(), limit ? limit : SIZE_MAX));
            ASSERT_EQ(Addresses(), expected) << what;
        }
    }
    // The event refers to heard, which is gone once the loop ends, while the searcher lives on in
    // the fixture.
    searcher.SetOnFound(nullptr);
}

TEST_F(SearchFixture, UndoBringsBackTheResultsBeforeANarrowingOrSnapshotPass)
{
    Fill(64, 0);
    Put<uint32_t>(8, 10);
    Put<uint32_t>(20, 10);
    // The snapshot is copied while both places hold 10. Address 8 is raised to 12 afterwards, so
    // 20 counts as unchanged.
    auto saved = std::make_shared<TMemoryStream>();
    saved->Write(stream.Bytes().data(), 64);
    Put<uint32_t>(8, 12);
    searcher.SetDataType(vtDWord);
    EXPECT_EQ(searcher.UndoKind(), TUndoKind::None);

    // After a snapshot pass: no results, the snapshot still to be compared.
    searcher.SetRegions({{0, 64}});
    searcher.SearchSaved(saved, "+");
    // With step 1, a DWord read at 5, 6, 7 or 8 covers byte 8, the one byte that grew. Read at 5
    // it is the top byte, 10 << 24 against 12 << 24, which is still an increase, so all four pass.
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{5, 6, 7, 8}));
    EXPECT_EQ(searcher.Undo(), TUndoKind::SnapshotPass);
    EXPECT_EQ(searcher.Count(), 0u);
    // An empty result list does not mean a fresh start: the searcher is back at the state before
    // the snapshot pass, which is not a first pass.
    EXPECT_FALSE(searcher.FirstPass());
    EXPECT_EQ(searcher.Undo(), TUndoKind::None);  // one level

    searcher.SetRegions({{0, 64}});
    searcher.SearchSaved(saved, "+");
    searcher.Search("12");
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{8}));
    // After a narrowing: the candidates with the bytes they held, the snapshot's.
    EXPECT_EQ(searcher.UndoKind(), TUndoKind::Narrowing);
    EXPECT_EQ(searcher.Undo(), TUndoKind::Narrowing);
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{5, 6, 7, 8}));
    uint32_t before = 0;
    std::memcpy(&before, searcher.Results()[3].Data, 4);
    EXPECT_EQ(before, 10u);
    // The brought-back results narrow again as they did.
    searcher.Search("=");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{}));
    searcher.Undo();
    searcher.Search("+");  // judged against the snapshot's 10, not the 12 read by the undone pass
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{5, 6, 7, 8}));
    searcher.Undo();
    searcher.Search("12");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{8}));

    // A stopped narrowing is taken back too; a criteria error changes nothing.
    searcher.SetOnFound([](TStreamSearcher&, uint64_t, const uint8_t*, int) -> bool { throw EAbort(); });
    EXPECT_THROW(searcher.Search("12"), EAbort);
    searcher.SetOnFound(nullptr);
    EXPECT_EQ(searcher.Undo(), TUndoKind::Narrowing);
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{8}));
    EXPECT_THROW(searcher.Search("1.5"), EDataTypeError);
    // The Undo before it used up the single level, and a text rejected while parsing does not add
    // a new one.
    EXPECT_EQ(searcher.UndoKind(), TUndoKind::None);

    // A new first search or type forgets what could be undone.
    searcher.Search("12");
    ASSERT_EQ(searcher.UndoKind(), TUndoKind::Narrowing);
    searcher.Reset();
    EXPECT_EQ(searcher.Undo(), TUndoKind::None);
}

TEST_F(SearchFixture, SetDataTypeResetsOnlyOnChange)
{
    Fill(16, 3);
    searcher.SetDataType(vtByte);
    searcher.SetRegions({{0, 16}});
    searcher.Search("3");
    ASSERT_EQ(searcher.Count(), 16u);
    searcher.SetDataType(vtByte);
    EXPECT_EQ(searcher.Count(), 16u);
    EXPECT_FALSE(searcher.FirstPass());
    // A real change of type drops the results, the pass state and the regions together, so regions
    // have to be set again before the next search.
    searcher.SetDataType(vtWord);
    EXPECT_EQ(searcher.Count(), 0u);
    EXPECT_TRUE(searcher.FirstPass());
    EXPECT_TRUE(searcher.Regions().empty());
}

TEST_F(SearchFixture, StopEndsAFullScanSilentlyKeepingResults)
{
    Fill(1 << 20, 0);
    searcher.SetDataType(vtByte);
    searcher.SetMaxResults(1 << 20);
    searcher.SetBufferSize(65536);
    searcher.SetRegions({{0, 1 << 20}});
    // Stop is called from inside the progress event at the first report at or past 200000. Each
    // byte matches, so what was kept must number at least 200000 and fewer than the full 1048576.
    searcher.SetOnProgress([&](TStreamSearcher& s, uint64_t pos) {
        if (pos >= 200000) s.Stop();
    });
    // The stop reaches the caller of Search as EAbort, and by then the searcher must have left its
    // searching state.
    EXPECT_THROW(searcher.Search("0"), EAbort);
    EXPECT_FALSE(searcher.Searching());
    EXPECT_TRUE(searcher.Stopped());
    EXPECT_GE(searcher.Count(), 200000u);
    EXPECT_LT(searcher.Count(), 1u << 20);
    EXPECT_FALSE(searcher.FirstPass());  // the next search narrows the partial result
}

TEST_F(SearchFixture, StoppedNarrowingKeepsUntestedCandidates)
{
    Fill(20000, 0);
    searcher.SetDataType(vtByte);
    searcher.SetRegions({{0, 20000}});
    searcher.Search("0");
    ASSERT_EQ(searcher.Count(), 20000u);
    // From here on the odd addresses alone hold 0, so a candidate that disappears must be an even
    // one from the part that was tested.
    for (uint64_t a = 0; a < 20000; a += 2) Put<uint8_t>(a, 1);  // even addresses change
    int batches = 0;
    searcher.SetOnProgress([&](TStreamSearcher& s, uint64_t) {
        if (++batches == 1) s.Stop();
    });
    EXPECT_THROW(searcher.Search("0"), EAbort);
    // The first batch was tested (odd addresses survive), the rest is kept untested.
    const std::vector<uint64_t> got = Addresses();
    ASSERT_GT(got.size(), 2000u);
    ASSERT_LT(got.size(), 20000u);
    // Counts the candidates that were dropped. The odd addresses of the first batch were tested as
    // well but survive, so the batch itself was larger than this.
    const size_t tested = 20000 - (got.size() - 0);
    EXPECT_EQ(got.front(), 1u);
    // Strictly rising addresses show that the untested rest follows the survivors in order, with
    // none stored twice.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
    EXPECT_EQ(got.back(), 19999u);
    EXPECT_GT(tested, 0u);
}

TEST_F(SearchFixture, RelationItemsInAFullScanMatchLikeAny)
{
    Fill(32, 0);
    Put<uint16_t>(10, 5);
    Put<uint16_t>(12, 9);
    searcher.SetDataType(vtWord);
    searcher.SetRegions({{0, 32}});
    // Each item takes one Word, so start 10 tests 5 against the Word at 10 and + against the 9 at
    // 12. A first pass has no earlier value to compare with, so + accepts the 9.
    searcher.Search("5 +");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{10}));
}

TEST_F(SearchFixture, FloatsUseToleranceAndSkipInvalidValues)
{
    Fill(64, 0);
    Put<float>(0, 1.52f);
    Put<float>(8, 1.56f);
    Put<uint32_t>(16, 0x7FC00000);  // NaN
    Put<float>(20, 1.5f);
    searcher.SetDataType(vtSingle);
    searcher.SetRegions({{0, 64}});
    // 1.52 is 0.02 away and lies within the tolerance of 0.05; 1.56 is 0.06 away and does not.
    searcher.Search("1.5");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{0, 20}));
    // A wildcard item still needs a valid float under it: the NaN at 16 spoils 16 + "1.5" at 20.
    Put<float>(28, 1.5f);
    searcher.Reset();
    searcher.SetRegions({{0, 64}});
    // The pattern spans 8 bytes. Start 24 puts a 0.0 under the wildcard and the 1.5 at 28 under
    // the number. The 1.52 at 0 cannot match, as no start lies 4 bytes before it in the region.
    searcher.Search("? 1.5");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{24}));
}

TEST_F(SearchFixture, EmptyCriteriaMatchEveryPosition)
{
    Fill(10);
    searcher.SetRegions({{0, 10}});
    // Blank text gives no items and a pattern of 0 bytes. The count is 10 and not 11: the end of
    // the region is not a position, though 0 bytes would fit there.
    searcher.Search("  ");
    EXPECT_EQ(searcher.Count(), 10u);
    EXPECT_EQ(searcher.Results()[0].Size, 0);
    // A narrowing pass reads 0 bytes per candidate, which drops it; passes after that
    // have nothing to narrow.
    for (int pass = 0; pass < 2; ++pass) {
        searcher.Search(" ");
        EXPECT_EQ(searcher.Count(), 0u) << "pass " << pass;
        EXPECT_FALSE(searcher.FirstPass());
    }
}

// The comparison written the plain way, item by item, to check the fast loops against.
bool ReferenceMatch(const TSearchDatas& criteria, TValueType type, const uint8_t* cur)
{
    const int size = ValueSizes[type];
    for (size_t i = 0; i < criteria.size(); ++i) {
        // Values lie end to end from cur with no regard to alignment. The caller must provide
        // criteria.size() * size readable bytes.
        const double v = DecodeValue(type, cur + i * size);
        // Comes before the item is looked at, so a NaN or an infinity fails the place whatever the
        // item is.
        if ((type == vtSingle || type == vtDouble) && !std::isfinite(v)) return false;
        const TSearchData& c = criteria[i];
        // A nonzero Value is a number to look for. For whole-number types the tolerance amounts to
        // equality; for 1.5 in a float type it takes 1.54 and refuses 1.56.
        if (c.Value != 0) {
            if (!(std::fabs(v - c.Value) < 0.05)) return false;
        } else if (c.Text[0] == '0') {
            // A searched 0 has the same Value as ? and the relations and is told apart by its
            // text. It asks for exactly 0, so a float of 0.01 fails. The other items fall through
            // and match.
            if (v != 0) return false;
        }
    }
    return true;
}

// A comparison with earlier bytes written the plain way. The snapshot comparison also
// drops a place whose earlier float is no number; a narrowing does not check the bytes it
// stored.
bool ReferenceMatchAgainst(const TSearchDatas& criteria, TValueType type, const uint8_t* cur, const uint8_t* old,
                           bool checkOld)
{
    const int size = ValueSizes[type];
    const bool isFloat = type == vtSingle || type == vtDouble;
    for (size_t i = 0; i < criteria.size(); ++i) {
        const double v = DecodeValue(type, cur + i * size);
        if (isFloat && !std::isfinite(v)) return false;
        const TSearchData& c = criteria[i];
        // A nonzero number is judged by the current bytes alone. The continue also skips the check
        // of the earlier value, so a NaN there does not spoil this item even with checkOld set.
        if (c.Value != 0) {
            if (!(std::fabs(v - c.Value) < 0.05)) return false;
            continue;
        }
        const double o = DecodeValue(type, old + i * size);
        // With checkOld this drops the place for 0 and ? as well, though neither uses the earlier
        // value. Without it, a NaN in o makes -, + and = false and ! true, as NaN comparisons go.
        if (checkOld && isFloat && !std::isfinite(o)) return false;
        // The relations overlap for floats, because = has a tolerance and ! has none: 1.54 after
        // 1.5 passes =, ! and + alike.
        switch (c.Text[0]) {
        case '-': if (!(v < o)) return false; break;
        case '!': if (!(v != o)) return false; break;
        case '+': if (!(v > o)) return false; break;
        case '0': if (!(v == 0)) return false; break;
        case '=': if (!(std::fabs(v - o) < 0.05)) return false; break;
        default: break;
        }
    }
    return true;
}

bool ReferenceMatchSaved(const TSearchDatas& criteria, TValueType type, const uint8_t* cur, const uint8_t* old)
{
    return ReferenceMatchAgainst(criteria, type, cur, old, true);
}

// Random buffers over a small alphabet of values, so that patterns occur, some misaligned.
std::vector<uint8_t> RandomValues(std::mt19937& rng, TValueType type, size_t bytes)
{
    const int size = ValueSizes[type];
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < data.size(); i += static_cast<size_t>(size)) {
        const int pick = static_cast<int>(rng() % 8);
        uint8_t v[8] = {};
        if (type == vtSingle) {
            // Chosen to meet the item texts: 1.54 here and 1.46 for doubles lie within 0.05 of
            // 1.5, while NaN and infinity must be refused.
            const float f[] = {0.0f, 1.5f, 1.54f, -2.25f, 7.0f, NAN, INFINITY, 3.0f};
            std::memcpy(v, &f[pick], 4);
        } else if (type == vtDouble) {
            const double d[] = {0.0, 1.5, 1.46, -2.25, 7.0, NAN, -INFINITY, 3.0};
            std::memcpy(v, &d[pick], 8);
        } else {
            const uint32_t n[] = {0, 7, 255, 65535, 0xFFFFFFFF, 0x100, 0x10000, 1};
            // Copies the first size bytes, the low ones on a little-endian machine. As a Byte,
            // 65535 becomes 255, and 0x100 and 0x10000 become 0.
            std::memcpy(v, &n[pick], static_cast<size_t>(size));
        }
        // The second bound cuts the last value short when the buffer is no multiple of the value
        // size.
        for (int b = 0; b < size && i + static_cast<size_t>(b) < data.size(); ++b) data[i + b] = v[b];
        // Gives about one value in five a random second byte, which brings in numbers outside the
        // alphabet. For one-byte values it has no effect, as the next turn writes over it.
        if (rng() % 5 == 0 && i + 1 < data.size()) data[i + 1] = static_cast<uint8_t>(rng());
    }
    return data;
}

// Indexed by TValueType, so the rows must follow the order of its values. Each text has to parse
// for its row: a fraction such as 1.5 raises EDataTypeError for a DWord. Each row holds three of
// the four relations -, +, = and !, and the one it lacks is covered by other rows.
const char* const kItemsByType[ValueTypeCount][8] = {
    {"0", "7", "?", "255", "+", "1", "-", "="},
    {"0", "7", "?", "65535", "!", "$100", "+", "="},
    {"0", "7", "?", "-1", "=", "$10000", "!", "-"},
    {"0", "1.5", "?", "-2.25", "+", "7", "=", "!"},
    {"0", "1.5", "?", "-2.25", "-", "7", "=", "+"},
};

TEST(SearchDifferential, FastSnapshotPassEqualsPlainComparison)
{
    // A fixed seed gives the same sequence on each run, so the round number in a failure message
    // leads back to the same data. Adding or removing a draw changes all rounds after it.
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        const auto type = static_cast<TValueType>(rng() % ValueTypeCount);
        const size_t bytes = 1000 + rng() % 3000;
        std::vector<uint8_t> live = RandomValues(rng, type, bytes);
        std::vector<uint8_t> old = RandomValues(rng, type, bytes);
        // Works on single bytes, not whole values, so wide values often differ from their old ones
        // in just some of their bytes.
        for (size_t i = 0; i < bytes; ++i)
            if (rng() % 3 == 0) old[i] = live[i];  // many unchanged values
        std::string text;
        const int items = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < items; ++k) text += std::string(k ? " " : "") + kItemsByType[type][rng() % 8];
        const int step = 1 + static_cast<int>(rng() % 2);

        TMemoryStream liveStream, savedStream;
        liveStream.Write(live.data(), static_cast<int64_t>(bytes));
        savedStream.Write(old.data(), static_cast<int64_t>(bytes));
        TStreamSearcher searcher(&liveStream);
        searcher.SetDataType(type);
        searcher.SetStep(step);
        searcher.SetThreads(1 + static_cast<int>(rng() % 2));
        // Buffers of 64 to 763 bytes cut 1000 to 3999 bytes into many pieces at uneven places. The
        // longest pattern, three doubles, takes 24 bytes and fits in the smallest buffer.
        searcher.SetBufferSize(64 + static_cast<int32_t>(rng() % 700));
        searcher.SetMaxResults(1u << 20);
        // The start is at most 15 and the size at most bytes - 16, so the region ends inside both
        // buffers and the reference may read the full pattern at each place. Braced lists are
        // evaluated left to right, which fixes the order of the two draws.
        searcher.SetRegions({{rng() % 16, bytes - 16 - rng() % 16}});
        searcher.SearchSaved(savedStream, text);

        std::vector<uint64_t> expected;
        const uint64_t pattern = static_cast<uint64_t>(items) * static_cast<uint64_t>(ValueSizes[type]);
        const TSearchRgn rg = searcher.Regions()[0];
        for (uint64_t p = rg.Address; p + pattern <= rg.Address + rg.Size; p += static_cast<uint64_t>(step))
            if (ReferenceMatchSaved(searcher.Criteria(), type, live.data() + p, old.data() + p)) expected.push_back(p);
        std::vector<uint64_t> got;
        for (uint32_t i = 0; i < searcher.Count(); ++i) {
            got.push_back(searcher.Results()[i].Address);
            // A snapshot pass keeps the old bytes and not the live ones, which is what lets a
            // later narrowing compare with the snapshot.
            ASSERT_EQ(std::memcmp(searcher.Results()[i].Data, old.data() + searcher.Results()[i].Address,
                                  static_cast<size_t>(searcher.Results()[i].Size)), 0);
        }
        ASSERT_EQ(got, expected) << "round " << round << " type " << int(type) << " text '" << text << "' step " << step;
    }
}

// The narrowing comparison: relation items judged against the stored bytes.
bool ReferenceMatchNarrow(const TSearchDatas& criteria, TValueType type, const uint8_t* cur, const uint8_t* prev)
{
    return ReferenceMatchAgainst(criteria, type, cur, prev, false);
}

// Results as (address, kept bytes).
using TKept = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;

// Copies the bytes out, so the list stays as it was when a later pass or Undo replaces the
// results.
TKept Kept(const TStreamSearcher& searcher)
{
    TKept kept;
    for (uint32_t i = 0; i < searcher.Count(); ++i) {
        const TSearchResult r = searcher.Results()[i];
        kept.emplace_back(r.Address, std::vector<uint8_t>(r.Data, r.Data + r.Size));
    }
    return kept;
}

// One or two items, so a narrowing can ask for more or fewer bytes than the pass before it stored.
std::string RandomText(std::mt19937& rng, TValueType type)
{
    std::string text;
    const int items = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < items; ++k) text += std::string(k ? " " : "") + kItemsByType[type][rng() % 8];
    return text;
}

// Tens of thousands of results, most of them moved out of memory at once, read back and
// narrowed as a plain comparison says; Undo brings back what the narrowing started from.
TEST(SearchDifferential, SpilledResultsEqualAPlainComparison)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 16; ++round) {
        const auto type = static_cast<TValueType>(rng() % ValueTypeCount);
        const size_t bytes = 40000 + rng() % 20000;
        std::vector<uint8_t> live = RandomValues(rng, type, bytes);
        const std::vector<uint8_t> old = RandomValues(rng, type, bytes);
        const bool snapshotPass = round % 2 == 1;
        // Rounds 0 and 1 of every four are tight and odd rounds use a snapshot, so both kinds of
        // first pass run with and without the tight budget.
        const bool tight = round % 4 < 2;

        TMemoryStream stream;
        stream.Write(live.data(), static_cast<int64_t>(bytes));
        TStreamSearcher searcher(&stream);
        searcher.SetDataType(type);
        searcher.SetStep(1 + static_cast<int>(rng() % 2));
        searcher.SetMaxResults(0);
        if (tight) searcher.SetResultMemoryBudget(1);
        // A folder that takes no file: the temporary folder does.
        if (round % 8 == 0) searcher.SetSpillFolder("/nonexistent/zarn");
        searcher.SetRegions({{0, bytes}});
        // The wildcard accepts each place whose value is valid, which gives the long result list
        // that spilling needs.
        const std::string first = snapshotPass ? RandomText(rng, type) : "?";
        auto saved = std::make_shared<TMemoryStream>();
        saved->Write(old.data(), static_cast<int64_t>(bytes));
        if (snapshotPass) searcher.SearchSaved(saved, first);
        else searcher.Search(first);

        TKept expected;
        const size_t len1 = searcher.Criteria().size() * static_cast<size_t>(ValueSizes[type]);
        for (size_t p = 0; p + len1 <= bytes; p += static_cast<size_t>(searcher.Step())) {
            const bool match = snapshotPass ? ReferenceMatchSaved(searcher.Criteria(), type, live.data() + p, old.data() + p)
                                            : ReferenceMatch(searcher.Criteria(), type, live.data() + p);
            const uint8_t* kept = (snapshotPass ? old.data() : live.data()) + p;
            if (match) expected.emplace_back(p, std::vector<uint8_t>(kept, kept + len1));
        }
        const std::string what = "round " + std::to_string(round) + " type " + std::to_string(type) + " '" + first + "'";
        ASSERT_EQ(Kept(searcher), expected) << what;
        if (tight && !snapshotPass && expected.size() > 8192) {
            EXPECT_TRUE(searcher.Results().Spilled()) << what;
        }

        // The game changes a third of its bytes; a narrowing judges them.
        const std::vector<uint8_t> other = RandomValues(rng, type, bytes);
        for (size_t i = 0; i < bytes; ++i)
            if (rng() % 3 == 0) live[i] = other[i];
        // Rewrites the stream in place at the same length, so the stored addresses still point
        // inside it.
        stream.SetPosition(0);
        stream.Write(live.data(), static_cast<int64_t>(bytes));
        const std::string next = RandomText(rng, type);
        searcher.Search(next);
        const size_t len2 = searcher.Criteria().size() * static_cast<size_t>(ValueSizes[type]);
        TKept narrowed;
        for (const auto& [address, prevBytes] : expected) {
            // Both sides are padded with zeros. If next has more items than first, the stored
            // bytes run out: a Word kept for "?" is 2 bytes long, and the second item of "7 +" is
            // compared with 0. A pattern running past the end of the stream likewise reads zeros
            // there and does not drop the candidate.
            std::vector<uint8_t> cur(len2, 0), prev(len2, 0);
            std::memcpy(cur.data(), live.data() + address, std::min(len2, bytes - address));
            std::memcpy(prev.data(), prevBytes.data(), std::min(len2, prevBytes.size()));
            if (ReferenceMatchNarrow(searcher.Criteria(), type, cur.data(), prev.data())) narrowed.emplace_back(address, cur);
        }
        ASSERT_EQ(Kept(searcher), narrowed) << what << " then '" << next << "'";

        ASSERT_EQ(searcher.Undo(), TUndoKind::Narrowing);
        // The stream still holds the changed bytes, so this also shows that Undo returns the bytes
        // that were stored and does not read the memory again.
        ASSERT_EQ(Kept(searcher), expected) << what << " undone";
    }
}

TEST(SearchDifferential, FastScanEqualsPlainComparison)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 800; ++round) {
        // Every build of the vector loops, where the processor runs it.
        const TSimdLevel levels[] = {TSimdLevel::Sse2, TSimdLevel::Avx2, TSimdLevel::Avx512};
        const TScanKernels* kernels = ScanKernelsFor(levels[round % 3]);
        // Skips a level the processor cannot run before anything is drawn from rng. The same round
        // can therefore have different data on processors that run different levels.
        if (!kernels) continue;
        const auto type = static_cast<TValueType>(rng() % ValueTypeCount);
        const int size = ValueSizes[type];
        std::vector<uint8_t> data = RandomValues(rng, type, 1000 + rng() % 3000);
        std::string text;
        const int items = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < items; ++k) text += std::string(k ? " " : "") + kItemsByType[type][rng() % 8];
        const int step = 1 + static_cast<int>(rng() % 2);

        TMemoryStream stream;
        stream.Write(data.data(), static_cast<int64_t>(data.size()));
        TStreamSearcher searcher(&stream);
        searcher.SetScanKernels(kernels);
        searcher.SetDataType(type);
        searcher.SetStep(step);
        searcher.SetThreads(1 + static_cast<int>(rng() % 2));
        searcher.SetBufferSize(64 + static_cast<int32_t>(rng() % 700));
        // Drawn first because the size depends on it: the region ends at data.size() less 0 to 15
        // bytes, so the reference stays within the buffer.
        const uint64_t start = rng() % 16;
        searcher.SetRegions({{start, data.size() - start - rng() % 16}});
        searcher.SetMaxResults(1u << 20);
        searcher.Search(text);

        // Each match with the bytes it holds, however the scan came by them.
        TKept expected;
        const uint64_t pattern = static_cast<uint64_t>(items) * static_cast<uint64_t>(size);
        // The bytes kept per result are capped, while the match itself is judged over the whole
        // pattern.
        const auto kept = std::min<uint64_t>(pattern, MaxResultDataSize);
        const TSearchRgn rg = searcher.Regions()[0];
        for (uint64_t p = rg.Address; p + pattern <= rg.Address + rg.Size; p += static_cast<uint64_t>(step))
            if (ReferenceMatch(searcher.Criteria(), type, data.data() + p))
                expected.emplace_back(p, std::vector<uint8_t>(data.begin() + p, data.begin() + p + kept));
        ASSERT_EQ(Kept(searcher), expected) << kernels->Name << " round " << round << " type " << int(type) << " text '" << text
                                 << "' step " << step;
    }
}

}  // namespace

namespace {

// The fast float scan finds exactly the values the plain comparison accepts, right up to
// the edges of the tolerance.
template <typename F>
void CheckToleranceEdges(TValueType type, double target)
{
    std::vector<F> values;
    for (double edge : {target - 0.05, target + 0.05, target, 0.0}) {
        F v = static_cast<F>(edge);
        for (int i = 0; i < 40; ++i) v = std::nextafter(v, -std::numeric_limits<F>::infinity());
        // Collects 80 neighbouring values, from 40 below the edge to 39 above it. Around 0.0 these
        // are the smallest nonzero numbers of both signs, which a search for 0 must refuse because
        // it matches exactly.
        for (int i = 0; i < 80; ++i, v = std::nextafter(v, std::numeric_limits<F>::infinity())) values.push_back(v);
    }
    std::vector<uint8_t> data(values.size() * sizeof(F));
    std::memcpy(data.data(), values.data(), data.size());
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int64_t>(data.size()));
    // The target passes through text, and the reference then takes the parsed number from
    // Criteria, so rounding in FloatToStr cannot make the two sides disagree.
    for (const std::string& text : {FloatToStr(target), std::string("0")}) {
        TStreamSearcher searcher(&stream);
        searcher.SetDataType(type);
        searcher.SetMaxResults(1 << 20);
        searcher.SetRegions({{0, data.size()}});
        searcher.Search(text);
        std::vector<uint64_t> expected;
        // Tries each byte offset, as the scan does, so mixtures of two neighbouring values are
        // compared too.
        for (uint64_t p = 0; p + sizeof(F) <= data.size(); ++p)
            if (ReferenceMatch(searcher.Criteria(), type, data.data() + p)) expected.push_back(p);
        std::vector<uint64_t> got;
        for (uint32_t i = 0; i < searcher.Count(); ++i) got.push_back(searcher.Results()[i].Address);
        EXPECT_EQ(got, expected) << text;
    }
}

TEST(SearchDifferential, FloatToleranceEdges)
{
    CheckToleranceEdges<float>(vtSingle, 1.5);
    CheckToleranceEdges<float>(vtSingle, -1000.25);
    CheckToleranceEdges<double>(vtDouble, 1.5);
    // This target is exact in a double, but floats near it are 64 apart, so a loop that judged
    // doubles in float precision would fail here.
    CheckToleranceEdges<double>(vtDouble, 1e9 + 0.5);
}

// Files of this process may grow to `bytes` and no further, as on a full disk: writes
// beyond fail with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    // The signal is ignored before the limit drops; otherwise a write in between could end the
    // process. The hard limit is left as it was, since a process may raise its soft limit back up
    // to it without special rights. The limit holds for the whole process, so its scope should be
    // short.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit first and gives the signal back afterwards, so SIGXFSZ stays ignored as long
    // as the low limit holds.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the old values a second time, perhaps while another limit is in force.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};

// A scratch file that cannot grow ends the pass with one message instead of the results
// growing in memory: a full scan keeps what it found within the memory budget, a
// narrowing puts back the results it started from; with room again, passes go on.
TEST(SearchSpill, AScratchFileThatCannotGrowEndsThePass)
{
    std::mt19937 rng(99);
    std::vector<uint8_t> bytes(1 << 20);
    // Random bytes cannot be stored compactly, so 1 MiB of one-byte results fits neither in the
    // 256 KiB file nor in the file and the 64 KiB budget together.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtByte);
    searcher.SetMaxResults(0);
    constexpr size_t kBudget = 64 * 1024;
    searcher.SetResultMemoryBudget(kBudget);
    // Looks at every 997th result, 1052 of them when all 1048576 are present, and compares each
    // with the source byte at its address. The samples fall in the spilled part as well as in
    // memory.
    const auto readsBack = [&] {
        for (uint32_t i = 0; i < searcher.Count(); i += 997) {
            const TSearchResult r = searcher.Results()[i];
            if (r.Data[0] != bytes[r.Address]) return false;
        }
        return true;
    };
    {
        // The braces end the limit before the next search, which needs the room.
        const TFileSizeLimit limit(256 * 1024);
        searcher.SetRegions({{0, bytes.size()}});
        try {
            searcher.Search("?");
            // Reached when Search returns normally. ADD_FAILURE records that and lets the checks
            // below run.
            ADD_FAILURE() << "the pass went on";
        } catch (const EResultSpillError& e) {
            // The second half is the system's text for EFBIG, so the message has to carry the
            // reason why the write failed.
            EXPECT_NE(std::string(e.what()).find("搜索已停止: File too large"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(searcher.Searching());
        EXPECT_GT(searcher.Count(), 0u);
        EXPECT_LT(searcher.Count(), bytes.size());
        // Within the budget but for the block that found the file full.
        EXPECT_LE(searcher.Results().MemoryUsed(), kBudget + 16 * 1024);
        EXPECT_TRUE(readsBack());
    }
    searcher.Reset();
    searcher.SetRegions({{0, bytes.size()}});
    searcher.Search("?");
    ASSERT_EQ(searcher.Count(), bytes.size());
    ASSERT_TRUE(searcher.Results().Spilled());
    {
        const TFileSizeLimit limit(256 * 1024);
        // The memory is unchanged, so = keeps each candidate, and the survivors need as much room
        // as the results they would replace. When the file runs full the old results stay in
        // place, and there is nothing to undo.
        EXPECT_THROW(searcher.Search("="), EResultSpillError);
        EXPECT_EQ(searcher.Count(), bytes.size());
        EXPECT_EQ(searcher.UndoKind(), TUndoKind::None);
        EXPECT_TRUE(readsBack());
    }
    // The failed pass left the stored bytes fit for comparing, so the same narrowing now runs to
    // its end.
    searcher.Search("=");
    EXPECT_EQ(searcher.Count(), bytes.size());
    EXPECT_TRUE(readsBack());
}


// Results as every reader sees them: one by one, and block by block with their bytes.
void ExpectSameStore(const TSearchResults& a, const TSearchResults& b, const std::string& what, uint32_t from = 0)
{
    // A fatal assertion returns from this function alone, which is why callers ask HasFatalFailure
    // afterwards.
    ASSERT_EQ(a.Count(), b.Count()) << what;
    // Asks for more than equal contents: each way of adding must take the same memory, spill at
    // the same point and close its blocks alike.
    EXPECT_EQ(a.MemoryUsed(), b.MemoryUsed()) << what;
    EXPECT_EQ(a.Spilled(), b.Spilled()) << what;
    const auto size = static_cast<size_t>(a.DataSize());
    for (uint32_t i = from; i < a.Count(); ++i) {
        const TSearchResult x = a[i];
        // Copied at once, so the comparison does not depend on how long Data stays valid once more
        // results are read.
        const std::vector<uint8_t> xBytes(x.Data, x.Data + size);
        const TSearchResult y = b[i];
        ASSERT_EQ(x.Address, y.Address) << what << " result " << i;
        ASSERT_EQ(xBytes, std::vector<uint8_t>(y.Data, y.Data + size)) << what << " result " << i;
    }
    ASSERT_EQ(a.BlockCount(), b.BlockCount()) << what;
    // A nonzero from means that just the newest results are of interest, and reading whole blocks
    // would go over the earlier ones again.
    if (from > 0) return;
    std::vector<uint64_t> xa, ya;
    std::vector<uint8_t> xd, yd;
    for (size_t k = 0; k < a.BlockCount(); ++k) {
        a.ReadBlock(k, xa, &xd);
        b.ReadBlock(k, ya, &yd);
        ASSERT_EQ(xa, ya) << what << " block " << k;
        ASSERT_EQ(xd, yd) << what << " block " << k;
    }
}

// A piece's matches added at once store what adding them one by one stores: across
// blocks, bytes that stop being alike, addresses of every spacing (out of order too),
// the memory budget, and a scratch file that cannot grow.
TEST(ResultStore, AddingManyAtOnceEqualsAddingOneByOne)
{
    enum { Alike, TurnsDifferent, Random };
    enum { Strided, Dense, Wide };
    std::mt19937_64 rng(2501);
    bool spillFailed = false;
    // Together with the loops below this makes 7 * 3 * 3 * 3 = 189 combinations. Size 0 stores
    // addresses without bytes.
    for (const int32_t size : {0, 1, 2, 3, 4, 8, 12})
        for (const int spacing : {Strided, Dense, Wide})
            for (const int bytes : {Alike, TurnsDifferent, Random})
                for (const int budget : {0, 1, 2}) {
                    const std::string what = "size " + std::to_string(size) + " spacing " + std::to_string(spacing) +
                                             " bytes " + std::to_string(bytes) + " budget " + std::to_string(budget);
                    // 0: in memory; 1: spilled; 2: the scratch file is full after a few blocks.
                    std::unique_ptr<TFileSizeLimit> full;
                    // Held by pointer so that the limit exists for budget 2 alone and can be
                    // lifted before Finish.
                    if (budget == 2) full = std::make_unique<TFileSizeLimit>(16 * 1024);
                    // The same results go in by three ways: one at a time, many as offsets from a
                    // base, and many as full addresses.
                    TSearchResults one, many, listed;
                    for (TSearchResults* r : {&one, &many, &listed}) {
                        r->Clear(size);
                        if (budget > 0) r->SetMemoryBudget(4096, {});
                    }
                    const auto n = static_cast<size_t>(size);
                    uint64_t base = 0x10000;
                    bool threwOne = false, threwMany = false, threwListed = false;
                    for (int run = 0; run < 6; ++run) {
                        const size_t count = rng() % 7000;
                        std::vector<uint32_t> offsets(count);
                        uint32_t at = static_cast<uint32_t>(rng() % 16);
                        const uint32_t step = 1 + static_cast<uint32_t>(rng() % 4);
                        for (uint32_t& o : offsets) {
                            o = at;
                            if (spacing == Strided) at += step;
                            else if (spacing == Dense) at += 1 + static_cast<uint32_t>(rng() % 600);
                            else at += 1 + static_cast<uint32_t>(rng() % 8 == 0 ? rng() % 4000 : rng() % 64);
                        }
                        // at has already moved past the last offset, so at + n bytes hold the last
                        // value whole.
                        std::vector<uint8_t> piece(static_cast<size_t>(at) + n + 8, 0x5A);
                        // Bytes before turn stay 0x5A and those from it on are random: none for
                        // Alike, all for Random, and from some place in the middle for
                        // TurnsDifferent, where values stop being alike within one run.
                        const size_t turn = bytes == Alike ? piece.size() : bytes == Random ? 0 : rng() % piece.size();
                        for (size_t i = turn; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(rng());
                        // The same values end to end: value k lies at k * n here and at offsets[k]
                        // in piece.
                        std::vector<uint8_t> packed(count * n);
                        std::vector<uint64_t> addresses(count);
                        for (size_t k = 0; k < count; ++k) {
                            if (n > 0) std::memcpy(packed.data() + k * n, piece.data() + offsets[k], n);
                            addresses[k] = base + offsets[k];
                        }
                        // Runs 0 and 3 pass piece, with each value at its offset. Runs 1 and 4 say
                        // AllAlike when the bytes are alike, and the value at the start of piece
                        // then stands for all. The other cases pass packed.
                        const TResultBytes layout = run % 3 == 0                     ? TResultBytes::AtOffsets
                                                    : bytes == Alike && run % 3 == 1 ? TResultBytes::AllAlike
                                                                                     : TResultBytes::OneAfterAnother;
                        const uint32_t before = one.Count();
                        // The try surrounds the loop, so the first failed Add ends the run.
                        // AddMany has to stop at the same result, or the counts compared below
                        // would differ.
                        try {
                            for (size_t k = 0; k < count; ++k) one.Add(addresses[k], packed.data() + k * n);
                        } catch (const EResultSpillError&) {
                            threwOne = true;
                        }
                        try {
                            many.AddMany(base, offsets.data(), count,
                                         layout == TResultBytes::OneAfterAnother ? packed.data() : piece.data(), layout);
                        } catch (const EResultSpillError&) {
                            threwMany = true;
                        }
                        try {
                            listed.AddMany(addresses.data(), count, packed.data());
                        } catch (const EResultSpillError&) {
                            threwListed = true;
                        }
                        // What went in, read back, and then the same in every store: the
                        // results of this run, the open block's among them.
                        for (uint32_t i = before; i < one.Count(); ++i) {
                            const TSearchResult r = one[i];
                            ASSERT_EQ(r.Address, addresses[i - before]) << what << " result " << i;
                            // n == 0 is asked first: packed is then empty and its pointer may be
                            // null, which memcmp must not be given even for a length of 0.
                            ASSERT_TRUE(n == 0 || std::memcmp(r.Data, packed.data() + (i - before) * n, n) == 0) << what << " result " << i;
                        }
                        ExpectSameStore(one, many, what + " run " + std::to_string(run), before);
                        ExpectSameStore(one, listed, what + " run " + std::to_string(run) + " listed", before);
                        if (::testing::Test::HasFatalFailure()) return;
                        // The next piece may lie below this one, or far above it.
                        base = spacing == Wide && run % 3 == 1 ? rng() : base + at + rng() % 100;
                    }
                    // Compact stores never fill the file; the others must have.
                    if (threwOne) {
                        EXPECT_EQ(budget, 2) << what;
                    }
                    // Gathered over all combinations, so the final check proves that the case of
                    // the full file did occur.
                    spillFailed = spillFailed || threwOne;
                    EXPECT_EQ(threwMany, threwOne) << what;
                    EXPECT_EQ(threwListed, threwOne) << what;
                    // Lifts the limit before Finish, which can still have something to write. An
                    // error there is let pass, but the three stores must agree afterwards.
                    full.reset();
                    for (TSearchResults* r : {&one, &many, &listed}) {
                        try {
                            r->Finish();
                        } catch (const EResultSpillError&) {
                        }
                    }
                    ExpectSameStore(one, many, what + " finished");
                    ExpectSameStore(one, listed, what + " finished, listed");
                    if (::testing::Test::HasFatalFailure()) return;
                }
    EXPECT_TRUE(spillFailed);
}

// Pieces coded away from the store and taken whole, between pieces added on the store's
// own thread, read back as they went in: every spacing of addresses (one or two bytes
// apart, far apart, strided), alike bytes said either way, in memory and spilled.
TEST(ResultStore, CodedPiecesReadBackAsTheyWentIn)
{
    enum { Strided, Near, Apart, Far };
    std::mt19937_64 rng(2502);
    for (const int32_t size : {0, 1, 2, 4, 12})
        for (const int spacing : {Strided, Near, Apart, Far})
            for (const bool alike : {false, true})
                for (const bool spill : {false, true}) {
                    const std::string what = "size " + std::to_string(size) + " spacing " + std::to_string(spacing) +
                                             " alike " + std::to_string(alike) + " spill " + std::to_string(spill);
                    TSearchResults store;
                    store.Clear(size);
                    if (spill) store.SetMemoryBudget(4096, {});
                    const auto n = static_cast<size_t>(size);
                    std::vector<uint64_t> addresses;
                    std::vector<uint8_t> data;
                    uint64_t base = 0x400000;
                    for (int piece = 0; piece < 8; ++piece) {
                        // Pieces 3 and 7 have fewer than 20 results and go in through AddMany, so
                        // a coded piece also has to follow a handful of results added the other
                        // way.
                        const size_t count = piece % 4 == 3 ? rng() % 20 : rng() % 9000;
                        std::vector<uint32_t> offsets(count);
                        uint32_t at = static_cast<uint32_t>(rng() % 32);
                        for (uint32_t& o : offsets) {
                            o = at;
                            if (spacing == Strided) at += 3;
                            else if (spacing == Near) at += 1 + static_cast<uint32_t>(rng() % 255);
                            else if (spacing == Apart) at += 1 + static_cast<uint32_t>(rng() % 65535);
                            else at += 1 + static_cast<uint32_t>(rng() % 8 == 0 ? 70000 + rng() % 9000000 : rng() % 64);
                        }
                        std::vector<uint8_t> packed(count * n, 0x5A);
                        if (!alike)
                            for (uint8_t& b : packed) b = static_cast<uint8_t>(rng());
                        // Odd pieces of alike bytes are declared AllAlike and even ones list the
                        // same bytes one after another; both must read back the same.
                        const TResultBytes layout = alike && piece % 2 ? TResultBytes::AllAlike : TResultBytes::OneAfterAnother;
                        if (piece % 4 == 3) {
                            store.AddMany(base, offsets.data(), count, packed.data(), layout);
                        } else {
                            TSearchResults::TCoded coded;
                            // Needs the value of Coding() but not the store itself, which is what
                            // allows coding away from the store's thread. The result is moved into
                            // the store afterwards and not used again.
                            TSearchResults::Code(store.Coding(), base, offsets.data(), count, packed.data(), layout, coded);
                            ASSERT_EQ(coded.Count(), count) << what;
                            store.AddCoded(std::move(coded));
                        }
                        for (size_t k = 0; k < count; ++k) addresses.push_back(base + offsets[k]);
                        data.insert(data.end(), packed.begin(), packed.end());
                        base += at + rng() % 100;
                    }
                    store.Finish();
                    ASSERT_EQ(store.Count(), addresses.size()) << what;
                    // Strided blocks without bytes are too small to pass the budget.
                    if (spacing != Strided && size > 0) {
                        EXPECT_EQ(store.Spilled(), spill) << what;
                    }
                    std::vector<uint64_t> read;
                    std::vector<uint8_t> readData, blockData;
                    std::vector<uint64_t> blockAddresses;
                    for (size_t b = 0; b < store.BlockCount(); ++b) {
                        // Both vectors are reused from block to block, so ReadBlock has to replace
                        // their contents; anything carried over would appear twice in read.
                        store.ReadBlock(b, blockAddresses, &blockData);
                        read.insert(read.end(), blockAddresses.begin(), blockAddresses.end());
                        readData.insert(readData.end(), blockData.begin(), blockData.end());
                    }
                    ASSERT_EQ(read, addresses) << what;
                    ASSERT_EQ(readData, data) << what;
                    // Checks access by index apart from the block reads, in uneven jumps of 1 to
                    // 500 that land at different places within the blocks.
                    for (uint32_t i = 0; i < store.Count(); i += 1 + static_cast<uint32_t>(rng() % 500)) {
                        const TSearchResult r = store[i];
                        ASSERT_EQ(r.Address, addresses[i]) << what << " result " << i;
                        ASSERT_TRUE(n == 0 || std::memcmp(r.Data, data.data() + i * n, n) == 0) << what << " result " << i;
                    }
                }
}

}  // namespace
