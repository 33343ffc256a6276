#pragma once
// The server process as the kernel sees it: CPU time of one of its threads and its peak resident
// memory, read from /proc.
#include <cstdint>

// User plus system time of thread tid of process pid, in seconds; false when it cannot be read.
bool ReadThreadCpuSeconds(int pid, int tid, double& seconds);
// User plus system time of this process so far, in seconds.
double OwnCpuSeconds();
// VmHWM of the process in kB; false when it cannot be read.
bool ReadPeakMemoryKb(int pid, uint64_t& kilobytes);
