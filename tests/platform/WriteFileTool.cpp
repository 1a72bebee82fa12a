// Writes its text argument to a file through the atomic write, so tests can run the write
// as another user: write-file-tool [-u UMASK] PATH TEXT. Prints the reason on failure.
#include "platform/Files.h"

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
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: write-file-tool [-u UMASK] PATH TEXT\n");
        return 2;
    }
    const std::string text = argv[arg + 1];
    std::string error;
    if (!platform::WriteFileAtomically(argv[arg], text.data(), text.size(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
