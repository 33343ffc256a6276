/*
 * Prints the figures of a load test as an aligned, human-readable table. Each row is a label
 * padded to 34 columns followed by its values. The server CPU and memory rows say unknown when the
 * report lacks those figures, per-thread rows appear only with process CPU figures, and the flood
 * rows appear only when a flood was run.
 */
#include "LoadTest/LoadReport.h"

#include "Multiplayer/MessageIds.h"

#include <string>

namespace {

// Builds one entry per refusal code: the code, a name in parentheses for the three known codes,
// then a colon and its count, entries separated by commas in the map's iteration order. An empty
// map gives "none" rather than an empty field.
std::string RefusalCodes(const CFloodFigures& flood) {
    std::string text;
    for (const auto& [code, count] : flood.m_RefusedByCode) {
        if (!text.empty()) text += ", ";
        text += std::to_string(code);
        if (code == DISCONNECT_SERVER_FULL) text += " (server full)";
        else if (code == DISCONNECT_WRONG_PASSWORD) text += " (wrong password)";
        else if (code == DISCONNECT_NICKNAME_IN_USE) text += " (nickname in use)";
        text += ": " + std::to_string(count);
    }
    return text.empty() ? "none" : text;
}

} // namespace

void PrintLoadReport(FILE* pOut, const CLoadReport& r) {
    // The measured time is printed rounded to whole seconds with %.0f.
    fprintf(pOut, "\nLoad test: %d clients, %.0f s measured, sync interval %u ms\n", r.m_Clients, r.m_Seconds, r.m_SyncIntervalMs);
    fprintf(pOut, "  %-34s %d / %d\n", "clients joined", r.m_Joined, r.m_Clients);
    fprintf(pOut, "  %-34s %d\n", "clients spawned", r.m_Spawned);
    fprintf(pOut, "  %-34s mean %.1f  min %zu  max %zu\n", "elements seen per client", r.m_ElementsMean, r.m_ElementsMin,
            r.m_ElementsMax);
    fprintf(pOut, "  %-34s in %.1f  out %.1f\n", "messages per second per client", r.m_MessagesIn, r.m_MessagesOut);
    fprintf(pOut, "  %-34s in %.0f  out %.0f\n", "bytes per second per client", r.m_BytesIn, r.m_BytesOut);
    fprintf(pOut, "  %-34s in %.0f  out %.0f\n", "datagram bytes per second per client", r.m_DatagramBytesIn, r.m_DatagramBytesOut);
    fprintf(pOut, "  %-34s p50 %.1f ms  p99 %.1f ms  max %.1f ms  (%zu samples)\n", "sync relay latency", r.m_LatencyP50,
            r.m_LatencyP99, r.m_LatencyMax, r.m_LatencySamples);
    // Both counts are cast to unsigned long long so they match %llu whatever the width of the
    // report's fields.
    fprintf(pOut, "  %-34s %llu of %llu (mean spacing %.1f ms)\n", "late sync rounds (seen by clients)",
            static_cast<unsigned long long>(r.m_LateRounds), static_cast<unsigned long long>(r.m_SyncRounds), r.m_RoundSpacingMs);
    // Shares are fractions of one core, so 0.5 prints as 50.0 %; the whole-process share can pass
    // 100 % when several threads are busy.
    if (r.m_bHaveCpu) fprintf(pOut, "  %-34s %.1f %% of one core\n", "server main thread CPU", r.m_CpuShare * 100.0);
    else fprintf(pOut, "  %-34s unknown (no server process id)\n", "server main thread CPU");
    if (r.m_bHaveProcessCpu) {
        fprintf(pOut, "  %-34s %.1f %% of one core (all threads)\n", "server process CPU", r.m_ProcessCpuShare * 100.0);
        for (const CThreadShare& thread : r.m_Threads) {
            const std::string label = "server thread " + thread.m_Name;
            fprintf(pOut, "  %-34s %.1f %% of one core (thread %d)\n", label.c_str(), thread.m_Share * 100.0, thread.m_Tid);
        }
    }
    if (r.m_bHaveMemory) fprintf(pOut, "  %-34s %llu kB\n", "server peak memory (VmHWM)", static_cast<unsigned long long>(r.m_PeakMemoryKb));
    else fprintf(pOut, "  %-34s unknown (no server process id)\n", "server peak memory (VmHWM)");
    if (r.m_bFlood) {
        const CFloodFigures& f = r.m_Flood;
        fprintf(pOut, "  %-34s %d over %d s from %d addresses\n", "flood requests sent", f.m_Sent, r.m_FloodSeconds, f.m_Addresses);
        fprintf(pOut, "  %-34s %d (admitted %d, refused %d)\n", "flood requests answered", f.Answered(), f.m_Admitted, f.m_Refused);
        fprintf(pOut, "  %-34s %s\n", "flood refused by code", RefusalCodes(f).c_str());
        // The time-out constant is printed beside the count so the row states the limit the
        // requests were judged by.
        fprintf(pOut, "  %-34s %d (no answer within %d s)\n", "flood requests unanswered", f.m_Unanswered,
                CConnectFlood::ANSWER_TIMEOUT_S);
    }
    // The clients share the machine with the server: a busy tool delays what they measure.
    fprintf(pOut, "  %-34s %.1f %% of one core\n", "load tool CPU", r.m_ToolCpuShare * 100.0);
    // Flushed so the report is out even if the process exits or crashes right after.
    fflush(pOut);
}
