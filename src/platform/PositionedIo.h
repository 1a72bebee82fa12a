#pragma once
// Positioned reads and writes of whole ranges: they go on after a signal or a short
// transfer. Only the platform library includes this.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace platform {

// Reads up to `count` bytes at `offset`; returns how many were read. Fewer on an error
// (errno says which) or at the end of the file (errno is 0 then).
inline size_t ReadAllAt(int fd, void* buffer, size_t count, uint64_t offset)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Writes up to `count` bytes at `offset`; returns how many were written. Fewer on an
// error (errno says which; EIO where the file took nothing).
inline size_t WriteAllAt(int fd, const void* buffer, size_t count, uint64_t offset)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace platform
