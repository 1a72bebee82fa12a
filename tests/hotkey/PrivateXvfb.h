#pragma once
// A private Xvfb for tests that need a real X server: started on the first free display
// of :91 to :99 and stopped with the object. Also runs xdotool against it.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TPrivateXvfb {
public:
    TPrivateXvfb() = default;
    TPrivateXvfb(const TPrivateXvfb&) = delete;
    TPrivateXvfb& operator=(const TPrivateXvfb&) = delete;
    ~TPrivateXvfb() { Stop(); }

    // True once a server accepts connections; Display() then names it.
    bool Start(const char* screen = "800x600x24")
    {
        for (int n = 91; n <= 99; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st{};
            if (stat(lock.c_str(), &st) == 0) continue;
            if (TryDisplay(n, screen)) return true;
        }
        return false;
    }

    void Stop()
    {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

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

private:
    bool TryDisplay(int n, const char* screen)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string display = ":" + std::to_string(n);
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            // Xvfb writes the display number to this descriptor once it is ready. Without
            // -noreset it restarts whenever its last client leaves, refusing new ones meanwhile.
            const int ready = dup(fds[1]);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(ready);
            execlp("Xvfb", "Xvfb", display.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", screen, "-displayfd",
                   fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string answer;
        pollfd pfd{fds[0], POLLIN, 0};
        while (answer.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0) {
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
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return false;
    }

    pid_t FPid = -1;
    std::string FDisplay;
};
