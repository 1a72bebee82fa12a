#pragma once
// A private Xvfb for tests that need a real X server: started on the first free display of
// a range and stopped with the object. Also runs programs such as xdotool against it, and
// points $DISPLAY at a server for a scope. The two helpers before it serve the window
// manager as well (WindowManager.h).

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// True when `name` is an executable file in a folder of $PATH.
inline bool OnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Ends the child `pid` (SIGTERM), waits for it and sets `pid` to -1; nothing when it is none.
inline void EndChild(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { Stop(); }

    [[nodiscard]] static bool Installed() { return OnPath("Xvfb"); }

    // True once a server accepts connections on a free display of first..last; Display()
    // then names it. Test programs that run side by side use ranges of their own.
    // `options` go to the server as they stand ("-extension", "X-Resource").
    // When more tests run at once than the range holds, the server takes a free display
    // above :200, which no range uses.
    bool Start(int first, int last, const char* screen = "800x600x24", const std::vector<std::string>& options = {})
    {
        return StartIn(first, last, screen, options) || StartIn(kOverflowFirst, kOverflowLast, screen, options);
    }

    void Stop() { EndChild(FPid); }

    [[nodiscard]] const std::string& Display() const { return FDisplay; }

    // Runs `program args...` with DISPLAY set to this server; true on exit status 0.
    bool Run(const std::vector<std::string>& argv) const
    {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setenv("DISPLAY", FDisplay.c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Runs xdotool with `args` against this server (keys, pointer moves, clicks).
    bool Xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        return Run(args);
    }

private:
    static constexpr int kOverflowFirst = 200;
    static constexpr int kOverflowLast = 999;

    bool StartIn(int first, int last, const char* screen, const std::vector<std::string>& options)
    {
        for (int n = first; n <= last; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st{};
            if (stat(lock.c_str(), &st) == 0) continue;
            if (TryDisplay(n, screen, options)) return true;
        }
        return false;
    }

    bool TryDisplay(int n, const char* screen, const std::vector<std::string>& options)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string display = ":" + std::to_string(n);
        pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            // Xvfb writes the display number to this descriptor once it is ready. Without
            // -noreset it restarts whenever its last client leaves, refusing new ones meanwhile.
            const int ready = dup(fds[1]);
            // A test that crashes must not leave its server behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::vector<std::string> argv{"Xvfb",   display, "-noreset", "-nolisten",   "tcp",
                                          "-screen", "0",     screen,      "-displayfd", std::to_string(ready)};
            argv.insert(argv.end(), options.begin(), options.end());
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp("Xvfb", args.data());
            _exit(127);
        }
        close(fds[1]);
        std::string answer;
        pollfd pfd{fds[0], POLLIN, 0};
        // A loaded machine may take a while; the limit only catches a server that hangs.
        while (answer.find('\n') == std::string::npos && poll(&pfd, 1, 60000) > 0) {
            char buffer[32];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
        close(fds[0]);
        if (answer.find('\n') != std::string::npos && std::atoi(answer.c_str()) == n) {
            FPid = pid;
            FDisplay = display;
            return true;
        }
        EndChild(pid);
        return false;
    }

    pid_t FPid = -1;
    std::string FDisplay;
};

// $DISPLAY names `display` (is unset when null) while the object lives, and is what it was
// afterwards.
class TDisplayScope {
public:
    explicit TDisplayScope(const char* display)
    {
        const char* saved = std::getenv("DISPLAY");
        FHad = saved != nullptr;
        if (FHad) FSaved = saved;
        if (display) setenv("DISPLAY", display, 1);
        else unsetenv("DISPLAY");
    }
    ~TDisplayScope()
    {
        if (FHad) setenv("DISPLAY", FSaved.c_str(), 1);
        else unsetenv("DISPLAY");
    }
    TDisplayScope(const TDisplayScope&) = delete;
    TDisplayScope& operator=(const TDisplayScope&) = delete;

private:
    bool FHad = false;
    std::string FSaved;
};
