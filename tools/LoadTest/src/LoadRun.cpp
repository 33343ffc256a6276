/*
 * Drives a whole load test: joins the clients, plays a warm-up, measures for a fixed time,
 * optionally waits for a connect flood, then prints the report and turns the outcome into an exit
 * code. CLoadRun owns one client pool per loopback source address, or a single pool for a remote
 * host, and the clients built on them; every phase loops on Step, which services the pools, ticks
 * each client's sync and flushes. Measure snapshots server thread and process CPU, ENet byte
 * counters and the tool's own CPU, and MakeReport differences against those snapshots. The exit
 * code is 0 only when the server survived, every client joined and spawned and, with a flood,
 * every request was answered.
 */
#include "LoadTest/LoadRun.h"

#include "LoadTest/ConnectFlood.h"
#include "LoadTest/LoadClient.h"
#include "LoadTest/LoadClock.h"
#include "LoadTest/LoadReport.h"
#include "LoadTest/LoadStats.h"
#include "LoadTest/ProcessStats.h"

#include <enet/enet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Connections being set up at once: a server admits a few at a time without a flood of retries.
constexpr int JOINING_AT_ONCE = 16;
// A server accepts only so many connections from one address (32 here); on the loopback network the
// clients are spread over several source addresses (127.0.0.1, 127.0.0.2, ...), as real players come
// from many, with room to spare for each.
constexpr int CLIENTS_PER_ADDRESS = 24;
// New connections from one address are limited too (10 per second by default): each address starts
// at most 8 per second, and a client dropped before it spawned tries again a second later, a few times.
constexpr uint64_t JOIN_GAP_US = 125000;
// With three attempts a client refused every time stops after its third try, started at least two
// seconds after its first.
constexpr uint64_t RETRY_AFTER_US = 1000000;
constexpr int MAX_JOIN_ATTEMPTS = 3;

// Only "localhost" and addresses starting with "127." count; any other spelling of a loopback host
// gets a single pool.
bool IsLoopback(const std::string& host) { return host == "localhost" || host.rfind("127.", 0) == 0; }
constexpr uint64_t SECOND_US = 1000000;

// Holds one run's state; it keeps references to the options and target, so both must outlive it.
class CLoadRun {
public:
    CLoadRun(const CLoadOptions& options, const CLoadTarget& target)
        : m_Options(options), m_Target(target), m_bTerminal(isatty(STDOUT_FILENO)) {
        if (!IsLoopback(target.m_Host)) {
            m_Pools.push_back(std::make_unique<CTestClientPool>(static_cast<size_t>(options.m_Clients) + 8));
            return;
        }
        for (int first = 0; first < options.m_Clients; first += CLIENTS_PER_ADDRESS) {
            const std::string address = "127.0.0." + std::to_string(m_Pools.size() + 1);
            m_Pools.push_back(std::make_unique<CTestClientPool>(CLIENTS_PER_ADDRESS + 8, address.c_str()));
        }
    }

    int Run();

private:
    bool JoinAll();
    void Measure();
    // Plays on until the flood process has reported; false when it failed or took far too long.
    bool FinishFlood(CLoadReport& report);
    CLoadReport MakeReport(double seconds) const;
    // One round: network events, then every client's due sync.
    void Step();
    // A target without a liveness check counts as always alive.
    bool ServerAlive() const { return !m_Target.m_IsServerAlive || m_Target.m_IsServerAlive(); }
    // Counts clients for which the given state getter returns true, e.g.
    // Count(&CLoadClient::HasSpawned).
    int Count(bool (CLoadClient::*pState)() const) const {
        return static_cast<int>(std::count_if(m_Clients.begin(), m_Clients.end(), [&](auto& c) { return ((*c).*pState)(); }));
    }
    // A progress line: rewritten in place on a terminal, one line every few seconds elsewhere.
    void Progress(const char* text, bool final);

    const CLoadOptions& m_Options;
    const CLoadTarget& m_Target;
    std::vector<std::unique_ptr<CTestClientPool>> m_Pools;
    CLatencySamples m_Latencies;
    std::vector<std::unique_ptr<CLoadClient>> m_Clients;
    bool m_bTerminal;
    double m_CpuStart = 0;
    double m_OwnCpuStart = 0;
    bool m_bHaveCpu = false;
    double m_ProcessCpuStart = 0;
    bool m_bHaveProcessCpu = false;
    std::vector<CThreadCpu> m_ThreadsStart;
    // ENet's counters of every pool's host when measuring started (they count modulo 2^32).
    std::vector<uint32_t> m_DatagramBytesInStart, m_DatagramBytesOutStart;
    CConnectFlood m_Flood;
};

