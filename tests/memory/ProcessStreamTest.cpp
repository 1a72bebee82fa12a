/*
 * Checks reads, writes, seeks and region lists of a process stream against a child whose page
 * protections are known, so each expected count follows from that layout. Pages 1 to 3 and 7 are
 * read-write, page 5 is read-only, and 0, 4 and 8 cannot be read. The fixture attaches the stream
 * before each of its tests; the plain tests use an unattached stream, hand-made region records or
 * maps text. The child's own Put changes its memory without going through the stream, which gives
 * the reads something independent to be compared with.
 */
#include "support/TestProcess.h"
#include "memory/uProcessStream.h"
#include "core/KRTUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ProcessStreamTest : public ::testing::Test {
protected:
    // The child is declared before the stream, so it is running when SetUp asks for its Pid and is
    // destroyed after the stream.
    TTestTarget child;
    TProcessStream stream;
    void SetUp() override { stream.SetProcessID(child.Pid()); }
};

TEST_F(ProcessStreamTest, ReadsStopAtTheFirstUnreadablePage)
{
    const uint64_t page = child.Page();
    std::vector<uint8_t> buf(3 * page);

    stream.SetPosition(static_cast<int64_t>(child.PageAddress(1)));
    // A read of nothing returns 0 and must not move the position, even on a readable page.
    EXPECT_EQ(stream.Read(buf.data(), 0), 0);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(child.PageAddress(1)));

    // Page 7 is readable, page 8 is not.
    stream.SetPosition(static_cast<int64_t>(child.PageAddress(7)));
    EXPECT_EQ(stream.Read(buf.data(), static_cast<int64_t>(3 * page)), static_cast<int64_t>(page));
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(child.PageAddress(8)));

    // A small read into an unreadable page delivers the bytes in front of it; one that
    // starts there delivers nothing and leaves the position.
    stream.SetPosition(static_cast<int64_t>(child.PageAddress(8)) - 4);
    EXPECT_EQ(stream.Read(buf.data(), 10), 4);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(child.PageAddress(8)));
    // There is no seek before this read: it goes on from where the short one stopped, at the start
    // of page 8.
    EXPECT_EQ(stream.Read(buf.data(), 10), 0);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(child.PageAddress(8)));

    // Three pages and a tail from the 3-page region: pages first, then the tail fails.
    stream.SetPosition(static_cast<int64_t>(child.PageAddress(1)));
    // The 10 extra bytes fall in page 4, so the count must come back as exactly three pages,
    // neither 0 nor the full size.
    buf.resize(3 * page + 10);
    EXPECT_EQ(stream.Read(buf.data(), static_cast<int64_t>(buf.size())), static_cast<int64_t>(3 * page));
}

TEST_F(ProcessStreamTest, WritesReachTheChildAndReadOnlyPagesRefuse)
{
    const auto addr = static_cast<int64_t>(child.PageAddress(2) + 100);
    StreamWriteDWord(stream, addr, 0xDEADBEEF);
    EXPECT_EQ(StreamReadDWord(stream, addr), 0xDEADBEEFu);
    // This value bypasses the stream, so reading 42 shows that the stream returns the child's
    // present memory and not what it last wrote.
    child.Put<uint32_t>(static_cast<uint64_t>(addr), 42);
    EXPECT_EQ(StreamReadDWord(stream, addr), 42u);

    const auto ro = static_cast<int64_t>(child.PageAddress(5));
    stream.SetPosition(ro);
    const uint32_t v = 7;
    // A refused write reports 0 bytes instead of throwing, and the position stays, so a caller has
    // to check the count.
    EXPECT_EQ(stream.Write(&v, 4), 0);
    EXPECT_EQ(stream.Position(), ro);
    EXPECT_EQ(StreamReadDWord(stream, ro), 0u);
    // An unreadable address reads as zero through the typed readers.
    EXPECT_EQ(StreamReadDWord(stream, static_cast<int64_t>(child.PageAddress(0))), 0u);
}

TEST_F(ProcessStreamTest, SeekFromTheEndUsesTheHighestAddress)
{
    EXPECT_EQ(stream.Seek(-16, TSeekOrigin::soEnd), static_cast<int64_t>(stream.MaxAddress - 16));
    // The second seek counts from where the first one ended: 16 below the highest address plus 8
    // is 8 below it.
    EXPECT_EQ(stream.Seek(8, TSeekOrigin::soCurrent), static_cast<int64_t>(stream.MaxAddress - 8));
}

