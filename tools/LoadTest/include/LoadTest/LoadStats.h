#pragma once
// Figures collected during a load run: per-client traffic and sync rounds, and the relay latencies
// of all clients together.
#include <cstddef>
#include <cstdint>
#include <vector>

struct CClientFigures {
    uint64_t m_MessagesIn = 0, m_BytesIn = 0;
    uint64_t m_MessagesOut = 0, m_BytesOut = 0;
    // Sync messages that arrived while the client had other players to hear from, and how many of
    // them came more than one interval after they were due.
    uint64_t m_SyncRounds = 0, m_LateRounds = 0;
    uint64_t m_RoundGapsUs = 0; // the counted rounds' spacing, summed
};

// Relay latencies in milliseconds.
class CLatencySamples {
public:
    void Add(double milliseconds) { m_Samples.push_back(milliseconds); }
    void Clear() { m_Samples.clear(); }
    size_t GetCount() const { return m_Samples.size(); }
    // The value below which the fraction p (0..1) of the samples lies (nearest rank); 0 without samples.
    double Percentile(double p) const;
    double Max() const;

private:
    std::vector<double> m_Samples;
};
