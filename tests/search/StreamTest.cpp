#include "core/Exceptions.h"
#include "search/FileStream.h"
#include "search/MemoryStream.h"
#include "search/PagedFileStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))).string();
}

template <typename S>
struct Factory;

template <>
struct Factory<TMemoryStream> {
    static std::unique_ptr<TStream> Make() { return std::make_unique<TMemoryStream>(); }
};

template <>
struct Factory<TFileStream> {
    static std::unique_ptr<TStream> Make()
    {
        return std::make_unique<TFileStream>(TempPath("zarn-stream-test"), TFileMode::fmCreate);
    }
};

template <>
struct Factory<TPagedFileStream> {
    static std::unique_ptr<TStream> Make() { return std::make_unique<TPagedFileStream>(); }
};

template <typename S>
class GrowableStreamTest : public ::testing::Test {
protected:
    std::unique_ptr<TStream> stream = Factory<S>::Make();
};

using GrowableStreams = ::testing::Types<TMemoryStream, TFileStream, TPagedFileStream>;
TYPED_TEST_SUITE(GrowableStreamTest, GrowableStreams);

TYPED_TEST(GrowableStreamTest, ReadWriteSeekContract)
{
    TStream& s = *this->stream;
    EXPECT_EQ(s.Size(), 0);
    const char text[] = "abcdef";
    EXPECT_EQ(s.Write(text, 6), 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 3);
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 16), 3);  // reads past the end deliver only what is there
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Read(buf, 0), 0);

    // A write past the end lengthens the stream with a zero-filled gap.
    s.SetPosition(10);
    EXPECT_EQ(s.Write("Z", 1), 1);
    EXPECT_EQ(s.Size(), 11);
    s.SetPosition(6);
    uint8_t gap[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(s.Read(gap, 5), 5);
    EXPECT_EQ(gap[0] | gap[1] | gap[2] | gap[3], 0);
    EXPECT_EQ(gap[4], 'Z');

    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
}

TEST(FileStream, OpenErrorsNameTheFile)
{
    try {
        TFileStream f("/nonexistent-dir/x.sav", TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file /nonexistent-dir/x.sav: No such file or directory");
    }
    EXPECT_THROW(TFileStream("/nonexistent-dir/x.sav", TFileMode::fmCreate), EFCreateError);
}

TEST(MemoryStream, SaveReplacesTheFileWholeOrNotAtAll)
{
    const std::string path = TempPath("zarn-memstream");
    TMemoryStream s;
    s.Write("hello", 5);
    s.SaveToFile(path);
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Bytes(), s.Bytes());
    EXPECT_THROW(s.SaveToFile("/nonexistent-dir/file.bin"), EFCreateError);
    EXPECT_THROW(back.LoadFromFile("/nonexistent-dir/file.bin"), EFOpenError);
    EXPECT_EQ(back.Bytes().size(), 5u);  // a failed load keeps the old content
    std::remove(path.c_str());
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// The paged stream over a file must read, after any edits, what the whole file in memory
// would: writes across page borders, past the end, and cuts that grow back with zeros.
TEST(PagedFileStream, EditsReadAsTheWholeFileInMemoryWould)
{
    const std::string path = TempPath("zarn-paged");
    WriteBytes(path, Pattern(3 * TPagedFileStream::PageSize + 100));
    TPagedFileStream paged;
    paged.LoadFromFile(path);
    TMemoryStream model;
    model.LoadFromFile(path);
    EXPECT_EQ(paged.EditedPages(), 0u);

    struct TStep {
        const char* What;
        int64_t Position;
        int64_t Count;  // bytes to write, or the new size when negative
    };
    static_assert(TPagedFileStream::PageSize == 4096, "the steps are laid out on 4 KiB pages");
    for (const TStep& step : {TStep{"inside a page", 10, 5}, TStep{"across a border", 4090, 20},
                              TStep{"over the end", 3 * 4096 + 90, 30}, TStep{"far past the end", 5 * 4096 + 3, 2},
                              TStep{"cut inside an edited page", 0, -(3 * 4096 + 95)},
                              TStep{"cut inside an unedited page", 0, -(2 * 4096 + 7)},
                              TStep{"grow back", 0, -(4 * 4096)}, TStep{"write after the cut", 2 * 4096 + 1, 3}}) {
        for (TStream* s : {static_cast<TStream*>(&paged), static_cast<TStream*>(&model)}) {
            if (step.Count < 0) {
                s->SetSize(-step.Count);
                continue;
            }
            std::vector<uint8_t> data(static_cast<size_t>(step.Count), static_cast<uint8_t>(0xA0 + step.Count));
            s->SetPosition(step.Position);
            ASSERT_EQ(s->Write(data.data(), step.Count), step.Count);
        }
        EXPECT_EQ(paged.Size(), model.Size()) << step.What;
        EXPECT_EQ(paged.Bytes(), model.Bytes()) << step.What;
        // Reads that start mid-page and end past the end.
        uint8_t a[300] = {};
        uint8_t b[300] = {};
        EXPECT_EQ(paged.ReadAt(4000, a, sizeof a), model.ReadAt(4000, b, sizeof b)) << step.What;
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << step.What;
    }
    EXPECT_LE(paged.EditedPages(), 4u);

    // Saved over its own file, the content is what was shown.
    paged.SaveToFile(path);
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Bytes(), model.Bytes());
    EXPECT_EQ(paged.Bytes(), model.Bytes());
    std::remove(path.c_str());
}

TEST(PagedFileStream, OpensHugeFilesWithoutReadingAndRefusesWhatIsNoFile)
{
    const std::string path = TempPath("zarn-paged-huge");
    WriteBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), 3'000'000'000LL), 0);  // sparse
    TPagedFileStream s;
    s.LoadFromFile(path);
    EXPECT_EQ(s.Size(), 3'000'000'000LL);
    s.SetPosition(0xBFFFFFF0LL - 0x40000000LL);
    EXPECT_EQ(s.Write("\x12\x34", 2), 2);
    uint8_t back[4] = {9, 9, 9, 9};
    EXPECT_EQ(s.ReadAt(0xBFFFFFF0LL - 0x40000000LL - 1, back, 4), 4);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0x12);
    EXPECT_EQ(back[2], 0x34);
    EXPECT_EQ(s.EditedPages(), 1u);
    std::remove(path.c_str());

    const std::string fifo = TempPath("zarn-paged-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = "/nonexistent-dir/x.sav";
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {fifo, "Cannot open file " + fifo + ": not a regular file"},
             {"/dev/zero", "Cannot open file /dev/zero: not a regular file"},
             {missing, "Cannot open file " + missing + ": No such file or directory"}}) {
        try {
            s.LoadFromFile(name);
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    EXPECT_EQ(s.Size(), 3'000'000'000LL) << "a failed open keeps the content";
    std::remove(fifo.c_str());
}

}  // namespace
