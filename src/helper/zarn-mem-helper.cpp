// zarn-mem-helper: opens the memory of one process for the user who runs it.
//
// Installed with the file capability cap_sys_ptrace (never set-id), root:zarn mode 0750,
// so that ZARNIII and zarn-cli of the members of group zarn can read a game that they did
// not start where the kernel's Yama setting would refuse them. It grants exactly what the kernel grants without Yama: the process must
// belong entirely to the caller's real user and group, be dumpable and hold no
// capabilities. It takes nothing but one decimal pid; the descriptor of /proc/PID/mem
// goes back over the Unix socket on standard output, created by a process of the same
// user. Everything else is refused with a message on standard error.
//
// Race with a pid that ends and is reused: /proc/PID is opened once as a directory and
// every check and the open of "mem" go through that descriptor, which stays bound to the
// process it was opened for. The checks run again after the open, so a process that
// executed a set-id program in between is refused too.
//
// In a user namespace, or started with no_new_privs (a sandbox), the capability either
// is not granted or reaches no process outside: it says so instead of trying.

#include "platform/MemoryHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

using platform::TMemoryGrant;

namespace {

constexpr long kPidMax = 4194304;  // the kernel's upper limit for pid_max

const char* Describe(TMemoryGrant code)
{
    switch (code) {
    case TMemoryGrant::Granted: return "已打开该进程的内存";
    case TMemoryGrant::BadArgument: return "用法：zarn-mem-helper 进程号（只接受一个十进制进程号）";
    case TMemoryGrant::BadCaller:
        return "只能由 ZARNIII 或 zarn-cli 启动（标准输出须为同一用户的 Unix 套接字，且本程序不得设置 setuid/setgid）";
    case TMemoryGrant::NoSuchProcess: return "没有这个进程";
    case TMemoryGrant::OtherUser: return "该进程不属于当前用户（或属于其他用户组），拒绝打开";
    case TMemoryGrant::NotDumpable: return "该进程不允许读取其内存（不可转储），拒绝打开";
    case TMemoryGrant::Privileged: return "该进程拥有特权（capabilities），拒绝打开";
    case TMemoryGrant::Restricted: return "系统管理员已禁止读取其他进程（kernel.yama.ptrace_scope 为 2 或 3），拒绝打开";
    case TMemoryGrant::OpenRefused:
        return "无法打开该进程的内存：本程序没有得到 cap_sys_ptrace 权限（由 zarn 软件包在安装时设置），拒绝打开";
    case TMemoryGrant::Confined:
        return "本程序运行在用户命名空间或沙箱中，在其中无法读取其他进程的内存，拒绝打开";
    default: return "未知错误";
    }
}

// Tells the user on standard error and the caller over the socket, then ends.
[[noreturn]] void Finish(TMemoryGrant code, int memFd = -1, bool answer = true)
{
    if (code != TMemoryGrant::Granted) std::fprintf(stderr, "zarn-mem-helper: %s\n", Describe(code));
    if (answer) {
        uint8_t byte = static_cast<uint8_t>(code);
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &data;
        msg.msg_iovlen = 1;
        if (memFd >= 0) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &memFd, sizeof memFd);
        }
        ssize_t n;
        do n = ::sendmsg(STDOUT_FILENO, &msg, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n != 1) code = TMemoryGrant::BadCaller;
    }
    std::fflush(stderr);
    ::_exit(code == TMemoryGrant::Granted ? 0 : 2);
}

// A pid: 1 to 9 decimal digits, no sign, no leading zero, no blanks.
bool ParsePid(const char* text, pid_t& pid)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9 || text[0] == '0') return false;
    long value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (value > kPidMax) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// Standard output must be a Unix socket whose other end belongs to the caller's user.
bool CallerSocket()
{
    int domain = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) return false;
    ucred peer{};
    length = sizeof peer;
    if (::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::getuid() && peer.gid == ::getgid();
}

