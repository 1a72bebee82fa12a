// Saves of large files copy what the file holds, not its holes: a clone where the
// filesystem shares blocks, else the data only, with the edited ranges written on top.
#include "platform/FileCopy.h"
#include "support/ReflinkMount.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs platform::WriteFileAtomically and platform::TFrozenFile on sparse files and judges them by
// the bytes read back, the blocks allocated and the counts in content.Report. MakeSparse lays out
// the base, TOpenFile holds it open, and EditedContent describes a save as that descriptor plus
// one overlay whose bytes come from a callback. The content takes only the descriptor's number, so
// the TOpenFile must outlive the write. The clone test skips without a reflink mount, and the
// refused frozen copy skips where reflinks work.
constexpr uint64_t kMiB = 1u << 20;

// A sparse file of `size` bytes with "base" at 0 and at 40 MiB.
void MakeSparse(const std::string& path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "base", 4, 0), 4);
    // Lengthens the file when `size` is smaller: a call with 4096 ends up with a file of 40 MiB +
    // 4 bytes.
    ASSERT_EQ(::pwrite(fd, "base", 4, static_cast<off_t>(40 * kMiB)), 4);
    ::close(fd);
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t count)
{
    std::string out(count, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, out.data(), count, static_cast<off_t>(offset));
    if (fd >= 0) ::close(fd);
    // Cut to what was read, so a range that crosses the end gives a shorter string and a failed
    // open or read an empty one.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

uint64_t Allocated(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // st_blocks counts units of 512 bytes whatever the filesystem's block size, so this is the
    // space used and not the length.
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

struct TOpenFile {
    explicit TOpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~TOpenFile() { if (fd >= 0) ::close(fd); }
    int fd;
};

// The edit: "EDIT" at 20 MiB, in one page written over the base.
platform::TLayeredContent EditedContent(int base, uint64_t size)
{
    platform::TLayeredContent c;
    c.BaseFd = base;
    c.BaseBytes = size;
    c.ContentSize = size;
    // Start and end of the edit, the end excluded: 4096 bytes, the very count the reflink test
    // expects in BytesWritten.
    c.Overlays = {{20 * kMiB, 20 * kMiB + 4096}};
    c.Read = [](uint64_t offset, void* buffer, size_t count) {
        std::memset(buffer, 0, count);
        // The text appears only in a read that begins exactly at the overlay's start; a read from
        // elsewhere in the page gets zeros.
        if (offset == 20 * kMiB) std::memcpy(buffer, "EDIT", 4);
        return true;
    };
    return c;
}

struct HoleCase {
    const char* name;
    const char* folder;  // "" for the test's own folder under /tmp
    bool fromBase;       // the base file, or a reader supplying every block
};

class HolesTest : public ::testing::TestWithParam<HoleCase> {};

TEST_P(HolesTest, HolesStayHolesAndOnlyDataIsWritten)
{
    const HoleCase& hc = GetParam();
    TTempFolder tmp;
    std::string folder = *hc.folder ? std::string(hc.folder) : tmp.Path();
    // An array and not a pointer to a literal, because mkdtemp writes the folder's final name over
    // the X's.
    char shm[] = "/dev/shm/zarn-holes-XXXXXX";
    if (*hc.folder) {
        ASSERT_NE(::mkdtemp(shm), nullptr);
        folder = shm;
    }
    const std::string base = folder + "/base.sav";
    const std::string saved = folder + "/saved.sav";
    const uint64_t size = 64 * kMiB;
    MakeSparse(base, size);
    TOpenFile file(base);
    platform::TLayeredContent content = EditedContent(file.fd, size);
    // Without a base or overlays the writer has only Read to go by, so the holes must be found
    // from the zeros it returns.
    if (!hc.fromBase) {
        content.BaseFd = -1;
        content.Overlays.clear();
        content.Read = [&](uint64_t offset, void* buffer, size_t count) {
            // The whole content: the base's bytes with the edit.
            const std::string bytes = ReadAt(base, offset, count);
            std::memcpy(buffer, bytes.data(), count);
            // Patches the piece that covers the edit, wherever it starts: a read of 8 MiB from 16
            // MiB gets "EDIT" 4 MiB into its buffer.
            if (offset <= 20 * kMiB && 20 * kMiB < offset + count)
                std::memcpy(static_cast<char*>(buffer) + (20 * kMiB - offset), "EDIT", 4);
            return bytes.size() == count;
        };
    }
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(saved, content, &error)) << error;

    EXPECT_EQ(ReadAt(saved, 0, 4), "base");
    EXPECT_EQ(ReadAt(saved, 20 * kMiB, 4), "EDIT");
    EXPECT_EQ(ReadAt(saved, 40 * kMiB, 4), "base");
    // Asks for 8 bytes where 4 remain: a longer file would return more and a shorter one fewer, so
    // this checks the exact size.
    EXPECT_EQ(ReadAt(saved, size - 4, 8), std::string(4, '\0')) << "the size is kept";
    // The pages at 0, 20 MiB and 40 MiB: 12288 bytes at most.
    EXPECT_LE(content.Report.BytesWritten, 3 * 4096u) << "three pages hold data";
    EXPECT_LE(Allocated(saved), 1 * kMiB) << "64 MiB of holes stay holes";
    if (*hc.folder) {
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Filesystems, HolesTest,
                         ::testing::Values(HoleCase{"TmpFromBase", "", true}, HoleCase{"TmpFromReader", "", false},
                                           HoleCase{"TmpfsFromBase", "/dev/shm", true},
                                           HoleCase{"TmpfsFromReader", "/dev/shm", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileCopy, OnAReflinkFilesystemTheBaseIsClonedAndOnlyTheEditIsWritten)
{
    TReflinkMount xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.Why();
    const std::string base = xfs.File("base.sav");
    const uint64_t size = 3ull << 30;
    MakeSparse(base, size);
    // Data that a copy would have to write: 16 MiB of it.
    {
        const int fd = ::open(base.c_str(), O_WRONLY);
        // Written at 1 GiB, away from the edit at 20 MiB, so that a plain copy would show in
        // BytesWritten as far more than 4096.
        const std::vector<char> block(16 * kMiB, 'd');
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(1ull << 30)),
                  static_cast<ssize_t>(block.size()));
        ::close(fd);
    }
    TOpenFile file(base);
    const platform::TLayeredContent content = EditedContent(file.fd, size);
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(xfs.File("saved.sav"), content, &error)) << error;
    EXPECT_TRUE(content.Report.Cloned);
    EXPECT_EQ(content.Report.BytesWritten, 4096u);
    EXPECT_EQ(ReadAt(xfs.File("saved.sav"), 20 * kMiB, 4), "EDIT");
    EXPECT_EQ(ReadAt(xfs.File("saved.sav"), (1ull << 30) + 5, 2), "dd");

    // The frozen copy of an open file keeps what the file held, whatever is written to it.
    platform::TFrozenFile frozen;
    ASSERT_TRUE(frozen.Create(file.fd, base));
    {
        const int fd = ::open(base.c_str(), O_WRONLY);
        // Changes the base in place, so file.fd sees the same inode change; the truncation to 10
        // bytes also drops the "base" at 40 MiB. The two reads below therefore cover cut-off and
        // overwritten data in turn.
        ASSERT_EQ(::pwrite(fd, "NEW!", 4, 0), 4);
        ASSERT_EQ(::ftruncate(fd, 10), 0);
        ::close(fd);
    }
    char back[4] = {};
    ASSERT_EQ(frozen.ReadAt(40 * kMiB, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "base");
    ASSERT_EQ(frozen.ReadAt(0, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "base");
}

TEST(FileCopy, WithoutReflinksNoFrozenCopyIsPretended)
{
    TTempFolder tmp;
    MakeSparse(tmp.File("base.sav"), kMiB * 41);
    // With "always", cp fails instead of falling back to a plain copy, so exit status 0 proves
    // that blocks can be shared here.
    if (::system(("cp --reflink=always '" + tmp.File("base.sav") + "' '" + tmp.File("probe") + "' 2>/dev/null").c_str()) == 0)
        GTEST_SKIP() << "this temporary folder has reflinks";
    TOpenFile file(tmp.File("base.sav"));
    platform::TFrozenFile frozen;
    EXPECT_FALSE(frozen.Create(file.fd, tmp.File("base.sav")));
    EXPECT_FALSE(frozen.IsOpen());
}

TEST(FileCopy, ACancelledCopyLeavesTheOldFileAndNoTemporary)
{
    TTempFolder tmp;
    const std::string base = tmp.File("base.sav");
    const std::string target = tmp.File("target.sav");
    MakeSparse(base, 64 * kMiB);
    MakeSparse(target, 4096);
    TOpenFile file(base);
    platform::TLayeredContent content = EditedContent(file.fd, 64 * kMiB);
    int steps = 0;
    // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and cancels.
    content.Step = [&](uint64_t, uint64_t) { return ++steps < 2; };  // stop after the first piece
    std::string error;
    EXPECT_FALSE(platform::WriteFileAtomically(target, content, &error));
    EXPECT_EQ(error, platform::kCopyCancelled);
    EXPECT_EQ(ReadAt(target, 0, 4096), "base" + std::string(4092, '\0'));
    std::string names;
    FILE* ls = ::popen(("ls -A '" + tmp.Path() + "'").c_str(), "r");
    char line[256];
    while (std::fgets(line, sizeof line, ls)) names += line;
    ::pclose(ls);
    // ls -A lists dot files too, so a leftover temporary with a hidden name would show up here.
    EXPECT_EQ(names, "base.sav\ntarget.sav\n");
}

}  // namespace
