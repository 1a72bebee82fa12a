/*
 * Runs three stream kinds through one read, write and seek contract, then presses the paged stream
 * on edits, huge files, changes made from outside and saving. The usual method is to build a known
 * byte pattern on disk, load it, edit through the stream, and compare the result with a model:
 * either a memory stream given the same steps or a plain vector patched by hand. Small helpers
 * create, age, overwrite and read back the files without going through the streams, so a stream
 * fault cannot hide in its own check. Order matters in the outside-change tests: the file is dated
 * back before it is loaded, and altered only afterwards.
 */
#include "core/Exceptions.h"
#include "search/FileStream.h"
#include "search/MemoryStream.h"
#include "search/PagedFileStream.h"
#include "support/ReflinkMount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps test processes running at the same time apart. Within one process the same
// name gives the same path again, so tests that must not share a file need different names.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))).string();
}

// Declared without a body, so adding a stream type to the typed suite without a specialization
// here fails to compile.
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

// GoogleTest builds a new fixture for each test, so a test starts with a newly made stream. It is
// held as the base type, which keeps the test body the same for all three kinds.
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
    // Seek returns the new absolute position: with 6 bytes, two back from the end is 4, and one
    // back from there is 3. That leaves "def" for the next read.
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 3);
    // Zero-filled because Read adds no terminator; the string comparison below relies on the zero
    // after the three bytes delivered.
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 16), 3);  // reads past the end deliver only what is there
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Read(buf, 0), 0);

    // A write past the end lengthens the stream with a zero-filled gap.
    s.SetPosition(10);
    // The stream ends at 6 and the write lands at 10, so bytes 6 to 9 become the gap and the size
    // becomes 11.
    EXPECT_EQ(s.Write("Z", 1), 1);
    EXPECT_EQ(s.Size(), 11);
    s.SetPosition(6);
    // Starts as ones, so zeros found afterwards must have come from the stream and not from the
    // buffer.
    uint8_t gap[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(s.Read(gap, 5), 5);
    EXPECT_EQ(gap[0] | gap[1] | gap[2] | gap[3], 0);
    EXPECT_EQ(gap[4], 'Z');

    // The position stands at 11 here, so the cut also covers shrinking a stream to below its
    // current position.
    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
}

