// What every stream promises a reader: a read delivers every byte there is from its
// position up to the first one that cannot be read (the end of a file or of memory, an
// unreadable page, the end of a region's saved bytes), wherever the read starts and
// however long it is; the position moves over exactly the bytes delivered; ReadAt and
// ReadPieces deliver the same bytes.
#include "support/TestProcess.h"
#include "memory/uProcessStream.h"
#include "core/KRTUtils.h"
#include "search/FileStream.h"
#include "search/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// A stream whose readable bytes from Base on are Bytes; nothing after them can be read.
struct TStreamCase {
    std::unique_ptr<TStream> Stream;
    uint64_t Base = 0;
    std::vector<uint8_t> Bytes;
    uint64_t Page = 4096;
    // What the stream stands on.
    std::unique_ptr<TTestTarget> Child;
    std::unique_ptr<TStream> File;
    std::string FileName;

    ~TStreamCase()
    {
        Stream.reset();
        File.reset();
        if (!FileName.empty()) std::remove(FileName.c_str());
    }
};

// Three pages of bytes that differ from their neighbours.
std::vector<uint8_t> Pattern(uint64_t page)
{
    std::vector<uint8_t> bytes(3 * page);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

struct MemoryCase {
    static void Make(TStreamCase& c)
    {
        c.Page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        c.Bytes = Pattern(c.Page);
        c.Stream = std::make_unique<TMemoryStream>();
        c.Stream->Write(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    }
};

struct FileCase {
    static void Make(TStreamCase& c)
    {
        c.Page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        c.Bytes = Pattern(c.Page);
        c.FileName = (std::filesystem::temp_directory_path() / ("zarn-contract." + std::to_string(::getpid()))).string();
        c.Stream = std::make_unique<TFileStream>(c.FileName, TFileMode::fmCreate);
        c.Stream->Write(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    }
};

// The child's pages 1 to 3 are readable, page 4 is not.
void FillChild(TStreamCase& c)
{
    c.Child = std::make_unique<TTestTarget>();
    c.Page = c.Child->Page();
    c.Base = c.Child->PageAddress(1);
    c.Bytes = Pattern(c.Page);
    for (uint64_t at = 0; at < c.Bytes.size(); at += c.Page) c.Child->Write(c.Base + at, c.Bytes.data() + at, c.Page);
}

struct ProcessCase {
    static void Make(TStreamCase& c)
    {
        FillChild(c);
        auto stream = std::make_unique<TProcessStream>();
        stream->SetProcessID(c.Child->Pid());
        c.Stream = std::move(stream);
    }
};

// A snapshot of the child read back: the region of pages 1 to 3 is saved whole.
struct SnapshotCase {
    static void Make(TStreamCase& c)
    {
        FillChild(c);
        TProcessStream process;
        process.SetProcessID(c.Child->Pid());
        c.File = std::make_unique<TMemoryStream>();
        process.SaveSnapshot(*c.File, MEM_COMMIT);
        c.Stream = std::make_unique<TProcessSavedStream>(*c.File);
    }
};

template <typename Maker>
class StreamContractTest : public ::testing::Test {
protected:
    TStreamCase c;
    void SetUp() override { Maker::Make(c); }
};

using StreamKinds = ::testing::Types<MemoryCase, FileCase, ProcessCase, SnapshotCase>;
TYPED_TEST_SUITE(StreamContractTest, StreamKinds);

TYPED_TEST(StreamContractTest, ReadsDeliverEveryByteUpToTheFirstUnreadableOne)
{
    TStreamCase& c = this->c;
    TStream& s = *c.Stream;
    const auto page = static_cast<int64_t>(c.Page);
    const auto span = static_cast<int64_t>(c.Bytes.size());
    struct Read {
        int64_t offset;  // from Base
        int64_t count;
    };
    for (const Read& r : {
             Read{0, span},                // all of it
             Read{0, span + 10},           // a tail past the end
             Read{100, span},              // from inside a page across the end
             Read{100, span - 200},        // from inside a page, ending inside one
             Read{page - 8, 16},           // across a page boundary, all readable
             Read{span - 128, 256},        // shorter than a page, touching the end
             Read{span - 128, 128},        // up to the end exactly
             Read{span - 1, 3 * page},     // one byte, then several pages of nothing
             Read{span, 16},               // nothing there
             Read{50, 0},                  // nothing asked
         }) {
        SCOPED_TRACE("offset " + std::to_string(r.offset) + " count " + std::to_string(r.count));
        const int64_t expected = std::max<int64_t>(0, std::min(r.count, span - r.offset));
        const auto at = static_cast<int64_t>(c.Base) + r.offset;
        const std::vector<uint8_t> want(c.Bytes.begin() + r.offset, c.Bytes.begin() + r.offset + expected);

        std::vector<uint8_t> buf(static_cast<size_t>(r.count) + 1, 0xEE);
        s.SetPosition(at);
        ASSERT_EQ(s.Read(buf.data(), r.count), expected);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + expected), want);
        EXPECT_EQ(s.Position(), at + expected);

        ASSERT_TRUE(s.CanReadAt());
        std::fill(buf.begin(), buf.end(), 0xEE);
        ASSERT_EQ(s.ReadAt(static_cast<uint64_t>(at), buf.data(), r.count), expected);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + expected), want);

        if (r.count == 0) continue;
        // Two pieces: the one under test and a whole readable one before it.
        const uint64_t positions[2] = {c.Base, static_cast<uint64_t>(at)};
        std::vector<uint8_t> pieces(2 * static_cast<size_t>(r.count), 0xEE);
        int64_t got[2] = {-1, -1};
        s.ReadPieces(positions, 2, r.count, pieces.data(), got);
        EXPECT_EQ(got[0], std::min(r.count, span));
        ASSERT_EQ(got[1], expected);
        EXPECT_EQ(std::vector<uint8_t>(pieces.begin() + r.count, pieces.begin() + r.count + expected), want);
    }
}

