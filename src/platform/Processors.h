#pragma once
// How many processors this process may run on: its affinity mask, which `taskset`, a
// container or a cgroup's cpuset narrows, not the processors the machine has. A scan
// with more threads than that only makes its storing thread wait for a turn.

namespace platform {

// At least 1.
int UsableProcessors();

}  // namespace platform
