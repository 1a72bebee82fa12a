// Writes its text argument to a file through the atomic write, so tests can run the write
// as another user: write-file-tool [-u UMASK] [-b BASE] PATH TEXT. Prints the reason on
// failure. With -b the content is the file BASE with TEXT over its start, copied as
// Tessel's saves copy (it prints "cloned" when the filesystem cloned BASE).
#include "platform/FileCopy.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    int arg = 1;
    if (argc > 3 && std::strcmp(argv[1], "-u") == 0) {
        ::umask(static_cast<mode_t>(std::strtoul(argv[2], nullptr, 8)));
        arg = 3;
    }
    const char* base = nullptr;
    if (argc - arg > 2 && std::strcmp(argv[arg], "-b") == 0) {
        base = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: write-file-tool [-u UMASK] [-b BASE] PATH TEXT\n");
        return 2;
    }
    const std::string text = argv[arg + 1];
    std::string error;
    if (base) {
        const int fd = ::open(base, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            std::perror(base);
            return 1;
        }
        platform::TLayeredContent content;
        content.BaseFd = fd;
        content.BaseBytes = static_cast<uint64_t>(st.st_size);
        content.ContentSize = std::max<uint64_t>(content.BaseBytes, text.size());
        content.Overlays = {{0, text.size()}};
        content.Read = [&](uint64_t offset, void* buffer, size_t count) {
            std::memcpy(buffer, text.data() + offset, count);
            return true;
        };
        const bool ok = platform::WriteFileAtomically(argv[arg], content, &error);
        ::close(fd);
        if (!ok) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (content.Report.Cloned) std::printf("cloned\n");
        return 0;
    }
    if (!platform::WriteFileAtomically(argv[arg], text.data(), text.size(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
