/*
 * Keeps the game clock, weather, shared timer and bridge value, and sends them to clients.
 * CGameClock counts minute fractions in thousandths and carries overflow through minute, hour and
 * day with floor arithmetic, so negative inputs borrow correctly. CWorld advances the clock each
 * frame and notes what changed; Process then sends those changes, plus a full resend every
 * SYNC_PERIOD seconds, to the eligible slots. SetContext must be called before any broadcast
 * reaches a client; until then ForEachEligible and SetBridgeEnabled do nothing.
 */
#include "GameClock.h"

#include "Engine/Clock.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/NetMachines.h"

#include <cmath>

using namespace Tessera3D;

namespace {

// Division that rounds toward negative infinity rather than zero, e.g. FloorDiv(-7, 60): C++ gives
// 0, the remainder -7 is nonzero and the signs differ, so the result is -1.
int64_t FloorDiv(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// Always takes the divisor's sign for a positive divisor: FloorMod(-7, 60) = -7 - (-1 * 60) = 53.
int64_t FloorMod(int64_t value, int64_t divisor) { return value - FloorDiv(value, divisor) * divisor; }

// Days wrap within int32 instead of overflowing.
int32_t AddDays(int32_t day, int64_t days) {
    // The sum is done in uint32, where overflow wraps modulo 2^32, and cast back to int32; a
    // signed add would be undefined on overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(day) + static_cast<uint32_t>(static_cast<uint64_t>(days)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Clock

void CGameClock::Process(double deltaSeconds) {
    // A duration that is not positive would make every frame an infinite number of minutes.
    if (!(m_MinuteDuration > 0.0) || !(deltaSeconds > 0.0) || !std::isfinite(deltaSeconds)) return;
    // The fraction is in thousandths of a minute. With a duration of 2 s, a delta of 0.5 s and a
    // fraction of 800: f = 800 + 0.25 * 1000 = 1050.
    const double f = m_MinuteFraction + deltaSeconds / m_MinuteDuration * 1000.0;
    if (!std::isfinite(f)) return;
    // Whole game minutes gained; beyond a few thousand years of game time a frame gains no more.
    const double whole = std::floor(f / 1000.0);
    // Clamped before the int64 conversion, which would be undefined for a double beyond int64's
    // range.
    const int64_t minutes = whole > 1e12 ? int64_t(1e12) : static_cast<int64_t>(whole);
    // Continuing the example: one whole minute is gained and 50 thousandths remain.
    m_MinuteFraction = std::fmod(f, 1000.0);
    CarryMinutes(int64_t(m_Minute) + minutes);
}

void CGameClock::CarryMinutes(int64_t minutes) {
    // With the current hour 0, minutes = -7 gives minute 53 and hours -1, then hour 23 and one day
    // subtracted.
    m_Minute = static_cast<uint8_t>(FloorMod(minutes, 60));
    const int64_t hours = int64_t(m_Hour) + FloorDiv(minutes, 60);
    m_Hour = static_cast<uint8_t>(FloorMod(hours, 24));
    m_Day = AddDays(m_Day, FloorDiv(hours, 24));
}

// Hour 25 gives hour 1 and the next day; hour -1 gives hour 23 and the previous day. The minute
// and fraction are kept.
void CGameClock::SetHour(int64_t hour) {
    m_Hour = static_cast<uint8_t>(FloorMod(hour, 24));
    m_Day = AddDays(m_Day, FloorDiv(hour, 24));
    m_bChanged = true;
}

void CGameClock::SetMinute(int64_t minute) {
    CarryMinutes(minute);
    m_bChanged = true;
}

void CGameClock::SetSecond(double second) {
    // Thousandths of a minute, truncated into int32 (out-of-range and NaN values saturate).
    const double scaled = second / 60.0 * 1000.0;
    int32_t t = 0;
    // Comparisons against the int32 limits keep the cast in range; NaN fails all three tests and
    // leaves t at 0.
    if (scaled >= 2147483647.0) t = INT32_MAX;
    else if (scaled <= -2147483648.0) t = INT32_MIN;
    else if (scaled == scaled) t = static_cast<int32_t>(scaled);
    // Second 90 gives 1500 thousandths: the fraction becomes 500 and one minute carries over.
    m_MinuteFraction = static_cast<double>(FloorMod(t, 1000));
    CarryMinutes(int64_t(m_Minute) + FloorDiv(t, 1000));
    m_bChanged = true;
}

// The fraction is truncated to whole thousandths before conversion, so a fraction of 500.7 reads
// back as 30 seconds.
double CGameClock::GetSecond() const { return static_cast<double>(static_cast<int32_t>(m_MinuteFraction)) / 1000.0 * 60.0; }

// ---------------------------------------------------------------------------------------------
// World

CWorld::CWorld() : m_LastMilliseconds(OS::GetMillisecondsSinceStart()) {}

void CWorld::SetContext(CNetMachines* pMachines, const CServerSettings* pSettings, const CGameSettings* pGameSettings) {
    m_pMachines = pMachines;
    m_pSettings = pSettings;
    m_pGameSettings = pGameSettings;
}

template <typename Fn>
void CWorld::ForEachEligible(Fn&& fn) const {
    if (!m_pMachines || !m_pSettings) return;
    // Stops at whichever is smaller, the configured player limit or the slot table's size.
    for (int32_t index = 0; index < m_pSettings->m_MaxPlayers && index < CNetMachines::MAX_MACHINES; ++index) {
        CNetMachine* pClient = m_pMachines->Get(index);
        if (pClient && pClient->m_Game == m_pSettings->m_Game) fn(pClient);
    }
}

void CWorld::SyncClock(CNetMachine* pClient) {
    // With no game settings, the clock is sent anyway.
    if (!pClient || (m_pGameSettings && !m_pGameSettings->m_bTimeSync)) return;
    CWorldClock message;
    message.m_Hour = m_Clock.m_Hour;
    message.m_Minute = m_Clock.m_Minute;
    // The fraction stays below 1000, so it fits the int16 field.
    message.m_Fraction = static_cast<int16_t>(m_Clock.m_MinuteFraction);
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CWorld::SyncWeather(CNetMachine* pClient, bool force) {
    if (!pClient || (m_pGameSettings && !m_pGameSettings->m_bWeatherSync)) return;
    CWorldWeather message;
    message.m_Forced = force ? 1 : 0;
    message.m_Weather = m_Weather;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CWorld::SyncMinuteDuration(CNetMachine* pClient) {
    if (!pClient) return;
    CWorldMinuteDuration message;
    const double milliseconds = m_Clock.m_MinuteDuration * 1000.0;
    // Saturates to the uint32 range: 1.5 s becomes 1500 ms, and negative or NaN durations become
    // 0.
    message.m_Milliseconds = milliseconds >= 4294967295.0 ? UINT32_MAX : milliseconds > 0.0 ? static_cast<uint32_t>(milliseconds) : 0;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CWorld::SyncTimer(CNetMachine* pClient) {
    if (!pClient) return;
    CWorldTimer message;
    message.m_Value = m_Timer;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CWorld::SyncSSVBridge(CNetMachine* pClient) {
    if (!pClient || pClient->m_Game != 1) return;
    CWorldBridge message;
    message.m_Value = m_Bridge;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CWorld::SendJoinState(CNetMachine* pClient) {
    SyncMinuteDuration(pClient);
    SyncClock(pClient);
    SyncWeather(pClient, true);
    SyncTimer(pClient);
    SyncSSVBridge(pClient);
}

void CWorld::Process(double frameTime) { Process(frameTime, OS::GetMillisecondsSinceStart()); }

void CWorld::Process(double frameTime, uint64_t nowMilliseconds) {
    m_SyncAccumulator += frameTime;
    // The timer only moves forward; if the millisecond count does not increase, the timer holds
    // but the reference is still updated.
    if (nowMilliseconds > m_LastMilliseconds) m_Timer += static_cast<int64_t>(nowMilliseconds - m_LastMilliseconds);
    m_LastMilliseconds = nowMilliseconds;
    m_Clock.Process(frameTime);

    // Marking the clock and weather changed here makes the blocks below resend both in this same
    // call. The accumulator is zeroed rather than reduced, so time past the period is dropped.
    if (m_SyncAccumulator > SYNC_PERIOD) {
        m_bWeatherChanged = true;
        m_Clock.m_bChanged = true;
        ForEachEligible([&](CNetMachine* pClient) { SyncTimer(pClient); });
        m_SyncAccumulator = 0.0;
    }
    if (m_Clock.m_bChanged) {
        ForEachEligible([&](CNetMachine* pClient) { SyncClock(pClient); });
        m_Clock.m_bChanged = false;
    }
    if (m_bWeatherChanged) {
        ForEachEligible([&](CNetMachine* pClient) { SyncWeather(pClient, m_bWeatherForced); });
        m_bWeatherChanged = false;
    }
}

void CWorld::SetWeather(uint8_t weather) {
    m_Weather = weather;
    m_bWeatherForced = false;
    m_bWeatherChanged = true;
}

void CWorld::ForceWeather(uint8_t weather) {
    m_Weather = weather;
    m_bWeatherForced = true;
    m_bWeatherChanged = true;
}

void CWorld::ChangeMinuteDuration(double seconds) {
    m_Clock.m_MinuteDuration = seconds;
    ForEachEligible([&](CNetMachine* pClient) { SyncMinuteDuration(pClient); });
}

void CWorld::SetBridgeEnabled(bool enabled) {
    // An enabled bridge stores the current timer, or 1 when the timer is 0, so that
    // IsBridgeEnabled still reads true.
    m_Bridge = enabled ? (m_Timer != 0 ? m_Timer : 1) : 0;
    // Every GTA III client below the player limit, whatever game the server runs.
    if (!m_pMachines || !m_pSettings) return;
    // No game filter here; SyncSSVBridge itself skips clients whose game is not 1.
    for (int32_t index = 0; index < m_pSettings->m_MaxPlayers && index < CNetMachines::MAX_MACHINES; ++index)
        if (CNetMachine* pClient = m_pMachines->Get(index)) SyncSSVBridge(pClient);
}
