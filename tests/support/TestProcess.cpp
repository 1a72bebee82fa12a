/*
 * Runs helper programs as child processes and talks to them in lines of text over pipes, so that a
 * test can drive another process and look into it. TTestProcess owns the child and its
 * descriptors; the game and target wrappers send it a command and read one line in reply, which
 * keeps the two sides in step. Output and error text both come in through ReadSome, which waits
 * until a deadline and appends to a buffer that its callers search for a newline or a given text.
 */
#include "support/TestProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TTestProcess::TTestProcess(std::vector<std::string> argv, const std::vector<std::string>& env, bool stderrTerminal)
{
    int in[2], out[2];
    // Close-on-exec drops these ends in the child; the dup2 copies on 0 and 1 do not carry the
    // flag and stay open. Otherwise the child would hold the write end of its own input and never
    // see it end.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    int ptyMaster = -1, ptySlave = -1;
    if (stderrTerminal && ::openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        return;
    }
    // Everything the child needs is prepared before fork.
    std::vector<std::string> environment(env);
    // The caller's entries come before the inherited ones, and getenv takes the first match, so
    // they win over an existing name.
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (ptySlave >= 0) ::dup2(ptySlave, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With this copy gone the terminal has no writer left once the child ends, and a read on the
    // master stops waiting.
    if (ptySlave >= 0) ::close(ptySlave);
    FIn = in[1];
    FOut = out[0];
    FErr = ptyMaster;
}

TTestProcess::~TTestProcess()
{
    CloseInput();
    if (FOut >= 0) ::close(FOut);
    if (FErr >= 0) ::close(FErr);
    // After Wait has collected the child its pid may belong to another process, so FExited
    // prevents the kill; otherwise waitpid leaves no zombie.
    if (FPid > 0 && !FExited) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

bool TTestProcess::Send(const std::string& line)
{
    const std::string text = line + "\n";
    return FIn >= 0 && ::write(FIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void TTestProcess::CloseInput()
{
    if (FIn >= 0) ::close(FIn);
    FIn = -1;
}

std::string TTestProcess::ReadLine(int timeoutMs)
{
    // One deadline for the whole line, however many pieces it arrives in. Text already in
    // FOutBuffer is tried first, so a buffered line comes back even with a timeout of 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t newline = FOutBuffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = FOutBuffer.substr(0, newline);
            FOutBuffer.erase(0, newline + 1);
            return line;
        }
        bool endOfFile = false;
        if (!ReadSome(FOut, FOutBuffer, deadline, &endOfFile)) return endOfFile ? "<eof>" : "<timeout>";
    }
}

std::vector<std::string> TTestProcess::ReadLines(int timeoutMs)
{
    std::vector<std::string> lines;
    for (std::string line = ReadLine(timeoutMs); line != "<eof>" && line != "<timeout>"; line = ReadLine(timeoutMs))
        lines.push_back(line);
    return lines;
}

bool TTestProcess::WaitForError(const std::string& needle, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FErrText.find(needle) == std::string::npos) {
        if (!ReadSome(FErr, FErrText, deadline)) return false;
    }
    return true;
}

int TTestProcess::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            FExited = true;
            // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9,
            // gives 137. A timeout gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        ::usleep(10000);
    }
}

