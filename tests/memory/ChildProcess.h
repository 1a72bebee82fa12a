#pragma once
// Starts the test target as a real child process and drives it over pipes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

class TChildProcess {
public:
    TChildProcess();
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] uint64_t Base() const { return FBase; }
    [[nodiscard]] uint64_t Page() const { return FPage; }
    [[nodiscard]] uint64_t PageAddress(int index) const { return FBase + static_cast<uint64_t>(index) * FPage; }

    // The child writes the bytes into its own memory; returns when it has done so.
    void Write(uint64_t address, const void* data, size_t size);
    template <typename T>
    void Put(uint64_t address, T value) { Write(address, &value, sizeof value); }
    // The child changes the protection of its page `index` (PROT_* bits), or unmaps it.
    void Protect(int index, int prot);
    void Unmap(int index);
    // Ends the child and waits for it.
    void Exit();

private:
    std::string Command(const std::string& line);
    pid_t FPid = -1;
    FILE* FIn = nullptr;   // child's stdin
    FILE* FOut = nullptr;  // child's stdout
    uint64_t FBase = 0;
    uint64_t FPage = 0;
};
