/*
 * Forks the test target with its stdin and stdout on two pipes and then works in lockstep with it:
 * one text line out, one line back. The constructor waits for the child's greeting, which carries
 * the base address and page size, so both are known before a command is sent. Write, Protect and
 * Unmap go through Command and throw unless the reply is "ok". Exit gets no reply: it waits for
 * the child to end, so no command may follow it.
 */
#include "ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TChildProcess::TChildProcess()
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::execl(ZARN_TEST_TARGET, ZARN_TEST_TARGET, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FIn = ::fdopen(toChild[1], "w");
    FOut = ::fdopen(fromChild[0], "r");
    unsigned long long base = 0;
    long page = 0;
    char line[128] = {};
    // If execl fails, the child leaves with 127 and its end of the pipe closes, so fgets returns
    // null here instead of waiting.
    if (!std::fgets(line, sizeof line, FOut) || std::sscanf(line, "base %llx page %ld", &base, &page) != 2)
        throw std::runtime_error("test target did not start");
    FBase = base;
    FPage = static_cast<uint64_t>(page);
}

TChildProcess::~TChildProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FIn) std::fclose(FIn);
    if (FOut) std::fclose(FOut);
}

std::string TChildProcess::Command(const std::string& line)
{
    std::fprintf(FIn, "%s\n", line.c_str());
    // FIn is buffered; without the flush the child would not see the line and fgets below would
    // wait for a reply that cannot come.
    std::fflush(FIn);
    char reply[64] = {};
    // The newline stays in the reply, which is why callers compare with "ok\n"; end of file gives
    // an empty string, which fails that comparison.
    if (!std::fgets(reply, sizeof reply, FOut)) return {};
    return reply;
}

void TChildProcess::Write(uint64_t address, const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string line = "w " + std::string();
    char addr[32];
    std::snprintf(addr, sizeof addr, "%llx ", static_cast<unsigned long long>(address));
    line += addr;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0x1F at address 0x1000 is sent as "w 1000 1f".
        line += digits[p[i] >> 4];
        line += digits[p[i] & 15];
    }
    if (Command(line) != "ok\n") throw std::runtime_error("test target did not write");
}

void TChildProcess::Protect(int index, int prot)
{
    if (Command("p " + std::to_string(index) + " " + std::to_string(prot)) != "ok\n")
        throw std::runtime_error("test target did not protect");
}

void TChildProcess::Unmap(int index)
{
    if (Command("u " + std::to_string(index)) != "ok\n") throw std::runtime_error("test target did not unmap");
}

void TChildProcess::Exit()
{
    if (FPid <= 0) return;
    std::fprintf(FIn, "q\n");
    std::fflush(FIn);
    ::waitpid(FPid, nullptr, 0);
    // Marks the child as reaped, so the destructor does not signal a pid the system may have given
    // to another process, and a second Exit returns at once.
    FPid = -1;
}
