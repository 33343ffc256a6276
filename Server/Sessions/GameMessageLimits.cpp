/*
 * Limits each client to a rate per message id using its own token buckets. A rate of 0 passes
 * everything. Otherwise a message that finds no token is refused, and it is logged with the
 * sender's escaped name only when the client's shared log bucket allows.
 */
#include "GameMessageLimits.h"

#include "Host/LogText.h"

#include "Engine/Log.h"
#include "Engine/Clock.h"
#include "Multiplayer/NetMachine.h"

using namespace Tessera3D;

bool WithinGameLimit(CNetMachine* pClient, CGameMessageBuckets& buckets, uint32_t messageId, uint32_t ratePerSecond,
                     const char* what) {
    if (ratePerSecond == 0) return true;
    const uint64_t now = OS::GetMillisecondsSinceStart();
    if (buckets.Get(messageId).Take(ratePerSecond, now)) return true;
    if (buckets.ShouldLog(now))
        LogWarn("FLOOD: %s exceeded the %s limit of %u per second (message %u); dropping the excess",
                EscapeForLog(pClient->m_Name).c_str(), what, ratePerSecond, messageId);
    return false;
}