void CLoadRun::Step() {
    // Wait on the first host only; the others are looked at right after.
    for (size_t i = 0; i < m_Pools.size(); ++i) m_Pools[i]->Service(i == 0 ? 1 : 0);
    // The time is read after servicing, so ticks see the time after any wait; flushing after the
    // ticks pushes out the syncs they queued in this same round.
    const uint64_t now = LoadMicroseconds();
    for (auto& client : m_Clients) client->Tick(now);
    for (auto& pool : m_Pools) pool->Flush();
}

void CLoadRun::Progress(const char* text, bool final) {
    if (m_bTerminal) {
        // "\r" returns to the start of the line and "\033[K" clears the rest, so a shorter text
        // leaves no trail; only a final line ends with a newline.
        printf("\r\033[K%s%s", text, final ? "\n" : "");
    } else {
        printf("%s\n", text);
    }
    fflush(stdout);
}

// Creates clients one at a time and starts their connections, with at most 16 in set-up at once
// and each address observing its gap, retrying clients dropped before they spawned. Returns true
// when every client is settled, and also at the deadline so the run measures those that made it;
// false when a connection cannot be started or the server exits.
bool CLoadRun::JoinAll() {
    const uint64_t start = LoadMicroseconds();
    const uint64_t deadline = start + static_cast<uint64_t>(m_Options.m_JoinSeconds) * SECOND_US;
    uint64_t nextProgress = start + (m_bTerminal ? SECOND_US / 2 : 5 * SECOND_US);
    // Clients take the addresses in turn; each address starts a connection at most every JOIN_GAP_US.
    auto poolOf = [this](size_t client) { return client % m_Pools.size(); };
    // Zero lets each pool start its first connection at once.
    std::vector<uint64_t> nextJoinOfPool(m_Pools.size(), 0);
    std::vector<int> attempts;
    std::vector<uint64_t> lastAttempt;
    auto join = [&](size_t index, uint64_t now) {
        if (!m_Clients[index]->BeginJoin(m_Target.m_Host, m_Target.m_Port)) {
            fprintf(stderr, "loadtest: cannot connect client %zu\n", index);
            return false;
        }
        ++attempts[index];
        lastAttempt[index] = now;
        // After a start at time t the same pool waits until t + 125 ms, which caps it at 8 starts
        // per second.
        nextJoinOfPool[poolOf(index)] = now + JOIN_GAP_US;
        return true;
    };
    auto retryable = [&](size_t index) {
        return !m_Clients[index]->HasSpawned() && m_Clients[index]->IsDisconnected() && attempts[index] < MAX_JOIN_ATTEMPTS;
    };
    const size_t total = static_cast<size_t>(m_Options.m_Clients);
    char line[256];
    for (;;) {
        const uint64_t now = LoadMicroseconds();
        // Keep a few connections in set-up: those started and neither spawned nor dropped.
        int pending = 0;
        // Pending means started and neither spawned nor dropped; it is recounted every round, so
        // drops free slots for new joins.
        for (auto& client : m_Clients) pending += !client->HasSpawned() && !client->IsDisconnected();
        // A client the server dropped before it spawned (a refused burst, a lost handshake) tries again.
        for (size_t i = 0; i < m_Clients.size() && pending < JOINING_AT_ONCE; ++i) {
            // A retry waits a second after the client's last attempt and also for its pool's gap.
            if (!retryable(i) || now < lastAttempt[i] + RETRY_AFTER_US || now < nextJoinOfPool[poolOf(i)]) continue;
            if (!join(i, now)) return false;
            ++pending;
        }
        // Clients are added in index order, so this stops at the first one whose pool is still in
        // its gap even when later pools are free.
        while (m_Clients.size() < total && pending < JOINING_AT_ONCE && now >= nextJoinOfPool[poolOf(m_Clients.size())]) {
            const size_t index = m_Clients.size();
            m_Clients.push_back(std::make_unique<CLoadClient>(*m_Pools[poolOf(index)], static_cast<int>(index),
                                                              m_Options.m_Password, m_Latencies));
            attempts.push_back(0);
            lastAttempt.push_back(0);
            if (!join(index, now)) return false;
            ++pending;
        }
        Step();
        // Done needs every client created, none in set-up, and none still eligible for a retry; a
        // client that used all three attempts counts as settled although it never spawned.
        bool done = m_Clients.size() == total && pending == 0;
        for (size_t i = 0; done && i < m_Clients.size(); ++i) done = !retryable(i);
        const int dropped = static_cast<int>(std::count_if(m_Clients.begin(), m_Clients.end(),
                                                           [](auto& c) { return !c->HasSpawned() && c->IsDisconnected(); }));
        if (done || now >= nextProgress || now >= deadline) {
            snprintf(line, sizeof(line), "joining: %d/%d joined, %d spawned, %d dropped", Count(&CLoadClient::HasJoined),
                     m_Options.m_Clients, Count(&CLoadClient::HasSpawned), dropped);
            Progress(line, done || now >= deadline);
            nextProgress = now + (m_bTerminal ? SECOND_US / 2 : 5 * SECOND_US);
        }
        if (done) return true;
        if (now >= deadline) {
            fprintf(stderr, "loadtest: not every client joined and spawned within %d s\n", m_Options.m_JoinSeconds);
            return true; // measure with those that made it
        }
        // Checked after the progress line so the last state is shown before giving up.
        if (!ServerAlive()) {
            fprintf(stderr, "loadtest: the server exited\n");
            return false;
        }
    }
}

