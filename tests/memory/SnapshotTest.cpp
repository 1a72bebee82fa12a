#include "support/TestProcess.h"
#include "memory/uProcessStream.h"
#include "search/FileStream.h"
#include "search/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

class SnapshotTest : public ::testing::Test {
protected:
    TTestTarget child;
    TProcessStream stream;
    TMemoryStream file;
    TStreamSearcher searcher{&stream};

    void SetUp() override
    {
        stream.SetProcessID(child.Pid());
        searcher.SetDataType(vtDWord);
    }
    // Snapshot, then a snapshot pass restricted to the child's test pages.
    void TakeSnapshot() { stream.SaveSnapshot(file, MEM_COMMIT); }
    void SnapshotPass(const std::string& text)
    {
        TProcessSavedStream saved(file);
        searcher.Reset();
        TSearchRgns regions;
        for (const TSearchRgn& r : saved.SearchRegions())
            if (r.Address >= child.Base() && r.Address < child.PageAddress(16)) regions.push_back(r);
        searcher.SetRegions(regions);
        searcher.SearchSaved(saved, text);
    }
    std::vector<uint64_t> Addresses() const
    {
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < searcher.Count(); ++i) out.push_back(searcher.Results()[i].Address);
        return out;
    }
};

TEST_F(SnapshotTest, FileLayoutKeepsOnlyReadWriteRegions)
{
    child.Put<uint32_t>(child.PageAddress(7) + 8, 0x12345678);
    TVMInfos infos;
    stream.QueryRegions(infos);
    uint32_t regions = 0;
    uint64_t bytes = 0;
    stream.SaveSnapshot(file, MEM_COMMIT, &regions, &bytes);

    uint32_t count;
    file.SetPosition(0);
    ASSERT_EQ(file.Read(&count, 4), 4);
    EXPECT_EQ(count, regions);
    TProcessSavedStream saved(file);
    ASSERT_EQ(saved.Directory().size(), count);
    // Data starts after room for one record per listed region, the trailing one included.
    const uint64_t dataStart = 4 + infos.size() * sizeof(TVMSaveInfo);
    EXPECT_EQ(saved.Directory().front().FileOffset, dataStart);
    uint64_t total = 0;
    bool sawSmall = false, sawReadOnly = false;
    for (const TVMSaveInfo& r : saved.Directory()) {
        EXPECT_TRUE(IsSnapshotRegion(r.Info));
        EXPECT_EQ(r.FileOffset, dataStart + total);
        total += r.Length;
        sawSmall |= r.Info.BaseAddress == child.PageAddress(7);
        sawReadOnly |= r.Info.BaseAddress == child.PageAddress(5);
    }
    EXPECT_TRUE(sawSmall);
    EXPECT_FALSE(sawReadOnly);
    EXPECT_EQ(total, bytes);
    EXPECT_EQ(static_cast<uint64_t>(file.Size()), dataStart + total);

    // Seek maps an address to its saved byte; reads stop at the region's saved bytes.
    saved.SetPosition(static_cast<int64_t>(child.PageAddress(7) + 8));
    uint32_t v = 0;
    ASSERT_EQ(saved.Read(&v, 4), 4);
    EXPECT_EQ(v, 0x12345678u);
    std::vector<uint8_t> big(32768);
    saved.SetPosition(static_cast<int64_t>(child.PageAddress(7)));
    EXPECT_EQ(saved.Read(big.data(), 32768), static_cast<int64_t>(child.Page()));
    saved.SetPosition(static_cast<int64_t>(child.PageAddress(4)));  // in no saved region
    EXPECT_EQ(saved.Read(big.data(), 16), 0);
}

TEST_F(SnapshotTest, RelationsAreJudgedAgainstTheSnapshot)
{
    const uint64_t a = child.PageAddress(1) + 40;
    const uint64_t b = child.PageAddress(7) + 100;  // in the one-page region
    child.Put<uint32_t>(a, 10);
    child.Put<uint32_t>(b, 10);
    TakeSnapshot();
    child.Put<uint32_t>(a, 12);

    struct Case {
        const char* text;
        bool keepsA, keepsB;
    };
    for (const Case& c : {Case{"+", true, false}, Case{"=", false, true}, Case{"!", true, false}, Case{"-", false, false},
                          Case{"?", true, true}}) {
        searcher.SetMaxResults(1 << 20);
        SnapshotPass(c.text);
        const std::vector<uint64_t> got = Addresses();
        EXPECT_EQ(std::count(got.begin(), got.end(), a), c.keepsA ? 1 : 0) << c.text;
        EXPECT_EQ(std::count(got.begin(), got.end(), b), c.keepsB ? 1 : 0) << c.text;
    }

    // A value item finds what holds 12 now; the stored bytes are the snapshot's (10).
    SnapshotPass("12");
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{a}));
    uint32_t stored;
    std::memcpy(&stored, searcher.Results()[0].Data, 4);
    EXPECT_EQ(stored, 10u);
    EXPECT_FALSE(searcher.FirstPass());

    // The next narrowing judges "+" against the snapshot value.
    searcher.Search("+");
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{a}));
}

