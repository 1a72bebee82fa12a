#pragma once
// Memory access through the helper program zarn-mem-helper: where the kernel refuses
// process_vm_readv (Yama ptrace_scope 1 on stock desktops), the helper, which holds the
// cap_sys_ptrace file capability, opens /proc/PID/mem of a dumpable process of the
// caller's own user and hands the descriptor back over a Unix socket. Installed, it may
// be run only by the members of its group (zarn): the capability weakens the kernel's
// protection of every process of whoever runs it, so using it is the user's choice.
//
// Protocol: the helper is started with exactly one argument, the decimal pid, and with
// its standard output connected to a Unix socket created by the caller. It answers with
// one message: one byte, a TMemoryGrant code, carrying the descriptor (SCM_RIGHTS) when
// the code is Granted.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

enum class TMemoryGrant : uint8_t {
    Granted = 0,
    BadArgument = 1,     // not exactly one plain decimal pid
    BadCaller = 2,       // no socket of the caller's own user on standard output, or set-id
    NoSuchProcess = 3,
    OtherUser = 4,       // some user or group id of the process is not the caller's
    NotDumpable = 5,
    Privileged = 6,      // the process holds capabilities the caller lacks
    Restricted = 7,      // ptrace_scope 2 or 3: the administrator allows no such access
    OpenRefused = 8,     // the helper lacks cap_sys_ptrace
    Confined = 9,        // in a user namespace or sandbox, where its capability cannot work
    // Answers of the caller's side, never sent by the helper.
    NotNeeded = 100,     // direct access works; no helper was asked
    HelperMissing = 101,
    HelperFailed = 102,  // it ended without an answer
    NotPermitted = 103,  // the caller may not run it: not a member of its group
};

// The last code the helper itself sends.
constexpr TMemoryGrant kLastHelperAnswer = TMemoryGrant::Confined;

// The helper beside the executable (build tree) or in ../libexec/zarn (installed), whether
// or not the caller may run it; empty when neither exists.
[[nodiscard]] std::string MemoryHelperPath();

// The name of the group whose members may run `helper` (its file's group); "zarn", the
// installed group, when it cannot be told.
[[nodiscard]] std::string MemoryHelperGroup(const std::string& helper);

// True when the kernel refuses this process's memory to process_vm_readv (EPERM), or when
// the test switch ZARN_TEST_REFUSE_DIRECT_MEMORY=1 pretends so. The switch can only take
// direct access away: everything then goes through the helper and its checks.
[[nodiscard]] bool DirectAccessRefused(pid_t pid);

// Runs `helper` for `pid` with an empty environment and waits for its answer; on Granted
// `fd` receives the descriptor (the caller closes it).
[[nodiscard]] TMemoryGrant RequestMemoryDescriptor(const std::string& helper, pid_t pid, int& fd);

}  // namespace platform
