#include "Exceptions.h"
#include "FileStream.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

template <typename S>
class GrowableStreamTest : public ::testing::Test {
protected:
    std::unique_ptr<TStream> stream = Factory<S>::Make();
};

using GrowableStreams = ::testing::Types<TMemoryStream, TFileStream>;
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
        EXPECT_EQ(e.Message(), "Cannot open file /nonexistent-dir/x.sav");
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

}  // namespace