// Resets every client's figures and the latency samples and takes each start snapshot before the
// loop, so the figures cover only measured time; the flood starts here so its requests fall within
// it.
void CLoadRun::Measure() {
    for (auto& client : m_Clients) client->SetMeasuring(true);
    m_Latencies.Clear();
    if (m_Target.m_Pid > 0) {
        m_bHaveCpu = ReadThreadCpuSeconds(m_Target.m_Pid, m_Target.m_Pid, m_CpuStart);
        m_bHaveProcessCpu = ReadProcessCpuSeconds(m_Target.m_Pid, m_ProcessCpuStart);
        ReadThreadsCpu(m_Target.m_Pid, m_ThreadsStart);
    }
    for (auto& pool : m_Pools) {
        m_DatagramBytesInStart.push_back(pool->GetHost()->totalReceivedData);
        m_DatagramBytesOutStart.push_back(pool->GetHost()->totalSentData);
    }
    m_OwnCpuStart = OwnCpuSeconds();
    if (m_Options.m_FloodRequests > 0) {
        // A wrong password: the server still verifies it in full before refusing.
        const std::string password = m_Options.m_Password.empty() ? "flood" : m_Options.m_Password + "-not";
        if (!m_Flood.Start(m_Target.m_Host, m_Target.m_Port, m_Options.m_FloodRequests, m_Options.m_FloodSeconds, password))
            fprintf(stderr, "loadtest: cannot start the connect flood process\n");
    }
    const uint64_t start = LoadMicroseconds();
    const uint64_t end = start + static_cast<uint64_t>(m_Options.m_Seconds) * SECOND_US;
    uint64_t nextProgress = start + (m_bTerminal ? SECOND_US : 5 * SECOND_US);
    char line[256];
    // The loop ends at the end time or early when the server exits, so the caller's report may
    // cover less than the asked seconds.
    for (uint64_t now = start; now < end && ServerAlive(); now = LoadMicroseconds()) {
        Step();
        if (now < nextProgress) continue;
        nextProgress = now + (m_bTerminal ? SECOND_US : 5 * SECOND_US);
        // A full report is built only at each progress time, once a second on a terminal or every
        // five seconds elsewhere.
        const CLoadReport r = MakeReport(static_cast<double>(now - start) / 1e6);
        char cpu[32] = "";
        if (r.m_bHaveCpu) snprintf(cpu, sizeof(cpu), ", server %.0f%%", r.m_CpuShare * 100);
        snprintf(line, sizeof(line),
                 "[%3.0f/%d s] %d joined, %.0f elements/client, in %.0f msg/s, relay p50 %.1f p99 %.1f ms, late %llu%s",
                 r.m_Seconds, m_Options.m_Seconds, r.m_Joined, r.m_ElementsMean, r.m_MessagesIn, r.m_LatencyP50, r.m_LatencyP99,
                 static_cast<unsigned long long>(r.m_LateRounds), cpu);
        Progress(line, false);
    }
    // Ends the progress line that was being rewritten in place.
    if (m_bTerminal) Progress("", true);
}

