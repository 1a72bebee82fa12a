/*
 * Tests standard streams for being a terminal and installs the process's Ctrl-C handler.
 */
#include "platform/Console.h"

#include <csignal>
#include <unistd.h>

namespace platform {

bool IsTerminal(TStdStream stream)
{
    const int fd = stream == TStdStream::Input    ? STDIN_FILENO
                   : stream == TStdStream::Output ? STDOUT_FILENO
                                                  : STDERR_FILENO;
    return ::isatty(fd) != 0;
}

void HandleInterrupt(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Without this flag a blocking read cut short by Ctrl-C would fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace platform
