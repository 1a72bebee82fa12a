#include "platform/TempFile.h"

#include "platform/Leftovers.h"
#include "platform/PositionedIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::string ErrorText(int error)
{
    char text[256] = "";
    // The GNU strerror_r returns its text, which need not be in `text`.
    return ::strerror_r(error, text, sizeof text);
}

}  // namespace

TTempFile::~TTempFile()
{
    Close();
}

bool TTempFile::Create(const std::string& folder)
{
    Close();
    std::string dir = folder;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
    }
    if (dir.back() == '/' && dir.size() > 1) dir.pop_back();
    FFd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FFd < 0) {
        // File systems without unnamed files: a named one, removed at once (named as ours,
        // so a process killed before the removal leaves nothing for good).
        std::string name;
        FFd = CreateTemporaryFor(dir + "/zarn-results", 0600, name);
        if (FFd >= 0) ::unlink(name.c_str());
    }
    FSize = 0;
    if (FFd < 0) FFailure = ErrorText(errno);
    return FFd >= 0;
}

int64_t TTempFile::Append(const void* data, size_t size)
{
    const uint64_t at = FSize;
    if (FFd < 0) return -1;
    if (WriteAllAt(FFd, data, size, at) != size) {
        FFailure = ErrorText(errno);
        return -1;
    }
    FSize += size;
    return static_cast<int64_t>(at);
}

bool TTempFile::ReadAt(uint64_t offset, void* data, size_t size) const
{
    return FFd >= 0 && ReadAllAt(FFd, data, size, offset) == size;
}

void TTempFile::Close()
{
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FSize = 0;
}

TNamedTempFile::~TNamedTempFile()
{
    Remove();
}

void TNamedTempFile::Remove()
{
    Close();
    if (!FPath.empty()) ::unlink(FPath.c_str());
    FPath.clear();
    // The lock ends only once the name is gone.
    if (FLock >= 0) ::close(FLock);
    FLock = -1;
}

bool TNamedTempFile::Create(const std::string& target)
{
    Remove();
    std::string name;
    const int fd = CreateTemporaryFor(target, 0600, name);
    if (fd < 0) return false;
    FLock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FFile = FLock >= 0 ? ::fdopen(fd, "wb") : nullptr;
    FPath = std::move(name);
    if (FFile == nullptr) {
        ::close(fd);
        Remove();
        return false;
    }
    return true;
}

bool TNamedTempFile::Close()
{
    if (FFile == nullptr) return true;
    bool written = std::fflush(FFile) == 0 && ::fsync(::fileno(FFile)) == 0;
    // fclose stands first so that the stream is closed even when the flush failed.
    written = std::fclose(FFile) == 0 && written;
    FFile = nullptr;
    return written;
}

}  // namespace platform