// Sums figures over clients that joined and are still connected; rates are per client per second,
// e.g. 30000 messages in from 250 clients over 60 s gives 30000 / (250 × 60) = 2.0.
CLoadReport CLoadRun::MakeReport(double seconds) const {
    CLoadReport r;
    r.m_Clients = m_Options.m_Clients;
    r.m_Seconds = seconds;
    CClientFigures total;
    size_t elements = 0;
    // SIZE_MAX lets the first counted client set the minimum; it is reset to 0 below when none
    // joined.
    r.m_ElementsMin = SIZE_MAX;
    for (const auto& client : m_Clients) {
        if (!client->HasJoined() || client->IsDisconnected()) continue;
        ++r.m_Joined;
        r.m_Spawned += client->HasSpawned();
        // The interval printed is that of the last counted client.
        r.m_SyncIntervalMs = client->GetIntervalMs();
        const CClientFigures& f = client->GetFigures();
        total.m_MessagesIn += f.m_MessagesIn;
        total.m_BytesIn += f.m_BytesIn;
        total.m_MessagesOut += f.m_MessagesOut;
        total.m_BytesOut += f.m_BytesOut;
        total.m_SyncRounds += f.m_SyncRounds;
        total.m_LateRounds += f.m_LateRounds;
        total.m_RoundGapsUs += f.m_RoundGapsUs;
        const size_t count = client->GetElementCount();
        elements += count;
        r.m_ElementsMin = std::min(r.m_ElementsMin, count);
        r.m_ElementsMax = std::max(r.m_ElementsMax, count);
    }
    if (!r.m_Joined) r.m_ElementsMin = 0;
    const double perClient = r.m_Joined && seconds > 0 ? 1.0 / (r.m_Joined * seconds) : 0;
    r.m_ElementsMean = r.m_Joined ? static_cast<double>(elements) / r.m_Joined : 0;
    r.m_MessagesIn = static_cast<double>(total.m_MessagesIn) * perClient;
    r.m_BytesIn = static_cast<double>(total.m_BytesIn) * perClient;
    r.m_MessagesOut = static_cast<double>(total.m_MessagesOut) * perClient;
    r.m_BytesOut = static_cast<double>(total.m_BytesOut) * perClient;
    uint64_t datagramIn = 0, datagramOut = 0;
    for (size_t i = 0; i < m_Pools.size() && i < m_DatagramBytesInStart.size(); ++i) {
        // The difference is taken in 32 bits, so one wrap of ENet's counter still gives the right
        // count: a start of 4294967000 and a reading of 200 give 496.
        datagramIn += static_cast<uint32_t>(m_Pools[i]->GetHost()->totalReceivedData - m_DatagramBytesInStart[i]);
        datagramOut += static_cast<uint32_t>(m_Pools[i]->GetHost()->totalSentData - m_DatagramBytesOutStart[i]);
    }
    r.m_DatagramBytesIn = static_cast<double>(datagramIn) * perClient;
    r.m_DatagramBytesOut = static_cast<double>(datagramOut) * perClient;
    r.m_SyncRounds = total.m_SyncRounds;
    r.m_LateRounds = total.m_LateRounds;
    // Mean gap between counted sync rounds, in milliseconds; 0 when no round was counted.
    r.m_RoundSpacingMs = total.m_SyncRounds ? static_cast<double>(total.m_RoundGapsUs) / 1000.0 / static_cast<double>(total.m_SyncRounds) : 0;
    r.m_LatencySamples = m_Latencies.GetCount();
    r.m_LatencyP50 = m_Latencies.Percentile(0.50);
    r.m_LatencyP99 = m_Latencies.Percentile(0.99);
    r.m_LatencyMax = m_Latencies.Max();
    double cpuNow = 0;
    // A share of one core: 30 s of thread CPU over 60 measured seconds gives 0.5.
    if (m_bHaveCpu && seconds > 0 && ReadThreadCpuSeconds(m_Target.m_Pid, m_Target.m_Pid, cpuNow)) {
        r.m_bHaveCpu = true;
        r.m_CpuShare = (cpuNow - m_CpuStart) / seconds;
    }
    if (m_bHaveProcessCpu && seconds > 0 && ReadProcessCpuSeconds(m_Target.m_Pid, cpuNow)) {
        r.m_bHaveProcessCpu = true;
        r.m_ProcessCpuShare = (cpuNow - m_ProcessCpuStart) / seconds;
        std::vector<CThreadCpu> threads;
        ReadThreadsCpu(m_Target.m_Pid, threads);
        for (const CThreadCpu& thread : threads) {
            // A thread that started during the measured time counts from zero.
            double start = 0;
            for (const CThreadCpu& before : m_ThreadsStart)
                if (before.m_Tid == thread.m_Tid) start = before.m_Seconds;
            r.m_Threads.push_back({thread.m_Tid, thread.m_Name, (thread.m_Seconds - start) / seconds});
        }
    }
    if (seconds > 0) r.m_ToolCpuShare = (OwnCpuSeconds() - m_OwnCpuStart) / seconds;
    if (m_Target.m_Pid > 0) r.m_bHaveMemory = ReadPeakMemoryKb(m_Target.m_Pid, r.m_PeakMemoryKb);
    return r;
}

