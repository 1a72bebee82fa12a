#pragma once
// Process 1 of a pid namespace of its own, as a game in a container is: it knows itself
// as 1, the rest of the machine by another id. `inside` runs in it first (to make a
// window, say) and Made() is what it returned; then it sleeps until the object goes.
// Without root the namespace comes with a user namespace of its own; where neither can be
// made, Started() is false and Reason() says why.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class TContainedProcess {
public:
    explicit TContainedProcess(const std::function<uint32_t()>& inside = {})
    {
        int outer[2], game[2];
        if (pipe(outer) != 0) return;
        if (pipe(game) != 0) {
            close(outer[0]);
            close(outer[1]);
            return;
        }
        FOuter = fork();
        if (FOuter == 0) {
            close(outer[0]);
            close(game[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!Unshare()) {
                const int error = errno;
                (void)!write(outer[1], &error, sizeof error);
                _exit(1);
            }
            const pid_t inner = fork();
            if (inner == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const uint32_t made = inside ? inside() : 0;
                (void)!write(game[1], &made, sizeof made);
                for (;;) pause();
            }
            const int ok = 0;
            (void)!write(outer[1], &ok, sizeof ok);
            // Our id of it, as fork gave it in the namespace this process stays in.
            (void)!write(outer[1], &inner, sizeof inner);
            int status = 0;
            waitpid(inner, &status, 0);
            _exit(0);
        }
        close(outer[1]);
        close(game[1]);
        int error = -1;
        pid_t hostPid = -1;
        if (FOuter > 0 && Read(outer[0], error) && error == 0 && Read(outer[0], hostPid) && Read(game[0], FMade))
            FHostPid = hostPid;
        else if (error > 0)
            FReason = std::string("unshare: ") + std::strerror(error);
        close(outer[0]);
        close(game[0]);
    }
    ~TContainedProcess()
    {
        // The end of process 1 ends its namespace, and the process that waits for it.
        if (FHostPid > 0) kill(FHostPid, SIGKILL);
        else if (FOuter > 0) kill(FOuter, SIGKILL);
        if (FOuter > 0) {
            int status = 0;
            waitpid(FOuter, &status, 0);
        }
    }
    TContainedProcess(const TContainedProcess&) = delete;
    TContainedProcess& operator=(const TContainedProcess&) = delete;

    [[nodiscard]] bool Started() const { return FHostPid > 0; }
    [[nodiscard]] const std::string& Reason() const { return FReason; }
    // The process as the rest of the machine knows it.
    [[nodiscard]] pid_t HostPid() const { return FHostPid; }
    [[nodiscard]] uint32_t Made() const { return FMade; }

private:
    static bool WriteFile(const char* path, const std::string& text)
    {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    }

    // A new pid namespace for the children of this process.
    static bool Unshare()
    {
        if (geteuid() == 0) return unshare(CLONE_NEWPID) == 0;
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        return unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 && WriteFile("/proc/self/setgroups", "deny") &&
               WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
               WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }

    template <typename T>
    static bool Read(int fd, T& value)
    {
        return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }

    pid_t FOuter = -1;
    pid_t FHostPid = -1;
    uint32_t FMade = 0;
    std::string FReason;
};