// Many ranges in one call read as ReadAt reads each, up to the first that comes short;
// and a stream that tells where reads can go on tells the truth: nothing before the start
// it gives can be read, and the start can.
TYPED_TEST(StreamContractTest, RangesReadAsReadAtAndNextReadableTellsTheTruth)
{
    TStreamCase& c = this->c;
    const TStream& s = *c.Stream;
    const uint64_t span = c.Bytes.size();
    for (const uint64_t offset : {uint64_t{0}, uint64_t{100}, c.Page - 8, span - 1, span, span + 5}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const uint64_t at = c.Base + offset;
        const uint64_t count = 2 * c.Page;
        const int64_t expected = static_cast<int64_t>(std::min(count, span - std::min(span, offset)));
        const uint64_t positions[3] = {c.Base, at, c.Base};
        const uint64_t lengths[3] = {span, count, 16};
        std::vector<uint8_t> out(span + count + 16, 0xEE);
        int64_t got[3] = {-1, -1, -1};
        const bool whole = expected == static_cast<int64_t>(count);
        ASSERT_EQ(s.ReadRanges(positions, lengths, 3, out.data(), got), whole ? 3u : 2u);
        EXPECT_EQ(got[0], static_cast<int64_t>(span));
        ASSERT_EQ(got[1], expected);
        EXPECT_TRUE(std::equal(out.begin() + static_cast<int64_t>(span), out.begin() + static_cast<int64_t>(span) + expected,
                               c.Bytes.begin() + static_cast<int64_t>(std::min(span, offset))));
        if (whole) {
            EXPECT_EQ(got[2], 16);
        }

        uint64_t start = 0, end = 0;
        const TReadable answer = s.NextReadable(at, start, end);
        uint8_t byte = 0;
        if (offset < span) {
            ASSERT_EQ(answer, TReadable::Range);
            EXPECT_LE(start, at);
            EXPECT_EQ(end, c.Base + span);
        } else if (answer == TReadable::Range) {
            EXPECT_GT(start, at);
            EXPECT_EQ(s.ReadAt(start, &byte, 1), 1);
            EXPECT_EQ(s.ReadAt(at, &byte, 1), 0);
            EXPECT_EQ(s.ReadAt(start - 1, &byte, 1), 0);
        } else {
            EXPECT_EQ(answer, TReadable::Nothing);
        }
    }
}