// Marks the report as carrying flood figures even when it fails, so the flood rows still print.
// While waiting it keeps stepping the clients so they stay connected and syncing.
bool CLoadRun::FinishFlood(CLoadReport& report) {
    report.m_bFlood = true;
    report.m_FloodSeconds = m_Options.m_FloodSeconds;
    if (!m_Flood.IsRunning()) return false;
    // The last requests go out at the end of the flood time and may wait their whole time-out.
    const uint64_t deadline =
        LoadMicroseconds() + static_cast<uint64_t>(m_Options.m_FloodSeconds + CConnectFlood::ANSWER_TIMEOUT_S + 30) * SECOND_US;
    bool waiting = false;
    std::string error;
    // Poll returns true once the flood process has reported, with any failure left in error.
    while (!m_Flood.Poll(report.m_Flood, error)) {
        if (LoadMicroseconds() >= deadline || !ServerAlive()) {
            fprintf(stderr, "loadtest: the connect flood did not finish\n");
            return false;
        }
        // The waiting notice is printed once, not on every round.
        if (!waiting) printf("waiting for the connect flood to finish\n");
        waiting = true;
        Step();
    }
    if (!error.empty()) {
        fprintf(stderr, "loadtest: connect flood: %s\n", error.c_str());
        return false;
    }
    return true;
}

int CLoadRun::Run() {
    // Refused before any client is created, since the flood sends from loopback addresses only.
    if (m_Options.m_FloodRequests > 0 && !IsLoopback(m_Target.m_Host)) {
        fprintf(stderr, "loadtest: --flood sends from loopback addresses and needs a server on this machine\n");
        return 1;
    }
    if (std::any_of(m_Pools.begin(), m_Pools.end(), [](auto& pool) { return !pool->IsValid(); })) {
        fprintf(stderr, "loadtest: cannot create the client host\n");
        return 1;
    }
    if (!JoinAll()) return 1;
    // The first streaming passes after the join create every client's elements at once: play them
    // through before measuring the steady state.
    const uint64_t warmupEnd = LoadMicroseconds() + static_cast<uint64_t>(m_Options.m_WarmupSeconds) * SECOND_US;
    if (m_Options.m_WarmupSeconds) printf("warming up for %d s\n", m_Options.m_WarmupSeconds);
    while (LoadMicroseconds() < warmupEnd && ServerAlive()) Step();
    const uint64_t start = LoadMicroseconds();
    Measure();
    // The report is taken right after Measure, so its figures end there and the flood wait below
    // adds nothing to them.
    CLoadReport report = MakeReport(static_cast<double>(LoadMicroseconds() - start) / 1e6);
    // Without a flood FinishFlood is never called and the report carries no flood rows.
    const bool floodDone = m_Options.m_FloodRequests <= 0 || FinishFlood(report);
    PrintLoadReport(stdout, report);
    if (!ServerAlive()) {
        fprintf(stderr, "loadtest: the server exited during the run\n");
        return 1;
    }
    const bool floodAnswered = m_Options.m_FloodRequests <= 0 || (floodDone && report.m_Flood.m_Unanswered == 0);
    // Any client that failed to join or spawn, or any flood request left unanswered, makes the
    // exit code 1.
    return report.m_Joined == m_Options.m_Clients && report.m_Spawned == m_Options.m_Clients && floodAnswered ? 0 : 1;
}

} // namespace

// Builds a run over the caller's options and target and returns its exit code.
int RunLoad(const CLoadOptions& options, const CLoadTarget& target) {
    CLoadRun run(options, target);
    return run.Run();
}