bool TTestProcess::ReadSome(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline,
                            bool* endOfFile)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // Reading a terminal's master fails, rather than returning 0, once the child's side is closed;
    // both count as the end.
    if (n <= 0) {
        if (endOfFile) *endOfFile = true;
        return false;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

namespace {

// "gold=100 hp=100 ..." as name -> value.
std::map<std::string, std::string> ParseValues(const std::string& line)
{
    std::map<std::string, std::string> values;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        // For hp=100 the name is hp and the value 100; a word without = is skipped and a repeated
        // name keeps its last value.
        if (eq != std::string::npos) values[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return values;
}

}  // namespace

TDemoGame::TDemoGame(std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(ZARN_PROGRAM_DIR) + "/zarn-demo-game");
    FProcess = std::make_unique<TTestProcess>(args);
    const std::string first = FProcess->ReadLine();
    // The game prints its pid first and its values on the second line; + 4 steps over "pid ".
    if (first.rfind("pid ", 0) == 0) FPid = std::atoi(first.c_str() + 4);
    FValues = ParseValues(FProcess->ReadLine());
}

std::map<std::string, std::string> TDemoGame::Do(const std::string& command)
{
    FProcess->Send(command);
    FValues = ParseValues(FProcess->ReadLine());
    return FValues;
}

THeapGame::THeapGame(bool bits32, std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(ZARN_PROGRAM_DIR) + "/" + Program(bits32));
    FProcess = std::make_unique<TTestProcess>(args);
    Take(FProcess->ReadLine());
}

std::string THeapGame::Program(bool bits32) { return bits32 ? "zarn-heap-game32" : "zarn-heap-game"; }

void THeapGame::Take(const std::string& line)
{
    // "gold=N at ADDRESS" or "gold=none"
    std::istringstream words(line);
    std::string gold, at, address;
    words >> gold >> at >> address;
    // An unexpected line, such as the timeout marker, is kept whole and so shows up in a failing
    // comparison. With gold=none the word after it is missing and the address becomes 0.
    FGold = gold.rfind("gold=", 0) == 0 ? gold.substr(5) : line;
    FAddress = at == "at" ? std::strtoull(address.c_str(), nullptr, 16) : 0;
}

std::string THeapGame::Do(const std::string& command)
{
    FProcess->Send(command);
    Take(FProcess->ReadLine());
    return FGold;
}

TTestTarget::TTestTarget() : TTestTarget(std::vector<std::string>{Program()}) {}

TTestTarget::TTestTarget(std::vector<std::string> argv) : FProcess(std::make_unique<TTestProcess>(std::move(argv)))
{
    unsigned long long base = 0;
    long page = 0;
    const std::string first = FProcess->ReadLine();
    if (std::sscanf(first.c_str(), "base %llx page %ld", &base, &page) != 2)
        throw std::runtime_error("test target did not start: " + first);
    FBase = base;
    FPage = static_cast<uint64_t>(page);
}

TTestTarget::~TTestTarget() = default;

std::string TTestTarget::Program() { return ZARN_TEST_TARGET; }

std::string TTestTarget::Command(const std::string& line)
{
    return FProcess->Send(line) ? FProcess->ReadLine() : std::string();
}

void TTestTarget::Write(uint64_t address, const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    char addr[32];
    std::snprintf(addr, sizeof addr, "w %llx ", static_cast<unsigned long long>(address));
    std::string line = addr;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        // High half first: the bytes 1f a0 for address 1000 (hex) give the line w 1000 1fa0.
        line += digits[p[i] >> 4];
        line += digits[p[i] & 15];
    }
    if (Command(line) != "ok") throw std::runtime_error("test target did not write");
}

void TTestTarget::Protect(int index, int prot)
{
    if (Command("p " + std::to_string(index) + " " + std::to_string(prot)) != "ok")
        throw std::runtime_error("test target did not protect");
}

void TTestTarget::Unmap(int index)
{
    if (Command("u " + std::to_string(index)) != "ok") throw std::runtime_error("test target did not unmap");
}

void TTestTarget::Exit()
{
    FProcess->Send("q");
    FProcess->CloseInput();
    // Collects the child, so its pid is gone when this returns, unless the wait timed out.
    FProcess->Wait();
}

TTempFolder::TTempFolder()
{
    char name[] = "/tmp/zarn-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so name must be a writable array; on failure
    // FPath stays empty and the destructor removes nothing.
    if (::mkdtemp(name)) FPath = name;
}

TTempFolder::~TTempFolder()
{
    if (!FPath.empty()) std::system(("rm -rf '" + FPath + "'").c_str());
}
