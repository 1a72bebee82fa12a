/*
 * Runs a program as a child with pipes on its standard input and output, so that a test can write
 * a line and wait, up to a deadline, for the answer. The demo game class builds on this: a command
 * is one line sent and one line read back, whose name=value words become a map, so the two stay in
 * step only while the game answers with exactly one line. Bytes that arrive after a newline wait
 * in a buffer for the next read. Cleanup is tied to the destructors, which end the child or remove
 * the temporary folder.
 */
#pragma once
// A real child process driven over pipes, for tests that run the demo game or zarn-cli:
// lines go to its standard input, lines come back from its standard output (and, when
// asked for, its standard error is a terminal whose text can be waited for).

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TTestProcess {
public:
    // `env` entries ("NAME=value") are added to the environment of the child.
    explicit TTestProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                          bool stderrTerminal = false)
    {
        int in[2], out[2];
        // Close-on-exec keeps the child from holding the test's own pipe ends: with a copy of the
        // write end of its input it would never see end of input. The dup2 copies on 0 and 1 don't
        // inherit the flag and survive exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        int ptyMaster = -1, ptySlave = -1;
        if (stderrTerminal && ::openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) != 0) return;
        // Everything the child needs is prepared before fork.
        std::vector<std::string> environment(env);
        // The inherited variables go after those in `env`, so a lookup that takes the first match,
        // as getenv does in glibc, finds the test's value.
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        // These pointers lead into the strings of `environment`, which must not grow or change
        // from here until execve.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        FPid = ::fork();
        // execve doesn't search PATH, so argv[0] must be a path. If it fails, the child ends with
        // status 127, while Started() is still true because the fork worked.
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (ptySlave >= 0) ::dup2(ptySlave, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        if (ptySlave >= 0) ::close(ptySlave);
        FIn = in[1];
        FOut = out[0];
        FErr = ptyMaster;
    }
    ~TTestProcess()
    {
        CloseInput();
        if (FOut >= 0) ::close(FOut);
        if (FErr >= 0) ::close(FErr);
        // Once Wait() has reaped the child, its pid may belong to another process and must not be
        // signalled.
        if (FPid > 0 && !FExited) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] bool Started() const { return FPid > 0 && FOut >= 0; }

    // True only if the whole line went out in a single write; false once the input is closed.
    bool Send(const std::string& line)
    {
        const std::string text = line + "\n";
        return FIn >= 0 && ::write(FIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void CloseInput()
    {
        if (FIn >= 0) ::close(FIn);
        // Resetting to -1 lets the destructor call this again without closing a descriptor number
        // that has since been reused.
        FIn = -1;
    }

    // The next line of standard output, or "<timeout>" / "<eof>".
    std::string ReadLine(int timeoutMs = 20000) { return ReadLineFrom(FOut, FOutBuffer, timeoutMs); }

    // Waits until the terminal on standard error has shown `needle`.
    bool WaitForError(const std::string& needle, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The collected text is never trimmed, so output that came before this call counts too,
        // and the same needle matches again at once.
        while (FErrText.find(needle) == std::string::npos) {
            if (!ReadSome(FErr, FErrText, deadline)) return false;
        }
        return true;
    }

    // Exit status, 128 + signal when killed, -1 on timeout.
    int Wait(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            // WNOHANG returns at once while the child runs, so the deadline is checked about every
            // 10 ms. A child killed by SIGKILL (9) gives 137.
            const pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FExited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            ::usleep(10000);
        }
    }

private:
    static bool ReadSome(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline)
    {
        // Recomputed from a fixed deadline, so that many small reads can't stretch the total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    static std::string ReadLineFrom(int fd, std::string& buffer, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before reading, since one read may bring several lines: from
            // "a\nb" this returns "a" and keeps "b" until its newline arrives.
            const size_t newline = buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "<timeout>";
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "<timeout>";
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return "<eof>";
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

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
    explicit TDemoGame(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), std::string(ZARN_PROGRAM_DIR) + "/zarn-demo-game");
        FProcess = std::make_unique<TTestProcess>(args);
        const std::string first = FProcess->ReadLine();
        // "pid 123" gives 123: the number starts after the four characters of the prefix. The
        // values follow on the second line.
        if (first.rfind("pid ", 0) == 0) FPid = std::atoi(first.c_str() + 4);
        FValues = Parse(FProcess->ReadLine());
    }
    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] bool Started() const { return FPid > 0 && !FValues.empty(); }

    // Runs a command such as "gold-5" and returns the values the game prints after it.
    std::map<std::string, std::string> Do(const std::string& command)
    {
        FProcess->Send(command);
        // On "<timeout>" or "<eof>" the map comes out empty, as neither contains '='.
        FValues = Parse(FProcess->ReadLine());
        return FValues;
    }
    // Asks the game afresh; a name it didn't print gives an empty string.
    std::string Value(const std::string& name) { return Do("show")[name]; }

private:
    static std::map<std::string, std::string> Parse(const std::string& line)
    {
        std::map<std::string, std::string> values;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            // Splits at the first '=': "gold=5" stores "5" under "gold". A repeated name keeps its
            // last value.
            if (eq != std::string::npos) values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return values;
    }

    std::unique_ptr<TTestProcess> FProcess;
    pid_t FPid = -1;
    std::map<std::string, std::string> FValues;
};

// A temporary folder, removed with its files at the end.
class TTempFolder {
public:
    TTempFolder()
    {
        char name[] = "/tmp/zarn-test-XXXXXX";
        // mkdtemp writes the final name into the array, which therefore can't be a literal. On
        // failure the path stays empty and the destructor removes nothing.
        if (::mkdtemp(name)) FPath = name;
    }
    ~TTempFolder()
    {
        if (!FPath.empty()) std::system(("rm -rf '" + FPath + "'").c_str());
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};