TEST(FileStream, OpenErrorsNameTheFile)
{
    try {
        TFileStream f("/nonexistent-dir/x.sav", TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // The text is compared whole, including the system's reason, so a change of wording in the
        // exception breaks this test.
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

// The second term shifts the values by one every 256 bytes, so a block read from the wrong place
// shows up. Bytes 0, 256 and 4096 hold 0, 1 and 16, and the sequence repeats only after 64 KiB.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

// The temporary is destroyed at the end of the statement, which flushes and closes the file before
// the caller goes on. An existing file is emptied first, and an empty vector leaves a file of zero
// bytes.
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

    // The sign of Count picks the operation: a positive one writes at Position, a negative one
    // sets the size to its absolute value and ignores Position.
    struct TStep {
        const char* What;
        int64_t Position;
        int64_t Count;  // bytes to write, or the new size when negative
    };
    static_assert(TPagedFileStream::PageSize == 4096, "the steps are laid out on 4 KiB pages");
    // Each step builds on the one before. From 12388 bytes, the write at 12378 stretches the file
    // to 12408 and the far one to 20485; the cuts then leave 12383 and 8199, and growing to 16384
    // must show zeros from 8199 on, not the bytes that were cut away.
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
            // The fill value depends on the count, and the write counts all differ, so each step
            // leaves its own mark: 5 bytes of 0xA5, 20 of 0xB4.
            std::vector<uint8_t> data(static_cast<size_t>(step.Count), static_cast<uint8_t>(0xA0 + step.Count));
            s->SetPosition(step.Position);
            ASSERT_EQ(s->Write(data.data(), step.Count), step.Count);
        }
        EXPECT_EQ(paged.Size(), model.Size()) << step.What;
        EXPECT_EQ(paged.Bytes(), model.Bytes()) << step.What;
        // Reads that start mid-page and end past the end.
        uint8_t a[300] = {};
        uint8_t b[300] = {};
        // Covers 4000 to 4299, so 96 bytes come from page 0 and 204 from page 1, joined in one
        // read.
        EXPECT_EQ(paged.ReadAt(4000, a, sizeof a), model.ReadAt(4000, b, sizeof b)) << step.What;
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << step.What;
    }
    // The final 16384 bytes span four pages, so four is the ceiling. Page 5, touched by the far
    // write, was cut away and must not be counted any more.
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
    // Three billion bytes do not fit in a signed 32-bit integer, so a size narrowed on the way
    // would show in the next checks.
    ASSERT_EQ(::truncate(path.c_str(), 3'000'000'000LL), 0);  // sparse
    TPagedFileStream s;
    s.LoadFromFile(path);
    EXPECT_EQ(s.Size(), 3'000'000'000LL);
    // Comes to 0x7FFFFFF0, just under 2 GiB. At offset 0xFF0 of its page, the two bytes stay
    // inside one page, hence the single edited page expected below.
    s.SetPosition(0xBFFFFFF0LL - 0x40000000LL);
    EXPECT_EQ(s.Write("\x12\x34", 2), 2);
    uint8_t back[4] = {9, 9, 9, 9};
    // Starts one byte before the edit, so a single read joins an untouched zero with the two
    // written bytes.
    EXPECT_EQ(s.ReadAt(0xBFFFFFF0LL - 0x40000000LL - 1, back, 4), 4);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0x12);
    EXPECT_EQ(back[2], 0x34);
    EXPECT_EQ(s.EditedPages(), 1u);
    std::remove(path.c_str());

    const std::string fifo = TempPath("zarn-paged-fifo");
    // A plain blocking open of a FIFO for reading waits for a writer, and none exists here, so the
    // load has to refuse it without hanging. Reading /dev/zero would never reach an end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = "/nonexistent-dir/x.sav";
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {fifo, "Cannot open file " + fifo + ": not a regular file"},
             {"/dev/zero", "Cannot open file /dev/zero: not a regular file"},
             {missing, "Cannot open file " + missing + ": No such file or directory"}}) {
        try {
            s.LoadFromFile(name);
            // A non-fatal failure, so the remaining names are still tried.
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    EXPECT_EQ(s.Size(), 3'000'000'000LL) << "a failed open keeps the content";
    std::remove(fifo.c_str());
}


// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Dates the file an hour back, so that a change the test makes gets a time of its own:
// file times advance in clock ticks, and a write in the tick of the open would not show.
void Age(const std::string& path)
{
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Opens without truncating or creating, so the same file keeps its length and only the given bytes
// change. The text's terminating zero is not written. A failed assertion returns from this helper
// only, not from the calling test.
void WriteInPlace(const std::string& path, off_t offset, const char* text)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text, std::strlen(text), offset), static_cast<ssize_t>(std::strlen(text)));
    ::close(fd);
}

// Another program changes the open file; what the stream shows and saves is the file as
// it was opened with the edits, never a mix of that and the new file.
struct OutsideChange {
    // Becomes part of both the temporary path and the generated test name, so it must hold only
    // characters GoogleTest accepts in names.
    const char* name;
    void (*change)(const std::string& path);
    bool inPlace;  // the opened file itself changed (not replaced by another one)
};

// The instantiation below picks entries by index, so their order matters. The lambdas capture
// nothing, which lets them convert to plain function pointers.
const OutsideChange kOutsideChanges[] = {
    {"WrittenInPlace",
     [](const std::string& path) {
         // The two spots differ on purpose: 0x20 shares page 0 with the test's own edit at 0x10,
         // while 0x2000 begins page 2, which the test leaves unedited. The file's length stays the
         // same.
         WriteInPlace(path, 0x20, "OUT!");
         WriteInPlace(path, 0x2000, "OUT!");
     },
     true},
    {"Truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, true},
    {"ReplacedByRename",
     [](const std::string& path) {
         // Renaming puts a different file under the name; the one opened earlier lives on for
         // whoever still holds it open.
         WriteBytes(path + ".new", std::vector<uint8_t>(100, 0xEE));
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
     },
     false},
};

struct OutsideCase {
    OutsideChange change;
    bool readWhole;  // a small file read whole, or one served from the file itself
};

class PagedOutsideChangeTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(PagedOutsideChangeTest, TheContentNeverMixesTheOpenedFileWithTheChangedOne)
{
    const OutsideCase& oc = GetParam();
    const std::string path = TempPath(std::string("zarn-outside-") + oc.change.name);
    const std::string other = path + ".copy";
    WriteBytes(path, Pattern(16 * 1024));
    Age(path);
    TPagedFileStream s;
    // A limit of 0 keeps even this 16 KiB file from being read whole, which brings about the case
    // served from the file.
    s.LoadFromFile(path, oc.readWhole ? TPagedFileStream::InMemoryLimit : 0);
    const std::string kind = s.SourceKind();
    // A clone is not touched by outside writes, so it cannot stand in for the case of reading the
    // live file.
    if (kind == "clone" && !oc.readWhole) {
        GTEST_SKIP() << "the temporary folder keeps a clone of the file";
    }
    if (kind != "clone") {
        EXPECT_EQ(kind, oc.readWhole ? "memory" : "file");
    }
    s.SetPosition(0x10);
    ASSERT_EQ(s.Write("\x77", 1), 1);
    // Built apart from the stream: the opened content plus the one edit, which is what must be
    // seen and saved whatever happens to the file.
    std::vector<uint8_t> view = Pattern(16 * 1024);
    view[0x10] = 0x77;
    // Editing the stream alone must not count as a change of the file on disk.
    EXPECT_FALSE(s.FileChanged(path));

    oc.change.change(path);
    EXPECT_TRUE(s.FileChanged(path));
    // The opened bytes can still be reached here, from memory, from a clone, or from the old file
    // that a rename left intact. Saving goes first to a new path and then over the changed file
    // itself.
    if (kind != "file" || !oc.change.inPlace) {
        EXPECT_TRUE(s.SourceIntact());
        EXPECT_EQ(s.Bytes(), view);
        s.SaveToFile(other);
        EXPECT_EQ(ReadBytes(other), view);
        s.SaveToFile(path);
        EXPECT_EQ(ReadBytes(path), view);
    } else {
        // The file's old bytes are gone: nothing of the new ones is passed off as them.
        EXPECT_FALSE(s.SourceIntact());
        uint8_t byte = 0;
        // Page 2 was never edited and its source is lost, so the read delivers nothing. Page 0 is
        // held by the stream since the edit and still answers.
        EXPECT_EQ(s.ReadAt(0x2000, &byte, 1), 0);
        EXPECT_EQ(s.ReadAt(0x10, &byte, 1), 1) << "the edited page is still there";
        try {
            s.SaveToFile(other);
            ADD_FAILURE() << "a mixed file was saved";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot create file " + other + ": the file was changed by another program while it was open");
        }
        // The refused save must not leave a partial file behind.
        EXPECT_FALSE(std::filesystem::exists(other));
    }
    std::remove(path.c_str());
    std::remove(other.c_str());
}

INSTANTIATE_TEST_SUITE_P(Changes, PagedOutsideChangeTest,
                         ::testing::Values(OutsideCase{kOutsideChanges[0], true}, OutsideCase{kOutsideChanges[0], false},
                                           OutsideCase{kOutsideChanges[1], true}, OutsideCase{kOutsideChanges[1], false},
                                           OutsideCase{kOutsideChanges[2], true}, OutsideCase{kOutsideChanges[2], false}),
                         [](const auto& info) {
                             // Joins both parameters into one unique name, such as
                             // TruncatedFromTheFile.
                             return std::string(info.param.change.name) + (info.param.readWhole ? "ReadWhole" : "FromTheFile");
                         });

// The window saves on a worker while its own thread goes on editing: the worker writes the
// content as it was taken, and the edits made meanwhile stay in the stream.
TEST(PagedFileStream, ASaveOnAnotherThreadWritesTheContentAsItWasTaken)
{
    const std::string path = TempPath("zarn-paged-thread");
    const std::string out = path + ".saved";
    WriteBytes(path, Pattern(1 << 20));
    TPagedFileStream s;
    s.LoadFromFile(path, 0);  // served from the file: the worker reads it too
    const uint64_t pages[] = {0, 5, 100};
    for (const uint64_t page : pages) {
        s.SetPosition(static_cast<int64_t>(page * TPagedFileStream::PageSize));
        ASSERT_EQ(s.Write("taken", 5), 5);
    }
    // Copied before the save is taken and before the later edits, as the reference for the
    // worker's output.
    const std::vector<uint8_t> taken = s.Bytes();
    auto save = s.TakeSave();

    std::mutex m;
    std::condition_variable cv;
    bool edited = false;
    bool ok = false;
    std::string error;
    std::thread worker([&] {
        // Holds the worker inside the save until the owner has finished editing, so the overlap is
        // certain and not left to timing. The predicate also covers the case where the flag was
        // set before the worker began to wait.
        ok = save->WriteTo(out, &error, [&](uint64_t, uint64_t) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return edited; });  // the owner's edits come first
            return true;
        });
    });
    // Writes over the "taken" marks at offset 1 and also edits page 200, which had no edit when
    // the save was taken. The last round leaves the value 49, checked at the end.
    for (int round = 0; round < 50; ++round)
        for (const uint64_t page : {uint64_t{0}, uint64_t{5}, uint64_t{100}, uint64_t{200}}) {
            s.SetPosition(static_cast<int64_t>(page * TPagedFileStream::PageSize + 1));
            const uint8_t value = static_cast<uint8_t>(round);
            ASSERT_EQ(s.Write(&value, 1), 1);
        }
    // Leaves 12290 bytes, dropping pages 5, 100 and 200 from the stream while the save must still
    // write the full 1 MiB.
    s.SetSize(3 * TPagedFileStream::PageSize + 2);  // cuts inside a page the save holds
    {
        // Set under the mutex, so the change cannot slip in between the worker's check of the flag
        // and its sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(m);
        edited = true;
    }
    cv.notify_all();
    // Joining comes before the save object is released, since the worker uses it, and before ok
    // and error are read, since the worker writes them without a lock.
    worker.join();
    save.reset();

    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ReadBytes(out), taken);
    EXPECT_EQ(s.Size(), 3 * TPagedFileStream::PageSize + 2);
    uint8_t byte = 0;
    ASSERT_EQ(s.ReadAt(1, &byte, 1), 1);
    EXPECT_EQ(byte, 49);
    std::remove(path.c_str());
    std::remove(out.c_str());
}

