#include "platform/Files.h"

#include "platform/ExtendedAttributes.h"
#include "platform/Leftovers.h"
#include "platform/OwnedFd.h"
#include "platform/PositionedIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ErrnoText() { return SystemErrorText(errno); }

bool Fail(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return false;
}

std::string TooLargeText(uint64_t maxSize)
{
    return std::string(kFileTooLarge) + " (more than " + std::to_string(maxSize >> 20) + " MiB)";
}

}  // namespace

std::string SystemErrorText(int error)
{
    char buffer[256];
    // The GNU form: returns its text, in `buffer` or a static one.
    return ::strerror_r(error, buffer, sizeof buffer);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string* error, uint64_t maxSize)
{
    // O_NONBLOCK: opening a fifo must not wait for a writer; it is refused below.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return Fail(error, ErrnoText());
    if (!S_ISREG(st.st_mode)) return Fail(error, kNotARegularFile);
    if (static_cast<uint64_t>(st.st_size) > maxSize) return Fail(error, TooLargeText(maxSize));
    data.clear();
    data.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(error, ErrnoText());
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (data.size() + static_cast<size_t>(n) > maxSize) return Fail(error, TooLargeText(maxSize));
        data.insert(data.end(), chunk, chunk + n);
    }
    return true;
}

namespace {

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The content a reader supplies, written whole.
class TReaderContent : public TFileContent {
public:
    TReaderContent(uint64_t size, const ContentReader& read) : FSize(size), FRead(read) {}
    [[nodiscard]] uint64_t Size() const override { return FSize; }
    bool WriteTo(int fd, std::string* error) const override
    {
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(FSize, 1u << 20)));
        for (uint64_t offset = 0; offset < FSize;) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), FSize - offset));
            if (!FRead(offset, buffer.data(), n)) return Fail(error, "the new content could not be read");
            if (WriteAllAt(fd, buffer.data(), n, offset) != n) return Fail(error, ErrnoText());
            offset += n;
        }
        return true;
    }

private:
    uint64_t FSize;
    const ContentReader& FRead;
};

// A new file in `folder` with a name no one else uses and that is known as ours, opened
// for reading and writing and locked while it is open; -1 with errno set when it cannot
// be made.
int CreateTemporary(const std::string& folder, const std::string& base, mode_t mode, std::string& name)
{
    return CreateTemporaryFor(folder + base, mode, name);
}

// An unnamed file that holds the new content while the target is overwritten in place:
// in the target's folder, or in the temporary folder when that cannot be written.
int CreateStagingFile(const std::string& folder)
{
    for (const std::string& dir : {folder, std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")}) {
        const int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        std::string name;
        const int named = CreateTemporary(dir.back() == '/' ? dir : dir + "/", "zarn-staging", 0600, name);
        if (named >= 0) {
            ::unlink(name.c_str());
            return named;
        }
    }
    return -1;
}

// Overwrites an existing regular file in place: the content is staged first and the
// space reserved, so what can still fail while the target changes is an I/O error.
bool WriteInPlace(const std::string& target, bool create, const TFileContent& content, std::string* error)
{
    const uint64_t size = content.Size();
    Fd out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0), 0666));
    struct stat st {};
    if (out.fd < 0 || ::fstat(out.fd, &st) != 0) return Fail(error, ErrnoText());
    if (!S_ISREG(st.st_mode)) return Fail(error, kNotARegularFile);

    Fd stage(CreateStagingFile(FolderOf(target)));
    if (stage.fd < 0) return Fail(error, ErrnoText());
    if (!content.WriteTo(stage.fd, error)) return false;

    if (size > static_cast<uint64_t>(st.st_size) &&
        ::fallocate(out.fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        const std::string reason = ErrnoText();
        (void)!::ftruncate(out.fd, st.st_size);
        return Fail(error, reason);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
    for (uint64_t offset = 0; offset < size;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
        if (ReadAllAt(stage.fd, buffer.data(), n, offset) != n)
            return Fail(error, errno == 0 ? "the staged content is short" : ErrnoText());
        if (WriteAllAt(out.fd, buffer.data(), n, offset) != n) return Fail(error, ErrnoText());
        offset += n;
    }
    if (::ftruncate(out.fd, static_cast<off_t>(size)) != 0 || ::fsync(out.fd) != 0) return Fail(error, ErrnoText());
    return true;
}

enum class TReplace { Done, Failed, InPlace };

// Writes a temporary file beside `target` that takes the place of `existing` (null for a
// new file) and renames it over the target.
TReplace ReplaceByRename(const std::string& target, const struct stat* existing, const TFileContent& content,
                         std::string* error)
{
    const std::string folder = FolderOf(target);
    // What a killed save of this file left.
    RemoveDeadTemporaries(folder, BaseNameOf(target));
    std::string name;
    // A new file gets what the umask allows; an existing one its own mode, set below
    // before any byte is written.
    const int raw = CreateTemporary(folder, BaseNameOf(target), existing ? 0600 : 0666, name);
    if (raw < 0) {
        if (existing && (errno == EACCES || errno == EPERM || errno == EROFS)) return TReplace::InPlace;
        Fail(error, ErrnoText());
        return TReplace::Failed;
    }
    bool ok = true;
    {
        Fd f(raw);
        if (existing) {
            struct stat mine {};
            if (::fstat(f.fd, &mine) != 0 ||
                ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
                 ::fchown(f.fd, existing->st_uid, existing->st_gid) != 0) ||
                !CopyExtendedAttributes(target, *existing, f.fd)) {
                ::unlink(name.c_str());
                return TReplace::InPlace;  // the caller could not give the file its owner, ACL or attributes
            }
            // After the ACL: with one, the mode's group bits are its mask, and chmod sets
            // the mask from them, never the group entry.
            ok = ::fchmod(f.fd, existing->st_mode & 07777) == 0 || Fail(error, ErrnoText());
        }
        ok = ok && content.WriteTo(f.fd, error);
        ok = ok && (::fsync(f.fd) == 0 || Fail(error, ErrnoText()));
        // Renamed while it is still open: the lock keeps the temporary name from a sweep.
        ok = ok && (::rename(name.c_str(), target.c_str()) == 0 || Fail(error, ErrnoText()));
    }
    if (!ok) {
        ::unlink(name.c_str());
        return TReplace::Failed;
    }
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return TReplace::Done;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, uint64_t size, const ContentReader& read, std::string* error)
{
    return WriteFileAtomically(path, TReaderContent(size, read), error);
}

