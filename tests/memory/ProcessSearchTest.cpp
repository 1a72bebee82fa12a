/*
 * Runs value searches over the memory of a live child process and checks which candidate addresses
 * survive. The tests share one course: start a child, attach a stream to it, give a searcher its
 * type and regions, then make a first search that builds the candidate list. The child then
 * changes, frees or loses memory, and the next search on the same searcher narrows that list
 * against what is readable now. Regions must be set before the first search, and only a reset
 * starts a new list.
 */
#include "support/TestProcess.h"
#include "memory/uProcessStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

TEST(ProcessSearch, FindsAndNarrowsAValueInAChild)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtDWord);
    searcher.SetMaxResults(1 << 22);
    const uint64_t gold = child.PageAddress(2) + 12;
    const uint64_t decoy = child.PageAddress(7) + 64;
    child.Put<uint32_t>(gold, 987654);
    child.Put<uint32_t>(decoy, 987654);

    // The reset makes each thread count scan afresh instead of narrowing the previous list. The
    // list from the two-thread pass stays in place for the narrowing after the loop.
    for (int threads : {1, 2}) {
        searcher.Reset();
        searcher.SetThreads(threads);
        searcher.SetRegions(stream.WritableRegions());
        searcher.Search("987654");
        std::vector<uint64_t> found;
        for (uint32_t i = 0; i < searcher.Count(); ++i) found.push_back(searcher.Results()[i].Address);
        EXPECT_NE(std::find(found.begin(), found.end(), gold), found.end()) << threads;
        EXPECT_NE(std::find(found.begin(), found.end(), decoy), found.end()) << threads;
        // Holds for two threads as well: their finds must come out in one ascending list.
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    }
    // Only the gold changes; the decoy still holds 987654, so it must drop out and leave one
    // candidate.
    child.Put<uint32_t>(gold, 987600);
    searcher.Search("987600");
    ASSERT_EQ(searcher.Count(), 1u);
    EXPECT_EQ(searcher.Results()[0].Address, gold);
}

TEST(ProcessSearch, AChildThatExitsEndsThePassCleanly)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtByte);
    searcher.SetMaxResults(1 << 24);
    searcher.SetRegions(stream.WritableRegions());
    bool exited = false;
    // Ends the child from inside the running search, at the first progress call; the flag keeps
    // later calls from ending it again.
    searcher.SetOnProgress([&](TStreamSearcher&, uint64_t) {
        if (!exited) child.Exit();
        exited = true;
    });
    searcher.Search("0");
    EXPECT_FALSE(searcher.Searching());
    const uint32_t before = searcher.Count();
    searcher.Search("0");  // narrowing a vanished process drops every candidate
    EXPECT_EQ(searcher.Count(), 0u);
    EXPECT_GE(before, 0u);
}

// Copies the addresses out in list order, so the copy outlives the next search and comparing two
// copies checks order too.
std::vector<uint64_t> Addresses(const TStreamSearcher& searcher)
{
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < searcher.Count(); ++i) out.push_back(searcher.Results().Address(i));
    return out;
}

// The game frees memory that holds candidates (unmaps it or makes it inaccessible); the
// next narrowing drops exactly the candidates there, whether they lie dense (read as runs
// of bytes) or apart (read one by one), read directly or through the descriptor the
// memory helper hands out. Target pages 1-3 and 7 are read-write.
struct TFreedCase {
    const char* name;
    TValueType type;
    int step;
    bool descriptor;
    // Page indexes, as is the next list. A page belongs in one list only, since an unmapped page
    // has no protection left to change.
    std::vector<int> unmapped;
    std::vector<int> inaccessible;
};

class NarrowingOverFreedMemory : public ::testing::TestWithParam<TFreedCase> {};

