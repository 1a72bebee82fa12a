/*
 * Builds per-user runtime paths and holds a non-blocking exclusive flock for as long as the lock
 * object keeps its descriptor open. Releasing closes the descriptor but leaves the file on disk.
 */
#include "platform/SingleInstance.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string RuntimeFolder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string RuntimePath(const std::string& name)
{
    const std::string folder = RuntimeFolder();
    // Trailing slashes are already cut, so "/tmp/" matches too: name "x" for user 1000 gives
    // "/tmp/x-1000".
    if (folder == "/tmp") return folder + "/" + name + "-" + std::to_string(::getuid());
    return folder + "/" + name;
}

TSingleInstanceLock::TSingleInstanceLock(const std::string& path)
{
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) {
        FFailed = true;
        return;
    }
    FOwned = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstanceLock::~TSingleInstanceLock() { Release(); }

void TSingleInstanceLock::Release()
{
    if (FFd >= 0) {
        if (FOwned) ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }
    FFd = -1;
    FOwned = false;
}

}  // namespace platform
