#include "platform/Leftovers.h"

#include "platform/OwnedFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const std::string kMark = ".zarn-";
// A name is cut only where the file system's limit is near; even the smallest such limit
// (143 bytes, encrypted home folders) leaves this much of it.
constexpr size_t kShortestCut = 100;

size_t NameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && static_cast<size_t>(limit) < kMaxFileNameBytes ? static_cast<size_t>(limit)
                                                                        : kMaxFileNameBytes;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first `bytes` bytes of `text`, never ending inside a UTF-8 character.
std::string CutAtCharacter(const std::string& text, size_t bytes)
{
    if (bytes >= text.size()) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// The process id in a temporary name, or 0 when `name` has not the form.
long ParseTemporaryName(const std::string& name, std::string& base)
{
    if (name.size() < 2 || name[0] != '.') return 0;
    const size_t mark = name.rfind(kMark);
    if (mark == std::string::npos || mark < 2) return 0;
    size_t at = mark + kMark.size();
    long pid = 0;
    const size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == digits || name[digits] == '0' || pid > INT_MAX || at >= name.size() || name[at] != '-') return 0;
    ++at;
    if (name.size() - at != 8) return 0;
    for (; at < name.size(); ++at)
        if (!((name[at] >= '0' && name[at] <= '9') || (name[at] >= 'a' && name[at] <= 'f'))) return 0;
    base = name.substr(1, mark - 1);
    return pid;
}

bool ProcessRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Opens `path` for the sweep without following a link or waiting on a fifo; -1 when it
// is no regular file of the caller's.
int OpenOwnRegular(const std::string& path, int access)
{
    int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && access == O_RDONLY && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the lock of the open file at `path` when no one holds it and the name still
// leads to that file.
bool LockUnheld(int fd, const std::string& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat mine {}, now {};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
           mine.st_ino == now.st_ino;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty()) return "./";
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

int CreateTemporaryFor(const std::string& target, uint32_t mode, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const std::string folder = FolderOf(target);
    const size_t limit = NameLimit(folder);
    char tail[40];
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned random = (device() & 0xFFFF0000u) | (counter++ & 0xFFFFu);
        std::snprintf(tail, sizeof tail, "%s%ld-%08x", kMark.c_str(), static_cast<long>(::getpid()), random);
        // A long name is cut so that the temporary one still fits.
        const size_t room = limit - 1 - std::string(tail).size();
        path = folder + "." + CutAtCharacter(BaseNameOf(target), room) + tail;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Until the lock is taken the running process named in it keeps the file. Only a
        // sweep that could not see this process (another pid namespace) takes the lock first,
        // and it removes the file: then another name is taken.
        if (LockUnheld(fd, path)) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool IsTemporaryName(const std::string& name, const std::string& forName)
{
    std::string base;
    if (ParseTemporaryName(name, base) == 0 || base.empty()) return false;
    if (forName.empty() || base == forName) return true;
    // A name cut to fit: the start of a long `forName`.
    return base.size() >= kShortestCut && base.size() < forName.size() && forName.compare(0, base.size(), base) == 0;
}

size_t RemoveDeadTemporaries(const std::string& folder, const std::string& forName)
{
    const std::string dir = WithSlash(folder);
    size_t removed = 0;
    for (const std::string& name : NamesIn(dir)) {
        std::string base;
        const long pid = ParseTemporaryName(name, base);
        if (pid == 0 || !IsTemporaryName(name, forName) || ProcessRuns(pid)) continue;
        const std::string path = dir + name;
        Fd f(OpenOwnRegular(path, O_RDONLY));
        if (f.fd < 0 || !LockUnheld(f.fd, path)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

size_t SweepUnheldFiles(const std::string& folder, const std::function<TUnheldFile(const std::string&)>& decide)
{
    const std::string dir = WithSlash(folder);
    size_t changed = 0;
    for (const std::string& name : NamesIn(dir)) {
        const TUnheldFile what = decide(name);
        if (what == TUnheldFile::Keep) continue;
        const std::string path = dir + name;
        Fd f(OpenOwnRegular(path, O_RDWR));
        if (f.fd < 0 || !LockUnheld(f.fd, path)) continue;
        if (what == TUnheldFile::Remove) {
            if (::unlink(path.c_str()) == 0) ++changed;
        } else {
            struct stat st {};
            if (::fstat(f.fd, &st) == 0 && st.st_size > 0 && ::ftruncate(f.fd, 0) == 0) ++changed;
        }
    }
    return changed;
}

}  // namespace platform