// Yama's 2 (administrators only) and 3 (nobody) are the administrator's word: kept.
bool RestrictedByAdministrator()
{
    const int fd = ::open("/proc/sys/kernel/yama/ptrace_scope", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no Yama
    char text[8] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n <= 0 || std::atoi(text) >= 2;
}

// Reads the whole of a small file under the process's directory.
bool ReadStatus(int dirFd, char* text, size_t size)
{
    const int fd = ::openat(dirFd, "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t done = 0;
    while (done + 1 < size) {
        const ssize_t n = ::read(fd, text + done, size - 1 - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    text[done] = '\0';
    return done > 0 && done + 1 < size;
}

// The four ids on a line "Uid:\treal\teffective\tsaved\tfs" all equal `expected`.
bool IdsAre(const char* status, const char* key, unsigned long expected)
{
    const char* line = std::strstr(status, key);
    if (!line || (line != status && line[-1] != '\n')) return false;
    const char* p = line + std::strlen(key);
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        const unsigned long id = std::strtoul(p, &end, 10);
        if (end == p || errno != 0 || id != expected) return false;
        p = end;
    }
    return true;
}

bool NoCapabilities(const char* status)
{
    const char* line = std::strstr(status, "\nCapPrm:");
    if (!line) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long caps = std::strtoull(line + 8, &end, 16);
    return end != line + 8 && errno == 0 && caps == 0;
}

// The process itself, not one of its threads, whose ids may differ from the process's.
bool IsProcess(const char* status, pid_t pid)
{
    const char* line = std::strstr(status, "\nTgid:");
    if (!line) return false;
    char* end = nullptr;
    const long tgid = std::strtol(line + 6, &end, 10);
    return end != line + 6 && tgid == pid;
}

// The process's name in its status is escaped by the kernel, so no line can be forged.
TMemoryGrant Check(int dirFd, pid_t pid)
{
    char status[16384];
    if (!ReadStatus(dirFd, status, sizeof status)) return TMemoryGrant::NoSuchProcess;
    if (!IsProcess(status, pid)) return TMemoryGrant::NoSuchProcess;
    if (!IdsAre(status, "Uid:", ::getuid()) || !IdsAre(status, "Gid:", ::getgid())) return TMemoryGrant::OtherUser;
    if (!NoCapabilities(status)) return TMemoryGrant::Privileged;
    // The kernel gives the files of a process's /proc directory to root while it is not
    // dumpable; the lookup through the directory refreshes their owner.
    struct stat st {};
    if (::fstatat(dirFd, "status", &st, AT_SYMLINK_NOFOLLOW) != 0) return TMemoryGrant::NoSuchProcess;
    if (st.st_uid != ::getuid()) return TMemoryGrant::NotDumpable;
    return TMemoryGrant::Granted;
}

// The initial user namespace maps every id to itself; any other namespace maps fewer.
bool InUserNamespace()
{
    const int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[256] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long inside = 1, outside = 1, count = 0;
    char extra = 0;
    return n <= 0 || std::sscanf(text, "%lu %lu %lu %c", &inside, &outside, &count, &extra) != 3 || inside != 0 ||
           outside != 0 || count != 4294967295UL;
}

bool HasPtraceCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1U << CAP_SYS_PTRACE)) != 0;
}

// The kernel refused the open although every check passed: no capability, or a security
// module's policy.
TMemoryGrant WhyRefused() { return HasPtraceCapability() ? TMemoryGrant::Confined : TMemoryGrant::OpenRefused; }

void DropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ::syscall(SYS_capset, &header, data);
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing comes from the caller but the pid: no environment, no descriptors beyond
    // standard input, output and error, no core dumps, no gaining of privileges.
    ::clearenv();
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (long fd = 3, last = ::sysconf(_SC_OPEN_MAX); fd < last; ++fd) ::close(static_cast<int>(fd));
    // Closed standard descriptors are filled, so that no file opened here can take the
    // place of standard error.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) ::_exit(2);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Set before this started, it kept the file capability from being granted.
    const bool sandboxed = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);

    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 || ruid != euid ||
        ruid != suid || rgid != egid || rgid != sgid)
        Finish(TMemoryGrant::BadCaller, -1, false);
    if (!CallerSocket()) Finish(TMemoryGrant::BadCaller, -1, false);

    pid_t pid = 0;
    if (argc != 2 || !ParsePid(argv[1], pid)) Finish(TMemoryGrant::BadArgument);
    if (sandboxed || InUserNamespace()) Finish(TMemoryGrant::Confined);
    if (RestrictedByAdministrator()) Finish(TMemoryGrant::Restricted);

    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    const int dirFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) Finish(TMemoryGrant::NoSuchProcess);
    if (const TMemoryGrant before = Check(dirFd, pid); before != TMemoryGrant::Granted) Finish(before);

    const int memFd = ::openat(dirFd, "mem", O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (memFd < 0)
        Finish(errno == EACCES || errno == EPERM ? WhyRefused() : TMemoryGrant::NoSuchProcess);
    DropCapabilities();
    if (const TMemoryGrant after = Check(dirFd, pid); after != TMemoryGrant::Granted) {
        ::close(memFd);
        Finish(after);
    }
    Finish(TMemoryGrant::Granted, memFd);
}
