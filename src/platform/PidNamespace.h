#pragma once
// Process ids across pid namespaces (containers). A process in a container knows itself
// by the id of its own namespace (1 for the first one), which is what it writes into its
// windows; the rest of the machine knows it by another. /proc/PID/status's NSpid line
// holds both, from ours down to its own, and is readable for every process.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The ids of one process, outermost (ours) first, innermost (its own) last.
struct TNamespacePids {
    uint32_t ProcessID = 0;
    std::vector<uint32_t> Ids;
};

// The ids of the NSpid line of a /proc/PID/status text; empty when it has none (kernels
// before 4.1) or the line does not parse.
[[nodiscard]] std::vector<uint32_t> ParseNamespacePids(const std::string& status);

// The NSpid ids of process `pid`; empty when it is gone or the kernel does not say.
[[nodiscard]] std::vector<uint32_t> ReadNamespacePids(uint32_t pid);

// The NSpid ids of every process visible in /proc.
[[nodiscard]] std::vector<TNamespacePids> ReadAllNamespacePids();

// The id process `pid` knows itself by when it lives in a pid namespace below ours; 0
// when it lives in ours (or cannot be read).
[[nodiscard]] uint32_t InnerProcessId(uint32_t pid);

// The process a window names as its own by `claimed`, an id of the writer's own namespace
// (_NET_WM_PID): the one process on the machine whose innermost id is `claimed`. 0 when
// there is none, or several: the machine's process 1 and a container's process 1 cannot be
// told apart by the id alone, and a caption must never be joined to the wrong one.
[[nodiscard]] uint32_t ConfirmClaimedPid(uint32_t claimed, const std::vector<TNamespacePids>& processes);

// The name of this machine, to which a window's WM_CLIENT_MACHINE is compared: a process
// id written on another machine names no process here.
[[nodiscard]] std::string LocalHostName();

}  // namespace platform
