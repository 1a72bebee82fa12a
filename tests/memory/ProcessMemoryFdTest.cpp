// Memory through an open /proc/PID/mem descriptor gives what process_vm_readv and
// process_vm_writev give, page protection on writes included.

#include "support/TestProcess.h"
#include "memory/uProcessStream.h"
#include "core/KRTUtils.h"
#include "platform/ProcessMemory.h"
#include "platform/ProcessMemoryFd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <string>
#include <vector>

namespace {

class DescriptorTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = "/proc/" + std::to_string(child.Pid()) + "/mem";
        mem.Reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(mem.Valid());
    }
    TTestTarget child;
    platform::TMemoryDescriptor mem;
    platform::TMapsCache maps;  // the child's mappings, for reads
};

// Target layout: page 0 none | 1-3 rw | 4 none | 5 read-only | 6 none | 7 rw | 8 none.
struct RangeCase {
    const char* name;
    int page;
    int64_t offset;  // from the page's start
    int64_t size;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class DescriptorRanges : public DescriptorTest, public testing::WithParamInterface<RangeCase> {
protected:
    uint64_t Address() const
    {
        return child.PageAddress(GetParam().page) + static_cast<uint64_t>(GetParam().offset);
    }
};

TEST_P(DescriptorRanges, ReadsAndWritesAsTheDirectCalls)
{
    const RangeCase& c = GetParam();
    const auto size = static_cast<size_t>(c.size);
    for (const int i : {1, 2, 3, 7}) child.Put<uint64_t>(child.PageAddress(i), 0x1111111111111111ull * i);

    std::vector<uint8_t> direct(size, 0xEE), through(size, 0xEE);
    const ssize_t readDirect = platform::ReadProcessMemory(child.Pid(), Address(), direct.data(), size);
    EXPECT_EQ(platform::ReadMemoryDescriptor(mem.Get(), maps, child.Pid(), Address(), through.data(), size), readDirect);
    if (readDirect > 0) {
        EXPECT_EQ(through, direct);
    }

    // The same bytes written both ways: the same count, and the same memory afterwards.
    const std::vector<uint8_t> bytes(size, 0x5A);
    const ssize_t wroteDirect = platform::WriteProcessMemory(child.Pid(), Address(), bytes.data(), size);
    std::vector<uint8_t> afterDirect(size, 0);
    const ssize_t readBack = platform::ReadProcessMemory(child.Pid(), Address(), afterDirect.data(), size);
    const std::vector<uint8_t> other(size, 0xA5);
    const ssize_t wroteThrough =
        platform::WriteMemoryDescriptor(mem.Get(), child.Pid(), Address(), other.data(), size);
    EXPECT_EQ(wroteThrough, wroteDirect);
    std::vector<uint8_t> afterThrough(size, 0);
    EXPECT_EQ(platform::ReadProcessMemory(child.Pid(), Address(), afterThrough.data(), size), readBack);
    if (readBack > 0) {
        for (size_t i = 0; i < size; ++i)
            EXPECT_EQ(afterThrough[i], afterDirect[i] == 0x5A ? 0xA5 : afterDirect[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, DescriptorRanges,
    testing::Values(RangeCase{"WritableValue", 1, 16, 8}, RangeCase{"ThreeWritablePages", 1, 0, 3 * 4096},
                    RangeCase{"ReadOnlyPage", 5, 8, 8}, RangeCase{"NoAccessPage", 4, 0, 8},
                    RangeCase{"WritableIntoNoAccess", 3, 4096 - 4, 8},
                    RangeCase{"NoAccessIntoWritable", 0, 4096 - 4, 8}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(DescriptorTest, PiecesAndLifeOfTheProcess)
{
    child.Put<uint32_t>(child.PageAddress(7), 0xCAFEBABE);
    const uint64_t addresses[] = {child.PageAddress(7), child.PageAddress(8), child.PageAddress(5)};
    uint8_t out[12] = {};
    int64_t got[3] = {-1, -1, -1};
    platform::ReadDescriptorPieces(mem.Get(), maps, child.Pid(), addresses, 3, 4, out, got);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 4);
    uint32_t first = 0;
    std::memcpy(&first, out, 4);
    EXPECT_EQ(first, 0xCAFEBABE);

    EXPECT_TRUE(platform::DescriptorAlive(mem.Get()));
    child.Exit();
    EXPECT_FALSE(platform::DescriptorAlive(mem.Get()));
    EXPECT_EQ(platform::ReadMemoryDescriptor(mem.Get(), maps, child.Pid(), addresses[0], out, 4), -1);
}

// The stream attached through a descriptor: short reads stop at the first unreadable
// page, writes to a read-only page change nothing, as with direct access.
TEST_F(DescriptorTest, StreamThroughTheDescriptor)
{
    TProcessStream stream;
    stream.AttachDescriptor(child.Pid(), std::move(mem));
    EXPECT_TRUE(stream.CanReadProcess());
    const uint64_t page = child.Page();
    std::vector<uint8_t> buf(3 * page);
    stream.SetPosition(static_cast<int64_t>(child.PageAddress(7)));
    EXPECT_EQ(stream.Read(buf.data(), static_cast<int64_t>(3 * page)), static_cast<int64_t>(page));
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(child.PageAddress(8)));

    StreamWriteDWord(stream, static_cast<int64_t>(child.PageAddress(2)), 0x12345678);
    EXPECT_EQ(StreamReadDWord(stream, static_cast<int64_t>(child.PageAddress(2))), 0x12345678u);
    const uint32_t before = StreamReadDWord(stream, static_cast<int64_t>(child.PageAddress(5)));
    stream.SetPosition(static_cast<int64_t>(child.PageAddress(5)));
    const uint32_t value = ~before;
    EXPECT_EQ(stream.Write(&value, 4), 0);
    EXPECT_EQ(StreamReadDWord(stream, static_cast<int64_t>(child.PageAddress(5))), before);

    child.Exit();
    EXPECT_FALSE(stream.CanReadProcess());
}

// The stream keeps the mappings it read between reads: memory the game maps or frees
// after that must still read as the direct calls read it.
TEST_F(DescriptorTest, StreamFollowsMappingChanges)
{
    TProcessStream stream;
    stream.AttachDescriptor(child.Pid(), std::move(mem));
    const auto page = static_cast<int64_t>(child.Page());
    std::vector<uint8_t> buf(static_cast<size_t>(page));
    auto readPage = [&](int index) { return stream.ReadAt(child.PageAddress(index), buf.data(), page); };

    ASSERT_EQ(readPage(7), page);
    EXPECT_EQ(readPage(8), 0);
    child.Protect(8, PROT_READ | PROT_WRITE);
    child.Put<uint32_t>(child.PageAddress(8), 0x600DF00D);
    EXPECT_EQ(readPage(8), page);
    EXPECT_EQ(StreamReadDWord(stream, static_cast<int64_t>(child.PageAddress(8))), 0x600DF00Du);

    child.Unmap(7);
    EXPECT_EQ(readPage(7), 0);
    EXPECT_EQ(readPage(8), page);
    // A read into the freed page delivers what lies in front of it.
    child.Protect(6, PROT_READ);
    buf.resize(static_cast<size_t>(2 * page));
    EXPECT_EQ(stream.ReadAt(child.PageAddress(6), buf.data(), 2 * page), page);

    // Where the kernel is asked at every read, a page made inaccessible is not read at
    // once, as with process_vm_readv.
    if (platform::MappingQueriesAnswered(child.Pid())) {
        child.Protect(8, PROT_NONE);
        EXPECT_EQ(readPage(8), 0);
    }
}

// The kernel's answer about the mappings in a range gives what the whole maps file
// gives, and follows the game's changes at once.
TEST_F(DescriptorTest, WritableLengthNowAsTheMapsFile)
{
    const uint64_t page = child.Page();
    auto fromFile = [&](uint64_t address, uint64_t count) {
        std::vector<platform::MapsEntry> maps;
        EXPECT_TRUE(platform::ReadMaps(child.Pid(), maps));
        return platform::WritableLength(maps, address, count);
    };
    const std::pair<int, uint64_t> ranges[] = {{1, 3 * page}, {1, 4 * page}, {2, 8}, {3, page + 8}, {4, 8},
                                               {5, 8},        {7, 2 * page}, {0, 2 * page}};
    for (const auto& [index, count] : ranges) {
        const uint64_t at = child.PageAddress(index) + (index == 2 ? 16 : 0);
        EXPECT_EQ(platform::WritableLengthNow(child.Pid(), at, count), fromFile(at, count)) << "page " << index;
    }
    child.Protect(2, PROT_READ);
    EXPECT_EQ(platform::WritableLengthNow(child.Pid(), child.PageAddress(1), 3 * page), page);
    child.Protect(4, PROT_READ | PROT_WRITE);
    child.Protect(2, PROT_READ | PROT_WRITE);
    EXPECT_EQ(platform::WritableLengthNow(child.Pid(), child.PageAddress(1), 5 * page), 4 * page);
}

TEST(WritableLength, CoversContiguousWritableMappingsOnly)
{
    const auto maps = platform::ParseMaps(
        "1000-3000 rw-p 00000000 00:00 0\n"
        "3000-4000 rw-p 00000000 00:00 0\n"
        "4000-5000 r--p 00000000 00:00 0\n"
        "6000-7000 rw-p 00000000 00:00 0\n");
    const struct {
        uint64_t address, count, expected;
    } cases[] = {
        {0x1000, 8, 8},            {0x2FFC, 8, 8},       // across two adjacent writable mappings
        {0x3FFC, 8, 4},            {0x4000, 8, 0},       // up to the read-only one; inside it
        {0x5FFC, 8, 0},            {0x6FFC, 8, 4},       // a gap; the end of the last mapping
        {0x0800, 8, 0},            {0x1000, 0x4000, 0x3000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WritableLength(maps, c.address, c.count), c.expected) << std::hex << c.address;
}

}  // namespace
