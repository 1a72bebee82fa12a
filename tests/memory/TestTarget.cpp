// A small process for the memory tests: it reserves 16 pages with a fixed layout of
// protections, prints the base address, and changes its own memory on command.
//   page 0 none | 1-3 rw | 4 none | 5 read-only | 6 none | 7 rw | 8 none | 9-15 none
// With --not-dumpable it forbids other processes its memory (prctl).
// Commands on stdin, one per line, each answered by "ok":
//   w ADDRESS HEXBYTES   write bytes at ADDRESS (hexadecimal)
//   h PAGES              map PAGES more read-write pages that hold every reader still:
//                        answered "held ADDRESS" (or "hold unavailable"); the first read
//                        of them by another process blocks and prints "fault ADDRESS"
//   r                    let held readers go on (the pages read as zeros from then on)
//   q                    exit
// A held reader lets a test keep a search running for exactly as long as it wants.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/userfaultfd.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex gOutput;

// Lines come from the command loop and from the fault watcher: one at a time.
void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gOutput);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

// Pages registered with userfaultfd: a fault in them waits until the handler answers,
// and the handler answers only after Release().
class THeldPages {
public:
    bool Hold(size_t pages, long pageSize)
    {
        FLength = pages * pageSize;
        FBase = static_cast<unsigned char*>(
            mmap(nullptr, FLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (FBase == MAP_FAILED) return false;
        FFd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC));
        if (FFd < 0) return false;
        uffdio_api api{};
        api.api = UFFD_API;
        uffdio_register reg{};
        reg.range = {reinterpret_cast<unsigned long long>(FBase), FLength};
        reg.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (ioctl(FFd, UFFDIO_API, &api) != 0 || ioctl(FFd, UFFDIO_REGISTER, &reg) != 0) return false;
        std::thread([this] { Watch(); }).detach();
        return true;
    }
    [[nodiscard]] unsigned long long Base() const { return reinterpret_cast<unsigned long long>(FBase); }

    // Unregistering wakes the waiting readers; the pages then fault in as zeros.
    void Release()
    {
        uffdio_range range{reinterpret_cast<unsigned long long>(FBase), FLength};
        ioctl(FFd, UFFDIO_UNREGISTER, &range);
    }

private:
    void Watch()
    {
        uffd_msg message{};
        while (read(FFd, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
            if (message.event == UFFD_EVENT_PAGEFAULT) Say("fault " + Hex(message.arg.pagefault.address));
        }
    }

    unsigned char* FBase = nullptr;
    unsigned long long FLength = 0;
    int FFd = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--not-dumpable") == 0) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const long page = sysconf(_SC_PAGESIZE);
    auto* base = static_cast<unsigned char*>(mmap(nullptr, 16 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) return 1;
    mprotect(base + 1 * page, 3 * page, PROT_READ | PROT_WRITE);
    mprotect(base + 5 * page, 1 * page, PROT_READ);
    mprotect(base + 7 * page, 1 * page, PROT_READ | PROT_WRITE);
    std::printf("base %llx page %ld\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)), page);
    std::fflush(stdout);

    THeldPages held;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "q") break;
        if (line.size() > 2 && line[0] == 'h') {
            if (held.Hold(std::strtoul(line.c_str() + 2, nullptr, 10), page))
                Say("held " + Hex(held.Base()));
            else
                Say("hold unavailable");
        }
        if (line == "r") held.Release();
        if (line.size() > 2 && (line[0] == 'p' || line[0] == 'u')) {
            char* end = nullptr;
            const long index = std::strtol(line.c_str() + 2, &end, 10);
            if (line[0] == 'u') munmap(base + index * page, page);
            else mprotect(base + index * page, page, static_cast<int>(std::strtol(end, nullptr, 10)));
        }
        if (line.size() > 2 && line[0] == 'w') {
            char* end = nullptr;
            const unsigned long long address = std::strtoull(line.c_str() + 2, &end, 16);
            std::string hex = end ? std::string(end) : std::string();
            hex.erase(0, hex.find_first_not_of(' '));
            auto* p = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                p[i / 2] = static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        }
        Say("ok");
    }
    return 0;
}
