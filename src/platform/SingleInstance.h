#pragma once
// One running copy per user: a lock file held with flock. The kernel drops the lock when
// the process ends, however it ends, so a crashed copy never blocks the next start.

#include <cstdint>
#include <string>

namespace platform {

// The folder of the user's lock and socket: $XDG_RUNTIME_DIR, else /tmp.
[[nodiscard]] std::string RuntimeFolder();
// `name` in RuntimeFolder(); in the shared /tmp the user id is appended, so that one
// user's copy never blocks another user's.
[[nodiscard]] std::string RuntimePath(const std::string& name);

class TSingleInstanceLock {
public:
    // Tries to take the lock on `path` (created 0600 when missing; a symbolic link there
    // is refused). Owned() says whether this process holds it.
    explicit TSingleInstanceLock(const std::string& path);
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    // True when this process holds the lock. False when another process holds it, and
    // also when the lock file cannot be opened at all (then Failed() is true too).
    [[nodiscard]] bool Owned() const { return FOwned; }
    [[nodiscard]] bool Failed() const { return FFailed; }
    // Gives the lock up now (the destructor does it too).
    void Release();

private:
    int FFd = -1;
    bool FOwned = false;
    bool FFailed = false;
};

}  // namespace platform