TEST_F(SnapshotTest, ResultLimitAndStopEndThePass)
{
    TakeSnapshot();
    searcher.SetMaxResults(5);
    SnapshotPass("=");
    EXPECT_EQ(searcher.Count(), 5u);

    searcher.SetMaxResults(1 << 20);
    searcher.SetOnProgress([](TStreamSearcher& s, uint64_t) { s.Stop(); });
    EXPECT_THROW(SnapshotPass("="), EAbort);
    EXPECT_FALSE(searcher.Searching());
}

TEST_F(SnapshotTest, AStoppedSnapshotLeavesAWholeFile)
{
    int regions = 0;
    stream.OnProgress = [&](TProcessStream&, uint64_t) {
        if (++regions == 3) throw EAbort();
    };
    EXPECT_THROW(TakeSnapshot(), EAbort);
    TProcessSavedStream saved(file);  // a readable directory, not a torn file
    for (const TVMSaveInfo& r : saved.Directory()) EXPECT_LE(r.FileOffset + r.Length, static_cast<uint64_t>(file.Size()));
}

TEST(SnapshotFile, DamagedFilesGiveAnErrorOrNothing)
{
    TMemoryStream empty;
    EXPECT_THROW(TProcessSavedStream{empty}, Exception);

    TMemoryStream huge;  // a count far beyond the file
    const uint32_t count = 0x10000000;
    huge.Write(&count, 4);
    EXPECT_THROW(TProcessSavedStream{huge}, Exception);

    // One record whose data lies beyond the end of the file.
    TMemoryStream truncated;
    const uint32_t one = 1;
    truncated.Write(&one, 4);
    TVMSaveInfo r;
    r.FileOffset = 1 << 20;
    r.Length = 4096;
    r.Info.BaseAddress = 0x10000;
    r.Info.RegionSize = 4096;
    r.Info.State = MEM_COMMIT;
    r.Info.Protect = PAGE_READWRITE;
    truncated.Write(&r, sizeof r);
    TProcessSavedStream saved(truncated);
    saved.SetPosition(0x10000);
    uint8_t buf[64];
    EXPECT_EQ(saved.Read(buf, 64), 0);

    TMemoryStream memory;
    std::vector<uint8_t> live(0x11000, 0);
    memory.Write(live.data(), static_cast<int64_t>(live.size()));
    TStreamSearcher searcher(&memory);
    searcher.SetRegions(saved.SearchRegions());
    searcher.SearchSaved(saved, "?");
    EXPECT_EQ(searcher.Count(), 0u);
}

TEST(SnapshotFile, SnapshotOfAFileStreamRoundTrips)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    const std::string path = (std::filesystem::temp_directory_path() / ("zarn-snap-" + std::to_string(::getpid()))).string();
    child.Put<uint32_t>(child.PageAddress(3) + 4, 0xA1B2C3D4);
    {
        TFileStream file(path, TFileMode::fmCreate);
        stream.SaveSnapshot(file, MEM_COMMIT);
        // A second snapshot into the same open file replaces the first.
        child.Put<uint32_t>(child.PageAddress(3) + 4, 0x01020304);
        stream.SaveSnapshot(file, MEM_COMMIT);
        TProcessSavedStream saved(file);
        saved.SetPosition(static_cast<int64_t>(child.PageAddress(3) + 4));
        uint32_t v = 0;
        ASSERT_EQ(saved.Read(&v, 4), 4);
        EXPECT_EQ(v, 0x01020304u);
    }
    std::filesystem::remove(path);
}

// A snapshot kept in a stream that reads only at its position is still read back whole:
// across the end of a region's saved bytes, and at any address after a seek.
TEST(SnapshotFile, AFileThatReadsOnlyAtItsPositionReadsBack)
{
    struct TPositionOnlyStream : TMemoryStream {
        [[nodiscard]] bool CanReadAt() const override { return false; }
        int64_t ReadAt(uint64_t, void*, int64_t) const override { return 0; }
    };
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    const uint64_t page = child.Page();
    // Page 4 is not readable: pages 1 to 3 end their region's saved bytes.
    child.Put<uint32_t>(child.PageAddress(1) + 4, 0x11223344);
    child.Put<uint32_t>(child.PageAddress(4) - 4, 0x55667788);
    TPositionOnlyStream file;
    stream.SaveSnapshot(file, MEM_COMMIT);
    TProcessSavedStream saved(file);
    EXPECT_FALSE(saved.CanReadAt());

    std::vector<uint8_t> bytes(2 * page);
    saved.SetPosition(static_cast<int64_t>(child.PageAddress(4) - 8));
    file.SetPosition(0);  // the saved stream does not rely on where the file stands
    ASSERT_EQ(saved.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 8);
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + 4, 4);
    EXPECT_EQ(v, 0x55667788u);
    EXPECT_EQ(saved.Position(), static_cast<int64_t>(child.PageAddress(4)));
    ASSERT_EQ(saved.ReadAt(child.PageAddress(1) + 4, &v, 4), 4);
    EXPECT_EQ(v, 0x11223344u);
}

}  // namespace
