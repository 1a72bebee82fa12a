/*
 * Gives a new file the owner, group, ACL, extended attributes and mode of the file it is to
 * replace. CopyFileAttributes sets the owner first, hands the ACL and attributes to
 * CopyExtendedAttributes, and sets the mode last. CopyExtendedAttributes checks that the path
 * still leads to the expected file, then walks its attribute names and copies each through a
 * TSource, which reads by descriptor or by path. A failure leaves the new file partly set up, so
 * the caller must not put it in place.
 */
#include "platform/ExtendedAttributes.h"

#include "platform/Files.h"
#include "platform/OwnedFd.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The file to copy from: by descriptor where the caller may read it, else by its path
// (a write-only file: its ACL can still be read, its user attributes cannot).
struct TSource {
    // Below zero when the file could not be opened for reading; each method then goes by the path.
    int fd;
    const std::string& path;

    ssize_t List(char* names, size_t size) const
    {
        return fd >= 0 ? ::flistxattr(fd, names, size) : ::llistxattr(path.c_str(), names, size);
    }
    ssize_t Get(const char* name, void* value, size_t size) const
    {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::lgetxattr(path.c_str(), name, value, size);
    }
    acl_t Acl() const { return fd >= 0 ? ::acl_get_fd(fd) : ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS); }
};

// Reads a list or a value whose size may change between asking and reading.
template <typename Read>
bool ReadSized(std::vector<char>& out, Read read)
{
    // The size is asked first, then the bytes are read. If a list of 40 bytes grows to 60 in
    // between, the read fails with ERANGE and the next round asks again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<size_t>(size));
        const ssize_t n = read(out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    // errno is still ERANGE here, which NoAttributesHere does not accept, so a list that keeps
    // growing is an error and not an empty list.
    return false;
}

bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENODATA; }

bool CopyAcl(const TSource& from, int to)
{
    acl_t acl = from.Acl();
    if (acl == nullptr) return false;
    // The outcome is kept before the ACL is freed, since it must be released whether or not it
    // could be set.
    const bool set = ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    return set;
}

bool CopyValue(const TSource& from, const char* name, int to)
{
    std::vector<char> value;
    if (!ReadSized(value, [&](char* buffer, size_t size) { return from.Get(name, buffer, size); }))
        return false;
    // A value the new file already has (a security label the policy gave it) is left alone.
    std::vector<char> present;
    if (ReadSized(present, [&](char* buffer, size_t size) { return ::fgetxattr(to, name, buffer, size); }) &&
        present == value)
        return true;
    // Flags of 0 create the attribute or replace a differing value.
    return ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
}

}  // namespace

bool CopyExtendedAttributes(const std::string& from, const struct stat& expected, int to)
{
    // O_NONBLOCK keeps the open from waiting on a fifo, and O_NOFOLLOW makes a symbolic link fail
    // with ELOOP, which is refused below.
    Fd readable(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (readable.fd >= 0) {
        struct stat st {};
        // Device and inode together tell whether another file has taken the path since `expected`
        // was read.
        if (::fstat(readable.fd, &st) != 0 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino)
            return false;
    } else if (errno != EACCES && errno != EPERM) {
        return false;
    }
    const TSource source{readable.fd, from};

    std::vector<char> names;
    if (!ReadSized(names, [&](char* buffer, size_t size) { return source.List(buffer, size); })) {
        if (!NoAttributesHere(errno)) return false;
        names.clear();
    }
    bool hasAcl = false;
    // The list is names that each end in a zero byte. For "user.a" and "user.bc" `at` goes 0, 7,
    // 15, and 15 is the list's size, so the loop ends.
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strcmp(name, kAccessAcl) == 0) {
            hasAcl = true;
            if (!CopyAcl(source, to)) return false;
        } else if (std::strcmp(name, "security.capability") == 0 ||
                   std::strcmp(name, "system.posix_acl_default") == 0) {
            // A default ACL belongs to folders, so it has no meaning on a regular file.
            continue;
        } else if (!CopyValue(source, name, to)) {
            return false;
        }
    }
    // An ACL the folder's default gave the new file would grant what the old file did not.
    return hasAcl || ::fremovexattr(to, kAccessAcl) == 0 || NoAttributesHere(errno);
}

TAttributeCopy CopyFileAttributes(const std::string& from, const struct stat& existing, int to, std::string* error)
{
    const auto fail = [error](TAttributeCopy result, const std::string& reason) {
        if (error) *error = reason;
        return result;
    };
    struct stat mine {};
    // chown is called only when an id differs, because an ordinary user may not give files away.
    if (::fstat(to, &mine) != 0 ||
        ((mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid) &&
         ::fchown(to, existing.st_uid, existing.st_gid) != 0))
        return fail(TAttributeCopy::NotGiven, SystemErrorText(errno));
    if (!CopyExtendedAttributes(from, existing, to))
        return fail(TAttributeCopy::NotGiven, "its ACL or extended attributes cannot be given to a new file");
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. A chown can clear the set-id bits, another reason to do this after it.
    if (::fchmod(to, existing.st_mode & 07777) != 0) return fail(TAttributeCopy::Failed, SystemErrorText(errno));
    return TAttributeCopy::Done;
}

}  // namespace platform
