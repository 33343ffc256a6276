#pragma once
// How many game messages one client may send per second, by message id: token buckets with a burst of
// twice the rate. Past its bucket a message is dropped before it is read, relayed or raises a script
// event, and the client's drops are logged at most once per 10 s, whatever the message.
#include "TokenBucket.h"

#include <cstdint>
#include <unordered_map>

class CNetMachine;

class CGameMessageBuckets {
public:
    // Keys are the ids of the messages that are limited: a fixed, small set.
    CTokenBucket& Get(uint32_t messageId) { return m_Buckets[messageId]; }
    bool ShouldLog(uint32_t nowMs) { return m_Log.ShouldLog(nowMs); }

private:
    std::unordered_map<uint32_t, CTokenBucket> m_Buckets;
    CTokenBucket m_Log;
};

// Takes a token of the client's bucket for the message; false (logged as "FLOOD: <name> exceeded the
// <what> limit ...") when the message is to be dropped. A rate of 0 means no limit.
bool WithinGameLimit(CNetMachine* pClient, CGameMessageBuckets& buckets, uint32_t messageId, uint32_t ratePerSecond,
                     const char* what);
