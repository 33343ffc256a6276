#pragma once
// The final table of a load run.
#include "LoadTest/ConnectFlood.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One server thread's share of a core over the measured time.
struct CThreadShare {
    int m_Tid = 0;
    std::string m_Name;
    double m_Share = 0; // of one core, 0..1
};

struct CLoadReport {
    int m_Clients = 0, m_Joined = 0, m_Spawned = 0;
    double m_Seconds = 0; // measured time
    uint32_t m_SyncIntervalMs = 0;
    double m_ElementsMean = 0;
    size_t m_ElementsMin = 0, m_ElementsMax = 0;
    // Per client and second.
    double m_MessagesIn = 0, m_BytesIn = 0, m_MessagesOut = 0, m_BytesOut = 0;
    // UDP payloads as they travel (ENet headers, acknowledgements, compression), per client and second.
    double m_DatagramBytesIn = 0, m_DatagramBytesOut = 0;
    size_t m_LatencySamples = 0;
    double m_LatencyP50 = 0, m_LatencyP99 = 0, m_LatencyMax = 0;
    uint64_t m_SyncRounds = 0, m_LateRounds = 0;
    double m_RoundSpacingMs = 0; // mean time between two sync rounds a client received
    bool m_bHaveCpu = false;
    double m_CpuShare = 0; // of one core, 0..1
    // The whole process (threads that ended included) and each thread alive at the end.
    bool m_bHaveProcessCpu = false;
    double m_ProcessCpuShare = 0;
    std::vector<CThreadShare> m_Threads;
    double m_ToolCpuShare = 0; // this tool's own CPU time, all threads, 0..cores
    bool m_bHaveMemory = false;
    uint64_t m_PeakMemoryKb = 0;
    // The connect flood of another process during the measured time, when there was one.
    bool m_bFlood = false;
    int m_FloodSeconds = 0;
    CFloodFigures m_Flood;
};

void PrintLoadReport(FILE* pOut, const CLoadReport& report);