TEST(PagedFileStream, OnAReflinkFilesystemTheFileIsKeptAsOpenedAndSavedByCloning)
{
    // Declared before the stream, so it is destroyed after it.
    TReflinkMount xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.Why();
    const std::string path = xfs.File("big.sav");
    WriteBytes(path, Pattern(16 * 1024));
    ASSERT_EQ(::truncate(path.c_str(), 3LL << 30), 0);  // 3 GiB, sparse beyond 16 KiB
    TPagedFileStream s;
    s.LoadFromFile(path);
    EXPECT_STREQ(s.SourceKind(), "clone");
    s.SetPosition(0x10);
    ASSERT_EQ(s.Write("\x77", 1), 1);
    // Neither write may reach the stream: one falls in the edited page and one in an unedited
    // page, and the comparison at the end would reveal both.
    WriteInPlace(path, 0x20, "OUT!");
    WriteInPlace(path, 0x2000, "OUT!");
    EXPECT_TRUE(s.SourceIntact());

    platform::TCopyReport report;
    std::string error;
    ASSERT_TRUE(s.TakeSave()->WriteTo(path, &error, {}, &report)) << error;
    EXPECT_TRUE(report.Cloned);
    // The edit was one byte, but the page is the unit written. Cloning supplies the rest of the 3
    // GiB.
    EXPECT_EQ(report.BytesWritten, 4096u) << "only the edited page";
    // Only the first 16 KiB are compared, as they hold the pattern and the changes; for the sparse
    // remainder the file size is checked.
    std::vector<uint8_t> head(16 * 1024);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 16 * 1024);
    std::vector<uint8_t> view = Pattern(16 * 1024);
    view[0x10] = 0x77;
    EXPECT_EQ(head, view);
    EXPECT_EQ(std::filesystem::file_size(path), 3ull << 30);
}

}  // namespace
