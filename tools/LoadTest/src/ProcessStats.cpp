#include "LoadTest/ProcessStats.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// utime + stime of a stat line (/proc/<pid>/stat or /proc/<pid>/task/<tid>/stat), and the command name.
bool ParseStatLine(const std::string& line, double& seconds, std::string* pName) {
    // The command name in parentheses may hold spaces and parentheses: the fields start after the last ')'.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    if (pName) *pName = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(token);
    // tokens[0] is field 3 (state); utime and stime are fields 14 and 15.
    if (tokens.size() < 13) return false;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return false;
    const unsigned long long ticks = strtoull(tokens[11].c_str(), nullptr, 10) + strtoull(tokens[12].c_str(), nullptr, 10);
    seconds = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
    return true;
}

bool ReadStat(const std::string& path, double& seconds, std::string* pName) {
    std::ifstream in(path);
    std::string line;
    return std::getline(in, line) && ParseStatLine(line, seconds, pName);
}

} // namespace

bool ReadThreadCpuSeconds(int pid, int tid, double& seconds) {
    return ReadStat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat", seconds, nullptr);
}

bool ReadProcessCpuSeconds(int pid, double& seconds) {
    return ReadStat("/proc/" + std::to_string(pid) + "/stat", seconds, nullptr);
}

bool ReadThreadsCpu(int pid, std::vector<CThreadCpu>& threads) {
    threads.clear();
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* pDir = opendir(folder.c_str());
    if (!pDir) return false;
    while (const dirent* pEntry = readdir(pDir)) {
        char* pEnd = nullptr;
        const long tid = strtol(pEntry->d_name, &pEnd, 10);
        if (tid <= 0 || !pEnd || *pEnd) continue;
        CThreadCpu thread;
        thread.m_Tid = static_cast<int>(tid);
        // A thread may end between the listing and the read.
        if (ReadStat(folder + "/" + pEntry->d_name + "/stat", thread.m_Seconds, &thread.m_Name)) threads.push_back(thread);
    }
    closedir(pDir);
    std::sort(threads.begin(), threads.end(), [](const CThreadCpu& a, const CThreadCpu& b) { return a.m_Tid < b.m_Tid; });
    return true;
}

double OwnCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool ReadPeakMemoryKb(int pid, uint64_t& kilobytes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "VmHWM:") != 0) continue;
        kilobytes = strtoull(line.c_str() + 6, nullptr, 10);
        return true;
    }
    return false;
}
