#include "platform/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // Machines of more processors than a cpu_set_t holds: the machine's count.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace platform