TEST_F(ProcessStreamTest, RegionsDescribeTheChildsLayout)
{
    TVMInfos infos;
    ASSERT_TRUE(stream.QueryRegions(infos));
    // The checks below use the first and last records and need several regions between them to
    // mean anything.
    ASSERT_GT(infos.size(), 4u);
    // The list covers the address space without gaps and ends with an all-zero record.
    for (size_t i = 1; i + 1 < infos.size(); ++i)
        ASSERT_EQ(infos[i].BaseAddress, infos[i - 1].BaseAddress + infos[i - 1].RegionSize);
    // The loop above stops short of this record, because its zero base does not continue the
    // region before it.
    EXPECT_EQ(infos.back().BaseAddress, 0u);
    EXPECT_EQ(infos.back().RegionSize, 0u);
    EXPECT_EQ(infos.front().BaseAddress, stream.MinAddress);

    // Only an exact start address matches, so a page merged into the region in front of it would
    // not be found.
    auto find = [&](uint64_t address) {
        for (const TMemoryBasicInformation& r : infos)
            if (r.BaseAddress == address) return r;
        return TMemoryBasicInformation{};
    };
    struct Expect {
        int page;
        uint64_t pages;
        uint32_t state;
        uint32_t protect;
        bool writable;
    };
    // Pages 1 to 3 have the same protection and must appear as one region of three pages. Page 4
    // is mapped without access, which is reported as reserved, not as free.
    for (const Expect& e : {Expect{1, 3, MEM_COMMIT, PAGE_READWRITE, true}, Expect{4, 1, MEM_RESERVE, PAGE_NOACCESS, false},
                            Expect{5, 1, MEM_COMMIT, PAGE_READONLY, false}, Expect{7, 1, MEM_COMMIT, PAGE_READWRITE, true}}) {
        const TMemoryBasicInformation r = find(child.PageAddress(e.page));
        EXPECT_EQ(r.RegionSize, e.pages * child.Page()) << e.page;
        EXPECT_EQ(r.State, e.state) << e.page;
        EXPECT_EQ(r.Protect, e.protect) << e.page;
        EXPECT_EQ(r.Type, MEM_PRIVATE) << e.page;
        EXPECT_EQ(IsWritableRegion(r), e.writable) << e.page;
    }
}

TEST(ProcessStream, WithoutAProcessNothingIsThere)
{
    TProcessStream stream;
    TVMInfos infos;
    // With no process set the query still succeeds, and the list holds just its closing all-zero
    // record.
    ASSERT_TRUE(stream.QueryRegions(infos));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].BaseAddress, 0u);
    EXPECT_EQ(infos[0].RegionSize, 0u);
    EXPECT_EQ(infos[0].State, 0u);
    uint8_t b[4];
    EXPECT_EQ(stream.Read(b, 4), 0);
    EXPECT_FALSE(stream.CanReadProcess());
}

TEST(ProcessStream, WritableRegionRule)
{
    struct Case {
        uint32_t state;
        uint32_t protect;
        bool writable;
    };
    // A region counts as writable when it is committed and its protection permits writing.
    // Copy-on-write protections qualify and an added guard flag does not matter, but a reserved
    // region fails even with PAGE_READWRITE.
    for (const Case& c : {Case{MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, true}, Case{MEM_COMMIT, PAGE_WRITECOPY, true},
                          Case{MEM_COMMIT, PAGE_EXECUTE_READWRITE, true}, Case{MEM_COMMIT, PAGE_EXECUTE_WRITECOPY, true},
                          Case{MEM_COMMIT, PAGE_READONLY, false}, Case{MEM_RESERVE, PAGE_READWRITE, false},
                          Case{MEM_FREE, PAGE_NOACCESS, false}}) {
        TMemoryBasicInformation info;
        info.State = c.state;
        info.Protect = c.protect;
        EXPECT_EQ(IsWritableRegion(info), c.writable) << std::hex << c.state << " " << c.protect;
    }
}

TEST(VirtualQuery, MapsLinesBecomeRegionRecords)
{
    const auto maps = platform::ParseMaps(
        "00400000-00401000 r-xp 00000000 08:01 12 /usr/bin/game\n"
        "00401000-00402000 rw-p 00001000 08:01 12 /usr/bin/game\n"
        "00500000-00501000 rw-s 00000000 00:05 7 /dev/shm/buffer\n"
        "00600000-00601000 rw-s 00000000 00:05 8 /dev/dri/card0\n"
        "00700000-00701000 r--p 00000000 08:01 13 /usr/share/data.bin\n"
        "7ffd0000-7ffd1000 rw-p 00000000 00:00 0 [stack]\n");
    struct Case {
        uint64_t address;
        uint32_t state, protect, type;
        uint64_t size;
    };
    // A record starts at the address asked for, not at the mapping's start: 0x700800 leaves
    // 0x701000 - 0x700800 = 0x800 bytes. A gap is a free region up to the next mapping: 0x500000 -
    // 0x402000 = 0xFE000. The mapping under /dev/dri is reported as reserved without access
    // although its line says rw, while the one under /dev/shm is ordinary committed memory.
    for (const Case& c : {Case{0x400000, MEM_COMMIT, PAGE_EXECUTE_READ, MEM_IMAGE, 0x1000},
                          Case{0x401000, MEM_COMMIT, PAGE_READWRITE, MEM_IMAGE, 0x1000},
                          Case{0x402000, MEM_FREE, PAGE_NOACCESS, 0, 0xFE000},
                          Case{0x500000, MEM_COMMIT, PAGE_READWRITE, MEM_MAPPED, 0x1000},
                          Case{0x600000, MEM_RESERVE, PAGE_NOACCESS, MEM_MAPPED, 0x1000},
                          Case{0x700800, MEM_COMMIT, PAGE_READONLY, MEM_MAPPED, 0x800},
                          Case{0x7ffd0000, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE, 0x1000}}) {
        TMemoryBasicInformation info;
        ASSERT_TRUE(VirtualQuery(maps, c.address, 0x7FFFFFFFFFFF, info));
        EXPECT_EQ(info.BaseAddress, c.address);
        EXPECT_EQ(info.State, c.state) << std::hex << c.address;
        EXPECT_EQ(info.Protect, c.protect) << std::hex << c.address;
        EXPECT_EQ(info.Type, c.type) << std::hex << c.address;
        EXPECT_EQ(info.RegionSize, c.size) << std::hex << c.address;
    }
    TMemoryBasicInformation info;
    // This address is one past the highest address passed in, so there is no region to describe,
    // not even a free one.
    EXPECT_FALSE(VirtualQuery(maps, 0x800000000000, 0x7FFFFFFFFFFF, info));
}

}  // namespace
