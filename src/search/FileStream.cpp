/*
 * Wraps a C file with a large buffer for sequential calls, while positioned reads go to the file
 * through the platform layer. Write sets a dirty mark, and ReadAt and NextReadable flush when they
 * find it, so that buffered bytes reach the file before it is read or measured.
 */
#include "search/FileStream.h"

#include "core/Exceptions.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {
constexpr size_t kFileBufferSize = 1 << 20;  // snapshot files are written in large pieces
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName)
{
    const char* how = mode == TFileMode::fmCreate ? "w+b" : mode == TFileMode::fmOpenRead ? "rb" : "r+b";
    FFile.reset(std::fopen(fileName.c_str(), how));
    if (!FFile) {
        // errno is turned into text first, before another call can overwrite it.
        const std::string reason = platform::SystemErrorText(errno);
        if (mode == TFileMode::fmCreate) throw CannotCreateFile(fileName, reason);
        throw CannotOpenFile(fileName, reason);
    }
    UseBuffer();
}

TFileStream::TFileStream(std::FILE* file, std::string fileName) : FFile(file), FFileName(std::move(fileName))
{
    UseBuffer();
}

void TFileStream::UseBuffer()
{
    FBuffer = std::make_unique<char[]>(kFileBufferSize);
    // The C library accepts a buffer only before the first other operation on the file, so both
    // constructors do this before any reading or writing.
    std::setvbuf(FFile.get(), FBuffer.get(), _IOFBF, kFileBufferSize);
}

std::unique_ptr<TFileStream> TFileStream::CreateLocked(const std::string& fileName)
{
    std::FILE* file = nullptr;
    switch (platform::OpenLockedFile(fileName, file)) {
    case platform::TLockedOpen::Held: return nullptr;
    case platform::TLockedOpen::Failed: throw CannotCreateFile(fileName, platform::SystemErrorText(errno));
    case platform::TLockedOpen::Opened: break;
    }
    // The constructor is private, out of reach for make_unique.
    std::unique_ptr<TFileStream> stream(new TFileStream(file, fileName));
    // Emptying waits until the lock is held; truncating on open would wipe a file that another
    // process is using.
    stream->SetSize(0);
    return stream;
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), FFile.get()));
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    FDirty = true;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), FFile.get()));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    return platform::SeekFile(FFile.get(), offset, whence);
}

int64_t TFileStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    if (count <= 0) return 0;
    // exchange clears the mark while testing it, so a series of positioned reads flushes once and
    // not each time.
    if (FDirty.exchange(false)) std::fflush(FFile.get());
    return static_cast<int64_t>(platform::ReadFileAt(FFile.get(), position, buffer, static_cast<size_t>(count)));
}

TReadable TFileStream::NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const
{
    if (FDirty.exchange(false)) std::fflush(FFile.get());
    const int64_t length = platform::FileLengthNow(FFile.get());
    // Without a length the answer is Unknown, which makes TCandidateReader read the candidates one
    // by one.
    if (length < 0) return TReadable::Unknown;
    if (position >= static_cast<uint64_t>(length)) return TReadable::Nothing;
    start = position;
    end = static_cast<uint64_t>(length);
    return TReadable::Range;
}

void TFileStream::SetSize(int64_t newSize)
{
    const int64_t pos = Position();
    if (!platform::TruncateFile(FFile.get(), newSize))
        throw Exception(WithReason("Cannot set the size of " + FFileName, platform::SystemErrorText(errno)));
    // The position is kept unless it was cut off: at 500, a new size of 200 moves it to 200, while
    // a size of 900 leaves it at 500.
    Seek(pos < newSize ? pos : newSize, TSeekOrigin::soBeginning);
}