bool WriteFileAtomically(const std::string& path, const TFileContent& content, std::string* error)
{
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; the file it names is replaced.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return WriteInPlace(path, true, content, error);  // dangling: create as a plain write would
        target = real.get();
    }
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(error, ErrnoText());
        return ReplaceByRename(target, nullptr, content, error) == TReplace::Done;
    }
    if (!S_ISREG(st.st_mode)) return Fail(error, kNotARegularFile);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Fail(error, ErrnoText());
    // Another name of the same file would keep the old bytes after a rename.
    if (st.st_nlink > 1) return WriteInPlace(target, false, content, error);
    switch (ReplaceByRename(target, &st, content, error)) {
    case TReplace::Done: return true;
    case TReplace::Failed: return false;
    case TReplace::InPlace: break;
    }
    return WriteInPlace(target, false, content, error);
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return WriteFileAtomically(
        path, size,
        [bytes](uint64_t offset, void* buffer, size_t count) {
            std::memcpy(buffer, bytes + offset, count);
            return true;
        },
        error);
}

TReadOnlyFile::~TReadOnlyFile()
{
    if (FFd >= 0) ::close(FFd);
}

TReadOnlyFile::TReadOnlyFile(TReadOnlyFile&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FSize(std::exchange(other.FSize, 0))
{
}

TReadOnlyFile& TReadOnlyFile::operator=(TReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

bool TReadOnlyFile::Open(const std::string& path, std::string* error)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return Fail(error, ErrnoText());
    if (!S_ISREG(st.st_mode)) return Fail(error, kNotARegularFile);
    if (FFd >= 0) ::close(FFd);
    FFd = std::exchange(f.fd, -1);
    FSize = static_cast<uint64_t>(st.st_size);
    return true;
}

size_t TReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t count) const
{
    return FFd >= 0 ? ReadAllAt(FFd, buffer, count, offset) : 0;
}

TLockedOpen OpenLockedFile(const std::string& path, std::FILE*& file)
{
    file = nullptr;
    for (int attempt = 0;; ++attempt) {
        Fd f(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        if (f.fd < 0) return TLockedOpen::Failed;
        while (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            return errno == EWOULDBLOCK ? TLockedOpen::Held : TLockedOpen::Failed;
        }
        struct stat st {}, named {};
        if (::fstat(f.fd, &st) != 0) return TLockedOpen::Failed;
        // The sweep at another copy's start removes a file no one holds: the lock counts
        // only while the name still leads to the file.
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
            if (attempt < 8) continue;
            errno = EAGAIN;
            return TLockedOpen::Failed;
        }
        // A file left by an older version may be readable by others. One that is not the
        // caller's stays as its owner made it.
        if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600 && ::fchmod(f.fd, 0600) != 0)
            return TLockedOpen::Failed;
        // "w" of fdopen does not truncate: the lock came first.
        file = ::fdopen(f.fd, "w+b");
        if (file == nullptr) return TLockedOpen::Failed;
        f.fd = -1;  // the stream owns it now
        return TLockedOpen::Opened;
    }
}

bool TruncateFile(std::FILE* file, int64_t size)
{
    if (std::fflush(file) != 0) return false;
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

int64_t SeekFile(std::FILE* file, int64_t offset, int whence)
{
    // A stream that only asks where it is must not drop its read buffer.
    if (!(whence == SEEK_CUR && offset == 0)) ::fseeko(file, static_cast<off_t>(offset), whence);
    return static_cast<int64_t>(::ftello(file));
}

size_t ReadFileAt(std::FILE* file, uint64_t offset, void* buffer, size_t count)
{
    return ReadAllAt(::fileno(file), buffer, count, offset);
}

int64_t FileLengthNow(std::FILE* file)
{
    struct stat st {};
    return ::fstat(::fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

TFileIdentity FileIdentityOf(const std::string& path)
{
    TFileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

std::string ResolvePathIgnoringCase(const std::string& path)
{
    if (path.empty() || FileExists(path)) return path;
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty()) continue;
        std::string candidate = resolved + part;
        if (!FileExists(candidate)) {
            DIR* d = ::opendir(resolved.empty() ? "." : resolved.c_str());
            if (!d) return path;
            bool found = false;
            while (dirent* e = ::readdir(d)) {
                if (::strcasecmp(e->d_name, part.c_str()) == 0) {
                    candidate = resolved + e->d_name;
                    found = true;
                    break;
                }
            }
            ::closedir(d);
            if (!found) return path;
        }
        resolved = candidate;
        if (slash < path.size()) resolved += '/';
    }
    return resolved;
}

}  // namespace platform
