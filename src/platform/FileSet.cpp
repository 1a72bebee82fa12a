#include "platform/FileSet.h"

#include "platform/ExtendedAttributes.h"
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/OwnedFd.h"
#include "platform/PositionedIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool Fail(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return false;
}

bool FailErrno(std::string* error) { return Fail(error, SystemErrorText(errno)); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void SyncFolder(const std::string& folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) (void)::fsync(dir.fd);
}

}  // namespace

TFileSet::~TFileSet()
{
    Discard();
}

void TFileSet::Discard()
{
    for (TStaged& file : FFiles) {
        if (!file.Temp.empty()) ::unlink(file.Temp.c_str());
        if (file.Lock >= 0) ::close(file.Lock);
    }
    FFiles.clear();
}

bool TFileSet::Stage(const std::string& path, const void* data, size_t size, std::string* error)
{
    TStaged staged;
    staged.Target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return FailErrno(error);
        staged.Target = real.get();
    }
    if (::stat(staged.Target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return Fail(error, kNotARegularFile);
        if (::faccessat(AT_FDCWD, staged.Target.c_str(), W_OK, AT_EACCESS) != 0) return FailErrno(error);
        if (st.st_nlink > 1) return Fail(error, "the file has other names (hard links)");
        staged.Existed = true;
    } else if (errno != ENOENT) {
        return FailErrno(error);
    }
    for (const TStaged& other : FFiles)
        if (other.Target == staged.Target) return Fail(error, "the file is in the set twice");

    // A new file gets what the umask allows; an existing one its own owner, mode, ACL and
    // attributes before any byte is written.
    Fd f(CreateTemporaryFor(staged.Target, staged.Existed ? 0600 : 0666, staged.Temp));
    if (f.fd < 0) return FailErrno(error);
    bool ok = true;
    if (staged.Existed) {
        struct stat mine {};
        ok = ::fstat(f.fd, &mine) == 0 &&
             ((mine.st_uid == st.st_uid && mine.st_gid == st.st_gid) || ::fchown(f.fd, st.st_uid, st.st_gid) == 0);
        if (!ok) FailErrno(error);
        ok = ok && (CopyExtendedAttributes(staged.Target, st, f.fd) ||
                    Fail(error, "its ACL or extended attributes cannot be given to a new file"));
        ok = ok && (::fchmod(f.fd, st.st_mode & 07777) == 0 || FailErrno(error));
    }
    ok = ok && (WriteAllAt(f.fd, data, size, 0) == size || FailErrno(error));
    ok = ok && (::fsync(f.fd) == 0 || FailErrno(error));
    if (!ok) {
        ::unlink(staged.Temp.c_str());
        return false;
    }
    staged.Lock = f.fd;
    f.fd = -1;
    FFiles.push_back(std::move(staged));
    return true;
}

bool TFileSet::Install(std::string* error)
{
    bool ok = true;
    size_t done = 0;
    for (; done < FFiles.size(); ++done) {
        TStaged& file = FFiles[done];
        if (file.Existed && !KeepOldFile(file)) {
            ok = FailErrno(error);
            break;
        }
        if (::rename(file.Temp.c_str(), file.Target.c_str()) != 0) {
            ok = FailErrno(error);
            RestoreOldFile(file);
            break;
        }
        file.Temp.clear();
    }
    if (!ok)
        for (size_t i = done; i-- > 0;) RestoreOldFile(FFiles[i]);
    std::set<std::string> folders;
    for (TStaged& file : FFiles) {
        if (!file.Backup.empty()) ::unlink(file.Backup.c_str());
        folders.insert(FolderOf(file.Target));
    }
    Discard();
    for (const std::string& folder : folders) SyncFolder(folder);
    return ok;
}

bool TFileSet::KeepOldFile(TStaged& file)
{
    // A second name keeps the old file until the whole set is in. It is made as a
    // temporary name of this process, so a sweep knows it once this process is gone.
    const int fd = CreateTemporaryFor(file.Target, 0600, file.Backup);
    if (fd < 0) {
        file.Backup.clear();
        return false;
    }
    ::close(fd);
    // The target stays in place while it gets its second name; where a folder takes no
    // hard links it moves aside for the moment of the rename.
    if (::unlink(file.Backup.c_str()) == 0 && ::link(file.Target.c_str(), file.Backup.c_str()) == 0) return true;
    if (::rename(file.Target.c_str(), file.Backup.c_str()) == 0) return true;
    const int saved = errno;
    ::unlink(file.Backup.c_str());
    file.Backup.clear();
    errno = saved;
    return false;
}

void TFileSet::RestoreOldFile(TStaged& file)
{
    const bool installed = file.Temp.empty();
    if (!file.Backup.empty()) {
        // Over the new file, or back where it was before it moved aside.
        if (installed || !FileExists(file.Target)) (void)::rename(file.Backup.c_str(), file.Target.c_str());
        else ::unlink(file.Backup.c_str());
        file.Backup.clear();
    } else if (installed && !file.Existed) {
        ::unlink(file.Target.c_str());
    }
}

}  // namespace platform
