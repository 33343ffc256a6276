#pragma once
// The server process as the kernel sees it: CPU time of the process and of each of its threads, and
// its peak resident memory, read from /proc.
#include <cstdint>
#include <string>
#include <vector>

struct CThreadCpu {
    int m_Tid = 0;
    std::string m_Name;
    double m_Seconds = 0; // user + system
};

// User plus system time of thread tid of process pid, in seconds; false when it cannot be read.
bool ReadThreadCpuSeconds(int pid, int tid, double& seconds);
// User plus system time of the whole process (every thread, also those that ended), in seconds.
bool ReadProcessCpuSeconds(int pid, double& seconds);
// Every thread the process has now, in thread id order; false when the process cannot be read.
bool ReadThreadsCpu(int pid, std::vector<CThreadCpu>& threads);
// User plus system time of this process so far, in seconds.
double OwnCpuSeconds();
// VmHWM of the process in kB; false when it cannot be read.
bool ReadPeakMemoryKb(int pid, uint64_t& kilobytes);
