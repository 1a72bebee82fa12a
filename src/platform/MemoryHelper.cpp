/*
 * Gets a descriptor for another process's memory from a separate helper program when direct reads
 * are refused. DirectAccessRefused probes the kernel and MemoryHelperPath finds the program.
 * RequestMemoryDescriptor then checks that it can be run, starts it with one end of a socket pair
 * as standard output and reads a single answer from the other end. ReceiveAnswer turns that
 * message into a TMemoryGrant and, on Granted, a descriptor the caller owns. The child is reaped
 * before the request returns, so the call blocks until the helper has ended.
 */
#include "platform/MemoryHelper.h"

#include "platform/Files.h"
#include "platform/OwnedFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kHelperName = "zarn-mem-helper";
// Only guards against a helper that hangs; it answers at once.
constexpr int kAnswerTimeoutMs = 30000;

constexpr const char* kInstalledGroup = "zarn";

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The one-byte answer and the descriptor it carries, if any.
TMemoryGrant ReceiveAnswer(int sock, int& fd)
{
    pollfd p{sock, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, kAnswerTimeoutMs);
    while (ready < 0 && errno == EINTR);
    // Zero is the timeout, a negative value a real error. A helper that exits silently also makes
    // the socket ready; recvmsg then returns 0 and fails the test for one byte.
    if (ready <= 0) return TMemoryGrant::HelperFailed;

    uint8_t code = 0xFF;
    iovec data{&code, 1};
    // Room for four descriptors though one is expected, so that surplus ones can be closed. Still
    // more of them set MSG_CTRUNC, which voids a grant below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr msg{};
    msg.msg_iov = &data;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n != 1) return TMemoryGrant::HelperFailed;

    // Take every descriptor that came along, keep at most the one expected.
    int received = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the header too: with 4-byte ints, CMSG_LEN(0) + 8 means two descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int one;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            if (received < 0) received = one;
            else ::close(one);
        }
    }
    const auto answer = static_cast<TMemoryGrant>(code);
    if (answer == TMemoryGrant::Granted && received >= 0 && !(msg.msg_flags & MSG_CTRUNC)) {
        fd = received;
        return answer;
    }
    if (received >= 0) ::close(received);
    // Granted gets here only without a usable descriptor. Codes above 9, such as 100, belong to
    // the caller's side and are not accepted from the helper.
    if (answer == TMemoryGrant::Granted || code > static_cast<uint8_t>(kLastHelperAnswer))
        return TMemoryGrant::HelperFailed;
    return answer;
}

}  // namespace

std::string MemoryHelperPath()
{
    const std::string dir = ExecutableFolder();
    for (const std::string& path : {dir + kHelperName, dir + "../libexec/zarn/" + kHelperName})
        if (IsRegularFile(path)) return path;
    return {};
}

std::string MemoryHelperGroup(const std::string& helper)
{
    struct stat st {};
    if (helper.empty() || ::stat(helper.c_str(), &st) != 0) return kInstalledGroup;
    // A group entry too large for this buffer makes the lookup fail, and the numeric id is
    // returned in place of the name.
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::to_string(st.st_gid);
    return found->gr_name;
}

bool DirectAccessRefused(pid_t pid)
{
    if (const char* test = std::getenv("ZARN_TEST_REFUSE_DIRECT_MEMORY"); test && std::strcmp(test, "1") == 0)
        return true;
    // Address 0 is never mapped: EFAULT means the read itself was permitted.
    char byte;
    iovec local{&byte, 1};
    iovec remote{nullptr, 1};
    // Only EPERM counts as a refusal; a process that has already gone gives ESRCH and so false.
    return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) < 0 && errno == EPERM;
}

TMemoryGrant RequestMemoryDescriptor(const std::string& helper, pid_t pid, int& fd)
{
    fd = -1;
    if (helper.empty() || !IsRegularFile(helper)) return TMemoryGrant::HelperMissing;
    // Installed root:zarn 0750: who is not in its group may not run it.
    if (::access(helper.c_str(), X_OK) != 0) {
        // Taken before stat below can overwrite errno.
        const bool refused = errno == EACCES;
        struct stat st {};
        const bool groupOnly = ::stat(helper.c_str(), &st) == 0 && (st.st_mode & S_IXGRP) && !(st.st_mode & S_IXOTH);
        return refused && groupOnly ? TMemoryGrant::NotPermitted : TMemoryGrant::HelperMissing;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return TMemoryGrant::HelperFailed;
    Fd mine(pair[0]);
    Fd theirs(pair[1]);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return TMemoryGrant::HelperFailed;
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, theirs.fd, 1);
    // The engine reports the helper's answer itself.
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = helper;
    std::string argument = std::to_string(pid);
    char* argv[] = {program.data(), argument.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    // EPERM: the kernel would not give it its capability (a container's bounding set).
    if (spawned != 0)
        return spawned == EACCES ? TMemoryGrant::NotPermitted
               : spawned == EPERM ? TMemoryGrant::Confined
                                  : TMemoryGrant::HelperMissing;
    ::close(theirs.fd);
    // With the parent's copy closed, the helper's exit ends the stream and ReceiveAnswer need not
    // sit out its timeout. The -1 keeps the destructor from closing the same number again.
    theirs.fd = -1;

    const TMemoryGrant answer = ReceiveAnswer(mine.fd, fd);
    // Without the kill, waitpid would block on a helper that hangs. The pid cannot have been
    // reused, since the child is not reaped yet.
    if (answer == TMemoryGrant::HelperFailed) ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

}  // namespace platform
