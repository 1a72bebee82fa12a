/*
 * Searches the writable memory of a live child process and checks which addresses come back. The
 * stream reads the child and lists its regions; the searcher keeps its results between calls. A
 * search after Reset scans the regions afresh, while one without it only narrows those results.
 */
#include "support/TestProcess.h"
#include "memory/uProcessStream.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessSearch, FindsAndNarrowsAValueInAChild)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtDWord);
    // A pass that reaches this limit ends there and could miss the planted values.
    searcher.SetMaxResults(1 << 22);
    const uint64_t gold = child.PageAddress(2) + 12;
    const uint64_t decoy = child.PageAddress(7) + 64;
    child.Put<uint32_t>(gold, 987654);
    child.Put<uint32_t>(decoy, 987654);

    for (int threads : {1, 2}) {
        searcher.Reset();
        searcher.SetThreads(threads);
        searcher.SetRegions(stream.WritableRegions());
        searcher.Search("987654");
        std::vector<uint64_t> found;
        for (uint32_t i = 0; i < searcher.Count(); ++i) found.push_back(searcher.Results()[i].Address);
        EXPECT_NE(std::find(found.begin(), found.end(), gold), found.end()) << threads;
        EXPECT_NE(std::find(found.begin(), found.end(), decoy), found.end()) << threads;
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    }
    // There is no Reset here: of the addresses that held 987654, gold now holds 987600, so the
    // decoy drops out.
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
    // Exiting from the callback puts the child's end in the middle of the pass.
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

}  // namespace
