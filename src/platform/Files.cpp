#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string* error)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (error) *error = f.fd < 0 ? ErrnoText() : "not a regular file";
        return false;
    }
    data.clear();
    data.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = ErrnoText();
            return false;
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int raw = ::mkstemp(name.data());
    if (raw < 0) {
        if (error) *error = ErrnoText();
        return false;
    }
    bool ok = true;
    {
        Fd f(raw);
        const auto* p = static_cast<const uint8_t*>(data);
        size_t left = size;
        while (ok && left > 0) {
            const ssize_t n = ::write(f.fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) { ok = false; break; }
            p += n;
            left -= static_cast<size_t>(n);
        }
        // Keep the target's permissions where it exists; new files get the usual 0644.
        struct stat st {};
        const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        ok = ok && ::fchmod(f.fd, mode) == 0 && ::fsync(f.fd) == 0;
        if (!ok && error) *error = ErrnoText();
    }
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        if (error) *error = ErrnoText();
        ok = false;
    }
    if (!ok) ::unlink(name.data());
    return ok;
}

bool TruncateFile(std::FILE* file, int64_t size)
{
    if (std::fflush(file) != 0) return false;
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

std::string ProgramFolder()
{
    std::string dir;
    if (const char* home = std::getenv("ZARN_HOME"); home && *home) {
        dir = home;
    } else {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            dir.assign(buf, static_cast<size_t>(n));
            dir.erase(dir.find_last_of('/') + 1);
        } else {
            dir = "./";
        }
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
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
