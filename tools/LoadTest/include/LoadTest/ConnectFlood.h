#pragma once
// A connect flood from another process: a forked child sends connect requests that carry a password,
// spread evenly over a few seconds and over loopback addresses of their own, and counts how the server
// answered each one. Every such request costs the server a full password check.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

struct CFloodFigures {
    int m_Sent = 0;       // connections started
    int m_Addresses = 0;  // source addresses they came from
    int m_Admitted = 0;   // answered with an acceptance
    int m_Refused = 0;    // answered with a disconnect code
    int m_Unanswered = 0; // no answer within the time-out (or a drop without a code)
    std::map<uint32_t, int> m_RefusedByCode;

    int Answered() const { return m_Admitted + m_Refused; }
};

class CConnectFlood {
public:
    // How long one request may wait for its answer before it counts as unanswered.
    static constexpr int ANSWER_TIMEOUT_S = 10;

    CConnectFlood() = default;
    // Kills a child still running.
    ~CConnectFlood();
    CConnectFlood(const CConnectFlood&) = delete;
    CConnectFlood& operator=(const CConnectFlood&) = delete;

    // Forks the child, which starts sending at once; false when it cannot be started.
    bool Start(const std::string& host, uint16_t port, int requests, int seconds, const std::string& password);
    bool IsRunning() const { return m_Pid > 0; }
    // True once the child has finished and its figures were read (false while it still runs, or when
    // it failed: then figures stay empty and the reason is in error).
    bool Poll(CFloodFigures& figures, std::string& error);

private:
    pid_t m_Pid = -1;
    int m_ResultFd = -1;
};