TEST_P(NarrowingOverFreedMemory, DropsExactlyTheCandidatesThere)
{
    const TFreedCase& c = GetParam();
    TTestTarget child;
    TProcessStream stream;
    if (c.descriptor) {
        const std::string mem = "/proc/" + std::to_string(child.Pid()) + "/mem";
        stream.AttachDescriptor(child.Pid(), platform::TMemoryDescriptor(::open(mem.c_str(), O_RDWR | O_CLOEXEC)));
    } else {
        stream.SetProcessID(child.Pid());
    }
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(c.type);
    searcher.SetStep(c.step);
    searcher.SetMaxResults(0);
    const uint64_t page = child.Page();
    searcher.SetRegions({{child.PageAddress(1), 3 * page}, {child.PageAddress(7), page}});
    searcher.Search("?");
    const std::vector<uint64_t> before = Addresses(searcher);
    ASSERT_GT(before.size(), 4u);

    std::vector<int> freed = c.unmapped;
    for (const int p : c.unmapped) child.Unmap(p);
    for (const int p : c.inaccessible) child.Protect(p, PROT_NONE);
    freed.insert(freed.end(), c.inaccessible.begin(), c.inaccessible.end());
    std::vector<uint64_t> expected;
    for (const uint64_t a : before) {
        bool inFreed = false;
        // Goes by a candidate's first byte, so a case's step must not lay a dword across a page
        // end: it would be expected to stay though part of it is gone.
        for (const int p : freed) inFreed = inFreed || (a >= child.PageAddress(p) && a < child.PageAddress(p + 1));
        if (!inFreed) expected.push_back(a);
    }
    // Makes sure the case really frees some candidates; otherwise a narrowing that drops nothing
    // would pass.
    ASSERT_LT(expected.size(), before.size());
    searcher.Search("=");
    EXPECT_EQ(Addresses(searcher), expected);
}

// With 4096-byte pages, the second case starts from 16384 byte candidates, loses pages 1 and 7,
// and must keep the 8192 of pages 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowingOverFreedMemory,
    ::testing::Values(TFreedCase{"DenseBytesOneUnmappedPage", vtByte, 1, false, {2}, {}},
                      TFreedCase{"DenseBytesFirstAndLastPagesGone", vtByte, 1, false, {1}, {7}},
                      TFreedCase{"DenseBytesTwoInaccessiblePages", vtByte, 1, false, {}, {2, 3}},
                      TFreedCase{"DwordsApartOneInaccessiblePage", vtDWord, 3000, false, {}, {2}},
                      TFreedCase{"DwordsApartUnmappedAndInaccessible", vtDWord, 2500, false, {3}, {1}},
                      TFreedCase{"DescriptorDenseBytes", vtByte, 1, true, {2}, {7}},
                      TFreedCase{"DescriptorDwordsApart", vtDWord, 3000, true, {}, {2}}),
    [](const ::testing::TestParamInfo<TFreedCase>& info) { return std::string(info.param.name); });

// A stop keeps the candidates not yet tested, also those in memory that was freed.
TEST(ProcessSearch, AStoppedNarrowingKeepsUntestedCandidatesInFreedMemory)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtByte);
    searcher.SetMaxResults(0);
    const uint64_t page = child.Page();
    searcher.SetRegions({{child.PageAddress(1), 3 * page}, {child.PageAddress(7), page}});
    searcher.Search("?");
    const std::vector<uint64_t> before = Addresses(searcher);
    // One candidate per byte, so index 10 in the list is the byte at offset 10 of page 1, which
    // the change below relies on.
    ASSERT_EQ(before.size(), 4 * page);
    // The first block of candidates (page 1) holds a change; page 2 and 3 are freed.
    const uint64_t changed = child.PageAddress(1) + 10;
    // The cast wraps 255 to 0, so the new value differs from the stored one whatever it was.
    child.Put<uint8_t>(changed, static_cast<uint8_t>(searcher.Results().Data(10)[0] + 1));
    child.Unmap(2);
    child.Protect(3, PROT_NONE);
    int blocks = 0;
    // Stopping at the first call leaves pages 2, 3 and 7 untested, so just the changed byte of
    // page 1 may be missing afterwards.
    searcher.SetOnProgress([&](TStreamSearcher& s, uint64_t) {
        if (++blocks == 1) s.Stop();
    });
    EXPECT_THROW(searcher.Search("="), EAbort);
    std::vector<uint64_t> expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), changed));
    EXPECT_EQ(Addresses(searcher), expected);
}

}  // namespace
