// zarn-helper-probe: asks the memory helper beside it for a process's memory as the
// engine does, for the helper's tests, which run it as another user.
//   zarn-helper-probe PID [ADDRESS]  prints "answer N" (the TMemoryGrant code) and, when
//                                    granted, "bytes HEX" of 8 bytes at ADDRESS (hex)
//   zarn-helper-probe --raw ARG...   starts the helper with these arguments on a socket
//                                    of its own; prints "answer N" or "answer none"

#include "platform/Files.h"
#include "platform/MemoryHelper.h"
#include "platform/ProcessMemoryFd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Raw(int argc, char** argv)
{
    const std::string helper = platform::ExecutableFolder() + "zarn-mem-helper";
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    std::vector<char*> args{const_cast<char*>(helper.c_str())};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pair[1], 1);
        ::execv(helper.c_str(), args.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    uint8_t code = 0;
    const ssize_t n = ::recv(pair[0], &code, 1, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n == 1) std::printf("answer %u\n", code);
    else std::printf("answer none\n");
    std::printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--raw") == 0) return Raw(argc, argv);
    if (argc < 2 || argc > 3) return 2;
    int fd = -1;
    const auto answer = platform::RequestMemoryDescriptor(platform::MemoryHelperPath(), std::atoi(argv[1]), fd);
    std::printf("answer %u\n", static_cast<unsigned>(answer));
    if (fd >= 0 && argc == 3) {
        uint8_t bytes[8] = {};
        platform::TMapsCache maps;
        if (platform::ReadMemoryDescriptor(fd, maps, std::atoi(argv[1]), std::strtoull(argv[2], nullptr, 16), bytes, 8) == 8) {
            std::printf("bytes ");
            for (const uint8_t b : bytes) std::printf("%02X", b);
            std::printf("\n");
        }
    }
    return 0;
}
