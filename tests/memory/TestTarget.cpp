// A small process for the memory tests: it reserves 16 pages with a fixed layout of
// protections, prints the base address, and changes its own memory on command.
//   page 0 none | 1-3 rw | 4 none | 5 read-only | 6 none | 7 rw | 8 none | 9-15 none
// Commands on stdin, one per line, each answered by "ok":
//   w ADDRESS HEXBYTES   write bytes at ADDRESS (hexadecimal)
//   q                    exit

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int main()
{
    const long page = sysconf(_SC_PAGESIZE);
    auto* base = static_cast<unsigned char*>(mmap(nullptr, 16 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) return 1;
    mprotect(base + 1 * page, 3 * page, PROT_READ | PROT_WRITE);
    mprotect(base + 5 * page, 1 * page, PROT_READ);
    mprotect(base + 7 * page, 1 * page, PROT_READ | PROT_WRITE);
    std::printf("base %llx page %ld\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)), page);
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "q") break;
        if (line.size() > 2 && line[0] == 'w') {
            char* end = nullptr;
            const unsigned long long address = std::strtoull(line.c_str() + 2, &end, 16);
            std::string hex = end ? std::string(end) : std::string();
            hex.erase(0, hex.find_first_not_of(' '));
            auto* p = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                p[i / 2] = static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}
