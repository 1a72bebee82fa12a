/*
 * Builds a file's content from a base file, zeros and overlay ranges, and keeps frozen clones of
 * open files. TLayeredContent::WriteTo clones the base or, failing that, copies only its data
 * extents, sets the final size, and then writes the overlays on top. Progress goes through Step,
 * which can stop the work between chunks. WriteTo does not sync, and after a failure the target is
 * left half written for the caller to discard. TFrozenFile uses the same clone call but has no
 * copying fallback.
 */
#include "platform/FileCopy.h"

#include "platform/PositionedIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Bounds the buffer, and so also the work done between two calls of Step.
constexpr size_t kChunk = 1u << 20;
constexpr size_t kBlock = 4096;

bool Fail(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return false;
}

using TRange = std::pair<uint64_t, uint64_t>;

// The ranges of [0, limit) of `fd` that hold data; the whole range where the filesystem
// cannot tell data from holes.
std::vector<TRange> DataExtents(int fd, uint64_t limit)
{
    std::vector<TRange> data;
    // With data at 0 to 4096 and 8192 to 10000 and a limit of 10000, this gives (0, 4096) and
    // (8192, 10000). ENXIO means that no data follows `pos`, so the rest is a hole.
    for (uint64_t pos = 0; pos < limit;) {
        const off_t start = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
        if (start < 0) {
            if (errno != ENXIO) data.emplace_back(pos, limit);  // no hole support: all data
            break;
        }
        if (static_cast<uint64_t>(start) >= limit) break;
        const off_t hole = ::lseek(fd, start, SEEK_HOLE);
        const uint64_t end = hole < 0 ? limit : std::min<uint64_t>(static_cast<uint64_t>(hole), limit);
        // Without this check `pos` might not advance and the loop would not end.
        if (end <= static_cast<uint64_t>(start)) {  // a filesystem that contradicts itself
            data.emplace_back(static_cast<uint64_t>(start), limit);
            break;
        }
        data.emplace_back(static_cast<uint64_t>(start), end);
        pos = end;
    }
    return data;
}

bool IsZero(const uint8_t* p, size_t n)
{
    // Comparing the block with itself shifted by one byte shows that each byte equals the next;
    // with the first one zero, all are zero.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

bool TLayeredContent::WriteTo(int fd, std::string* error) const
{
    // The report is mutable state of a const method, so one object must not be written from two
    // threads at once.
    Report = {};
    const uint64_t baseBytes = BaseFd >= 0 ? std::min(BaseBytes, ContentSize) : 0;
    std::vector<TRange> copy;  // what is read and written besides the overlays
    if (BaseFd >= 0 && baseBytes > 0) {
        // Take a base file of 10000 bytes, BaseBytes 8192 and ContentSize 12288. The clone is cut
        // to 8192 and then extended to 12288. Without the first cut, base bytes 8192 to 9999 would
        // show where zeros belong.
        Report.Cloned = ::ioctl(fd, FICLONE, BaseFd) == 0;
        if (Report.Cloned) {
            // The clone is the whole base file: cut what lies past the base bytes.
            if (::ftruncate(fd, static_cast<off_t>(baseBytes)) != 0) return Fail(error, std::strerror(errno));
        } else {
            copy = DataExtents(BaseFd, baseBytes);
        }
    } else if (BaseFd < 0 && ContentSize > 0) {
        copy.emplace_back(0, ContentSize);
    }
    // Everything not written below reads as zero and takes no space.
    if (::ftruncate(fd, static_cast<off_t>(ContentSize)) != 0) return Fail(error, std::strerror(errno));

    uint64_t total = 0;
    for (const TRange& r : copy) total += r.second - r.first;
    // Both ends are clamped: with ContentSize 12288 an overlay (12000, 16000) counts 288 bytes,
    // and one wholly past the end counts none.
    for (const TRange& r : Overlays) total += std::min(r.second, ContentSize) - std::min(r.first, ContentSize);
    uint64_t done = 0;
    if (Step && !Step(done, total)) return Fail(error, kCopyCancelled);

    // At least one byte and at most one chunk, so `n` below is not zero while work remains.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(total, 1), kChunk)));
    const auto put = [&](const uint8_t* p, size_t n, uint64_t at) {
        if (WriteAllAt(fd, p, n, at) != n) return Fail(error, std::strerror(errno));
        Report.BytesWritten += n;
        return true;
    };
    for (const TRange& r : copy) {
        for (uint64_t at = r.first; at < r.second;) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), r.second - at));
            if (BaseFd >= 0) {
                // A short read with errno 0 is taken for the end of the file, any other errno for
                // a read error.
                if (ReadAllAt(BaseFd, buffer.data(), n, at) != n)
                    return Fail(error, errno == 0 ? "the file became shorter while it was copied" : std::strerror(errno));
            } else if (!Read(at, buffer.data(), n)) {
                return Fail(error, "the new content could not be read");
            }
            // Zero blocks stay holes: the file was cut to its size above.
            for (size_t b = 0; b < n;) {
                // Finds the next run of nonzero blocks. For the blocks data, zero, data it writes
                // 0 to 4096, skips to 8192 and writes the rest. Blocks are counted from the start
                // of the chunk, and the last may be short.
                size_t e = b;
                while (e < n && !IsZero(buffer.data() + e, std::min(kBlock, n - e))) e += std::min(kBlock, n - e);
                if (e > b && !put(buffer.data() + b, e - b, at + b)) return false;
                b = e;
                while (b < n && IsZero(buffer.data() + b, std::min(kBlock, n - b))) b += std::min(kBlock, n - b);
            }
            at += n;
            // Skipped zero blocks count as work done, though not in BytesWritten.
            done += n;
            if (Step && !Step(done, total)) return Fail(error, kCopyCancelled);
        }
    }
    // Zeros are written out here, unlike above: base data may lie beneath an overlay, and a
    // skipped block would let the old bytes show through.
    for (const TRange& r : Overlays) {
        const uint64_t end = std::min(r.second, ContentSize);
        for (uint64_t at = r.first; at < end;) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - at));
            if (!Read(at, buffer.data(), n)) return Fail(error, "the new content could not be read");
            if (!put(buffer.data(), n, at)) return false;
            at += n;
            done += n;
            if (Step && !Step(done, total)) return Fail(error, kCopyCancelled);
        }
    }
    return true;
}

TFrozenFile::~TFrozenFile()
{
    if (FFd >= 0) ::close(FFd);
}

bool TFrozenFile::Create(int from, const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // The clone must be on the filesystem of `from`, since FICLONE cannot share blocks across two.
    // The slash is kept so that a file in the root gives "/".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // Unnamed: nothing is left behind, whatever ends the program.
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::ioctl(fd, FICLONE, from) != 0) {
        ::close(fd);
        return false;
    }
    // The earlier clone is given up only now, so a failed Create leaves it readable.
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
    return true;
}

size_t TFrozenFile::ReadAt(uint64_t offset, void* buffer, size_t count) const
{
    return FFd >= 0 ? ReadAllAt(FFd, buffer, count, offset) : 0;
}

TFileIdentity IdentityOfOpenFile(int fd)
{
    // Stays marked as not existing when fstat fails.
    TFileIdentity id;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return id;
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. FileIdentityOf must
    // compute it the same way for the two to compare equal.
    id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

}  // namespace platform
