#pragma once
// Real child processes for the tests, driven over pipes: lines go to a child's standard
// input, lines come back from its standard output (and, when asked for, its standard
// error is a terminal whose text can be waited for). On top of that: zarn-demo-game and
// the memory tests' small target, and a temporary folder.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TTestProcess {
public:
    // argv[0] is the program's path; `env` entries ("NAME=value") are added to the
    // environment of the child.
    explicit TTestProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                          bool stderrTerminal = false);
    ~TTestProcess();
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] bool Started() const { return FPid > 0 && FOut >= 0; }

    bool Send(const std::string& line);
    void CloseInput();

    // The next line of standard output, or "<timeout>" / "<eof>".
    std::string ReadLine(int timeoutMs = 20000);
    // The lines of standard output up to its end, or up to a line that does not come
    // within `timeoutMs`.
    std::vector<std::string> ReadLines(int timeoutMs = 20000);

    // Waits until the terminal on standard error has shown `needle`.
    bool WaitForError(const std::string& needle, int timeoutMs = 20000);

    // Exit status, 128 + signal when killed, -1 when it still runs after `timeoutMs`.
    int Wait(int timeoutMs = 20000);

private:
    // Appends what `fd` has before `deadline`; false on timeout or end of file.
    static bool ReadSome(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline,
                         bool* endOfFile = nullptr);

    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
    int FErr = -1;
    bool FExited = false;
    std::string FOutBuffer;
    std::string FErrText;
};

// zarn-demo-game: its values after every command.
class TDemoGame {
public:
    explicit TDemoGame(std::vector<std::string> args = {});
    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] bool Started() const { return FPid > 0 && !FValues.empty(); }

    // Runs a command such as "gold-5" and returns the values the game prints after it.
    std::map<std::string, std::string> Do(const std::string& command);
    // One value as the game shows it now.
    std::string Value(const std::string& name) { return Do("show")[name]; }

private:
    std::unique_ptr<TTestProcess> FProcess;
    pid_t FPid = -1;
    std::map<std::string, std::string> FValues;
};

// zarn-heap-game (64-bit) or zarn-heap-game32: its gold on the heap behind a chain of
// pointers, "[[[zarn-heap-game+X]+18]+120]+30".
class THeapGame {
public:
    explicit THeapGame(bool bits32 = false, std::vector<std::string> args = {});
    [[nodiscard]] pid_t Pid() const { return FProcess->Pid(); }
    [[nodiscard]] bool Started() const { return FAddress != 0; }
    // Runs a command (gold=N, gold+N, move, drop, show) and returns the gold it shows
    // after it ("none" once the chain was dropped).
    std::string Do(const std::string& command);
    [[nodiscard]] const std::string& Gold() const { return FGold; }
    // Where the gold is now.
    [[nodiscard]] uint64_t Address() const { return FAddress; }
    // The program's file name (the module the chain starts in).
    [[nodiscard]] static std::string Program(bool bits32);
    // The offsets of the chain from the global that starts it.
    static constexpr int64_t ChainOffsets[3] = {0x18, 0x120, 0x30};

private:
    void Take(const std::string& line);

    std::unique_ptr<TTestProcess> FProcess;
    std::string FGold;
    uint64_t FAddress = 0;
};

// zarn-test-target (tests/memory/TestTarget.cpp): 16 pages of a known layout that it
// changes on command.
class TTestTarget {
public:
    TTestTarget();
    // `argv` runs the target, e.g. under setpriv as another user.
    explicit TTestTarget(std::vector<std::string> argv);
    ~TTestTarget();
    TTestTarget(const TTestTarget&) = delete;
    TTestTarget& operator=(const TTestTarget&) = delete;

    [[nodiscard]] pid_t Pid() const { return FProcess->Pid(); }
    [[nodiscard]] uint64_t Base() const { return FBase; }
    [[nodiscard]] uint64_t Page() const { return FPage; }
    [[nodiscard]] uint64_t PageAddress(int index) const { return FBase + static_cast<uint64_t>(index) * FPage; }

    // The target writes the bytes into its own memory; returns when it has done so.
    void Write(uint64_t address, const void* data, size_t size);
    template <typename T>
    void Put(uint64_t address, T value) { Write(address, &value, sizeof value); }
    // The target changes the protection of its page `index` (PROT_* bits), or unmaps it.
    void Protect(int index, int prot);
    void Unmap(int index);
    // Ends the target and waits for it.
    void Exit();

    // The path of the built target.
    [[nodiscard]] static std::string Program();

private:
    // Sends one command line and returns the answer line.
    std::string Command(const std::string& line);

    std::unique_ptr<TTestProcess> FProcess;
    uint64_t FBase = 0;
    uint64_t FPage = 0;
};

// A temporary folder, removed with its files at the end.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};
