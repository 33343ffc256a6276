/*
 * Overrides each flood limit from its configuration key. The current value is passed as the
 * default, so a missing key keeps it.
 */
#include "FloodLimits.h"

#include "Host/ServerConfiguration.h"

namespace {

uint32_t NonNegative(const CServerConfiguration& config, const char* name, uint32_t value) {
    const int32_t read = config.GetIntValue(name, static_cast<int32_t>(value));
    // A negative number keeps the current value rather than becoming a huge unsigned limit:
    // chatlimit "-3" leaves the default 5, while "0" gives 0, which means no limit.
    return read < 0 ? value : static_cast<uint32_t>(read);
}

} // namespace

void CFloodLimits::Parse(const CServerConfiguration& config) {
    m_MaxPasswordChecks = NonNegative(config, "maxpasswordchecks", m_MaxPasswordChecks);
    m_MaxPasswordChecksPerAddress = NonNegative(config, "maxpasswordchecksperaddress", m_MaxPasswordChecksPerAddress);
    m_ChatPerSecond = NonNegative(config, "chatlimit", m_ChatPerSecond);
    m_CommandsPerSecond = NonNegative(config, "commandlimit", m_CommandsPerSecond);
    m_KeyEventsPerSecond = NonNegative(config, "keyeventlimit", m_KeyEventsPerSecond);
    m_NetworkEventsPerSecond = NonNegative(config, "networkeventlimit", m_NetworkEventsPerSecond);
    m_RelayedPerSecond = NonNegative(config, "relaylimit", m_RelayedPerSecond);
    m_IVNetworkEventsPerSecond = NonNegative(config, "ivnetworkeventlimit", m_IVNetworkEventsPerSecond);
    m_LocalEntitiesPerSecond = NonNegative(config, "localentitylimit", m_LocalEntitiesPerSecond);
    m_MaxLocalEntities = NonNegative(config, "maxlocalentities", m_MaxLocalEntities);
    m_MaxConnectionsPerAddress = NonNegative(config, "maxconnectionsperaddress", m_MaxConnectionsPerAddress);
    m_ConnectionsPerSecond = NonNegative(config, "connectlimit", m_ConnectionsPerSecond);
    m_QueriesPerSecond = NonNegative(config, "querylimit", m_QueriesPerSecond);
    m_ConnectRequestTimeout = NonNegative(config, "connecttimeout", m_ConnectRequestTimeout);
}
