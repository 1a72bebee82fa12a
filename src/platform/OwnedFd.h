#pragma once
// A descriptor closed when it goes out of scope; setting `fd` to -1 hands it on. Only the
// platform library includes this.

#include <unistd.h>

namespace platform {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

}  // namespace platform