TEST(ProcessStreamWrite, AWriteThatWouldStopHalfwayChangesNothing)
{
    TTestTarget child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    const uint64_t page = child.Page();
    const std::vector<uint8_t> ones(16, 0x11), twos(16, 0x22);
    struct Case {
        uint64_t address;
        bool writable;
    };
    // Pages 1 to 3 and 7 may be written, 4 and 8 may not: each range starts in a writable page.
    for (const Case& w : {Case{child.PageAddress(4) - 8, false}, Case{child.PageAddress(8) - 8, false},
                          Case{child.PageAddress(2) - 8, true}, Case{child.PageAddress(7) + page / 2, true}}) {
        SCOPED_TRACE(AddressToText(w.address));
        child.Write(w.address, ones.data(), 8);
        stream.SetPosition(static_cast<int64_t>(w.address));
        EXPECT_EQ(stream.Write(twos.data(), 16), w.writable ? 16 : 0);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(w.address + (w.writable ? 16 : 0)));
        uint8_t back[8] = {};
        stream.SetPosition(static_cast<int64_t>(w.address));
        ASSERT_EQ(stream.Read(back, 8), 8);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 8), w.writable ? std::vector<uint8_t>(8, 0x22) : std::vector<uint8_t>(8, 0x11));
    }
}

TEST(VirtualQuery, WritableRangeNeedsWritableMappingsWithoutGaps)
{
    const auto maps = platform::ParseMaps(
        "1000-3000 rw-p 00000000 00:00 0\n"
        "3000-4000 rw-p 00000000 00:00 0\n"
        "4000-5000 r--p 00000000 00:00 0\n"
        "6000-7000 rw-p 00000000 00:00 0\n"
        "7000-8000 -w-p 00000000 00:00 0\n");
    struct Case {
        uint64_t address, count;
        bool writable;
    };
    for (const Case& c : {Case{0x1000, 0x3000, true}, Case{0x2ff8, 16, true}, Case{0x3ff8, 16, false},
                          Case{0x5ff8, 16, false}, Case{0x6ff8, 16, true}, Case{0x7ff8, 16, false},
                          Case{0x800, 16, false}, Case{0x4000, 0, true},
                          Case{0xFFFFFFFFFFFFFFF8ull, 16, false}}) {
        EXPECT_EQ(platform::WritableLength(maps, c.address, c.count) == c.count, c.writable)
            << std::hex << c.address << " " << c.count;
    }
}

// Where the kernel does not answer questions about single mappings, the maps file says
// where reads can go on: the readable mapping holding the address or the first after it,
// with the readable ones right behind it.
TEST(NextReadable, FromTheMapsFile)
{
    const auto maps = platform::ParseMaps(
        "1000-3000 rw-p 00000000 00:00 0\n"
        "3000-4000 r--p 00000000 00:00 0\n"
        "4000-5000 ---p 00000000 00:00 0\n"
        "6000-7000 -w-p 00000000 00:00 0\n"
        "8000-9000 rw-p 00000000 00:00 0\n");
    using A = platform::TMappingQuery::TAnswer;
    struct Case {
        uint64_t address;
        A answer;
        uint64_t start, end;
    };
    for (const Case& c : {Case{0x800, A::Found, 0x1000, 0x4000}, Case{0x2ff8, A::Found, 0x1000, 0x4000},
                          Case{0x4000, A::Found, 0x8000, 0x9000}, Case{0x6800, A::Found, 0x8000, 0x9000},
                          Case{0x9000, A::None, 0, 0}}) {
        uint64_t start = 0, end = 0;
        ASSERT_EQ(platform::NextReadableMapping(maps, c.address, start, end), c.answer) << std::hex << c.address;
        if (c.answer != A::Found) continue;
        EXPECT_EQ(start, c.start) << std::hex << c.address;
        EXPECT_EQ(end, c.end) << std::hex << c.address;
    }
}

}  // namespace
