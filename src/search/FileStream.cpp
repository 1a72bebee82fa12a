#include "FileStream.h"

#include "Exceptions.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <sys/types.h>
#include <utility>
#include <unistd.h>

namespace {
constexpr size_t kFileBufferSize = 1 << 20;  // snapshot files are written in large pieces
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName)
{
    const char* how = mode == TFileMode::fmCreate ? "w+b" : mode == TFileMode::fmOpenRead ? "rb" : "r+b";
    FFile.reset(std::fopen(fileName.c_str(), how));
    if (!FFile) {
        if (mode == TFileMode::fmCreate) throw EFCreateError("Cannot create file " + fileName);
        throw EFOpenError("Cannot open file " + fileName);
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
    std::setvbuf(FFile.get(), FBuffer.get(), _IOFBF, kFileBufferSize);
}

std::unique_ptr<TFileStream> TFileStream::CreateLocked(const std::string& fileName)
{
    int fd = -1;
    switch (platform::OpenLockedFile(fileName, fd)) {
    case platform::TLockedOpen::Held: return nullptr;
    case platform::TLockedOpen::Failed: throw EFCreateError("Cannot create file " + fileName);
    case platform::TLockedOpen::Opened: break;
    }
    std::FILE* file = ::fdopen(fd, "w+b");  // "w" here does not truncate: the lock comes first
    if (!file) {
        ::close(fd);
        throw EFCreateError("Cannot create file " + fileName);
    }
    std::unique_ptr<TFileStream> stream(new TFileStream(file, fileName));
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
    // A stream that only asks where it is must not drop the read buffer.
    if (!(origin == TSeekOrigin::soCurrent && offset == 0))
        ::fseeko(FFile.get(), static_cast<off_t>(offset), whence);
    return static_cast<int64_t>(::ftello(FFile.get()));
}

int64_t TFileStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    if (count <= 0) return 0;
    if (FDirty.exchange(false)) std::fflush(FFile.get());
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(::fileno(FFile.get()), out + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(position + static_cast<uint64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void TFileStream::SetSize(int64_t newSize)
{
    const int64_t pos = Position();
    if (!platform::TruncateFile(FFile.get(), newSize))
        throw Exception("Cannot set the size of " + FFileName);
    Seek(pos < newSize ? pos : newSize, TSeekOrigin::soBeginning);
}
